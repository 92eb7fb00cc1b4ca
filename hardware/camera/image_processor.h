// The sensor's image processing, applied to every frame after the source drew
// it (zoom is applied before, as the viewport the source draws). Pure
// functions of the settings: the same frame and settings give the same bytes.
#pragma once

#include <cstdint>

#include "hardware/camera/frame.h"

namespace kelo::hw {

// The colour effects, by the driver's values 1..5.
enum class ColourEffect : int32_t { Normal = 1, Mono = 2, Sepia = 3, Negative = 4, CoolTint = 5 };

// White balance presets 1..6; 0 is automatic, which leaves the colours as the
// source gives them. Each preset multiplies R, G, B by its gains (/ 256).
struct WhiteBalanceGains {
  int red, green, blue;
};
inline constexpr WhiteBalanceGains kWhiteBalanceGains[7] = {
    {256, 256, 256},  // 0 automatic
    {276, 256, 236},  // 1 daylight: slightly warm
    {302, 261, 210},  // 2 cloudy: warm
    {192, 236, 346},  // 3 incandescent: strongly blue
    {230, 256, 294},  // 4 fluorescent: cool
    {320, 256, 192},  // 5 shade: strongly warm
    {218, 292, 230},  // 6 flash: greenish
};

// Scene modes 1..3 change the exposure (gain / 256).
inline constexpr int kSceneGain[4] = {256, 256, 410, 205};  // -, auto, night (x1.6), snow (x0.8)

struct ImageSettings {
  int32_t brightness = 0;  // -10..10: adds 10 levels a step
  int32_t contrast = 0;    // -10..10: -10 flattens to mid grey, 10 doubles
  int32_t sharpness = 0;   // -10..10: negative blurs, positive sharpens
  int32_t whiteBalance = 0;
  int32_t scene = 1;
  ColourEffect effect = ColourEffect::Normal;
  bool soft = false;  // out of focus (see CameraSensor)
};

void processImage(const ImageSettings& settings, Frame& frame);

}  // namespace kelo::hw
