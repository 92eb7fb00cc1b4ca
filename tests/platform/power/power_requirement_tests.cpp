// SetPowerRequirement and ReleasePowerRequirement: requirements held in the
// hardware's backlight, their handles, and the arguments refused.
#include <pm.h>

#include "power_fixture.h"

namespace kelo::test {
namespace {

using PowerRequirementTest = PowerTest;

// Device names match without case, so "BKL1:" and "bkl1:" add up on the same backlight. Every call
// still gets its own handle, even for the same device and state, and the required state lasts
// until the last of them is released.
TEST_F(PowerRequirementTest, ABacklightRequirementIsHeldInTheHardwareUntilReleased) {
  hw::Backlight& backlight = hardware().backlight();
  HANDLE first = SetPowerRequirement(u"BKL1:", D0, POWER_NAME, nullptr, 0);
  ASSERT_NE(first, nullptr);
  HANDLE second = SetPowerRequirement(u"bkl1:", D0, POWER_NAME, nullptr, 0);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(backlight.requirementCount(hw::DevicePower::D0), 2);
  EXPECT_EQ(backlight.requiredState(), hw::DevicePower::D0);

  EXPECT_EQ(ReleasePowerRequirement(first), DWORD{ERROR_SUCCESS});
  // One release takes away one requirement: the count goes from 2 to 1.
  EXPECT_EQ(backlight.requirementCount(hw::DevicePower::D0), 1);
  // Released once: the handle is gone, and the other requirement stays.
  EXPECT_EQ(ReleasePowerRequirement(first), DWORD{ERROR_INVALID_HANDLE});
  EXPECT_EQ(lastError(), DWORD{ERROR_INVALID_HANDLE});
  EXPECT_EQ(backlight.requirementCount(hw::DevicePower::D0), 1);
  EXPECT_EQ(ReleasePowerRequirement(second), DWORD{ERROR_SUCCESS});
  // With nothing held there is no required state at all, rather than some default level.
  EXPECT_FALSE(backlight.requiredState());
}

TEST_F(PowerRequirementTest, ARequirementHandleIsNoKernelHandle) {
  HANDLE requirement = SetPowerRequirement(u"BKL1:", D0, POWER_NAME, nullptr, 0);
  ASSERT_NE(requirement, nullptr);
  // Counted after the requirement exists, so the comparison shows that the refused CloseHandle
  // closed nothing else.
  const size_t open = phone().kernel().handles().openCount();
  EXPECT_FALSE(CloseHandle(requirement));
  EXPECT_EQ(phone().kernel().handles().openCount(), open);
  EXPECT_EQ(hardware().backlight().requirementCount(hw::DevicePower::D0), 1);
  // Nor does a kernel handle pass for a requirement.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  EXPECT_EQ(ReleasePowerRequirement(event), DWORD{ERROR_INVALID_HANDLE});
  CloseHandle(event);
  EXPECT_EQ(ReleasePowerRequirement(requirement), DWORD{ERROR_SUCCESS});
}

TEST_F(PowerRequirementTest, OtherDevicesAreCountedByNameOnly) {
  // The name has a device class in front of the backslash. The requirement is counted under the
  // part after it, "DSK1:".
  HANDLE requirement = SetPowerRequirement(u"{8DD679CE-8AB4-43c8-A14A-EA4963FAA715}\\DSK1:", D2, POWER_NAME,
                                           nullptr, 0);
  ASSERT_NE(requirement, nullptr);
  EXPECT_EQ(services().power().requirementCount(u"DSK1:", hw::DevicePower::D2), 1);
  // A requirement for another device must not reach the backlight.
  EXPECT_FALSE(hardware().backlight().requiredState());
  EXPECT_EQ(ReleasePowerRequirement(requirement), DWORD{ERROR_SUCCESS});
}

TEST_F(PowerRequirementTest, BadArgumentsAreRefusedAndHoldNothing) {
  // MAX_PATH characters without the terminator, one more than a MAX_PATH buffer can hold.
  const std::u16string tooLong(MAX_PATH, u'A');
  struct Case {
    const char16_t* device;
    CEDEVICE_POWER_STATE state;
    ULONG flags;
    const void* systemState;
    ULONG stateFlags;
    DWORD error;
  };
  // Each row spoils one argument of an otherwise good call. The last two are well formed but ask
  // for a requirement tied to a system state, hence ERROR_NOT_SUPPORTED instead of
  // ERROR_INVALID_PARAMETER.
  const Case cases[] = {
      {nullptr, D0, POWER_NAME, nullptr, 0, ERROR_INVALID_PARAMETER},
      {u"", D0, POWER_NAME, nullptr, 0, ERROR_INVALID_PARAMETER},
      {tooLong.c_str(), D0, POWER_NAME, nullptr, 0, ERROR_INVALID_PARAMETER},
      {u"BKL1:", PwrDeviceUnspecified, POWER_NAME, nullptr, 0, ERROR_INVALID_PARAMETER},
      {u"BKL1:", PwrDeviceMaximum, POWER_NAME, nullptr, 0, ERROR_INVALID_PARAMETER},
      {u"BKL1:", D0, 0, nullptr, 0, ERROR_INVALID_PARAMETER},
      {u"BKL1:", D0, POWER_NAME, u"unattended", 0, ERROR_NOT_SUPPORTED},
      {u"BKL1:", D0, POWER_NAME, nullptr, POWER_STATE_ON, ERROR_NOT_SUPPORTED},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(SetPowerRequirement(c.device, c.state, c.flags, c.systemState, c.stateFlags), nullptr);
    EXPECT_EQ(lastError(), c.error) << static_cast<int>(c.state) << " " << c.flags;
  }
  // A requirement left behind by a refused call could never be released, since the caller got no
  // handle for it.
  EXPECT_FALSE(hardware().backlight().requiredState());
  EXPECT_TRUE(logged("SetPowerRequirement: a requirement for one system state is not supported"));
}

}  // namespace
}  // namespace kelo::test
