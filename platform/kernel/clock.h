// The platform clock of one phone. Real mode follows wall time; virtual mode
// stands still while any platform thread can run and is moved forward by the
// Scheduler when every platform thread is blocked (see scheduler.h). Every wait
// of the platform measures its time-out on this clock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace kelo {

enum class ClockMode { Real, Virtual };

// 2026-06-01 09:00:00 UTC as a FILETIME value: the boot time of a virtual phone
// unless its configuration names another.
inline constexpr int64_t kDefaultVirtualStart = 134247780000000000;

// The platform's unit of time: 100 ns, as in FILETIME and the capture graph's
// reference time.
using Duration = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;

inline constexpr Duration millisecondsToDuration(uint32_t ms) { return Duration(int64_t{ms} * 10'000); }

class Clock {
 public:
  // bootTimeUtc: FILETIME value of the phone's time at boot; 0 takes the host's
  // time in real mode and kDefaultVirtualStart in virtual mode. Local time is
  // UTC minus timeZoneBiasMinutes.
  Clock(ClockMode mode, int64_t bootTimeUtc, int timeZoneBiasMinutes);
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;

  ClockMode mode() const { return mode_; }

  // Time since boot. Any thread, no lock needed.
  Duration sinceBoot() const;
  // Milliseconds since boot, wrapping as the platform's 32-bit tick count does.
  uint32_t tickCount() const;

  // The phone's current time as FILETIME values (100 ns since 1601-01-01).
  int64_t utcNow() const;
  int64_t localNow() const { return utcNow() - biasAsDuration().count(); }
  int64_t bootTimeUtc() const { return bootUtc_; }
  int timeZoneBiasMinutes() const { return biasMinutes_; }
  Duration biasAsDuration() const { return Duration(int64_t{biasMinutes_} * 60 * 10'000'000); }

  // Moves the phone's calendar time (not the time since boot, not the host's
  // clock): later utcNow() calls continue from utc.
  void setUtcNow(int64_t utc);

  // Real mode: the host steady-clock instant at which sinceBoot() reaches t.
  std::chrono::steady_clock::time_point hostTimeAt(Duration t) const;

 private:
  friend class Scheduler;
  // Virtual mode only, under the scheduler's lock: time moves forward to t.
  void advanceTo(Duration t);

  const ClockMode mode_;
  const int64_t bootUtc_;
  const int biasMinutes_;
  const std::chrono::steady_clock::time_point hostBoot_;
  std::atomic<int64_t> virtualSinceBoot_{0};
  std::atomic<int64_t> utcOffset_{0};  // added by SetSystemTime
};

}  // namespace kelo
