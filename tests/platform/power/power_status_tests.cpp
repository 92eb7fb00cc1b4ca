// GetSystemPowerState, GetSystemPowerStatusEx2 and SystemIdleTimerReset over
// the hardware's power state and battery.
#include <pm.h>

#include <cstring>
#include <string>

#include "power_fixture.h"

namespace kelo::test {
namespace {

using PowerStatusTest = PowerTest;

// Unattended comes first because the phone starts in the on state, so both rows are real changes.
// Name and flags must agree after each.
TEST_F(PowerStatusTest, TheSystemStateFollowsTheHardware) {
  struct Case {
    hw::PowerMode mode;
    const char16_t* name;
    DWORD flags;
  };
  const Case cases[] = {
      {hw::PowerMode::Unattended, u"unattended", POWER_STATE_UNATTENDED},
      {hw::PowerMode::On, u"on", POWER_STATE_ON},
  };
  for (const Case& c : cases) {
    hardware().systemPower().setMode(c.mode);
    // The question mark would show up if the call succeeded without writing a name.
    WCHAR name[MAX_PATH] = u"?";
    DWORD flags = 0;
    ASSERT_EQ(GetSystemPowerState(name, MAX_PATH, &flags), DWORD{ERROR_SUCCESS});
    EXPECT_EQ(std::u16string(name), c.name);
    EXPECT_EQ(flags, c.flags);
    // Callers test this single bit, so the flags of the on state must not contain it.
    EXPECT_EQ((flags & POWER_STATE_UNATTENDED) != 0, c.mode == hw::PowerMode::Unattended);
  }
}

TEST_F(PowerStatusTest, TheStateNameMustFitButTheFlagsCanBeAskedAlone) {
  WCHAR small[2] = {u'x', u'x'};
  DWORD flags = 0;
  EXPECT_EQ(GetSystemPowerState(small, 2, &flags), DWORD{ERROR_INSUFFICIENT_BUFFER});  // "on" needs 3
  // The buffer is left as an empty string, not with its old contents or half a name.
  EXPECT_EQ(small[0], 0);
  flags = 0;
  EXPECT_EQ(GetSystemPowerState(nullptr, 0, &flags), DWORD{ERROR_SUCCESS});
  EXPECT_EQ(flags, DWORD{POWER_STATE_ON});
  // A null buffer goes with a length of 0. With a length of 10 the two contradict each other.
  EXPECT_EQ(GetSystemPowerState(nullptr, 10, &flags), DWORD{ERROR_INVALID_PARAMETER});
}

TEST_F(PowerStatusTest, TheLineStatusFollowsTheBattery) {
  SYSTEM_POWER_STATUS_EX2 status{};
  ASSERT_EQ(GetSystemPowerStatusEx2(&status, sizeof status, TRUE), DWORD{sizeof status});
  EXPECT_EQ(status.ACLineStatus, AC_LINE_OFFLINE);
  EXPECT_EQ(status.BatteryLifePercent, hw::PowerSupply::kDefaultPercent);
  // The default charge counts as high, and off the mains there is an estimate of the time left.
  EXPECT_EQ(status.BatteryFlag, BATTERY_FLAG_HIGH);
  EXPECT_NE(status.BatteryLifeTime, BATTERY_LIFE_UNKNOWN);

  hardware().powerSupply().setAcLine(hw::AcLine::Online);
  hardware().powerSupply().setPercent(20);
  // The new state must show with FALSE as well, so a caller who does not ask for an update gets no
  // stale values.
  ASSERT_EQ(GetSystemPowerStatusEx2(&status, sizeof status, FALSE), DWORD{sizeof status});
  EXPECT_EQ(status.ACLineStatus, AC_LINE_ONLINE);
  EXPECT_EQ(status.BatteryLifePercent, 20);
  // The level and the charging state are separate bits: 20 percent is low, and the mains add
  // charging.
  EXPECT_EQ(status.BatteryFlag, BATTERY_FLAG_LOW | BATTERY_FLAG_CHARGING);
  EXPECT_EQ(status.BatteryLifeTime, BATTERY_LIFE_UNKNOWN);  // nothing is drained on the mains
}

TEST_F(PowerStatusTest, AShortRecordGetsItsFirstBytesOnly) {
  // The spare bytes and the 0xEE fill reveal a write past the requested length. Asking for 2 bytes
  // returns 2 and leaves the third at 0xEE.
  unsigned char bytes[sizeof(SYSTEM_POWER_STATUS_EX2) + 4];
  std::memset(bytes, 0xEE, sizeof bytes);
  hardware().powerSupply().setAcLine(hw::AcLine::Online);
  EXPECT_EQ(GetSystemPowerStatusEx2(reinterpret_cast<SYSTEM_POWER_STATUS_EX2*>(bytes), 2, TRUE), 2u);
  EXPECT_EQ(bytes[0], AC_LINE_ONLINE);
  EXPECT_EQ(bytes[2], 0xEE);
  SetLastError(0);
  // 0 bytes returned is how this function reports failure.
  EXPECT_EQ(GetSystemPowerStatusEx2(nullptr, sizeof(SYSTEM_POWER_STATUS_EX2), TRUE), 0u);
  EXPECT_EQ(lastError(), DWORD{ERROR_INVALID_PARAMETER});
}

TEST_F(PowerStatusTest, IdleTimerResetsAreCounted) {
  // Compared as a difference, so the test does not depend on the counter starting at 0.
  const uint64_t before = services().power().idleTimerResets();
  SystemIdleTimerReset();
  SystemIdleTimerReset();
  EXPECT_EQ(services().power().idleTimerResets(), before + 2);
}

}  // namespace
}  // namespace kelo::test
