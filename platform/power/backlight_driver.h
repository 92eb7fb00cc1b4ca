// The backlight's stream driver, "BKL1:". DeviceIoControl takes two controls,
// each with a DWORD input and no output, and hands their values to the
// hardware's backlight. Every other code fails with ERROR_NOT_SUPPORTED; reads
// and writes are not supported.
#pragma once

#include <memory>

#include "files/stream_device.h"
#include "hardware/backlight.h"

namespace kelo {

class BacklightDriver final : public StreamDriver {
 public:
  static constexpr DWORD kActiveControl = 0xA2016014;
  static constexpr DWORD kPreviewControl = 0xA2016018;
  static constexpr const char16_t* kDeviceName = u"BKL1:";

  // The backlight is shared with the phone's hardware, so that an open device
  // stays usable for as long as its handle.
  explicit BacklightDriver(std::shared_ptr<hw::Backlight> backlight) : backlight_(std::move(backlight)) {}

  FileResult<std::unique_ptr<StreamDeviceOpen>> open(DWORD access, DWORD shareMode) override;

 private:
  std::shared_ptr<hw::Backlight> backlight_;
};

}  // namespace kelo
