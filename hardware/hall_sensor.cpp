/*
 * Stores the status under a mutex and notifies only after unlocking, so a listener may call back
 * in.
 */
#include "hardware/hall_sensor.h"

namespace kelo::hw {

uint32_t HallSensor::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

void HallSensor::setStatus(uint32_t status) {
  {
    std::lock_guard lock(mutex_);
    if (status_ == status) return;
    status_ = status;
  }
  listeners_.notify(status);
}

}  // namespace kelo::hw
