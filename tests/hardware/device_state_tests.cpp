// The devices that keep a state for the platform: system power, backlight,
// the OEM settings, the camera's availability answer and the hall sensor.
#include <gtest/gtest.h>

#include <vector>

#include "hardware/phone_hardware.h"

namespace kelo::hw {
namespace {

// Drives each simulated device directly through its public calls, then checks what it reports
// back: its current value, its log of writes, its counters or the events sent to listeners. No
// device is shared between tests, so first reads show the boot state and counts start from zero.
// Where events matter, a callback is added before the first change and appends to a local vector,
// so their number and order are both compared. Refused writes are followed by a read, to show that
// they left the old value in place.
TEST(SystemPowerTest, AResumeFromUnattendedReportsTheResumeThenTheWayBackOn) {
  SystemPower power;
  std::vector<PowerEvent> heard;
  power.listeners().add([&](const PowerEvent& event) { heard.push_back(event); });

  power.setMode(PowerMode::Unattended);
  power.setMode(PowerMode::Unattended);  // no change, no event
  power.resume();
  power.resume();  // already on: the resume alone

  using Kind = PowerEvent::Kind;
  // The four calls yield 1 + 0 + 2 + 1 events. Leaving Unattended gives two, and the Resumed event
  // comes first although it already carries the mode On.
  const std::vector<std::pair<Kind, PowerMode>> expected = {
      {Kind::Transition, PowerMode::Unattended},
      {Kind::Resumed, PowerMode::On},
      {Kind::Transition, PowerMode::On},
      {Kind::Resumed, PowerMode::On},
  };
  // The loop below indexes heard by the expected size, so a shorter list has to end the test here.
  ASSERT_EQ(heard.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(heard[i].kind, expected[i].first) << i;
    EXPECT_EQ(heard[i].mode, expected[i].second) << i;
  }
  EXPECT_EQ(power.mode(), PowerMode::On);
  EXPECT_EQ(power.resumeCount(), 2u);
}

TEST(BacklightTest, ControlsKeepTheirLastValueAndEveryWriteInOrder) {
  Backlight backlight;
  EXPECT_EQ(backlight.control(BacklightControl::Active), 0u);
  EXPECT_EQ(backlight.control(BacklightControl::Preview), 0u);
  backlight.setControl(BacklightControl::Active, 1);
  backlight.setControl(BacklightControl::Preview, 1);
  backlight.setControl(BacklightControl::Preview, 0);
  EXPECT_EQ(backlight.control(BacklightControl::Active), 1u);
  EXPECT_EQ(backlight.control(BacklightControl::Preview), 0u);
  // Preview's 1 and 0 stay two entries although the control ends where it began: the log is not
  // merged per control.
  const std::vector<ControlWrite> expected = {
      {BacklightControl::Active, 1}, {BacklightControl::Preview, 1}, {BacklightControl::Preview, 0}};
  EXPECT_EQ(backlight.writes(), expected);
}

TEST(BacklightTest, TheHistoryKeepsTheLatestWritesAndCountsThemAll) {
  Backlight backlight;
  // Ten writes more than the history holds. Each value equals its index, so once 0 to 9 have
  // dropped out the oldest left is 10 and the newest is total - 1.
  const uint32_t total = Backlight::kWriteHistory + 10;
  for (uint32_t i = 0; i < total; ++i) backlight.setControl(BacklightControl::Active, i);
  const auto writes = backlight.writes();
  ASSERT_EQ(writes.size(), Backlight::kWriteHistory);
  EXPECT_EQ(writes.front().value, 10u);
  EXPECT_EQ(writes.back().value, total - 1);
  EXPECT_EQ(backlight.writeCount(), total);
}

TEST(BacklightTest, RequirementsAreCountedPerStateAndTheStrongestWins) {
  Backlight backlight;
  EXPECT_FALSE(backlight.requiredState());
  EXPECT_FALSE(backlight.releaseRequirement(DevicePower::D0));
  // D0 outranks D2. Two holds give D0 a count of 2, so a single release would leave it in force;
  // after the second, the D2 held first shows again.
  backlight.holdRequirement(DevicePower::D2);
  backlight.holdRequirement(DevicePower::D0);
  backlight.holdRequirement(DevicePower::D0);
  EXPECT_EQ(backlight.requirementCount(DevicePower::D0), 2);
  EXPECT_EQ(backlight.requiredState(), DevicePower::D0);
  EXPECT_TRUE(backlight.releaseRequirement(DevicePower::D0));
  EXPECT_TRUE(backlight.releaseRequirement(DevicePower::D0));
  EXPECT_EQ(backlight.requiredState(), DevicePower::D2);
  // A release without a matching hold is refused and takes nothing from another state, so D2 still
  // counts 1.
  EXPECT_FALSE(backlight.releaseRequirement(DevicePower::D0));
  EXPECT_EQ(backlight.requirementCount(DevicePower::D2), 1);
}

TEST(OemSettingsTest, WritesWithinTheRangeAreKeptAndOthersRefused) {
  struct Case {
    OemSetting setting;
    uint32_t value;
    OemSettings::Result result;
  };
  const Case cases[] = {
      {OemSetting::Switch, 0, OemSettings::Result::Done},  {OemSetting::Switch, 1, OemSettings::Result::Done},
      {OemSetting::Switch, 2, OemSettings::Result::OutOfRange}, {OemSetting::Level, 2, OemSettings::Result::Done},
      {OemSetting::Level, 3, OemSettings::Result::OutOfRange},
  };
  for (const Case& c : cases) {
    // A fresh object for each row keeps an accepted value out of the next row's before, and its
    // log holds this row's write alone.
    OemSettings settings;
    uint32_t before = 0;
    ASSERT_EQ(settings.read(c.setting, before), OemSettings::Result::Done);
    EXPECT_EQ(settings.write(c.setting, c.value), c.result) << c.value;
    uint32_t after = 0;
    settings.read(c.setting, after);
    // Switch 2 is refused, so after equals before; Level 2 is accepted, so after is 2.
    EXPECT_EQ(after, c.result == OemSettings::Result::Done ? c.value : before) << c.value;
    // The log tells an accepted write from a refused one even where the value equals the boot
    // value and the read cannot.
    EXPECT_EQ(settings.writes().size(), c.result == OemSettings::Result::Done ? 1u : 0u) << c.value;
  }
}

TEST(OemSettingsTest, BootValuesAndAFailingSettingLeaveTheOtherWorking) {
  OemSettings settings;
  // Starts at 99 so that a read that answers Done without storing anything would show.
  uint32_t value = 99;
  ASSERT_EQ(settings.read(OemSetting::Switch, value), OemSettings::Result::Done);
  EXPECT_EQ(value, OemSettings::kDefaultSwitch);
  ASSERT_EQ(settings.read(OemSetting::Level, value), OemSettings::Result::Done);
  EXPECT_EQ(value, OemSettings::kDefaultLevel);

  settings.setFailing(OemSetting::Level, true);
  EXPECT_EQ(settings.read(OemSetting::Level, value), OemSettings::Result::Failed);
  EXPECT_EQ(settings.write(OemSetting::Level, 0), OemSettings::Result::Failed);
  EXPECT_EQ(settings.write(OemSetting::Switch, 1), OemSettings::Result::Done);
  settings.setFailing(OemSetting::Level, false);
  ASSERT_EQ(settings.read(OemSetting::Level, value), OemSettings::Result::Done);
  // The write refused during the failure must not surface once the setting works again.
  EXPECT_EQ(value, OemSettings::kDefaultLevel);
}

TEST(CameraModuleTest, AnswersAvailableUntilToldOtherwiseAndCanFail) {
  CameraModule camera;
  EXPECT_EQ(camera.query(), CameraModule::kAvailable);
  camera.setAvailability(CameraModule::kUnavailable);
  EXPECT_EQ(camera.query(), CameraModule::kUnavailable);
  camera.setQueryFails(true);
  EXPECT_FALSE(camera.query());
  // The failed query counts too: one for each of the three query() calls above.
  EXPECT_EQ(camera.queryCount(), 3u);
}

TEST(HallSensorTest, AListenerMayChangeTheSensorAgain) {
  HallSensor sensor;
  std::vector<uint32_t> heard;
  sensor.listeners().add([&](uint32_t status) {
    // Recorded before the nested call, so 5 stands ahead of the landscape status that the nested
    // call reports.
    heard.push_back(status);
    if (status == 5) sensor.setStatus(HallSensor::kLandscape);  // re-entered from its own listener
  });
  sensor.setStatus(HallSensor::kPortrait);  // no change
  sensor.setStatus(5);
  EXPECT_EQ(heard, (std::vector<uint32_t>{5, HallSensor::kLandscape}));
  EXPECT_EQ(sensor.status(), HallSensor::kLandscape);
}

}  // namespace
}  // namespace kelo::hw
