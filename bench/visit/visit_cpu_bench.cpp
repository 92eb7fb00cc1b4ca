// What a camera visit costs the phone, on the real clock: the CPU seconds the
// whole kelo-phone process (camera, platform, sensor, encoders, multiplexer)
// spends per second of phone time while the camera previews on the photo page,
// records a 320 x 240 mp4 clip with sound, or records a 176 x 144 3gp clip
// with sound. The CPU time is the process's own accounting (getrusage), over a
// stretch of phone time after the camera has settled.
//
// Counters: cpu_per_s (CPU seconds per phone second; 0.015 is 1.5 % of a core)
// and phone_s (the phone time measured).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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
  }
  state.counters["cpu_per_s"] = phoneSeconds > 0 ? cpu / phoneSeconds : 0;
  state.counters["phone_s"] = phoneSeconds;
}
BENCHMARK(BM_VisitCpu)->DenseRange(0, 2)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
