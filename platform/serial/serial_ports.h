// The serial ports of one phone, and the calls that plug receivers into them.
//
// A port exists for programs (CreateFileW finds its name) while a receiver is
// plugged in; a name with nothing plugged in fails to open with
// ERROR_FILE_NOT_FOUND, as an unknown device does. Unplugging leaves handles
// that are open usable: what is in their buffer can still be read, and a
// receiver plugged in again under the same name feeds them.
//
// One per phone, made at the first SerialPorts::of for it (until the Phone holds
// it). Its destructor unplugs every receiver and reaches nothing of the phone,
// which may be gone.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "hardware/gps/serial_receiver.h"
#include "serial/serial_port.h"
#include "windef.h"

namespace kelo {

class Phone;
class Scheduler;

class SerialPorts {
 public:
  static SerialPorts& of(Phone& phone);
  // Null when the phone has none yet (or phone is null).
  static SerialPorts* find(Phone* phone);

  explicit SerialPorts(Phone& phone);
  ~SerialPorts();
  SerialPorts(const SerialPorts&) = delete;
  SerialPorts& operator=(const SerialPorts&) = delete;

  // Plugs a receiver into the port of that name (a device name such as "COM1:"
  // or "GPD0:", any case), making the port if it is new. ERROR_INVALID_NAME for
  // another form of name, ERROR_INVALID_PARAMETER for a null receiver,
  // ERROR_ALREADY_EXISTS when a receiver is plugged in there, the receiver is
  // plugged into another port, or another device has the name.
  DWORD attach(std::u16string_view name, std::shared_ptr<hw::SerialReceiver> receiver);
  // ERROR_FILE_NOT_FOUND when nothing is plugged in there. Unplugged::Removed
  // is the device taken away: a handle open on the port reads what it holds,
  // then its reads fail (SerialPort::hangUp).
  DWORD detach(std::u16string_view name, SerialPort::Unplugged how = SerialPort::Unplugged::Swap);
  // The port of that name, or null when none was ever made.
  std::shared_ptr<SerialPort> port(std::u16string_view name) const;

 private:
  static std::u16string key(std::u16string_view name);

  Phone& phone_;  // reached only by attach and detach, while the phone runs
  const std::shared_ptr<Scheduler> scheduler_;
  mutable std::mutex mutex_;
  std::map<std::u16string, std::shared_ptr<SerialPort>> ports_;  // by upper-case name
};

// The calls for the simulator and tests, on the phone's SerialPorts.
DWORD attachReceiver(Phone& phone, std::u16string_view port, std::shared_ptr<hw::SerialReceiver> receiver);
DWORD detachReceiver(Phone& phone, std::u16string_view port,
                     SerialPort::Unplugged how = SerialPort::Unplugged::Swap);

// The key through which GPS programs find the port of the GPS intermediate
// driver: HKLM "System\CurrentControlSet\GPS Intermediate Driver\Multiplexer",
// value "DriverInterface". The simulator names the port there when it plugs a
// receiver into one; an empty name removes the value. False for a name that is
// no device name, or when the registry refused the write.
inline constexpr const char16_t* kGpsMultiplexerKey = u"System\\CurrentControlSet\\GPS Intermediate Driver\\Multiplexer";
inline constexpr const char16_t* kGpsDriverInterfaceValue = u"DriverInterface";
bool setGpsIntermediatePort(Phone& phone, std::u16string_view port);

}  // namespace kelo
