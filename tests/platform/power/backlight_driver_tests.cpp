// The backlight driver "BKL1:": its two controls reach the hardware, anything
// else fails and changes nothing.
#include "power_fixture.h"

namespace kelo::test {
namespace {

// Sends control codes to the backlight device through the Win32 calls, then looks at the simulated
// hardware to see what arrived. Each send() opens the device, issues one control and closes it
// again, so nothing carries over in a handle. The hardware keeps both the latest value of each
// control and a log of writes, and the tests use the log to show order and to prove that refused
// requests left no trace.
class BacklightDriverTest : public PowerTest {
 protected:
  BacklightDriverTest() { services(); }  // the phone's boot registers the driver

  // The way the camera sends a control.
  BOOL send(DWORD code, DWORD value, DWORD size = sizeof(DWORD)) {
    HANDLE device = CreateFileW(u"BKL1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(device, INVALID_HANDLE_VALUE);
    // Starts nonzero, so the 0 checked below must have been written by the call, on failure as
    // well as on success.
    DWORD returned = 0xDEAD;
    const BOOL sent = DeviceIoControl(device, code, &value, size, nullptr, 0, &returned, nullptr);
    // Saved before CloseHandle, which may change the last error, and put back afterwards for the
    // caller to check.
    const DWORD error = GetLastError();
    EXPECT_EQ(returned, 0u);
    CloseHandle(device);
    SetLastError(error);
    return sent;
  }
};

TEST_F(BacklightDriverTest, TheActiveAndPreviewControlsAreRecordedInTheHardware) {
  ASSERT_TRUE(send(0xA2016014, 1));
  ASSERT_TRUE(send(0xA2016018, 1));
  ASSERT_TRUE(send(0xA2016018, 0));
  hw::Backlight& backlight = hardware().backlight();
  EXPECT_EQ(backlight.control(hw::BacklightControl::Active), 1u);
  EXPECT_EQ(backlight.control(hw::BacklightControl::Preview), 0u);
  // The log keeps both Preview writes in order, while control() shows only the last value, 0.
  const std::vector<hw::ControlWrite> expected = {{hw::BacklightControl::Active, 1},
                                                  {hw::BacklightControl::Preview, 1},
                                                  {hw::BacklightControl::Preview, 0}};
  EXPECT_EQ(backlight.writes(), expected);
}

TEST_F(BacklightDriverTest, OtherCodesAndShortInputsFailAndChangeNothing) {
  struct Case {
    DWORD code;
    DWORD size;
    DWORD error;
  };
  // The first two rows have a full-sized input, so only the code is wrong; the last two use known
  // codes with fewer than the four bytes of a DWORD.
  const Case cases[] = {
      {0xA201601C, 4, ERROR_NOT_SUPPORTED},
      {0x01012090, 4, ERROR_NOT_SUPPORTED},
      {0xA2016014, 2, ERROR_INVALID_PARAMETER},
      {0xA2016018, 0, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(send(c.code, 1, c.size)) << std::hex << c.code;
    EXPECT_EQ(lastError(), c.error) << std::hex << c.code;
  }
  EXPECT_EQ(hardware().backlight().writeCount(), 0u);
}

TEST_F(BacklightDriverTest, TheDeviceCannotBeReadOrWritten) {
  HANDLE device = CreateFileW(u"BKL1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  char buffer[4] = {};
  DWORD done = 0;
  // Opening with read and write access succeeds, but the transfers themselves are refused.
  EXPECT_FALSE(ReadFile(device, buffer, sizeof buffer, &done, nullptr));
  EXPECT_FALSE(WriteFile(device, buffer, sizeof buffer, &done, nullptr));
  CloseHandle(device);
}

}  // namespace
}  // namespace kelo::test
