// The camera driver's controls: ranges, defaults, refusals and the history of
// what it was told.
#include "hardware/camera/camera_sensor.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "hardware/phone_hardware.h"

namespace kelo::hw {
namespace {

using G = ControlGroup;
using S = CameraSensor;

// One row per control. The range lists its minimum and maximum first, and its fourth number
// matches the starting value in each row; the initial value pairs a number with a single flag.
struct RangeCase {
  G group;
  int32_t property;
  ControlRange range;
  ControlValue initial;
};

TEST(CameraControlsTest, EveryControlReportsItsRangeAndStartsAtItsDefault) {
  constexpr int32_t both = S::kFlagAuto | S::kFlagManual;
  const RangeCase cases[] = {
      {G::Camera, S::kZoom, {100, 400, 1, 100, both}, {100, S::kFlagManual}},
      {G::Camera, S::kFocus, {0, 255, 1, 0, both}, {0, S::kFlagManual}},
      {G::Camera, S::kMacro, {1, 2, 1, 1, both}, {1, S::kFlagManual}},
      {G::Camera, S::kEffect, {1, 5, 1, 1, both}, {1, S::kFlagManual}},
      {G::Camera, S::kMainsFrequency, {1, 2, 1, 1, both}, {1, S::kFlagManual}},
      {G::Camera, S::kMetering, {1, 3, 1, 1, both}, {1, S::kFlagManual}},
      {G::Camera, S::kCaptureState, {0, 0x7FFFFFFF, 1, 0, both}, {0, S::kFlagManual}},
      {G::VideoProcessing, S::kBrightness, {-10, 10, 1, 0, both}, {0, S::kFlagManual}},
      {G::VideoProcessing, S::kContrast, {-10, 10, 1, 0, both}, {0, S::kFlagManual}},
      {G::VideoProcessing, S::kSharpness, {-10, 10, 1, 0, both}, {0, S::kFlagManual}},
      {G::VideoProcessing, S::kWhiteBalance, {0, 6, 1, 0, both}, {0, S::kFlagAuto}},
      {G::VideoProcessing, S::kScene, {1, 3, 1, 1, both}, {1, S::kFlagManual}},
  };
  // One sensor serves all rows. The check of the starting value still holds because each row names
  // a control that no earlier row has set.
  CameraSensor sensor;
  for (const RangeCase& c : cases) {
    ControlRange range;
    ControlValue value;
    // These are assertions because the comparison after each reads an output that a failed call
    // may not have filled.
    ASSERT_EQ(sensor.range(c.group, c.property, range), 0) << c.property;
    EXPECT_EQ(range, c.range) << c.property;
    ASSERT_EQ(sensor.get(c.group, c.property, value), 0) << c.property;
    EXPECT_EQ(value, c.initial) << c.property;
    // Both ends of the range are accepted and remembered with their flags.
    EXPECT_EQ(sensor.set(c.group, c.property, c.range.maximum, S::kFlagAuto), 0) << c.property;
    // The minimum is set last and with the other flag, so the read below proves that a later set
    // replaces both the number and the flag. White balance, for example, starts at 0 with the
    // automatic flag and ends at 0 with the manual one.
    EXPECT_EQ(sensor.set(c.group, c.property, c.range.minimum, S::kFlagManual), 0) << c.property;
    ASSERT_EQ(sensor.get(c.group, c.property, value), 0);
    EXPECT_EQ(value, (ControlValue{c.range.minimum, S::kFlagManual})) << c.property;
    // Just outside is refused, and the value stays.
    if (c.range.maximum < INT32_MAX) {
      // The capture state's maximum, 0x7FFFFFFF, is already INT32_MAX, and adding 1 would overflow
      // a signed integer, which is undefined; hence the condition. Zoom, by contrast, tries 401.
      EXPECT_EQ(sensor.set(c.group, c.property, c.range.maximum + 1, S::kFlagManual), S::kInvalidArgument)
          << c.property;
    }
    // No such guard is needed at the lower end: the smallest minimum in the table is -10, which
    // gives -11.
    EXPECT_EQ(sensor.set(c.group, c.property, c.range.minimum - 1, S::kFlagManual), S::kInvalidArgument)
        << c.property;
  }
}

TEST(CameraControlsTest, TheDriversOwnCaptureStateCodesAreKeptAsTheyAre) {
  CameraSensor sensor;
  // All three codes lie within the capture state's range of 0 to 0x7FFFFFFF, so they must come
  // back bit for bit, without clamping or mapping to a smaller set of states.
  for (int32_t code : {0x010C5004, 0x01011004, 3}) {
    ASSERT_EQ(sensor.set(G::Camera, S::kCaptureState, code, S::kFlagManual), 0);
    ControlValue value;
    sensor.get(G::Camera, S::kCaptureState, value);
    EXPECT_EQ(value.value, code);
  }
}

TEST(CameraControlsTest, UnknownPropertiesAndBadFlagsAreRefused) {
  CameraSensor sensor;
  ControlValue value;
  ControlRange range;
  EXPECT_EQ(sensor.set(G::Camera, 0, 1, S::kFlagManual), S::kUnsupported);  // pan: no such control
  EXPECT_EQ(sensor.get(G::VideoProcessing, 2, value), S::kUnsupported);     // hue
  EXPECT_EQ(sensor.range(G::Camera, 17, range), S::kUnsupported);
  // 150 is a valid zoom, between 100 and 400, so only the flags can cause the refusal.
  for (int32_t flags : {0, 3, 4, -1})
    EXPECT_EQ(sensor.set(G::Camera, S::kZoom, 150, flags), S::kInvalidArgument) << flags;
  // A set that is turned down leaves no trace in the history, whether the property or the flags
  // were at fault.
  EXPECT_TRUE(sensor.sets().empty());
}

TEST(CameraControlsTest, ARefusedControlFailsWithTheGivenErrorAndKeepsItsValueUntilLifted) {
  CameraSensor sensor;
  // The literal does not fit a signed 32-bit integer, so it is cast; the result is negative and
  // therefore distinct from the 0 that means success.
  const int32_t kDeviceFailure = static_cast<int32_t>(0x8007001F);
  ASSERT_EQ(sensor.set(G::VideoProcessing, S::kBrightness, 3, S::kFlagManual), 0);
  sensor.refuse(G::VideoProcessing, S::kBrightness, kDeviceFailure);
  EXPECT_EQ(sensor.set(G::VideoProcessing, S::kBrightness, 5, S::kFlagManual), kDeviceFailure);
  ControlValue value;
  // A refusal blocks only set(): get() still succeeds and returns the last accepted value, and the
  // image settings agree with it.
  ASSERT_EQ(sensor.get(G::VideoProcessing, S::kBrightness, value), 0);
  EXPECT_EQ(value.value, 3);
  EXPECT_EQ(sensor.imageSettings().brightness, 3);
  // Other controls are unaffected; the same number in the other group too.
  EXPECT_EQ(sensor.set(G::VideoProcessing, S::kContrast, 5, S::kFlagManual), 0);
  sensor.refuse(G::Camera, S::kMacro, kDeviceFailure);
  EXPECT_EQ(sensor.set(G::VideoProcessing, S::kScene, 2, S::kFlagManual), 0);  // also property 11
  // Passing 0 as the error lifts the refusal, so the same set that failed above now goes through.
  sensor.refuse(G::VideoProcessing, S::kBrightness, 0);
  EXPECT_EQ(sensor.set(G::VideoProcessing, S::kBrightness, 5, S::kFlagManual), 0);
  // Five sets were tried and four are listed, in call order: the refused brightness of 5 is
  // absent, and the later 5 is the one made after lifting.
  const std::vector<ControlSet> expected = {{G::VideoProcessing, S::kBrightness, 3, S::kFlagManual},
                                            {G::VideoProcessing, S::kContrast, 5, S::kFlagManual},
                                            {G::VideoProcessing, S::kScene, 2, S::kFlagManual},
                                            {G::VideoProcessing, S::kBrightness, 5, S::kFlagManual}};
  EXPECT_EQ(sensor.sets(), expected);
}

TEST(CameraControlsTest, ResetPutsEveryControlBackAndForgetsRefusals) {
  CameraSensor sensor;
  sensor.set(G::Camera, S::kZoom, 250, S::kFlagManual);
  sensor.refuse(G::Camera, S::kEffect, static_cast<int32_t>(0x80004005));
  sensor.resetControls();
  ControlValue zoom;
  sensor.get(G::Camera, S::kZoom, zoom);
  EXPECT_EQ(zoom.value, 100);
  EXPECT_EQ(sensor.set(G::Camera, S::kEffect, 2, S::kFlagManual), 0);
  // Two sets were accepted, zoom before the reset and effect after it; a count of 1 shows that the
  // reset also empties the history.
  EXPECT_EQ(sensor.sets().size(), 1u);
}

TEST(CameraControlsTest, TheHistoryKeepsTheLatestSets) {
  CameraSensor sensor;
  // The values run from 0 to kSetHistory + 4, so each entry tells which call made it.
  for (size_t i = 0; i < S::kSetHistory + 5; ++i)
    sensor.set(G::Camera, S::kCaptureState, static_cast<int32_t>(i), S::kFlagManual);
  const auto sets = sensor.sets();
  ASSERT_EQ(sets.size(), S::kSetHistory);
  // The list runs from oldest to newest. Five more sets than it can hold push out 0 to 4, leaving
  // 5 at the front.
  EXPECT_EQ(sets.front().value, 5);
}

TEST(CameraControlsTest, TheSizeListsStartAsTheDriversAndCanBeNarrowedForTests) {
  CameraSensor sensor;
  const std::vector<FrameSize> video = {{320, 240}, {176, 144}, {128, 96}, {160, 120}, {80, 60}};
  const std::vector<FrameSize> still = {{1600, 1200}, {1280, 960}, {640, 480}, {320, 240}, {160, 120}, {80, 60}};
  // Vector equality compares order as well as content, so reordering the driver's sizes fails here
  // too.
  EXPECT_EQ(sensor.videoSizes(), video);
  EXPECT_EQ(sensor.stillSizes(), still);
  sensor.setVideoSizes({{320, 240}});
  // An empty list is kept as given and does not bring the default sizes back.
  sensor.setStillSizes({});
  EXPECT_EQ(sensor.videoSizes(), (std::vector<FrameSize>{{320, 240}}));
  EXPECT_TRUE(sensor.stillSizes().empty());
}

TEST(CameraControlsTest, APhoneHasOneCameraAndOneMicrophone) {
  PhoneHardware hardware;
  EXPECT_EQ(hardware.camera().source()->description(), "synthetic");
  EXPECT_TRUE(hardware.microphone().present());
  EXPECT_EQ(hardware.microphone().source()->description(), "tone");
  hardware.camera().setSource(nullptr);  // back to the default scene
  EXPECT_EQ(hardware.camera().source()->description(), "synthetic");
  // A null source means something different here: the camera falls back to its default scene,
  // while the microphone counts as absent until it is given a source.
  hardware.microphone().setSource(nullptr);
  EXPECT_FALSE(hardware.microphone().present());
}

}  // namespace
}  // namespace kelo::hw
