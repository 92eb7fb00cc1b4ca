// The camera's GPS receiver.
//
//   ParseRmc: CGps::ParseRmc over every $GPRMC sentence of the real receiver
//     captures, in sentences per second (items_per_second).
//   ReaderAt4800Baud: a started CGps reading the default track from COM1: on the
//     virtual clock. Each iteration is one second of phone time, so the reported
//     CPU time (the process's, the reader thread counted) is what a second of
//     the receiver costs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "gps.h"
#include "hardware/gps/nmea_replay.h"
#include "kernel/kernel.h"
#include "phone/phone.h"
#include "support/bench_phone.h"
#include "serial/serial_ports.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kTicksPerSecond = 10'000'000;

using kelo::bench::BenchPhone;

// Every $GPRMC sentence of the captures, from its '$' up to its line end;
// comment lines are not receiver output.
std::vector<std::string> captureSentences() {
  std::vector<std::string> sentences;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(KELO_NMEA_CAPTURES, ec)) {
    if (entry.path().extension() != ".log") continue;
    std::ifstream file(entry.path(), std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
      if (line.empty() || line[0] == '#') continue;
      const size_t start = line.find("$GPRMC");
      if (start == std::string::npos) continue;
      const size_t end = line.find_first_of("\r\n", start);
      sentences.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
    }
  }
  return sentences;
}

void ParseRmc(benchmark::State& state) {
  const std::vector<std::string> sentences = captureSentences();
  if (sentences.empty()) {
    state.SkipWithError("no $GPRMC sentences: the shared NMEA captures are missing");
    return;
  }
  BenchPhone phone;
  CGps gps;
  int valid = 0;
  for (auto _ : state) {
    for (const std::string& sentence : sentences) {
      int status = 0;
      gps.ParseRmc(sentence.data(), sentence.size(), &status);
      valid += status == 2;
    }
    benchmark::DoNotOptimize(valid);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sentences.size()));
  state.counters["sentences"] = static_cast<double>(sentences.size());
}
BENCHMARK(ParseRmc);

LRESULT CALLBACK QuietProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

void ReaderAt4800Baud(benchmark::State& state) {
  BenchPhone phone;
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = QuietProc;
  windowClass.lpszClassName = u"GpsBenchWindow";
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(0, u"GpsBenchWindow", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  CGps gps;
  if (!window || kelo::attachReceiver(phone.phone(), u"COM1:", kelo::hw::NmeaReplay::defaultTrack()) != ERROR_SUCCESS ||
      gps.Init(window) != S_OK || gps.Start(TRUE) != S_OK) {
    state.SkipWithError("cannot start the receiver on COM1:");
    return;
  }
  // The reader's first second is its start-up pause; time is taken once it reads.
  Sleep(2000);
  int64_t fixes = 0;
  MSG message;
  for (auto _ : state) {
    const int64_t second = phone.now() + kTicksPerSecond;
    while (phone.now() < second) {
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == CGps::kMsgGpsStatus && gps.gpsState == 2) ++fixes;
        DispatchMessageW(&message);
      }
      Sleep(100);
    }
  }
  state.counters["fixes_per_phone_second"] =
      benchmark::Counter(static_cast<double>(fixes) / static_cast<double>(state.iterations()));
  const bool fixed = gps.gpsState == 2;
  gps.Uninit();
  DestroyWindow(window);
  kelo::detachReceiver(phone.phone(), u"COM1:");
  if (!fixed) state.SkipWithError("the receiver never had a fix");
}
BENCHMARK(ReaderAt4800Baud)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
