// What the camera does to the phone's devices while it runs, and how it gives
// them back.
#include <gtest/gtest.h>

#include "app.h"
#include "camera_registry.h"
#include "device_services.h"
#include "display/display.h"
#include "display/panel.h"
#include "power/device_services.h"
#include "support/temp_phone.h"

namespace {

using namespace kelo::test;
using kelo::hw::AcLine;
using kelo::hw::BacklightControl;
using kelo::hw::OemSetting;

// These tests call the camera's device functions and check the result on the phone's simulated
// hardware, its panel and its registry. Most follow a pair of calls, one that takes or changes a
// setting and one that gives it back, and also look at what happens when a call is repeated, a
// value is missing or a device fails. Write counts are compared with an earlier reading, so only
// the writes of the calls in between matter.
class DeviceServicesTest : public ::testing::Test {
 protected:

  kelo::hw::PhoneHardware& hardware() { return kelo::DeviceServices::of(phone_.phone()).hardware(); }

  TempPhone phone_;
};

TEST_F(DeviceServicesTest, BacklightControlsAreSentOnlyWhenTheyChange) {
  auto& backlight = hardware().backlight();
  EXPECT_TRUE(SetBacklightPreview(1));
  EXPECT_TRUE(SetBacklightActive(1));
  EXPECT_EQ(backlight.control(BacklightControl::Preview), 1u);
  // Taken after both controls are on. The repeated call must leave it unchanged, and the two real
  // changes below add exactly one write each.
  const auto writes = backlight.writeCount();
  EXPECT_TRUE(SetBacklightPreview(1)) << "the same value again";
  EXPECT_EQ(backlight.writeCount(), writes) << "opens no device";
  EXPECT_TRUE(SetBacklightPreview(0));
  EXPECT_TRUE(SetBacklightActive(0));
  EXPECT_EQ(backlight.writeCount(), writes + 2);
  EXPECT_EQ(backlight.control(BacklightControl::Active), 0u);
}

TEST_F(DeviceServicesTest, TheBacklightRequirementIsHeldOnce) {
  auto& backlight = hardware().backlight();
  HoldBacklight(TRUE);
  // A second hold adds no second requirement, so one release is enough, and a further release must
  // not take the count below 0.
  HoldBacklight(TRUE);
  EXPECT_EQ(backlight.requirementCount(kelo::hw::DevicePower::D0), 1);
  HoldBacklight(FALSE);
  HoldBacklight(FALSE);
  EXPECT_EQ(backlight.requirementCount(kelo::hw::DevicePower::D0), 0);
}

TEST_F(DeviceServicesTest, BacklightTicksFollowTheTimeOutOfThePowerSource) {
  const struct {
    AcLine line;
    const char16_t* value;
    DWORD seconds;
    // One tick stands for five seconds, rounded down: 60 gives 12, 7 gives 1, and 4 gives 0.
    DWORD expectedTicks;
  } cases[] = {
      {AcLine::Online, u"ACTimeout", 60, 12},
      {AcLine::Online, u"ACTimeout", 7, 1},
      {AcLine::Offline, u"BatteryTimeout", 30, 6},
      {AcLine::Offline, u"BatteryTimeout", 4, 0},
  };
  for (const auto& c : cases) {
    HKEY key = createKey(u"\\ControlPanel\\Backlight", HKEY_CURRENT_USER);
    RegSetValueExW(key, c.value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&c.seconds), sizeof(c.seconds));
    RegCloseKey(key);
    // The values of earlier rows stay in the registry. In the third row ACTimeout is still 7, so
    // reading the wrong one would give 1 tick and not 6.
    hardware().powerSupply().setAcLine(c.line);
    CApp app;
    // A value that no row expects, so a call that changes nothing is noticed.
    app.backlightTicks = 99;
    app.ReadBacklightTimeout();
    EXPECT_EQ(app.backlightTicks, c.expectedTicks) << c.seconds;
  }
}

TEST_F(DeviceServicesTest, WithoutATimeOutTheTicksStay) {
  // The key exists but holds no time-out value, and the ticks must then keep what they had.
  createKey(u"\\ControlPanel\\Backlight", HKEY_CURRENT_USER);
  CApp app;
  app.backlightTicks = 24;
  app.ReadBacklightTimeout();
  EXPECT_EQ(app.backlightTicks, 24u);
}

TEST_F(DeviceServicesTest, ApplyRotationAngle) {
  const struct {
    int degrees;
    DWORD orientation;
    DWORD written;
  } cases[] = {{270, DMDO_270, 270}, {90, DMDO_90, 90}, {180, DMDO_180, 180}, {45, DMDO_0, 0}, {0, DMDO_0, 0}};
  // An angle other than 90, 180 or 270 falls back to 0, as 45 shows.
  for (const auto& c : cases) {
    // Writing 123 first proves that each call stores its angle, even where that angle is 0 or the
    // same as in an earlier row.
    ASSERT_EQ(WriteRotationAngle(123), ERROR_SUCCESS);
    EXPECT_EQ(ApplyRotationAngle(c.degrees), ERROR_SUCCESS);
    EXPECT_EQ(kelo::Display::of(&phone_.phone())->panel().orientation(), c.orientation) << c.degrees;
    EXPECT_EQ(getDword(u"SYSTEM\\GDI\\ROTATION", u"ANGLE"), c.written) << c.degrees;
  }
  DWORD angle = 0;
  EXPECT_EQ(ReadRotationAngle(&angle), S_OK);
  EXPECT_EQ(angle, 0u) << "read and written through the same value, whatever its case";
}

TEST_F(DeviceServicesTest, HalSettingsAreSuspendedAndRestored) {
  auto& oem = hardware().oemSettings();
  uint32_t value = 0;
  oem.write(OemSetting::Switch, 1);
  const size_t before = oem.writes().size();
  // 2 and 3 are the markers for "nothing saved". Suspending replaces a marker only when it has
  // read the setting, and restoring skips a setting that still holds one.
  DWORD savedSwitch = 2, savedLevel = 3;
  EXPECT_EQ(SuspendHalSettings(&savedSwitch, &savedLevel), S_OK);
  EXPECT_EQ(savedSwitch, 1u);
  EXPECT_EQ(savedLevel, 3u) << "the level is not read while the switch is on";
  ASSERT_EQ(oem.writes().size(), before + 2) << "switch 0, and level 0 since the marker 3 is not 0";
  oem.read(OemSetting::Switch, value);
  EXPECT_EQ(value, 0u);
  oem.read(OemSetting::Level, value);
  EXPECT_EQ(value, 0u);

  // The switch was saved as 1 and is written back. The level still holds its marker 3, so it is
  // left alone.
  EXPECT_EQ(RestoreHalSettings(savedSwitch, savedLevel), S_OK);
  ASSERT_EQ(oem.writes().size(), before + 3) << "only the switch";
  oem.read(OemSetting::Switch, value);
  EXPECT_EQ(value, 1u);

  EXPECT_EQ(RestoreHalSettings(2, 3), S_OK);
  EXPECT_EQ(oem.writes().size(), before + 3) << "nothing saved, nothing restored";
  // When the switch cannot be accessed, suspending reports the failure to its caller.
  oem.setFailing(OemSetting::Switch, true);
  EXPECT_EQ(SuspendHalSettings(&savedSwitch, &savedLevel), E_FAIL);
}

TEST_F(DeviceServicesTest, AMissingScreensaverValueCountsAsOn) {
  // The key is made without the value. Suspending has to create it as 0, and restoring then writes
  // 1, because a missing value is taken as on.
  createKey(u"Software\\Microsoft\\Pictures", HKEY_CURRENT_USER);
  SuspendPicturesScreensaver();
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Pictures", 0, 0, &key), ERROR_SUCCESS);
  // The 7 is neither on nor off, so the 0 checked below must have come from the registry.
  DWORD value = 7, size = sizeof(value);
  ASSERT_EQ(RegQueryValueExW(key, u"ScreenSaverEnabled", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 0u);
  RestorePicturesScreensaver();
  RegQueryValueExW(key, u"ScreenSaverEnabled", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
  EXPECT_EQ(value, 1u);
  RegCloseKey(key);
}

TEST_F(DeviceServicesTest, CameraAvailability) {
  DWORD answer = 7;
  EXPECT_TRUE(QueryCameraAvailable(&answer));
  EXPECT_EQ(answer, 1u);
  hardware().cameraModule().setAvailability(0);
  EXPECT_TRUE(QueryCameraAvailable(&answer));
  EXPECT_EQ(answer, 0u);
  // A failed query is told apart from "not available" by the return value: the answer 0 above
  // still came with TRUE.
  hardware().cameraModule().setQueryFails(true);
  EXPECT_FALSE(QueryCameraAvailable(&answer));
}

}  // namespace
