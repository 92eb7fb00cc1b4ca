// The default camera source: a deterministic test chart that moves with the
// phone's clock. Its field of view is 4:3 and drawn as if by a 1600 x 1200
// sensor, so zooming in resolves detail a small frame aliases away:
//   - top 60 %: eight colour bars (white, yellow, cyan, green, magenta, red,
//     blue, black), with a clock in the centre showing the phone time as
//     HH:MM:SS.hh (white digits on black), and an orange disc crossing the bars
//     and back every kDiscPeriod;
//   - 60-75 %: a grey ramp from black on the left to white on the right;
//   - bottom 25 %: black and white vertical stripes in four zones, 16, 8, 4 and
//     2 sensor pixels a period from left to right.
// Every pixel is a point sample of the chart, so the output depends only on the
// time, the viewport and the frame size.
#pragma once

#include <memory>

#include "hardware/camera/camera_source.h"

namespace kelo::hw {

class SyntheticScene final : public CameraSource {
 public:
  static constexpr int kSensorWidth = 1600;
  static constexpr int kSensorHeight = 1200;
  static constexpr PhoneTime kDiscPeriod = std::chrono::seconds(8);
  // The colour bars, left to right, as R, G, B.
  static constexpr uint8_t kBars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                          {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
  static constexpr uint8_t kDisc[3] = {255, 128, 0};
  // The clock's box, as fractions of the field of view.
  static constexpr double kClockLeft = 0.36, kClockRight = 0.64, kClockTop = 0.44, kClockBottom = 0.54;

  std::string description() const override { return "synthetic"; }
  double aspectRatio() const override { return 4.0 / 3.0; }
  bool render(PhoneTime t, const Viewport& view, int width, int height, Frame& out) override;
};

}  // namespace kelo::hw
