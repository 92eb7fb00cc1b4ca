/*
 * Keeps drivers in a map under their upper-cased names and turns a successful driver open into a
 * DeviceObject that owns the result. The DeviceObject's destructor closes that result. The base
 * read, write and ioControl report zero bytes and ERROR_INVALID_FUNCTION, so a driver overrides
 * just the operations it supports.
 */
#include "files/stream_device.h"

#include "files/phone_path.h"
#include "strings/unicode.h"

namespace kelo {

DWORD StreamDeviceOpen::read(std::span<std::byte>, size_t& done) {
  done = 0;
  return ERROR_INVALID_FUNCTION;
}

DWORD StreamDeviceOpen::write(std::span<const std::byte>, size_t& done) {
  done = 0;
  return ERROR_INVALID_FUNCTION;
}

DWORD StreamDeviceOpen::ioControl(DWORD, std::span<const std::byte>, std::span<std::byte>, size_t& returned) {
  returned = 0;
  return ERROR_INVALID_FUNCTION;
}

DeviceObject::DeviceObject(std::u16string name, std::shared_ptr<StreamDriver> driver,
                           std::unique_ptr<StreamDeviceOpen> open)
    : name_(std::move(name)), driver_(std::move(driver)), open_(std::move(open)) {}

// close() runs while both members are alive. After it, open_ is destroyed before driver_, the
// reverse of their declaration, so the open object may still use its driver in its own destructor.
DeviceObject::~DeviceObject() { open_->close(); }

std::u16string StreamDriverTable::key(std::u16string_view name) {
  std::u16string folded(name);
  for (char16_t& c : folded) c = toUpperWide(c);
  return folded;
}

DWORD StreamDriverTable::add(std::u16string_view name, std::shared_ptr<StreamDriver> driver) {
  if (!isStreamDeviceName(name) || !driver) return ERROR_INVALID_NAME;
  std::lock_guard lock(mutex_);
  // With "COM1:" present, adding "com1:" folds to the same key, changes nothing and gives
  // ERROR_ALREADY_EXISTS. The pair keeps the spelling as registered, for names() and the
  // DeviceObject.
  auto [it, added] = drivers_.try_emplace(key(name), std::u16string(name), std::move(driver));
  return added ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS;
}

bool StreamDriverTable::remove(std::u16string_view name) {
  std::lock_guard lock(mutex_);
  return drivers_.erase(key(name)) > 0;
}

std::shared_ptr<StreamDriver> StreamDriverTable::find(std::u16string_view name) const {
  std::lock_guard lock(mutex_);
  const auto it = drivers_.find(key(name));
  return it == drivers_.end() ? nullptr : it->second.second;
}

std::vector<std::u16string> StreamDriverTable::names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::u16string> names;
  for (const auto& [folded, entry] : drivers_) names.push_back(entry.first);
  return names;
}

FileResult<std::shared_ptr<DeviceObject>> StreamDriverTable::open(std::u16string_view name, DWORD access,
                                                                   DWORD shareMode) const {
  std::shared_ptr<StreamDriver> driver;
  std::u16string registeredName;
  {
    std::lock_guard lock(mutex_);
    const auto it = drivers_.find(key(name));
    if (it == drivers_.end()) return FileError{ERROR_FILE_NOT_FOUND};
    // Copied under the lock, so a concurrent remove cannot destroy the driver during its open
    // call.
    registeredName = it->second.first;
    driver = it->second.second;
  }
  // The driver opens outside the table's lock: it may take its time or look up
  // other devices.
  auto opened = driver->open(access, shareMode);
  if (!opened) return FileError{opened.error()};
  // DeviceObject dereferences its open object without a check, so a null success must stop here.
  if (!*opened) return FileError{ERROR_GEN_FAILURE};
  return std::make_shared<DeviceObject>(std::move(registeredName), std::move(driver), std::move(*opened));
}

}  // namespace kelo
