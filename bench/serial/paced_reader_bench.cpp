// What reading a GPS receiver at 4800 baud costs on the virtual clock: each
// iteration is one second of phone time, so the reported CPU time is the CPU a
// second of the line takes (the process's, every thread counted).
//
//   CameraReader: the camera's pattern (wait for a character, take what waits,
//     pause 300 ms), about three wake-ups a second.
//   EveryByte: a wait for each character, 480 wake-ups a second, the most a
//     reader can ask of the line.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "hardware/gps/nmea_replay.h"
#include "kernel/kernel.h"
#include "phone/phone.h"
#include "support/bench_phone.h"
#include "serial/serial_ports.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kTicksPerSecond = 10'000'000;

// A phone on the virtual clock in a temporary folder, the calling thread
// attached, the default track replayed into COM1: and the port set up as the
// camera sets it up.
class ReplayBench {
 public:
  ReplayBench() {
    if (kelo::attachReceiver(phone_.phone(), u"COM1:", kelo::hw::NmeaReplay::defaultTrack()) != ERROR_SUCCESS)
      throw std::runtime_error("cannot plug the replay in");
    port_ = CreateFileW(u"COM1:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    DCB dcb{};
    COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 0, 0};
    const bool ready = port_ != INVALID_HANDLE_VALUE && SetupComm(port_, 4096, 1024) && GetCommState(port_, &dcb);
    dcb.BaudRate = CBR_4800;
    if (!ready || !SetCommState(port_, &dcb) || !SetCommMask(port_, EV_RXCHAR) || !SetCommTimeouts(port_, &timeouts))
      throw std::runtime_error("cannot set the port up");
  }
  ~ReplayBench() {
    CloseHandle(port_);
    kelo::detachReceiver(phone_.phone(), u"COM1:");
  }

  HANDLE port() const { return port_; }
  int64_t now() const { return phone_.now(); }

 private:
  kelo::bench::BenchPhone phone_;  // the destructor releases what was made on it first
  HANDLE port_ = INVALID_HANDLE_VALUE;
};

size_t takeWhatWaits(HANDLE port, char* buffer, size_t size) {
  DWORD errors = 0;
  COMSTAT status{};
  if (!ClearCommError(port, &errors, &status) || status.cbInQue == 0) return 0;
  DWORD done = 0;
  ReadFile(port, buffer, std::min<DWORD>(status.cbInQue, static_cast<DWORD>(size)), &done, nullptr);
  return done;
}

void CameraReader(benchmark::State& state) {
  ReplayBench bench;
  char buffer[1024];
  uint64_t bytes = 0;
  int64_t second = bench.now();
  for (auto _ : state) {
    second += kTicksPerSecond;
    while (bench.now() < second) {
      DWORD events = 0;
      if (WaitCommEvent(bench.port(), &events, nullptr) && (events & EV_RXCHAR))
        bytes += takeWhatWaits(bench.port(), buffer, sizeof buffer);
      Sleep(300);
    }
  }
  state.counters["bytes_per_phone_second"] =
      benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}
BENCHMARK(CameraReader)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

void EveryByte(benchmark::State& state) {
  ReplayBench bench;
  char buffer[16];
  uint64_t bytes = 0;
  int64_t second = bench.now();
  for (auto _ : state) {
    second += kTicksPerSecond;
    while (bench.now() < second) {
      DWORD events = 0;
      if (WaitCommEvent(bench.port(), &events, nullptr)) bytes += takeWhatWaits(bench.port(), buffer, sizeof buffer);
    }
  }
  state.counters["bytes_per_phone_second"] =
      benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}
BENCHMARK(EveryByte)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
