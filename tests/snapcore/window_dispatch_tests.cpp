// The application window's key remapping and timers, on the objects themselves.
#include <gtest/gtest.h>

#include "app.h"
#include "cam.h"
#include "device_services.h"
#include "globals.h"
#include "power/device_services.h"
#include "support/temp_phone.h"
#include "ui.h"

namespace {

using kelo::test::TempPhone;

// Both remaps run against one table, because each depends on the global deviceVariant. Variant 0
// turns the arrows a quarter clockwise (left becomes up, up becomes right) and variant 1 turns
// them the other way (left becomes down). Only variant 1 exchanges F1 and F2, and other keys such
// as Return pass through unchanged.
TEST(KeyRemapTest, ArrowsAndSoftKeysByVariant) {
  const struct {
    int variant;
    WPARAM key, arrow, soft;
  } cases[] = {
      {0, VK_LEFT, VK_UP, VK_LEFT},   {0, VK_UP, VK_RIGHT, VK_UP},    {0, VK_RIGHT, VK_DOWN, VK_RIGHT},
      {0, VK_DOWN, VK_LEFT, VK_DOWN}, {0, VK_F1, VK_F1, VK_F1},       {2, VK_LEFT, VK_UP, VK_LEFT},
      {1, VK_LEFT, VK_DOWN, VK_LEFT}, {1, VK_UP, VK_LEFT, VK_UP},     {1, VK_RIGHT, VK_UP, VK_RIGHT},
      {1, VK_DOWN, VK_RIGHT, VK_DOWN}, {1, VK_F1, VK_F1, VK_F2},      {1, VK_F2, VK_F2, VK_F1},
      {1, VK_RETURN, VK_RETURN, VK_RETURN},
  };
  for (const auto& c : cases) {
    deviceVariant = c.variant;
    EXPECT_EQ(RemapArrow(c.key), c.arrow) << c.variant << "/" << c.key;
    EXPECT_EQ(SwapSoftKeys(c.key), c.soft) << c.variant << "/" << c.key;
  }
}

// An engine and an interface wired to an application object, without a window.
class TimerTest : public ::testing::Test {
 protected:
  TimerTest() {
    deviceVariant = 1;
    app_.cam = &cam_;
    app_.ui = &ui_;
    ui_.cam = &cam_;
    cam_.running = TRUE;
    ui_.active = TRUE;
    ui_.idleMode = 1;
  }
  // The engine and interface are members of the fixture, so the application object must let go of
  // both before its own destructor runs.
  ~TimerTest() override {
    app_.ui = nullptr;
    app_.cam = nullptr;
  }

  // The phone comes first because constructing it attaches this thread; the objects below are then
  // built, and later destroyed, while the thread still belongs to it.
  TempPhone phone_;
  CCam cam_;
  CUI ui_;
  CApp app_;
};

TEST_F(TimerTest, ThePreviewSleepsAfterThePowerSavingTime) {
  const struct {
    int option;
    int ticksBeforeStandby;
  } cases[] = {{0, 12}, {1, 24}, {2, 36}, {3, 60}, {4, 120}};
  for (const auto& c : cases) {
    // The previous row ended in standby, so the whole idle state is set up again for each option.
    cam_.SavePowerMode = 1;
    cam_.SavePowerOption = c.option;
    app_.standby = FALSE;
    ui_.active = TRUE;
    cam_.running = TRUE;
    ui_.idleMode = 1;
    ui_.idleCount = 0;
    // With option 0, twelve ticks leave the device awake and the thirteenth puts it in standby.
    for (int tick = 0; tick < c.ticksBeforeStandby; ++tick) app_.OnTimer(kTimerIdle);
    EXPECT_FALSE(app_.standby) << c.option;
    app_.OnTimer(kTimerIdle);
    EXPECT_TRUE(app_.standby) << c.option << ": the tick after " << c.ticksBeforeStandby;
  }
}

TEST_F(TimerTest, WithoutPowerSavingThePreviewKeepsTheDeviceOn) {
  cam_.SavePowerMode = 0;
  // 500 ticks is well past the longest power saving time in the test above, 120.
  for (int tick = 0; tick < 500; ++tick) app_.OnTimer(kTimerIdle);
  EXPECT_FALSE(app_.standby);
  EXPECT_EQ(ui_.idleCount, 0u);
}

TEST_F(TimerTest, TheRecordingClockCarriesIntoTheHour) {
  cam_.recording = TRUE;
  cam_.recHours = 0;
  cam_.recMinutes = 59;
  cam_.recSeconds = 59;
  app_.OnTimer(kTimerRecording);
  EXPECT_EQ(cam_.recHours, 1);
  EXPECT_EQ(cam_.recMinutes, 0);
  EXPECT_EQ(cam_.recSeconds, 0);
}

TEST_F(TimerTest, AMessageBudgetBelowOneSecondStopsTheRecording) {
  const struct {
    int size;
    int sound;
    LONG budget;
    bool stops;
  } cases[] = {
      {1, 1, 21, false}, {1, 1, 20, true},  {1, 0, 16, false}, {1, 0, 15, true},
      {2, 1, 19, false}, {2, 1, 18, true},  {1, 1, 10000, false}, {1, 1, 10001, true},
  };
  cam_.recording = TRUE;
  cam_.VideoExtension = 1;
  cam_.VideoMmsMode = 1;
  // The window's own check alone: the UI takes its second off the budget first
  // (its record limits), which its own tests cover.
  ui_.cam = nullptr;
  for (const auto& c : cases) {
    cam_.Size3Gp = c.size;
    cam_.VideoSound = c.sound;
    mmsBudgetKb = c.budget;
    app_.OnTimer(kTimerRecording);
    // No row starts with a budget of zero, so a zero afterwards marks the stop. With size 1 and
    // sound on, 21 carries on and 20 stops; at the upper end 10000 carries on and 10001 stops.
    EXPECT_EQ(mmsBudgetKb == 0, c.stops) << c.size << "/" << c.sound << "/" << c.budget;
  }
}

TEST_F(TimerTest, StoppedPreviewReleasesTheBacklightAfterItsTicks) {
  auto& backlight = kelo::DeviceServices::of(phone_.phone()).hardware().backlight();
  HoldBacklight(TRUE);
  ui_.idleMode = 3;
  ui_.idleCount = 0;
  app_.backlightTicks = 12;
  // Twelve ticks use up backlightTicks with the requirement still held; the thirteenth drops it
  // and sets the idle mode back to 0.
  for (int tick = 0; tick < 12; ++tick) app_.OnTimer(kTimerIdle);
  EXPECT_EQ(backlight.requirementCount(kelo::hw::DevicePower::D0), 1);
  app_.OnTimer(kTimerIdle);
  EXPECT_EQ(backlight.requirementCount(kelo::hw::DevicePower::D0), 0);
  EXPECT_EQ(ui_.idleMode, 0);
}

}  // namespace
