// Clip recording costs: encoding a recorded second (CPU time per second of
// stream: goals under 0.10 for 320x240 mp4 with sound at 20 fps and under 0.05
// for 176x144 3gp at 20 fps), the same against FFmpeg's encoders driven
// directly with the same settings (AAC at 128 kbit/s and at the default), and
// finalising 1, 10 and 100 MB clips against copy_file_range of the same file
// (goal: a cost that does not grow with the clip, far below the copy's).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <filesystem>
#include <numbers>
#include <vector>

#include "dshow/mux/clip_finaliser.h"
#include "dshow/mux/ffmpeg_support.h"
#include "dshow/mux/clip_writer.h"
#include "files/file_system.h"

namespace {

namespace fs = std::filesystem;
using namespace kelo::dshow;

// A device root of its own, removed at the end.
class BenchRoot {
 public:
  BenchRoot() {
    std::string pattern = (fs::temp_directory_path() / "kelo-clip-bench-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
    files_ = std::make_unique<kelo::FileSystem>(path_);
  }
  ~BenchRoot() {
    files_.reset();
    std::error_code error;
    if (!std::getenv("KELO_BENCH_KEEP")) fs::remove_all(path_, error);
  }
  kelo::FileSystem& files() { return *files_; }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  std::unique_ptr<kelo::FileSystem> files_;
};

// Camera-like frames: a moving pattern with sensor noise, so the encoder works
// as hard as on a real scene.
std::vector<std::vector<uint8_t>> makeFrames(int width, int height, int count) {
  std::vector<std::vector<uint8_t>> frames;
  uint32_t noise = 2463534242u;
  for (int index = 0; index < count; ++index) {
    std::vector<uint8_t> frame(static_cast<size_t>(width * height * 3 / 2), 128);
    for (int row = 0; row < height; ++row) {
      for (int column = 0; column < width; ++column) {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        frame[static_cast<size_t>(row * width + column)] =
            static_cast<uint8_t>(((row + column + index * 3) & 0xFF) ^ (noise & 0x0F));
      }
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

std::vector<int16_t> makeTone(int rate, size_t count) {
  std::vector<int16_t> samples(count);
  for (size_t i = 0; i < count; ++i) {
    samples[i] = static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / rate));
  }
  return samples;
}

// Records `seconds` of 20 fps video (and sound) per iteration into the working
// file; the counter is CPU seconds per recorded second.
void recordClip(benchmark::State& state, Container container, int width, int height, bool sound, uint32_t bitRate) {
  constexpr int kFps = 20;
  constexpr int kSeconds = 5;
  const auto frames = makeFrames(width, height, kFps);
  const int rate = container == Container::Mp4 ? kAacSampleRate : kAmrNbSampleRate;
  const auto tone = makeTone(rate, static_cast<size_t>(rate / 10));
  BenchRoot root;
  for (auto _ : state) {
    ClipWriterConfig config;
    config.container = container;
    config.video = VideoSettings{width, height, bitRate, kFps, RateControl::Constant};
    if (sound) config.audio = AudioSettings{rate, 0};
    ClipStatus status;
    auto writer = ClipWriter::create(root.files(), config, status);
    if (!writer) {
      state.SkipWithError(status.message.c_str());
      return;
    }
    const int64_t frameTime = kUnitsPerSecond / kFps;
    for (int i = 0; i < kSeconds * kFps; ++i) {
      const int64_t t = i * frameTime;
      if (sound && i % 2 == 0) (void)writer->addAudio(tone, t);  // 100 ms every other frame
      (void)writer->addVideo(frames[static_cast<size_t>(i % kFps)], t);
    }
    if (!writer->finish(kSeconds * kUnitsPerSecond)) {
      state.SkipWithError("the clip could not be written");
      return;
    }
  }
  state.counters["cpu_s_per_recorded_s"] = benchmark::Counter(static_cast<double>(state.iterations() * kSeconds),
                                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RecordMp4_320x240_Sound_20fps(benchmark::State& state) {
  recordClip(state, Container::Mp4, 320, 240, true, 256'000);
}
BENCHMARK(BM_RecordMp4_320x240_Sound_20fps)->Unit(benchmark::kMillisecond);

void BM_Record3gp_176x144_20fps(benchmark::State& state) {
  recordClip(state, Container::ThreeGp, 176, 144, false, 64'000);
}
BENCHMARK(BM_Record3gp_176x144_20fps)->Unit(benchmark::kMillisecond);

double threadCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct EncodeCase {
  Container container;
  int width, height;
  uint32_t videoBitRate;  // as the camera asks at its default settings
  uint32_t audioBitRate;  // 0: the encoder's default
};

// The limit: the same frames and sound through libavcodec's encoders opened
// with the settings the clip encoders use, and nothing else (no muxing).
double bareEncodeSeconds(const EncodeCase& c, int seconds, const std::vector<std::vector<uint8_t>>& frames,
                         const std::vector<int16_t>& tone) {
  const bool mp4 = c.container == Container::Mp4;
  AVCodecContext* video = avcodec_alloc_context3(avcodec_find_encoder(mp4 ? AV_CODEC_ID_MPEG4 : AV_CODEC_ID_H263));
  video->width = c.width;
  video->height = c.height;
  video->pix_fmt = AV_PIX_FMT_YUV420P;
  video->time_base = AVRational{1, 20};
  video->framerate = AVRational{20, 1};
  video->bit_rate = c.videoBitRate;
  video->bit_rate_tolerance = static_cast<int>(c.videoBitRate);
  video->gop_size = 20;
  video->max_b_frames = 0;
  video->thread_count = 1;
  video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const AVCodec* audioCodec = mp4 ? avcodec_find_encoder(AV_CODEC_ID_AAC) : avcodec_find_encoder_by_name("libopencore_amrnb");
  AVCodecContext* audio = avcodec_alloc_context3(audioCodec);
  const int rate = mp4 ? kAacSampleRate : kAmrNbSampleRate;
  audio->sample_fmt = mp4 ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
  audio->sample_rate = rate;
  av_channel_layout_default(&audio->ch_layout, 1);
  audio->time_base = AVRational{1, rate};
  audio->bit_rate = mp4 ? (c.audioBitRate ? c.audioBitRate : kDefaultAacBitRate) : kAmrNbBitRate;
  audio->thread_count = 1;
  audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVFrame* picture = av_frame_alloc();
  AVFrame* sound = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  const double start = threadCpuSeconds();
  avcodec_open2(video, video->codec, nullptr);
  avcodec_open2(audio, audioCodec, nullptr);
  picture->format = AV_PIX_FMT_YUV420P;
  picture->width = c.width;
  picture->height = c.height;
  av_frame_get_buffer(picture, 0);
  sound->format = audio->sample_fmt;
  sound->sample_rate = rate;
  sound->nb_samples = audio->frame_size;
  av_channel_layout_default(&sound->ch_layout, 1);
  av_frame_get_buffer(sound, 0);
  auto drain = [&](AVCodecContext* context) {
    while (avcodec_receive_packet(context, packet) == 0) av_packet_unref(packet);
  };
  int64_t soundPts = 0;
  for (int i = 0; i < seconds * 20; ++i) {
    av_frame_make_writable(picture);
    const uint8_t* source = frames[static_cast<size_t>(i % 20)].data();
    for (int plane = 0; plane < 3; ++plane) {
      const int w = plane ? c.width / 2 : c.width, h = plane ? c.height / 2 : c.height;
      for (int row = 0; row < h; ++row, source += w) std::memcpy(picture->data[plane] + row * picture->linesize[plane], source, static_cast<size_t>(w));
    }
    picture->pts = i;
    avcodec_send_frame(video, picture);
    drain(video);
    // The sound up to the end of this picture.
    while (soundPts * 20 < static_cast<int64_t>(i + 1) * rate) {
      av_frame_make_writable(sound);
      for (int n = 0; n < sound->nb_samples; ++n) {
        const int16_t sample = tone[static_cast<size_t>((soundPts + n) % static_cast<int64_t>(tone.size()))];
        if (mp4) {
          reinterpret_cast<float*>(sound->data[0])[n] = static_cast<float>(sample) / 32768.0f;
        } else {
          reinterpret_cast<int16_t*>(sound->data[0])[n] = sample;
        }
      }
      sound->pts = soundPts;
      soundPts += sound->nb_samples;
      avcodec_send_frame(audio, sound);
      drain(audio);
    }
  }
  avcodec_send_frame(video, nullptr);
  drain(video);
  avcodec_send_frame(audio, nullptr);
  drain(audio);
  const double spent = threadCpuSeconds() - start;
  av_packet_free(&packet);
  av_frame_free(&picture);
  av_frame_free(&sound);
  avcodec_free_context(&video);
  avcodec_free_context(&audio);
  return spent;
}

// Recording a clip with sound through the clip encoders and the working file
// (the real path: ClipWriter, as the multiplexer filter drives the same
// pieces) against the bare encoders, CPU seconds per second of clip for both,
// in the same iterations.
void BM_EncodeAgainstLibraries(benchmark::State& state, EncodeCase c) {
  constexpr int kSeconds = 5;
  const bool mp4 = c.container == Container::Mp4;
  const auto frames = makeFrames(c.width, c.height, 20);
  const int rate = mp4 ? kAacSampleRate : kAmrNbSampleRate;
  const auto tone = makeTone(rate, static_cast<size_t>(rate / 10));
  BenchRoot root;
  double real = 0, bare = 0;
  for (auto _ : state) {
    (void)root.files().deleteFile(kWorkingClipPath);
    const double start = threadCpuSeconds();
    ClipWriterConfig config;
    config.container = c.container;
    config.video = VideoSettings{c.width, c.height, c.videoBitRate, 20, RateControl::Variable};
    config.audio = AudioSettings{rate, c.audioBitRate};
    ClipStatus status;
    auto writer = ClipWriter::create(root.files(), config, status);
    for (int i = 0; i < kSeconds * 20 && writer; ++i) {
      const int64_t t = i * kUnitsPerSecond / 20;
      if (i % 2 == 0) (void)writer->addAudio(tone, t);  // 100 ms every other frame
      (void)writer->addVideo(frames[static_cast<size_t>(i % 20)], t);
    }
    if (!writer || !writer->finish(kSeconds * kUnitsPerSecond)) {
      state.SkipWithError("the clip could not be written");
      return;
    }
    real += threadCpuSeconds() - start;
    bare += bareEncodeSeconds(c, kSeconds, frames, tone);
  }
  const double clipSeconds = static_cast<double>(state.iterations()) * kSeconds;
  state.counters["real_cpu_s_per_s"] = real / clipSeconds;
  state.counters["libraries_cpu_s_per_s"] = bare / clipSeconds;
  state.counters["ratio"] = real / bare;
}
BENCHMARK_CAPTURE(BM_EncodeAgainstLibraries, mp4_320x240_aac128k, EncodeCase{Container::Mp4, 320, 240, 400'000, 128'000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeAgainstLibraries, mp4_320x240_aac_default, EncodeCase{Container::Mp4, 320, 240, 400'000, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeAgainstLibraries, 3gp_176x144, EncodeCase{Container::ThreeGp, 176, 144, 132'000, 0})
    ->Unit(benchmark::kMillisecond);

// A working file of about `megabytes` MB of 320x240 mp4 with sound, recorded
// once at a constant 4 Mbit/s, as the multiplexer leaves it.
const fs::path& workingClip(int megabytes) {
  static BenchRoot root;
  static std::map<int, fs::path> made;
  auto found = made.find(megabytes);
  if (found != made.end()) return found->second;
  ClipWriterConfig config;
  config.container = Container::Mp4;
  config.video = VideoSettings{320, 240, 4'000'000, 20, RateControl::Constant};
  config.audio = AudioSettings{kAacSampleRate, 0};
  const std::u16string name = u"\\work" + std::u16string(1, static_cast<char16_t>(u'a' + made.size())) + u".tmp";
  config.workingPath = name;
  ClipStatus status;
  auto writer = ClipWriter::create(root.files(), config, status);
  const auto frames = makeFrames(320, 240, 20);
  const auto tone = makeTone(kAacSampleRate, kAacSampleRate / 10);
  const int seconds = megabytes * 2;  // 4 Mbit/s is half a megabyte a second
  for (int i = 0; i < seconds * 20 && status; ++i) {
    if (i % 2 == 0) status = writer->addAudio(tone, i * kUnitsPerSecond / 20);
    if (status) status = writer->addVideo(frames[static_cast<size_t>(i % 20)], i * kUnitsPerSecond / 20);
  }
  if (status) status = writer->finish(seconds * kUnitsPerSecond);
  if (!status) std::fprintf(stderr, "the %d MB clip could not be made: %s\n", megabytes, status.message.c_str());
  return made.emplace(megabytes, root.path() / fs::path(std::string(name.begin() + 1, name.end()))).first->second;
}

// The limit: the kernel's own copy of the same file (what cp does).
bool kernelCopy(const fs::path& from, const fs::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  bool ok = in >= 0 && out >= 0;
  for (ssize_t n = 1; ok && n > 0;) {
    n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    ok = n >= 0;
  }
  if (in >= 0) ::close(in);
  if (out >= 0) ::close(out);
  return ok;
}

// Finalising a clip on its own volume (the real path: finaliseClip from the
// working file to the clip's name) against copy_file_range of the same file, in
// the same iterations; the goal is a cost that does not grow with the clip.
void BM_FinaliseAgainstCopy(benchmark::State& state) {
  const fs::path& sample = workingClip(static_cast<int>(state.range(0)));
  BenchRoot root;
  const fs::path working = root.path() / "tem0001.tmp", clip = root.path() / "clip.mp4", copy = root.path() / "copy.mp4";
  double finaliseSeconds = 0, copySeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(clip);
    fs::remove(copy);
    fs::copy_file(sample, working, fs::copy_options::overwrite_existing);
    // On disk, as the multiplexer leaves its working file.
    const int fd = ::open(working.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    if (ClipStatus result = finaliseClip(root.files(), kWorkingClipPath, u"\\clip.mp4"); !result) {
      state.SkipWithError(("finalising failed: " + result.message).c_str());
      return;
    }
    auto middle = std::chrono::steady_clock::now();
    if (!kernelCopy(clip, copy)) {
      state.SkipWithError("copy failed");
      return;
    }
    auto end = std::chrono::steady_clock::now();
    finaliseSeconds += std::chrono::duration<double>(middle - start).count();
    copySeconds += std::chrono::duration<double>(end - middle).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["clip_MB"] = static_cast<double>(fs::file_size(sample)) / 1e6;
  state.counters["finalise_ms"] = finaliseSeconds / n * 1e3;
  state.counters["copy_file_range_ms"] = copySeconds / n * 1e3;
  state.counters["ratio"] = finaliseSeconds / copySeconds;
}
BENCHMARK(BM_FinaliseAgainstCopy)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
