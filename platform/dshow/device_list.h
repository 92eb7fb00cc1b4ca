// The device manager's list of loaded drivers of one phone, for FindFirstDevice
// and FindNextDevice (devmgr.h). Component registration adds the drivers it
// provides (the camera area adds "CAM1:" under DEVCLASS_CAMERA_GUID) at boot.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devmgr.h"
#include "kernel/handle_table.h"

namespace kelo {
class Phone;
}

namespace kelo::dshow {

struct DeviceRecord {
  GUID deviceClass{};
  std::u16string legacyName;  // "CAM1:" (at most 5 characters)
  std::u16string deviceName;  // "$device\CAM1"
  std::u16string deviceKey;   // "Drivers\Active\..."
  std::u16string busName;
};

// Adds a driver to the phone's list; false (nothing added) when its legacy name
// is empty, longer than 5 characters, or taken already (compared without case).
// Each driver gets a device handle (hDevice): non-null, distinct per driver, and
// no kernel handle (it is never closed).
bool registerDevice(Phone& phone, DeviceRecord record);

// A search of FindFirstDevice: the matches taken when it began. Closed with FindClose.
class DeviceSearch final : public KernelObject {
 public:
  explicit DeviceSearch(std::vector<DEVMGR_DEVICE_INFORMATION> matches) : matches_(std::move(matches)) {}
  const DEVMGR_DEVICE_INFORMATION& first() const { return matches_.front(); }
  // False after the last.
  bool next(DEVMGR_DEVICE_INFORMATION& info);

 private:
  std::mutex mutex_;
  const std::vector<DEVMGR_DEVICE_INFORMATION> matches_;
  size_t next_ = 1;
};

}  // namespace kelo::dshow
