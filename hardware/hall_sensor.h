// The hall sensor that tells whether the phone is opened into landscape. Its
// status is what the keyboard driver reports: 0 portrait, 1 landscape.
#pragma once

#include <cstdint>
#include <mutex>

#include "hardware/listeners.h"

namespace kelo::hw {

// Thread-safe; 0 at boot.
class HallSensor {
 public:
  static constexpr uint32_t kPortrait = 0;
  static constexpr uint32_t kLandscape = 1;

  uint32_t status() const;
  // Notifies the listeners (with the new status) when it changed.
  void setStatus(uint32_t status);

  Listeners<uint32_t>& listeners() { return listeners_; }

 private:
  mutable std::mutex mutex_;
  uint32_t status_ = kPortrait;
  Listeners<uint32_t> listeners_;
};

}  // namespace kelo::hw
