// System metrics and parameters, API readiness and beeps.
#include <string>

#include "debug/debug_log.h"
#include "user/input.h"
#include "user_fixture.h"

namespace kelo::test {
namespace {

class SystemTest : public UserTest {
 protected:
  // The base class needs the options before this object's own part exists, which is why options()
  // is static.
  SystemTest() : UserTest(options()) {}
  static TempPhoneOptions options() {
    TempPhoneOptions o;
    o.model = u"Kelo Heron";
    return o;
  }
  bool logged(const char* text) { return phone().debug().contains(text); }
};

TEST_F(SystemTest, TheScreenIsTheSizeOfThePanel) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 240);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 320);
  EXPECT_GT(GetSystemMetrics(SM_CYCAPTION), 0);
  EXPECT_EQ(GetSystemMetrics(12345), 0);
}

TEST_F(SystemTest, OemInfoIsThePhonesModel) {
  WCHAR text[260];
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETOEMINFO, sizeof text, text, 0));
  EXPECT_EQ(std::u16string(text), u"Kelo Heron");
  // The size is in bytes; too small a buffer is refused, not overrun.
  WCHAR small[4] = {u'x', u'x', u'x', u'x'};
  // The buffer holds 4 characters, 8 bytes, while the model's 10 characters and its terminator
  // need 22.
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETOEMINFO, sizeof small, small, 0));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INSUFFICIENT_BUFFER});
  // The refused call wrote no partial text either.
  EXPECT_EQ(small[0], u'x');
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETPLATFORMTYPE, sizeof text, text, 0));
  EXPECT_EQ(std::u16string(text), u"Phone");
  EXPECT_FALSE(SystemParametersInfoW(9999, 0, nullptr, 0));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_SUPPORTED});
  // An unknown action fails with an error code and also leaves a line naming the action in the
  // phone's debug log.
  EXPECT_TRUE(logged("SystemParametersInfoW: action 9999 is not supported"));
}

TEST_F(SystemTest, TheSystemApisAreReadyOnceThePhoneRuns) {
  for (DWORD api : {SH_SHELL, SH_GDI, SH_WMGR}) EXPECT_TRUE(IsAPIReady(api)) << api;
  EXPECT_FALSE(IsAPIReady(99));
}

TEST_F(SystemTest, BeepsAreCounted) {
  EXPECT_TRUE(MessageBeep(MB_OK));
  EXPECT_TRUE(MessageBeep(MB_ICONEXCLAMATION));
  // Both kinds of beep go into one count, kept per phone, so the exact 2 also shows that nothing
  // else beeped.
  EXPECT_EQ(user::beepCount(phone()), 2u);
}

}  // namespace
}  // namespace kelo::test
