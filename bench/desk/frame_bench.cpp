// What a change of the screen costs the window: PhoneFrame::draw of the phone
// held sideways (the body, lit buttons, the panel doubled and turned, the
// labels) next to a memcpy of the window picture's bytes, in the same run, with
// their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "display/panel.h"
#include "phone_frame.h"

namespace {

using kelo::sim::PhoneButton;
using kelo::sim::PhoneFrame;
using kelo::sim::Press;

template <class Work>
double microsecondsPerRun(int runs, Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) work();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / runs;
}

void BM_DrawWindowAgainstMemcpy(benchmark::State& state) {
  kelo::RgbImage panel{kelo::kPanelWidth, kelo::kPanelHeight,
                       std::vector<uint8_t>(static_cast<size_t>(kelo::kPanelWidth) * kelo::kPanelHeight * 3, 0x5a)};
  const PhoneFrame frame(1);
  const std::vector<std::pair<PhoneButton, Press>> lit = {{PhoneButton::Centre, Press::Full}};
  const size_t bytes = static_cast<size_t>(frame.windowWidth()) * frame.windowHeight() * 3;
  std::vector<uint8_t> from(bytes, 0x33), to(bytes);
  double draw = 0, copy = 0;
  for (auto _ : state) {
    draw = microsecondsPerRun(20, [&] { benchmark::DoNotOptimize(frame.draw(panel, lit).pixels.data()); });
    copy = microsecondsPerRun(20, [&] {
      std::memcpy(to.data(), from.data(), bytes);
      benchmark::DoNotOptimize(to.data());
      benchmark::ClobberMemory();
    });
  }
  state.counters["draw_us"] = draw;
  state.counters["memcpy_us"] = copy;
  state.counters["ratio"] = copy > 0 ? draw / copy : 0;
}
BENCHMARK(BM_DrawWindowAgainstMemcpy)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
