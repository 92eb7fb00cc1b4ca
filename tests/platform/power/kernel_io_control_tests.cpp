// KernelIoControl: the OEM switch and level, the camera availability query,
// the buffers each code needs, and codes the firmware does not know.
#include <pkfuncs.h>

#include "power_fixture.h"

namespace kelo::test {
namespace {

// The tests call these codes through read() and write() below, except the one on bad buffers,
// which has to shape every pointer and size itself.
constexpr DWORD kSwitchRead = 0x01012090, kSwitchWrite = 0x01012094;
constexpr DWORD kLevelRead = 0x01012080, kLevelWrite = 0x01012084;
constexpr DWORD kCameraQuery = 0x0101203C;

class KernelIoControlTest : public PowerTest {
 protected:
  // The result and last error of a read into a DWORD, and what was returned.
  struct Read {
    BOOL ok;
    DWORD value;
    DWORD returned;
  };
  Read read(DWORD code, DWORD input = 0, DWORD inputSize = 0) {
    // Both start at 0xDEAD so a test can tell an output the call left alone from one it set to 0.
    DWORD value = 0xDEAD, returned = 0xDEAD;
    // An input size of 0 also makes the input pointer null, so a plain read really passes no
    // input. The last error stays in the thread, so check it before making another call.
    const BOOL ok = KernelIoControl(code, inputSize ? &input : nullptr, inputSize, &value, sizeof value, &returned);
    return {ok, value, returned};
  }
  BOOL write(DWORD code, DWORD value) { return KernelIoControl(code, &value, sizeof value, nullptr, 0, nullptr); }
};

TEST_F(KernelIoControlTest, TheOemSettingsReadWhatWasWrittenAndTheHardwareKeepsIt) {
  struct Case {
    DWORD readCode, writeCode;
    hw::OemSetting setting;
    DWORD bootValue, newValue;
  };
  const Case cases[] = {
      {kSwitchRead, kSwitchWrite, hw::OemSetting::Switch, hw::OemSettings::kDefaultSwitch, 1},
      {kLevelRead, kLevelWrite, hw::OemSetting::Level, hw::OemSettings::kDefaultLevel, 2},
  };
  for (const Case& c : cases) {
    // The boot value has to be read first, because the write below replaces it in the hardware.
    Read before = read(c.readCode);
    ASSERT_TRUE(before.ok);
    EXPECT_EQ(before.value, c.bootValue);
    EXPECT_EQ(before.returned, sizeof(DWORD));
    ASSERT_TRUE(write(c.writeCode, c.newValue));
    EXPECT_EQ(read(c.readCode).value, c.newValue);
    // The hardware is asked directly, since a value merely cached above it would also pass the
    // read-back.
    uint32_t kept = 0;
    hardware().oemSettings().read(c.setting, kept);
    EXPECT_EQ(kept, c.newValue);
  }
  // Exactly one entry per write, in table order, which also shows that the reads wrote nothing.
  const std::vector<hw::OemWrite> expected = {{hw::OemSetting::Switch, 1}, {hw::OemSetting::Level, 2}};
  EXPECT_EQ(hardware().oemSettings().writes(), expected);
}

TEST_F(KernelIoControlTest, BuffersAndValuesThatDoNotFitAreRefused) {
  struct Case {
    DWORD code;
    bool withInput;
    DWORD inputSize;
    DWORD input;
    DWORD outputSize;
    DWORD error;
  };
  // Where the camera query gets a full-sized input, one thing is wrong at a time: the 2-byte
  // output comes with the accepted input 3, and the input 4 comes with a full 4-byte output. The
  // expected error then points at one check.
  const Case cases[] = {
      {kSwitchRead, false, 0, 0, 2, ERROR_INSUFFICIENT_BUFFER},
      {kLevelRead, false, 0, 0, 0, ERROR_INSUFFICIENT_BUFFER},
      {kSwitchWrite, true, 2, 1, 0, ERROR_INVALID_PARAMETER},
      {kSwitchWrite, false, 0, 0, 0, ERROR_INVALID_PARAMETER},
      {kSwitchWrite, true, 4, 2, 0, ERROR_INVALID_PARAMETER},  // the switch is 0 or 1
      {kLevelWrite, true, 4, 3, 0, ERROR_INVALID_PARAMETER},   // the level is 0, 1 or 2
      {kCameraQuery, true, 4, 3, 2, ERROR_INSUFFICIENT_BUFFER},
      {kCameraQuery, true, 4, 4, 4, ERROR_INVALID_PARAMETER},  // asked with something else than 3
      {kCameraQuery, false, 0, 0, 4, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    DWORD input = c.input, output = 0, returned = 0xDEAD;
    // Cleared so that an error left by the previous row cannot pass for this one.
    SetLastError(0);
    EXPECT_FALSE(KernelIoControl(c.code, c.withInput ? &input : nullptr, c.inputSize,
                                 c.outputSize ? &output : nullptr, c.outputSize, &returned))
        << std::hex << c.code;
    EXPECT_EQ(lastError(), c.error) << std::hex << c.code;
    // A refused call still writes the count: 0xDEAD must have become 0.
    EXPECT_EQ(returned, 0u);
  }
  // A refused value must be stopped before the hardware sees it, not undone afterwards.
  EXPECT_TRUE(hardware().oemSettings().writes().empty());
}

TEST_F(KernelIoControlTest, TheCameraQueryAnswersWhatTheHardwareSaysOrFailsWithIt) {
  Read answer = read(kCameraQuery, 3, sizeof(DWORD));
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, 1u);
  // The camera is unavailable but the query itself works, so the call succeeds and answers 0. A
  // query that fails is a different case, tested below.
  hardware().cameraModule().setAvailability(hw::CameraModule::kUnavailable);
  answer = read(kCameraQuery, 3, sizeof(DWORD));
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, 0u);

  hardware().cameraModule().setQueryFails(true);
  answer = read(kCameraQuery, 3, sizeof(DWORD));
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(lastError(), DWORD{ERROR_GEN_FAILURE});
  EXPECT_EQ(answer.value, 0xDEADu);  // the output is left alone
  EXPECT_EQ(answer.returned, 0u);
}

TEST_F(KernelIoControlTest, AFailingSettingFailsItsCodesOnly) {
  hardware().oemSettings().setFailing(hw::OemSetting::Switch, true);
  EXPECT_FALSE(read(kSwitchRead).ok);
  EXPECT_EQ(lastError(), DWORD{ERROR_GEN_FAILURE});
  // 0 is a valid switch value, so the error must come from the hardware and not from the value
  // check, which would give ERROR_INVALID_PARAMETER.
  EXPECT_FALSE(write(kSwitchWrite, 0));
  EXPECT_EQ(lastError(), DWORD{ERROR_GEN_FAILURE});
  EXPECT_TRUE(read(kLevelRead).ok);
  EXPECT_TRUE(write(kLevelWrite, 0));
}

TEST_F(KernelIoControlTest, UnknownCodesAreNotSupported) {
  // 0x0101208C lies between the level codes and the switch codes, so matching by range instead of
  // by exact code would wrongly accept it.
  for (DWORD code : {0u, 0x01010054u, 0x0101208Cu, 0xA2016014u}) {
    SetLastError(0);
    EXPECT_FALSE(read(code).ok) << std::hex << code;
    EXPECT_EQ(lastError(), DWORD{ERROR_NOT_SUPPORTED});
  }
  EXPECT_TRUE(logged("KernelIoControl: code 0x01010054 is not supported"));
}

}  // namespace
}  // namespace kelo::test
