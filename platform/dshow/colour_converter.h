// The colour space converter (CLSID_Colour): I420 in, RGB565 out (top-down,
// stride w*2) at the same size, on the upstream streaming thread. Sample times,
// flags and ends of stream pass through.
#pragma once

#include "dshow/filter_base.h"

namespace kelo::dshow {

class ColourConverter final : public BaseFilter {
 public:
  explicit ColourConverter(Phone& phone);

  InputPin* inputPin() const { return input_; }
  OutputPin* outputPin() const { return output_; }

 private:
  class Input;
  class Output;
  InputPin* input_;
  OutputPin* output_;
};

}  // namespace kelo::dshow
