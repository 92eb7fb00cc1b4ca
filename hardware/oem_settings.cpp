/*
 * Keeps the simulated firmware values, with failure switches that let callers meet an unresponsive
 * phone. OemSettings checks, stores and logs a write under one lock, then notifies listeners after
 * releasing it; CameraModule only answers and counts queries.
 */
#include "hardware/oem_settings.h"

namespace kelo::hw {

OemSettings::Result OemSettings::read(OemSetting setting, uint32_t& value) const {
  std::lock_guard lock(mutex_);
  const bool isSwitch = setting == OemSetting::Switch;
  // On failure value is left untouched.
  if (isSwitch ? switchFails_ : levelFails_) return Result::Failed;
  value = isSwitch ? switch_ : level_;
  return Result::Done;
}

OemSettings::Result OemSettings::write(OemSetting setting, uint32_t value) {
  {
    std::lock_guard lock(mutex_);
    const bool isSwitch = setting == OemSetting::Switch;
    // Failure is tested before the range, so a failing level given 3 reports Failed; a working one
    // reports OutOfRange. Neither is logged or notified, whereas rewriting the current value is
    // both.
    if (isSwitch ? switchFails_ : levelFails_) return Result::Failed;
    if (value > (isSwitch ? kMaxSwitch : kMaxLevel)) return Result::OutOfRange;
    (isSwitch ? switch_ : level_) = value;
    writes_.push_back({setting, value});
    if (writes_.size() > kWriteHistory) writes_.pop_front();
  }
  listeners_.notify(OemWrite{setting, value});
  return Result::Done;
}

std::vector<OemWrite> OemSettings::writes() const {
  std::lock_guard lock(mutex_);
  return {writes_.begin(), writes_.end()};
}

void OemSettings::setFailing(OemSetting setting, bool failing) {
  std::lock_guard lock(mutex_);
  (setting == OemSetting::Switch ? switchFails_ : levelFails_) = failing;
}

std::optional<uint32_t> CameraModule::query() {
  std::lock_guard lock(mutex_);
  // Failed queries count too; availability() reads the answer without counting.
  ++queries_;
  if (fails_) return std::nullopt;
  return answer_;
}

uint32_t CameraModule::availability() const {
  std::lock_guard lock(mutex_);
  return answer_;
}

void CameraModule::setAvailability(uint32_t answer) {
  std::lock_guard lock(mutex_);
  answer_ = answer;
}

void CameraModule::setQueryFails(bool fails) {
  std::lock_guard lock(mutex_);
  fails_ = fails;
}

uint64_t CameraModule::queryCount() const {
  std::lock_guard lock(mutex_);
  return queries_;
}

}  // namespace kelo::hw
