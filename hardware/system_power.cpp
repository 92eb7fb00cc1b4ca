/*
 * Tracks the power mode and counts wake-ups under the mutex, then notifies with it released, so a
 * listener can ask for the mode.
 */
#include "hardware/system_power.h"

namespace kelo::hw {

PowerMode SystemPower::mode() const {
  std::lock_guard lock(mutex_);
  return mode_;
}

void SystemPower::setMode(PowerMode mode) {
  {
    std::lock_guard lock(mutex_);
    if (mode_ == mode) return;
    mode_ = mode;
  }
  listeners_.notify(PowerEvent{PowerEvent::Kind::Transition, mode});
}

void SystemPower::resume() {
  PowerMode before;
  {
    std::lock_guard lock(mutex_);
    ++resumes_;
    // Read and replaced under one lock, so a setMode on another thread cannot fall between the
    // two.
    before = mode_;
    mode_ = PowerMode::On;
  }
  listeners_.notify(PowerEvent{PowerEvent::Kind::Resumed, PowerMode::On});
  if (before != PowerMode::On) listeners_.notify(PowerEvent{PowerEvent::Kind::Transition, PowerMode::On});
}

uint64_t SystemPower::resumeCount() const {
  std::lock_guard lock(mutex_);
  return resumes_;
}

}  // namespace kelo::hw
