// The sensor's image processing as seen in its frames: zoom, effects, white
// balance, brightness, contrast, sharpness, focus and scene.
#include <gtest/gtest.h>

#include <chrono>

#include "frame_probe.h"
#include "hardware/camera/camera_sensor.h"
#include "hardware/camera/synthetic_scene.h"

namespace kelo::hw {
namespace {

using namespace std::chrono_literals;
using G = ControlGroup;
using S = CameraSensor;
using test::at;
using test::Colour;
using test::edgeEnergy;
using test::mean;

Frame capture(const CameraSensor& sensor, int w = 320, int h = 240, PhoneTime t = 0ms) {
  Frame frame;
  EXPECT_TRUE(sensor.capture(t, w, h, frame));
  return frame;
}

// The middle of the white bar (the first), above the disc's path.
Colour white(const Frame& f) { return mean(f, 4, 4, f.width / 8 - 4, f.height / 12); }
// The middle of the red bar (the sixth).
Colour red(const Frame& f) { return mean(f, f.width * 5 / 8 + 4, 4, f.width * 6 / 8 - 4, f.height / 12); }

TEST(ImageProcessingTest, TheSameSettingsAndTimeGiveTheSameFrame) {
  CameraSensor a, b;
  for (CameraSensor* sensor : {&a, &b}) {
    sensor->set(G::Camera, S::kZoom, 150, S::kFlagManual);
    sensor->set(G::Camera, S::kEffect, 3, S::kFlagManual);
    sensor->set(G::VideoProcessing, S::kSharpness, 4, S::kFlagManual);
  }
  EXPECT_EQ(capture(a, 176, 144, 2500ms), capture(b, 176, 144, 2500ms));
}

TEST(ImageProcessingTest, ZoomCropsTheCentre) {
  CameraSensor sensor;
  const Frame wide = capture(sensor);
  EXPECT_EQ(at(wide, 0, 0), (Colour{255, 255, 255})) << "the white bar at the left edge";
  ASSERT_EQ(sensor.set(G::Camera, S::kZoom, 250, S::kFlagManual), 0);
  const Frame zoomed = capture(sensor);
  // At 2.5x the frame shows the middle 40 %: its left edge is at 30 % of the
  // chart, in the cyan bar, and its top at 30 %, still in the bars.
  EXPECT_EQ(at(zoomed, 1, 1), (Colour{0, 255, 255}));
  const Viewport view = sensor.viewport(320, 240);
  EXPECT_DOUBLE_EQ(view.width, 0.4);
  EXPECT_DOUBLE_EQ(view.x, 0.3);
  // The clock's box (black and white, between the green and magenta bars)
  // grows with the zoom.
  const auto clockWidth = [](const Frame& f) {
    int grey = 0;
    for (int x = 40; x < 280; ++x) {
      const Colour c = at(f, x, static_cast<int>(0.49 * f.height));
      grey += c.r == c.g && c.g == c.b;
    }
    return grey;
  };
  ASSERT_EQ(sensor.set(G::Camera, S::kZoom, 200, S::kFlagManual), 0);
  const int wideClock = clockWidth(wide);
  EXPECT_NEAR(wideClock, (SyntheticScene::kClockRight - SyntheticScene::kClockLeft) * 320, 2);
  EXPECT_NEAR(clockWidth(capture(sensor)), 2 * wideClock, 3);
}

TEST(ImageProcessingTest, AFrameOfAnotherAspectIsCroppedNotStretched) {
  CameraSensor sensor;
  const Viewport view = sensor.viewport(176, 144);  // 11:9 from a 4:3 field
  EXPECT_NEAR(view.width, (176.0 / 144) / (4.0 / 3), 1e-9);
  EXPECT_DOUBLE_EQ(view.height, 1.0);
  EXPECT_NEAR(view.x, (1 - view.width) / 2, 1e-9);
}

struct EffectCase {
  int32_t effect;
  const char* name;
  bool (*check)(Colour white, Colour red);
};

TEST(ImageProcessingTest, EachColourEffectChangesTheColours) {
  const EffectCase cases[] = {
      {1, "normal", [](Colour w, Colour r) { return w == Colour{255, 255, 255} && r == Colour{255, 0, 0}; }},
      {2, "mono", [](Colour w, Colour r) { return w.r == w.g && w.g == w.b && r.r == r.g && r.g == r.b && r.r < 128; }},
      {3, "sepia", [](Colour w, Colour r) { return w.r > w.g && w.g > w.b && r.r > r.b; }},
      {4, "negative", [](Colour w, Colour r) { return w == Colour{0, 0, 0} && r == Colour{0, 255, 255}; }},
      {5, "cool tint", [](Colour w, Colour r) { return w.b > w.r && r.b > 0; }},
  };
  for (const EffectCase& c : cases) {
    CameraSensor sensor;
    ASSERT_EQ(sensor.set(G::Camera, S::kEffect, c.effect, S::kFlagManual), 0);
    const Frame frame = capture(sensor);
    EXPECT_TRUE(c.check(white(frame), red(frame))) << c.name << ": white " << white(frame) << ", red " << red(frame);
  }
}

TEST(ImageProcessingTest, EveryWhiteBalancePresetShiftsTheGreyRamp) {
  CameraSensor sensor;
  const Frame automatic = capture(sensor);
  // The middle of the grey ramp: neutral under automatic white balance.
  const auto grey = [](const Frame& f) { return mean(f, 150, 160, 170, 170); };
  const Colour neutral = grey(automatic);
  EXPECT_NEAR(neutral.r, neutral.b, 1);
  for (int32_t preset = 1; preset <= 6; ++preset) {
    ASSERT_EQ(sensor.set(G::VideoProcessing, S::kWhiteBalance, preset, S::kFlagManual), 0);
    const Colour shifted = grey(capture(sensor));
    EXPECT_NE(shifted, neutral) << "preset " << preset;
    EXPECT_GE(std::abs(shifted.r - shifted.b) + std::abs(shifted.g - shifted.b), 10) << "preset " << preset;
  }
  // Incandescent light needs the most blue.
  sensor.set(G::VideoProcessing, S::kWhiteBalance, 3, S::kFlagManual);
  const Colour incandescent = grey(capture(sensor));
  EXPECT_GT(incandescent.b, incandescent.r + 40);
  // The auto flag means automatic whatever the value.
  sensor.set(G::VideoProcessing, S::kWhiteBalance, 3, S::kFlagAuto);
  EXPECT_EQ(grey(capture(sensor)), neutral);
}

TEST(ImageProcessingTest, BrightnessAndContrastMoveTheRamp) {
  CameraSensor sensor;
  const auto rampMean = [](const Frame& f) { return mean(f, 0, 150, 320, 175).g; };
  const auto rampSpread = [](const Frame& f) { return mean(f, 280, 150, 320, 175).g - mean(f, 0, 150, 40, 175).g; };
  const Frame plain = capture(sensor);
  sensor.set(G::VideoProcessing, S::kBrightness, 5, S::kFlagManual);
  // 50 levels up, less what clips at white (the top fifth of the ramp).
  EXPECT_NEAR(rampMean(capture(sensor)), rampMean(plain) + 45, 3);
  sensor.set(G::VideoProcessing, S::kBrightness, -10, S::kFlagManual);
  EXPECT_LT(rampMean(capture(sensor)), rampMean(plain) - 60);
  sensor.set(G::VideoProcessing, S::kBrightness, 0, S::kFlagManual);
  sensor.set(G::VideoProcessing, S::kContrast, 10, S::kFlagManual);
  EXPECT_GT(rampSpread(capture(sensor)), rampSpread(plain));
  sensor.set(G::VideoProcessing, S::kContrast, -10, S::kFlagManual);
  const Frame flat = capture(sensor);
  EXPECT_EQ(rampSpread(flat), 0);
  EXPECT_EQ(at(flat, 0, 0), (Colour{128, 128, 128}));
}

TEST(ImageProcessingTest, SharpnessAndFocusChangeTheDetail) {
  CameraSensor sensor;
  const int64_t plain = edgeEnergy(capture(sensor));
  sensor.set(G::VideoProcessing, S::kSharpness, -10, S::kFlagManual);
  const int64_t blurred = edgeEnergy(capture(sensor));
  sensor.set(G::VideoProcessing, S::kSharpness, 10, S::kFlagManual);
  const int64_t sharpened = edgeEnergy(capture(sensor));
  EXPECT_LT(blurred, plain);
  EXPECT_GT(sharpened, plain);

  // Macro on focuses close: the far chart is soft until autofocus runs.
  sensor.set(G::VideoProcessing, S::kSharpness, 0, S::kFlagManual);
  sensor.set(G::Camera, S::kMacro, 2, S::kFlagManual);
  EXPECT_TRUE(sensor.imageSettings().soft);
  const int64_t soft = edgeEnergy(capture(sensor));
  EXPECT_LT(soft, plain / 2);
  sensor.set(G::Camera, S::kFocus, 0, S::kFlagAuto);  // start autofocus
  EXPECT_EQ(edgeEnergy(capture(sensor)), plain);
  sensor.set(G::Camera, S::kFocus, 1, S::kFlagManual);  // cancel it
  EXPECT_EQ(edgeEnergy(capture(sensor)), soft);
}

TEST(ImageProcessingTest, TheNightSceneBrightensAndTheOthersAreRemembered) {
  CameraSensor sensor;
  const auto rampMean = [](const Frame& f) { return mean(f, 0, 150, 320, 175).g; };
  const int plain = rampMean(capture(sensor));
  sensor.set(G::VideoProcessing, S::kScene, 2, S::kFlagManual);
  EXPECT_GT(rampMean(capture(sensor)), plain + 30);
  sensor.set(G::VideoProcessing, S::kScene, 1, S::kFlagManual);
  const Frame before = capture(sensor);
  sensor.set(G::Camera, S::kMainsFrequency, 2, S::kFlagManual);
  sensor.set(G::Camera, S::kMetering, 3, S::kFlagManual);
  EXPECT_EQ(capture(sensor), before);
  ControlValue metering;
  sensor.get(G::Camera, S::kMetering, metering);
  EXPECT_EQ(metering.value, 3);
}

}  // namespace
}  // namespace kelo::hw
