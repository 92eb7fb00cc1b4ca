/*
 * Derives every reading from the time since boot, which comes from the host's steady clock in real
 * mode and from a stored counter in virtual mode. Calendar time adds the boot time and an offset,
 * so setting the date never disturbs tick counts. The counter moves only through advanceTo, and
 * only forward.
 */
#include "kernel/clock.h"

#include "kernel/time_convert.h"

namespace kelo {

namespace {

int64_t initialBootTime(ClockMode mode, int64_t configured) {
  if (configured != 0) return configured;
  if (mode == ClockMode::Virtual) return kDefaultVirtualStart;
  return fileTimeFromUnix(std::chrono::system_clock::now());
}

}  // namespace

Clock::Clock(ClockMode mode, int64_t bootTimeUtc, int timeZoneBiasMinutes)
    : mode_(mode),
      bootUtc_(initialBootTime(mode, bootTimeUtc)),
      biasMinutes_(timeZoneBiasMinutes),
      hostBoot_(std::chrono::steady_clock::now()) {}

Duration Clock::sinceBoot() const {
  if (mode_ == ClockMode::Virtual) return Duration(virtualSinceBoot_.load(std::memory_order_acquire));
  return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - hostBoot_);
}

uint32_t Clock::tickCount() const {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceBoot()).count());
}

int64_t Clock::utcNow() const {
  return bootUtc_ + sinceBoot().count() + utcOffset_.load(std::memory_order_relaxed);
}

void Clock::setUtcNow(int64_t utc) {
  // With boot at 1000 and 50 units since, setting 2000 stores 950; ten units later utcNow() gives
  // 1000 + 60 + 950 = 2010.
  utcOffset_.store(utc - bootUtc_ - sinceBoot().count(), std::memory_order_relaxed);
}

std::chrono::steady_clock::time_point Clock::hostTimeAt(Duration t) const {
  return hostBoot_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(t);
}

void Clock::advanceTo(Duration t) {
  if (t.count() > virtualSinceBoot_.load(std::memory_order_relaxed))
    virtualSinceBoot_.store(t.count(), std::memory_order_release);
}

}  // namespace kelo
