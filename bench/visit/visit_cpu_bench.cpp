// What a camera visit costs the phone, on the real clock: the CPU seconds the
// whole kelo-phone process (camera, platform, sensor, encoders, multiplexer)
// spends per second of phone time while the camera previews on the photo page,
// records a 320 x 240 mp4 clip with sound, or records a 176 x 144 3gp clip
// with sound. The CPU time is the process's own accounting (getrusage), over a
// stretch of phone time after the camera has settled.
//
// Counters: cpu_per_s (CPU seconds per phone second; 0.015 is 1.5 % of a core)
// and phone_s (the phone time measured). For the recordings the limit goes with
// it, measured in the same run: the encoders of the clip's kind driven directly
// through the codec library on one thread, at the camera's sizes, frame rate
// and bit rates, over the same length of the sensor's pictures and a tone
// (limit_cpu_per_s), and the ratio of the two.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <filesystem>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dshow/capture/frame_formats.h"
#include "dshow/mux/clip_format.h"
#include "hardware/camera/camera_sensor.h"
#include "registry/registry.h"
#include "script_harness.h"

namespace {

using kelo::sim::test::ScriptedPhone;
using kelo::sim::test::ScriptedPhoneOptions;
using Clock = std::chrono::steady_clock;

constexpr char16_t kCameraKey[] = u"SOFTWARE\\KELO\\CAMERA";
constexpr int kMeasuredMilliseconds = 10'000;

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Visit {
  const char* label;
  std::vector<std::pair<const char16_t*, uint32_t>> settings;
  const char* clip;  // the extension of the clip the visit records, or null
};

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
  void operator()(AVFrame* f) const { av_frame_free(&f); }
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// Sends one frame (null: the end) and takes every packet out; false on an error.
bool encode(AVCodecContext* context, AVFrame* frame, AVPacket* packet) {
  if (avcodec_send_frame(context, frame) < 0) return false;
  for (;;) {
    const int result = avcodec_receive_packet(context, packet);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
    if (result < 0) return false;
    av_packet_unref(packet);
  }
}

// CPU seconds per second of content that the bare encoders take for `seconds`
// of the camera's clip: MPEG-4 320 x 240 at 400 kbit/s and AAC 22,050 Hz mono at
// the clip's AAC rate (mp4), or H.263 176 x 144 at 132 kbit/s and AMR-NB 8 kHz
// (3gp), 20 frames a second, a key frame a second. Negative when an encoder is
// missing.
double bareEncoderCpuPerSecond(bool mp4, int seconds) {
  constexpr int kRate = 20;
  const int width = mp4 ? 320 : 176, height = mp4 ? 240 : 144;
  const AVCodec* videoCodec = avcodec_find_encoder(mp4 ? AV_CODEC_ID_MPEG4 : AV_CODEC_ID_H263);
  const AVCodec* audioCodec =
      mp4 ? avcodec_find_encoder(AV_CODEC_ID_AAC) : avcodec_find_encoder_by_name("libopencore_amrnb");
  if (!videoCodec || !audioCodec) return -1;
  std::unique_ptr<AVCodecContext, CodecFree> video(avcodec_alloc_context3(videoCodec));
  std::unique_ptr<AVCodecContext, CodecFree> audio(avcodec_alloc_context3(audioCodec));
  video->width = width, video->height = height, video->pix_fmt = AV_PIX_FMT_YUV420P;
  video->time_base = AVRational{1, kRate}, video->framerate = AVRational{kRate, 1};
  video->bit_rate = mp4 ? 400'000 : 400'000LL * 25344 / 76800;
  video->bit_rate_tolerance = int(video->bit_rate);
  video->gop_size = kRate, video->max_b_frames = 0, video->thread_count = 1;
  const int sampleRate = mp4 ? 22050 : 8000;
  audio->sample_fmt = mp4 ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
  audio->sample_rate = sampleRate;
  av_channel_layout_default(&audio->ch_layout, 1);
  audio->time_base = AVRational{1, sampleRate};
  audio->bit_rate = mp4 ? kelo::dshow::kDefaultAacBitRate : kelo::dshow::kAmrNbBitRate;
  audio->thread_count = 1;
  if (avcodec_open2(video.get(), videoCodec, nullptr) < 0 || avcodec_open2(audio.get(), audioCodec, nullptr) < 0)
    return -1;

  // The sensor's pictures as the capture pin delivers them, made before the clock starts.
  kelo::hw::CameraSensor sensor;
  std::vector<std::vector<uint8_t>> pictures(size_t(seconds) * kRate);
  for (size_t i = 0; i < pictures.size(); ++i) {
    kelo::hw::Frame frame;
    sensor.capture(kelo::hw::PhoneTime(int64_t(i) * 500'000), width, height, frame);
    kelo::dshow::toI420(frame, pictures[i]);
  }
  std::unique_ptr<AVFrame, CodecFree> picture(av_frame_alloc()), sound(av_frame_alloc());
  std::unique_ptr<AVPacket, CodecFree> packet(av_packet_alloc());
  picture->format = AV_PIX_FMT_YUV420P, picture->width = width, picture->height = height;
  sound->format = audio->sample_fmt, sound->sample_rate = sampleRate, sound->nb_samples = audio->frame_size;
  av_channel_layout_default(&sound->ch_layout, 1);
  if (av_frame_get_buffer(sound.get(), 0) < 0) return -1;

  const double start = threadCpuSeconds();
  int64_t samples = 0;
  for (size_t i = 0; i < pictures.size(); ++i) {
    uint8_t* planes = pictures[i].data();
    picture->data[0] = planes, picture->linesize[0] = width;
    picture->data[1] = planes + width * height, picture->linesize[1] = width / 2;
    picture->data[2] = planes + width * height * 5 / 4, picture->linesize[2] = width / 2;
    picture->pts = int64_t(i);
    if (!encode(video.get(), picture.get(), packet.get())) return -1;
    // The sound up to the end of this picture's time.
    for (const int64_t due = int64_t(i + 1) * sampleRate / kRate; samples + sound->nb_samples <= due;) {
      if (av_frame_make_writable(sound.get()) < 0) return -1;
      for (int k = 0; k < sound->nb_samples; ++k) {
        const double value = 0.3 * std::sin(2 * 3.14159265358979 * 440.0 * double(samples + k) / sampleRate);
        if (mp4) reinterpret_cast<float*>(sound->data[0])[k] = float(value);
        else reinterpret_cast<int16_t*>(sound->data[0])[k] = int16_t(value * 32767);
      }
      sound->pts = samples;
      samples += sound->nb_samples;
      if (!encode(audio.get(), sound.get(), packet.get())) return -1;
    }
  }
  if (!encode(video.get(), nullptr, packet.get()) || !encode(audio.get(), nullptr, packet.get())) return -1;
  return (threadCpuSeconds() - start) / seconds;
}

// Clips of the extension anywhere on the device, and their bytes.
uintmax_t clipBytes(const std::filesystem::path& root, const char* extension) {
  uintmax_t bytes = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file() && it->path().extension() == extension) bytes += it->file_size();
  return bytes;
}

const Visit kVisits[] = {
    {"preview on the photo page", {{u"Mode", 0}}, nullptr},
    {"recording 320x240 mp4 with sound",
     {{u"Mode", 1}, {u"Video Extension", 0}, {u"Mp4 Size", 0}, {u"Video Sound", 1}, {u"Save To Video", 1}},
     ".mp4"},
    {"recording 176x144 3gp with sound",
     {{u"Mode", 1}, {u"Video Extension", 1}, {u"3Gp Size", 1}, {u"Video Sound", 1}, {u"Save To Video", 1}},
     ".3gp"},
};

void BM_VisitCpu(benchmark::State& state) {
  const Visit& visit = kVisits[state.range(0)];
  state.SetLabel(visit.label);
  ScriptedPhoneOptions options;
  options.installImage = true;
  options.model = u"Gannet";
  options.clock = kelo::ClockMode::Real;
  ScriptedPhone phone(options);
  auto& registry = phone.phone().registry();
  for (const auto& [name, value] : visit.settings)
    if (!registry.setDword(kelo::RegistryRoot::LocalMachine, kCameraKey, name, value))
      return state.SkipWithError("cannot write the camera's settings");
  // Start-up and the first frames settle before the stretch that is measured.
  std::string start = "launch camera\nwait-until window ClsKeloCamera\nwait 3000\n";
  if (visit.clip) start += "key enter\nwait 2000\n";
  auto run = phone.run(start);
  if (run.status != kelo::sim::kScriptDone) return state.SkipWithError(run.errorText().c_str());

  double cpu = 0, phoneSeconds = 0;
  for (auto _ : state) {
    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    run = phone.run("wait " + std::to_string(kMeasuredMilliseconds) + "\n");
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    const double spent = cpuSeconds() - cpu0;
    if (run.status != kelo::sim::kScriptDone) return state.SkipWithError(run.errorText().c_str());
    state.SetIterationTime(elapsed);
    cpu += spent;
    phoneSeconds += elapsed;
  }
  if (visit.clip) {
    phone.run("key enter\nwait 3000\n");
    const uintmax_t bytes = clipBytes(phone.root(), visit.clip);
    if (bytes == 0) return state.SkipWithError("no clip was recorded");
    state.counters["clip_kB"] = double(bytes) / 1024;
    const double limit = bareEncoderCpuPerSecond(std::string(visit.clip) == ".mp4", kMeasuredMilliseconds / 1000);
    if (limit <= 0) return state.SkipWithError("the bare encoders could not run");
    state.counters["limit_cpu_per_s"] = limit;
    state.counters["ratio"] = phoneSeconds > 0 ? cpu / phoneSeconds / limit : 0;
  }
  state.counters["cpu_per_s"] = phoneSeconds > 0 ? cpu / phoneSeconds : 0;
  state.counters["phone_s"] = phoneSeconds;
}
BENCHMARK(BM_VisitCpu)->DenseRange(0, 2)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
