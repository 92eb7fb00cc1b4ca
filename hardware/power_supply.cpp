/*
 * Stores just the AC line and the charge level, and works out the rest of a reading from them. A
 * setter changes its value and derives the reading under the mutex, then notifies after unlocking,
 * so a listener can call read() without deadlocking.
 */
#include "hardware/power_supply.h"

namespace kelo::hw {

BatteryReading PowerSupply::derive(AcLine line, int percent) {
  BatteryReading reading;
  reading.acLine = line;
  reading.percent = percent;
  reading.charging = line == AcLine::Online && percent < 100;
  // A lithium-ion cell: 3.5 V empty, 4.2 V full.
  reading.voltageMillivolts = 3500 + static_cast<uint32_t>(percent) * 7;
  reading.currentMilliamps = reading.charging ? kChargeMilliamps : line == AcLine::Online ? 0 : -kDrainMilliamps;
  reading.capacityMilliampHours = kCapacityMilliampHours;
  // 1200 mAh drained at 150 mA lasts 1200 * 3600 / 150 = 28800 s, so the default 80 % leaves 28800
  // * 80 / 100 = 23040 s.
  reading.secondsWhenFull = kCapacityMilliampHours * 3600 / kDrainMilliamps;
  reading.secondsLeft = reading.secondsWhenFull * static_cast<uint32_t>(percent) / 100;
  reading.temperatureTenthsCelsius = 250;
  return reading;
}

BatteryReading PowerSupply::read() const {
  std::lock_guard lock(mutex_);
  return derive(line_, percent_);
}

void PowerSupply::setAcLine(AcLine line) {
  BatteryReading reading;
  {
    std::lock_guard lock(mutex_);
    if (line_ == line) return;
    line_ = line;
    reading = derive(line_, percent_);
  }
  listeners_.notify(reading);
}

bool PowerSupply::setPercent(int percent) {
  if (percent < 0 || percent > 100) return false;
  BatteryReading reading;
  {
    std::lock_guard lock(mutex_);
    if (percent_ == percent) return true;
    percent_ = percent;
    reading = derive(line_, percent_);
  }
  listeners_.notify(reading);
  return true;
}

}  // namespace kelo::hw
