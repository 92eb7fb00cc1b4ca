// Stream devices: names of the form "COM1:" or "BKL1:" (three letters, a digit, a
// colon) that CreateFileW opens as drivers instead of files. The areas that
// provide a device (serial ports, the backlight, ...) register a StreamDriver
// under its name; CreateFileW asks it for a StreamDeviceOpen, which ReadFile,
// WriteFile and DeviceIoControl reach and which closes when the last handle
// goes. Other areas find the open object of a handle with
// handles().getAs<DeviceObject>(handle) and cast it to their own type.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_result.h"
#include "kernel/handle_table.h"
#include "windef.h"

namespace kelo {

// One open of a device. Its calls may come from several threads at once.
class StreamDeviceOpen {
 public:
  virtual ~StreamDeviceOpen() = default;
  // The platform error code, or 0 with done set to the bytes moved.
  virtual DWORD read(std::span<std::byte> buffer, size_t& done);
  virtual DWORD write(std::span<const std::byte> buffer, size_t& done);
  // returned: the bytes written into output.
  virtual DWORD ioControl(DWORD code, std::span<const std::byte> input, std::span<std::byte> output,
                          size_t& returned);
  // Called once, when the last handle of this open has been closed.
  virtual void close() {}
};

class StreamDriver {
 public:
  virtual ~StreamDriver() = default;
  // Opens the device for a CreateFileW with this access (GENERIC_*) and share
  // mode; the platform error code on failure.
  virtual FileResult<std::unique_ptr<StreamDeviceOpen>> open(DWORD access, DWORD shareMode) = 0;
};

// What a device handle stands for.
class DeviceObject final : public KernelObject {
 public:
  DeviceObject(std::u16string name, std::shared_ptr<StreamDriver> driver, std::unique_ptr<StreamDeviceOpen> open);
  ~DeviceObject() override;
  DeviceObject(const DeviceObject&) = delete;
  DeviceObject& operator=(const DeviceObject&) = delete;

  const std::u16string& name() const { return name_; }
  StreamDeviceOpen& open() { return *open_; }

 private:
  std::u16string name_;
  std::shared_ptr<StreamDriver> driver_;  // kept while the device is open
  std::unique_ptr<StreamDeviceOpen> open_;
};

// The stream drivers of one phone, by device name (compared without regard to
// case). Thread-safe.
class StreamDriverTable {
 public:
  // ERROR_INVALID_NAME unless the name has the device form ("COM1:"),
  // ERROR_ALREADY_EXISTS when the name is taken.
  DWORD add(std::u16string_view name, std::shared_ptr<StreamDriver> driver);
  // Handles already open stay usable; new opens fail.
  bool remove(std::u16string_view name);
  std::shared_ptr<StreamDriver> find(std::u16string_view name) const;
  std::vector<std::u16string> names() const;

  // Opens a device for CreateFileW; ERROR_FILE_NOT_FOUND when no driver has the name.
  FileResult<std::shared_ptr<DeviceObject>> open(std::u16string_view name, DWORD access, DWORD shareMode) const;

 private:
  static std::u16string key(std::u16string_view name);

  mutable std::mutex mutex_;
  std::map<std::u16string, std::pair<std::u16string, std::shared_ptr<StreamDriver>>> drivers_;
};

}  // namespace kelo
