// The simulated hardware of one phone. Every device starts in a fixed state, so
// a phone behaves the same on every run until the simulator or a test drives
// it. Thread-safe: each device guards itself.
#pragma once

#include "hardware/audio/microphone.h"
#include "hardware/backlight.h"
#include "hardware/camera/camera_sensor.h"
#include "hardware/hall_sensor.h"
#include "hardware/oem_settings.h"
#include "hardware/power_supply.h"
#include "hardware/program_memory.h"
#include "hardware/storage_card.h"
#include "hardware/system_power.h"

namespace kelo::hw {

class PhoneHardware {
 public:
  PhoneHardware() = default;
  PhoneHardware(const PhoneHardware&) = delete;
  PhoneHardware& operator=(const PhoneHardware&) = delete;

  PowerSupply& powerSupply() { return powerSupply_; }
  SystemPower& systemPower() { return systemPower_; }
  Backlight& backlight() { return backlight_; }
  OemSettings& oemSettings() { return oemSettings_; }
  CameraModule& cameraModule() { return cameraModule_; }
  HallSensor& hallSensor() { return hallSensor_; }
  StorageCard& storageCard() { return storageCard_; }
  // The camera behind the capture filter and the microphone behind the audio
  // capture filter; the simulator and tests replace their sources.
  CameraSensor& camera() { return camera_; }
  Microphone& microphone() { return microphone_; }
  ProgramMemory& programMemory() { return programMemory_; }

 private:
  PowerSupply powerSupply_;
  SystemPower systemPower_;
  Backlight backlight_;
  OemSettings oemSettings_;
  CameraModule cameraModule_;
  HallSensor hallSensor_;
  StorageCard storageCard_;
  CameraSensor camera_;
  Microphone microphone_;
  ProgramMemory programMemory_;
};

}  // namespace kelo::hw
