// A path and its limit timed in the same process and run: each iteration runs
// one of each, alternately, so that both see the same machine; the medians and
// their ratio go out as the benchmark's counters (path_us, limit_us, ratio).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace kelo::bench {

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// path() and limit() return false to stop the benchmark with an error.
template <class Path, class Limit>
void TimeAgainstLimit(benchmark::State& state, Path&& path, Limit&& limit) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> paths, limits;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (!path()) return state.SkipWithError("the path failed");
    const auto t1 = Clock::now();
    if (!limit()) return state.SkipWithError("the limit failed");
    const auto t2 = Clock::now();
    paths.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    limits.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
  }
  const double p = Median(paths), l = Median(limits);
  state.counters["path_us"] = p;
  state.counters["limit_us"] = l;
  state.counters["ratio"] = l > 0 ? p / l : 0;
}

}  // namespace kelo::bench
