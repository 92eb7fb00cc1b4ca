// Per-frame costs of the preview: the renderer converts every I420 frame to RGB565
// and turns it before drawing, at 20 to 30 frames a second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "dshow/video_convert.h"

namespace {

// Sized for I420: a full-resolution Y plane followed by two quarter-size chroma planes, so 320x240
// gives 76800 + 38400 = 115200 bytes. The halving is an integer division, so width and height
// should be even.
std::vector<uint8_t> gradientFrame(int width, int height) {
  std::vector<uint8_t> frame(size_t(width) * size_t(height) * 3 / 2);
  // The cast keeps the low eight bits, so the ramp wraps: index 36 gives 252 and index 37 gives
  // 259 - 256 = 3.
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 7);
  return frame;
}

void BM_I420ToRgb565(benchmark::State& state) {
  const int width = int(state.range(0));
  const int height = int(state.range(1));
  const std::vector<uint8_t> frame = gradientFrame(width, height);
  kelo::dshow::Picture565 picture;
  for (auto _ : state) {
    kelo::dshow::i420ToRgb565(frame.data(), frame.size(), width, height, picture);
    benchmark::DoNotOptimize(picture.pixels.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_I420ToRgb565)->Args({320, 240})->Args({176, 144})->Args({128, 96});

void BM_RotateQuarter(benchmark::State& state) {
  kelo::dshow::Picture565 picture;
  const std::vector<uint8_t> frame = gradientFrame(320, 240);
  // Converted once ahead of the loop, so only the turn is timed.
  kelo::dshow::i420ToRgb565(frame.data(), frame.size(), 320, 240, picture);
  for (auto _ : state) {
    // A new picture is built and destroyed in each iteration, so its lifetime counts towards the
    // time.
    kelo::dshow::Picture565 turned = kelo::dshow::rotate(picture, int(state.range(0)));
    benchmark::DoNotOptimize(turned.pixels.data());
  }
}
BENCHMARK(BM_RotateQuarter)->Arg(1)->Arg(2);

void BM_BitmapFile(benchmark::State& state) {
  kelo::dshow::Picture565 picture;
  const std::vector<uint8_t> frame = gradientFrame(320, 240);
  kelo::dshow::i420ToRgb565(frame.data(), frame.size(), 320, 240, picture);
  for (auto _ : state) {
    // The returned vector's allocation and release are timed too.
    std::vector<uint8_t> file = kelo::dshow::bitmapFile(picture);
    benchmark::DoNotOptimize(file.data());
  }
}
BENCHMARK(BM_BitmapFile);

}  // namespace

BENCHMARK_MAIN();
