/*
 * Turns an open into a port session owned by a SerialOpen, or passes on the port's error.
 */
#include "serial/serial_driver.h"

namespace kelo {

FileResult<std::unique_ptr<StreamDeviceOpen>> SerialDriver::open(DWORD access, DWORD) {
  auto session = port_->open(access);
  if (!session) return FileError{session.error()};
  return std::unique_ptr<StreamDeviceOpen>(std::make_unique<SerialOpen>(port_, *session));
}

}  // namespace kelo
