// Trigger to renamed file: what the still image filter does with a 1600x1200
// frame (EXIF, JPEG, hidden temporary, flush, rename) against a bare tjCompress2
// of the same frame at the same quality. Goal: within 1.3x. The two run
// alternately in one process (see the performance notes on noisy machines).
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdint>
#include <filesystem>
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
    if (encoder.save(device.phone(), u"\\IMG001.jpg", dshow::viewOf(frame()), options) != ERROR_SUCCESS) {
      state.SkipWithError("save failed");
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

// Alternated, so both see the same machine.
BENCHMARK(BM_BareTjCompress2)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_StillEncodeOnly)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_StillToRenamedFile)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_StillToRenamedFileStamped)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
