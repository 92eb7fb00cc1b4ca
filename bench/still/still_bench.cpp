// Trigger to renamed file: what the still image filter does with a 1600x1200
// frame (EXIF, JPEG, hidden temporary, flush, rename) against a bare tjCompress2
// of the same frame at the same quality. Goal: within 1.3x. The two run
// alternately in one process (see the performance notes on noisy machines).
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "dshow/still/still_encoder.h"
#include "support/temp_phone.h"

namespace {

using namespace kelo;

dshow::BgrImage cameraLikeFrame(int width, int height) {
  dshow::BgrImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(image.stride() * static_cast<size_t>(height));
  uint32_t noise = 1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      noise = noise * 1664525u + 1013904223u;
      uint8_t* p = image.at(x, y);
      const int n = static_cast<int>((noise >> 24) & 0x0F);
      p[0] = static_cast<uint8_t>((x * 255 / width + n) & 0xFF);
      p[1] = static_cast<uint8_t>((y * 255 / height + n) & 0xFF);
      p[2] = static_cast<uint8_t>((((x / 40 + y / 40) % 2) * 100 + 60 + n) & 0xFF);
    }
  return image;
}

const dshow::BgrImage& frame() {
  static const dshow::BgrImage image = cameraLikeFrame(1600, 1200);
  return image;
}

constexpr int kQualityIndex = 1;

void BM_BareTjCompress2(benchmark::State& state) {
  const dshow::BgrImage& image = frame();
  tjhandle handle = tjInitCompress();
  unsigned long capacity = tjBufSize(image.width, image.height, TJSAMP_420);
  unsigned char* buffer = tjAlloc(static_cast<int>(capacity));
  for (auto _ : state) {
    unsigned long size = capacity;
    unsigned char* out = buffer;
    if (tjCompress2(handle, image.pixels.data(), image.width, static_cast<int>(image.stride()), image.height,
                    TJPF_BGR, &out, &size, TJSAMP_420, dshow::kStillJpegQuality[kQualityIndex],
                    TJFLAG_NOREALLOC) != 0) {
      state.SkipWithError("tjCompress2 failed");
      break;
    }
    benchmark::DoNotOptimize(size);
  }
  tjFree(buffer);
  tjDestroy(handle);
}

void stillToFile(benchmark::State& state, bool stamp) {
  test::TempPhone device;
  dshow::StillEncoder encoder;
  dshow::StillOptions options;
  options.quality = kQualityIndex;
  options.stamp = stamp;
  options.position = dshow::PositionRecord{};
  for (auto _ : state) {
    // Every picture gets a new name, as the camera's do.
    if (const DWORD error = encoder.save(device.phone(), u"\\IMG001.jpg", dshow::viewOf(frame()), options)) {
      const std::string why = "save failed, error " + std::to_string(error);
      state.SkipWithError(why.c_str());
      break;
    }
    state.PauseTiming();
    std::filesystem::remove(device.root() / "IMG001.jpg");
    state.ResumeTiming();
  }
}

// The encoder alone (EXIF and JPEG in memory): what the file write adds is the
// difference to BM_StillToRenamedFile.
void BM_StillEncodeOnly(benchmark::State& state) {
  dshow::StillEncoder encoder;
  dshow::StillOptions options;
  options.quality = kQualityIndex;
  const dshow::ShotDetails details;
  for (auto _ : state) {
    auto bytes = encoder.encode(dshow::viewOf(frame()), options, details);
    benchmark::DoNotOptimize(bytes);
  }
}

void BM_StillToRenamedFile(benchmark::State& state) { stillToFile(state, false); }
void BM_StillToRenamedFileStamped(benchmark::State& state) { stillToFile(state, true); }

// The goal itself: in each iteration a bare tjCompress2 and a trigger to renamed
// file run back to back, so both see the same machine; "ratio" is the median of
// their quotients in wall time, "cpu_ratio" in the process's CPU time (goal:
// at most 1.25 for both). The iteration time is the still's.
// state.range(0): the bands the still is encoded in.
void BM_TriggerToFileOverBareCompress(benchmark::State& state) {
  const dshow::BgrImage& image = frame();
  tjhandle handle = tjInitCompress();
  unsigned long capacity = tjBufSize(image.width, image.height, TJSAMP_420);
  unsigned char* buffer = tjAlloc(static_cast<int>(capacity));
  test::TempPhone device;
  dshow::StillEncoder encoder(static_cast<int>(state.range(0)));
  dshow::StillOptions options;
  options.quality = kQualityIndex;
  options.position = dshow::PositionRecord{};
  std::vector<double> ratios, bare, cpuRatios;
  using Clock = std::chrono::steady_clock;
  // The process's CPU time: a save that works on other threads counts them too.
  const auto cpuNow = [] {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
  };
  for (auto _ : state) {
    const double c0 = cpuNow();
    const auto t0 = Clock::now();
    unsigned long size = capacity;
    unsigned char* out = buffer;
    const int failed = tjCompress2(handle, image.pixels.data(), image.width, static_cast<int>(image.stride()),
                                   image.height, TJPF_BGR, &out, &size, TJSAMP_420,
                                   dshow::kStillJpegQuality[kQualityIndex], TJFLAG_NOREALLOC);
    const auto t1 = Clock::now();
    const double c1 = cpuNow();
    const DWORD saved = encoder.save(device.phone(), u"\\IMG001.jpg", dshow::viewOf(image), options);
    const auto t2 = Clock::now();
    const double c2 = cpuNow();
    if (failed || saved != ERROR_SUCCESS) {
      const std::string why = failed ? std::string("tjCompress2 failed")
                                     : "save failed, error " + std::to_string(saved) +
                                           (std::filesystem::exists(device.root()) ? "" : " (the device folder has gone)");
      state.SkipWithError(why.c_str());
      break;
    }
    const double bareSeconds = std::chrono::duration<double>(t1 - t0).count();
    const double stillSeconds = std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(stillSeconds);
    ratios.push_back(stillSeconds / bareSeconds);
    bare.push_back(bareSeconds * 1e3);
    if (c1 > c0) cpuRatios.push_back((c2 - c1) / (c1 - c0));
    std::filesystem::remove(device.root() / "IMG001.jpg");
  }
  auto median = [](std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
  };
  state.counters["ratio"] = median(ratios);
  state.counters["cpu_ratio"] = median(cpuRatios);
  state.counters["bare_ms"] = median(bare);
  tjFree(buffer);
  tjDestroy(handle);
}

BENCHMARK(BM_TriggerToFileOverBareCompress)
    ->ArgName("bands")
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// Each on its own, for the break-down.
BENCHMARK(BM_BareTjCompress2)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_StillEncodeOnly)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_StillToRenamedFile)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_StillToRenamedFileStamped)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
