// The simulated hardware of one phone and the platform's services over it: the
// power manager, the backlight driver "BKL1:", the hall sensor's registry value,
// the rotation angle the phone boots with, and the storage card slot.
//
// One per phone, made at the first DeviceServices::of for it. Until the Phone
// holds it, the boot of a phone (simulator, tests) calls of() once so that the
// driver and the registry values exist before programs look for them; every
// call of pm.h and pkfuncs.h makes it too.
#pragma once

#include <memory>

#include "hardware/phone_hardware.h"
#include "power/power_manager.h"

namespace kelo {

class Phone;

class DeviceServices {
 public:
  static DeviceServices& of(Phone& phone);
  // Null when the phone has none yet (or phone is null).
  static DeviceServices* find(Phone* phone);

  // Connects to the phone: registers the driver, writes the registry values,
  // connects the card slot.
  explicit DeviceServices(Phone& phone);
  // Reaches nothing of the phone, which may be gone already.
  ~DeviceServices();
  DeviceServices(const DeviceServices&) = delete;
  DeviceServices& operator=(const DeviceServices&) = delete;

  hw::PhoneHardware& hardware() { return *hardware_; }
  PowerManager& power() { return *power_; }

  // Registry locations kept from the hardware.
  static constexpr const char16_t* kHallKey = u"HARDWARE\\DEVICEMAP\\KEYBD";
  static constexpr const char16_t* kHallValue = u"HallSensorStatus";
  static constexpr const char16_t* kRotationKey = u"System\\GDI\\Rotation";
  static constexpr const char16_t* kRotationValue = u"Angle";

 private:
  std::shared_ptr<hw::PhoneHardware> hardware_;
  std::unique_ptr<PowerManager> power_;
  int hallListener_ = 0;
};

}  // namespace kelo
