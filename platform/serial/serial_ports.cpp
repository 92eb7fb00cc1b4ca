/*
 * Keeps a phone's ports by upper-cased name and ties each plugged receiver to a device name that
 * programs can open. Attaching finds or makes the port, plugs the receiver in, then registers a
 * SerialDriver for it; detaching removes the driver first, unplugs afterwards and keeps the port
 * for the next attach. One mutex is held through either sequence, so two callers cannot interleave
 * their changes to the map and the device table.
 */
#include "serial/serial_ports.h"

#include "files/file_system.h"
#include "files/phone_path.h"
#include "kernel/kernel.h"
#include "phone/phone.h"
#include "power/phone_directory.h"
#include "registry/registry.h"
#include "serial/serial_driver.h"
#include "strings/unicode.h"

namespace kelo {

namespace {

PhoneDirectory<SerialPorts>& directory() {
  static PhoneDirectory<SerialPorts> instance;
  return instance;
}

}  // namespace

SerialPorts& SerialPorts::of(Phone& phone) {
  return directory().of(phone, [](Phone& owner) { return std::make_unique<SerialPorts>(owner); });
}

SerialPorts* SerialPorts::find(Phone* phone) { return directory().find(phone); }

SerialPorts::SerialPorts(Phone& phone) : phone_(phone), scheduler_(phone.kernel().sharedScheduler()) {}

SerialPorts::~SerialPorts() {
  std::lock_guard lock(mutex_);
  for (auto& [name, port] : ports_) port->unplug();
}

std::u16string SerialPorts::key(std::u16string_view name) {
  std::u16string folded(name);
  for (char16_t& c : folded) c = toUpperWide(c);
  return folded;
}

// Call without the kernel lock held, because the port's plug and unplug require that.
DWORD SerialPorts::attach(std::u16string_view name, std::shared_ptr<hw::SerialReceiver> receiver) {
  if (!isStreamDeviceName(name)) return ERROR_INVALID_NAME;
  if (!receiver) return ERROR_INVALID_PARAMETER;
  std::lock_guard lock(mutex_);
  StreamDriverTable& devices = phone_.files().devices();
  const auto found = ports_.find(key(name));
  std::shared_ptr<SerialPort> port = found == ports_.end() ? nullptr : found->second;
  const auto registered = devices.find(name);
  if (registered) {
    const auto driver = std::dynamic_pointer_cast<SerialDriver>(registered);
    // A name already registered is accepted only if its driver wraps the very port found under
    // this key; a driver of another type fails the cast and is refused too.
    if (!driver || driver->port() != port) return ERROR_ALREADY_EXISTS;  // another device's name
  }
  // A receiver has one line: plugged into a second port it would feed both.
  for (const auto& [other, plugged] : ports_)
    if (plugged->holds(*receiver)) return ERROR_ALREADY_EXISTS;
  if (!port) port = std::make_shared<SerialPort>(std::u16string(name), scheduler_);
  // Plugging comes before registering, so a program that finds a newly added name has a receiver
  // behind it.
  if (const DWORD error = port->plug(std::move(receiver))) return error;
  if (!registered) {
    if (const DWORD error = devices.add(name, std::make_shared<SerialDriver>(port))) {
      port->unplug();
      return error;
    }
  }
  // Reached only on success, so a failed first attach leaves no port in the map. On a later attach
  // the key is present and this changes nothing.
  ports_.try_emplace(key(name), port);
  return ERROR_SUCCESS;
}

DWORD SerialPorts::detach(std::u16string_view name, SerialPort::Unplugged how) {
  std::lock_guard lock(mutex_);
  const auto found = ports_.find(key(name));
  if (found == ports_.end() || !found->second->plugged()) return ERROR_FILE_NOT_FOUND;
  StreamDriverTable& devices = phone_.files().devices();
  // The name goes before the receiver, so new opens stop finding it first. Comparing ports spares
  // a driver registered under this name for something else.
  if (const auto driver = std::dynamic_pointer_cast<SerialDriver>(devices.find(name));
      driver && driver->port() == found->second)
    devices.remove(name);
  found->second->unplug(how);
  return ERROR_SUCCESS;
}

std::shared_ptr<SerialPort> SerialPorts::port(std::u16string_view name) const {
  std::lock_guard lock(mutex_);
  const auto found = ports_.find(key(name));
  return found == ports_.end() ? nullptr : found->second;
}

DWORD attachReceiver(Phone& phone, std::u16string_view port, std::shared_ptr<hw::SerialReceiver> receiver) {
  return SerialPorts::of(phone).attach(port, std::move(receiver));
}

DWORD detachReceiver(Phone& phone, std::u16string_view port, SerialPort::Unplugged how) {
  return SerialPorts::of(phone).detach(port, how);
}

bool setGpsIntermediatePort(Phone& phone, std::u16string_view port) {
  Registry& registry = phone.registry();
  if (!port.empty() && !isStreamDeviceName(port)) return false;
  if (port.empty()) {
    registry.removeValue(RegistryRoot::LocalMachine, kGpsMultiplexerKey, kGpsDriverInterfaceValue);
    return true;
  }
  return registry.setString(RegistryRoot::LocalMachine, kGpsMultiplexerKey, kGpsDriverInterfaceValue, port);
}

}  // namespace kelo
