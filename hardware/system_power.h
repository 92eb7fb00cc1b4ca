// The phone's system power state as the power manager sees it: on, or
// unattended (the screen and the user interface are off while the system keeps
// running), and the wake-ups from suspend.
#pragma once

#include <cstdint>
#include <mutex>

#include "hardware/listeners.h"

namespace kelo::hw {

enum class PowerMode { On, Unattended };

struct PowerEvent {
  enum class Kind {
    Transition,  // the mode changed to `mode`
    Resumed,     // the phone woke from suspend
  };
  Kind kind = Kind::Transition;
  PowerMode mode = PowerMode::On;  // the mode after the event (On for Resumed)
};

// Thread-safe. The phone boots on.
class SystemPower {
 public:
  PowerMode mode() const;
  // Notifies a Transition when the mode changed.
  void setMode(PowerMode mode);
  // A wake-up from suspend: notifies Resumed, then a Transition to On when the
  // phone was not on.
  void resume();
  uint64_t resumeCount() const;

  Listeners<PowerEvent>& listeners() { return listeners_; }

 private:
  mutable std::mutex mutex_;
  PowerMode mode_ = PowerMode::On;
  uint64_t resumes_ = 0;
  Listeners<PowerEvent> listeners_;
};

}  // namespace kelo::hw
