/*
 * Each open gets its own object, which shares ownership of the backlight with the driver. The
 * control code is checked before the input, so an unknown code fails in the same way whatever its
 * input.
 */
#include "power/backlight_driver.h"

#include <cstring>

namespace kelo {

namespace {

class BacklightOpen final : public StreamDeviceOpen {
 public:
  explicit BacklightOpen(std::shared_ptr<hw::Backlight> backlight) : backlight_(std::move(backlight)) {}

  DWORD ioControl(DWORD code, std::span<const std::byte> input, std::span<std::byte>, size_t& returned) override {
    returned = 0;
    hw::BacklightControl control;
    if (code == BacklightDriver::kActiveControl) control = hw::BacklightControl::Active;
    else if (code == BacklightDriver::kPreviewControl) control = hw::BacklightControl::Preview;
    else return ERROR_NOT_SUPPORTED;
    if (input.size() < sizeof(DWORD)) return ERROR_INVALID_PARAMETER;
    DWORD value;
    // The input is raw bytes with no promised alignment, so the value is copied out; bytes beyond
    // the first DWORD are ignored.
    std::memcpy(&value, input.data(), sizeof value);
    backlight_->setControl(control, value);
    return ERROR_SUCCESS;
  }

 private:
  std::shared_ptr<hw::Backlight> backlight_;
};

}  // namespace

FileResult<std::unique_ptr<StreamDeviceOpen>> BacklightDriver::open(DWORD, DWORD) {
  return std::unique_ptr<StreamDeviceOpen>(std::make_unique<BacklightOpen>(backlight_));
}

}  // namespace kelo
