// Loading a hive whose one key holds N values in random order (as a program
// that writes many values leaves it), against parsing the same text alone: the
// registry's part is building the tree. Both scale as N log N or better; the
// ratio stays flat from 30,000 to 300,000 values when loading does.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

#include "registry/reg_text.h"
#include "registry/registry.h"

namespace {

namespace fs = std::filesystem;

std::string hiveText(int64_t values) {
  std::mt19937 random(7);
  std::string text = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Many]\n";
  for (int64_t i = 0; i < values; ++i)
    text += "\"v" + std::to_string(random()) + "x" + std::to_string(i) + "\"=dword:00000001\n";
  return text + "\n";
}

void HiveLoad(benchmark::State& state) {
  const std::string text = hiveText(state.range(0));
  const fs::path folder = fs::temp_directory_path() / ("kelo-bench-registry-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path hive = folder / "registry.reg";
  std::ofstream(hive, std::ios::binary) << text;

  double loadSeconds = 0;
  double parseSeconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    kelo::Registry registry(hive);
    if (registry.load()) state.SkipWithError("the hive did not load");
    const auto loaded = std::chrono::steady_clock::now();
    auto parsed = kelo::regtext::parse(text);
    benchmark::DoNotOptimize(parsed);
    const auto end = std::chrono::steady_clock::now();
    loadSeconds += std::chrono::duration<double>(loaded - start).count();
    parseSeconds += std::chrono::duration<double>(end - loaded).count();
  }
  state.counters["load_s"] = loadSeconds / static_cast<double>(state.iterations());
  state.counters["parse_s"] = parseSeconds / static_cast<double>(state.iterations());
  state.counters["load_per_parse"] = loadSeconds / parseSeconds;
  std::printf("hive of %lld values: load %.3f s, parse alone %.3f s, ratio %.2f\n",
              static_cast<long long>(state.range(0)), loadSeconds / static_cast<double>(state.iterations()),
              parseSeconds / static_cast<double>(state.iterations()), loadSeconds / parseSeconds);
  fs::remove_all(folder);
}
BENCHMARK(HiveLoad)->Arg(30'000)->Arg(300'000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
