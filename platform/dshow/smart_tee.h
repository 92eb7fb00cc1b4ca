// The smart tee (CLSID_SmartTee): one input, two outputs "Capture"
// (PIN_CATEGORY_CAPTURE) and "Preview" (PIN_CATEGORY_PREVIEW). Every sample is
// passed to both on the upstream streaming thread, each through its own stream
// control; an end of stream from upstream is passed to both.
#pragma once

#include "dshow/filter_base.h"

namespace kelo::dshow {

class SmartTee final : public BaseFilter {
 public:
  explicit SmartTee(Phone& phone);

  OutputPin* capturePin() const { return capture_; }
  OutputPin* previewPin() const { return preview_; }
  InputPin* inputPin() const { return input_; }

 private:
  class Input;
  class Output;
  InputPin* input_;
  OutputPin* capture_;
  OutputPin* preview_;
};

}  // namespace kelo::dshow
