// What one frame of the camera costs: the synthetic chart with the image
// processing at the preview size (30 a second must fit easily) and at the
// largest still size (a few tens of milliseconds), and the conversion of a
// preview frame to I420.
#include <benchmark/benchmark.h>

#include <chrono>

#include "dshow/capture/frame_formats.h"
#include "hardware/camera/camera_sensor.h"

namespace {

using kelo::hw::CameraSensor;
using kelo::hw::ControlGroup;

void captureFrames(benchmark::State& state, bool processed) {
  CameraSensor sensor;
  if (processed) {
    sensor.set(ControlGroup::Camera, CameraSensor::kZoom, 150, CameraSensor::kFlagManual);
    sensor.set(ControlGroup::Camera, CameraSensor::kEffect, 3, CameraSensor::kFlagManual);
    sensor.set(ControlGroup::VideoProcessing, CameraSensor::kSharpness, 5, CameraSensor::kFlagManual);
    sensor.set(ControlGroup::VideoProcessing, CameraSensor::kWhiteBalance, 3, CameraSensor::kFlagManual);
  }
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  kelo::hw::Frame frame;
  int64_t tick = 0;
  for (auto _ : state) {
    sensor.capture(kelo::hw::PhoneTime(tick += 333'333), width, height, frame);
    benchmark::DoNotOptimize(frame.rgb.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_SensorFrame(benchmark::State& state) { captureFrames(state, false); }
void BM_SensorFrameProcessed(benchmark::State& state) { captureFrames(state, true); }
BENCHMARK(BM_SensorFrame)->Args({320, 240})->Args({1600, 1200})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SensorFrameProcessed)->Args({320, 240})->Args({1600, 1200})->Unit(benchmark::kMillisecond);

void BM_PreviewToI420(benchmark::State& state) {
  CameraSensor sensor;
  kelo::hw::Frame frame;
  sensor.capture(kelo::hw::PhoneTime(0), 320, 240, frame);
  std::vector<uint8_t> out;
  for (auto _ : state) {
    kelo::dshow::toI420(frame, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PreviewToI420)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
