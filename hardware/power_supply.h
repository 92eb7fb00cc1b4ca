// The phone's battery and its AC adapter.
#pragma once

#include <cstdint>
#include <mutex>

#include "hardware/listeners.h"

namespace kelo::hw {

enum class AcLine { Offline, Online };

struct BatteryReading {
  AcLine acLine = AcLine::Offline;
  int percent = 0;  // 0..100
  bool charging = false;
  uint32_t voltageMillivolts = 0;
  int32_t currentMilliamps = 0;  // positive while charging
  uint32_t capacityMilliampHours = 0;
  uint32_t secondsLeft = 0;       // on battery at the present drain
  uint32_t secondsWhenFull = 0;   // on a full battery at the present drain
  uint32_t temperatureTenthsCelsius = 0;
};

// Thread-safe. The default is deterministic: on battery, 80 % charged. The
// readings other than the line and the level follow from those two.
class PowerSupply {
 public:
  static constexpr int kDefaultPercent = 80;
  static constexpr uint32_t kCapacityMilliampHours = 1200;
  static constexpr int32_t kDrainMilliamps = 150;
  static constexpr int32_t kChargeMilliamps = 500;

  BatteryReading read() const;

  // Both notify the listeners when the value changed, and only then.
  void setAcLine(AcLine line);
  // False (and nothing changes) outside 0..100.
  bool setPercent(int percent);

  // Called after every change, with the new reading.
  Listeners<BatteryReading>& listeners() { return listeners_; }

 private:
  static BatteryReading derive(AcLine line, int percent);

  mutable std::mutex mutex_;
  AcLine line_ = AcLine::Offline;
  int percent_ = kDefaultPercent;
  Listeners<BatteryReading> listeners_;
};

}  // namespace kelo::hw
