/*
 * Keeps two control values, a bounded log of writes and a count of held requirements per power
 * state, all under one mutex. Changes are made under the lock and announced after it is released,
 * so a listener can call the getters without deadlocking on the non-recursive mutex.
 */
#include "hardware/backlight.h"

namespace kelo::hw {

uint32_t Backlight::control(BacklightControl control) const {
  std::lock_guard lock(mutex_);
  return control == BacklightControl::Active ? active_ : preview_;
}

void Backlight::setControl(BacklightControl control, uint32_t value) {
  {
    std::lock_guard lock(mutex_);
    (control == BacklightControl::Active ? active_ : preview_) = value;
    writes_.push_back({control, value});
    if (writes_.size() > kWriteHistory) writes_.pop_front();
    // Not bounded like the log: after 300 writes this is 300 while writes() returns 256.
    ++writeCount_;
  }
  listeners_.notify();
}

std::vector<ControlWrite> Backlight::writes() const {
  std::lock_guard lock(mutex_);
  return {writes_.begin(), writes_.end()};
}

uint64_t Backlight::writeCount() const {
  std::lock_guard lock(mutex_);
  return writeCount_;
}

void Backlight::holdRequirement(DevicePower state) {
  {
    std::lock_guard lock(mutex_);
    ++requirements_[static_cast<size_t>(state)];
  }
  listeners_.notify();
}

bool Backlight::releaseRequirement(DevicePower state) {
  {
    std::lock_guard lock(mutex_);
    int& count = requirements_[static_cast<size_t>(state)];
    // Keeps the count from going negative; nothing changed, so no listener is called.
    if (count == 0) return false;
    --count;
  }
  listeners_.notify();
  return true;
}

int Backlight::requirementCount(DevicePower state) const {
  std::lock_guard lock(mutex_);
  return requirements_[static_cast<size_t>(state)];
}

std::optional<DevicePower> Backlight::requiredState() const {
  std::lock_guard lock(mutex_);
  // Index 0 is D0, so the first held state is the strongest: with D1 and D3 held the answer is D1,
  // and D3 once D1's count is back at 0.
  for (size_t i = 0; i < kDevicePowerStates; ++i)
    if (requirements_[i] > 0) return static_cast<DevicePower>(i);
  return std::nullopt;
}

}  // namespace kelo::hw
