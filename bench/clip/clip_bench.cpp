// Clip recording costs: encoding a recorded second (CPU time per second of
// stream: goals under 0.10 for 320x240 mp4 with sound at 20 fps and under 0.05
// for 176x144 3gp at 20 fps), and finalising a 10 MB clip against a plain copy
// of it through the file system (goal: within 1.5 times).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <vector>

#include "dshow/mux/clip_finaliser.h"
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
    fs::remove_all(path_, error);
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

// A working file of about 10 MB, made once.
const fs::path& tenMegabyteClip() {
  static BenchRoot root;
  static fs::path clip = [] {
    ClipWriterConfig config;
    config.container = Container::Mp4;
    config.video = VideoSettings{320, 240, 4'000'000, 20, RateControl::Constant};
    config.audio = AudioSettings{kAacSampleRate, 0};
    ClipStatus status;
    auto writer = ClipWriter::create(root.files(), config, status);
    const auto frames = makeFrames(320, 240, 20);
    const auto tone = makeTone(kAacSampleRate, kAacSampleRate / 10);
    constexpr int kSeconds = 20;
    for (int i = 0; i < kSeconds * 20; ++i) {
      if (i % 2 == 0) (void)writer->addAudio(tone, i * kUnitsPerSecond / 20);
      (void)writer->addVideo(frames[static_cast<size_t>(i % 20)], i * kUnitsPerSecond / 20);
    }
    (void)writer->finish(kSeconds * kUnitsPerSecond);
    return root.path() / "tem0001.tmp";
  }();
  return clip;
}

void BM_Finalise10MB(benchmark::State& state) {
  BenchRoot root;
  const fs::path& sample = tenMegabyteClip();
  for (auto _ : state) {
    state.PauseTiming();
    fs::copy_file(sample, root.path() / "tem0001.tmp", fs::copy_options::overwrite_existing);
    fs::remove(root.path() / "clip.mp4");
    state.ResumeTiming();
    if (!finaliseClip(root.files(), kWorkingClipPath, u"\\clip.mp4")) {
      state.SkipWithError("finalising failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fs::file_size(sample)));
}
BENCHMARK(BM_Finalise10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick: the same file copied by the file system (CopyFileW).
void BM_PlainCopy10MB(benchmark::State& state) {
  BenchRoot root;
  const fs::path& sample = tenMegabyteClip();
  fs::copy_file(sample, root.path() / "tem0001.tmp");
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(root.path() / "copy.mp4");
    state.ResumeTiming();
    if (root.files().copyFile(kWorkingClipPath, u"\\copy.mp4", kelo::IfExists::Fail) != 0) {
      state.SkipWithError("copy failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fs::file_size(sample)));
}
BENCHMARK(BM_PlainCopy10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
