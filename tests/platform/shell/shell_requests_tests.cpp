// SHFullScreen, SHSipPreference, SHDoneButton and SHIdleTimerResetEx: what each
// window asked is kept; contradictory or unknown requests are refused.
#include <aygshell.h>

#include "shell_fixture.h"

namespace kelo::test {
namespace {

// Makes requests for a window and reads back what the shell holds under that window's handle. An
// accepted call updates the record, while a refused one returns false and leaves the record as it
// was. window_ is created after the base has registered the window class, so each test here starts
// with a live window. ShellModuleTest reaches the same functions through the exports of the
// phone's own module.
class ShellRequestsTest : public ShellTest {
 protected:
  HWND window_ = createWindow();
};

TEST_F(ShellRequestsTest, FullScreenKeepsEachBarAsLastAsked) {
  ASSERT_TRUE(SHFullScreen(window_, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON | SHFS_HIDESTARTICON));
  auto requests = shell().requests(window_);
  ASSERT_TRUE(requests);
  EXPECT_TRUE(requests->taskbarHidden);
  EXPECT_TRUE(requests->sipButtonHidden);
  EXPECT_TRUE(requests->startIconHidden);

  ASSERT_TRUE(SHFullScreen(window_, SHFS_SHOWTASKBAR | SHFS_SHOWSTARTICON));
  // Read again, since the second call changed two of the three bars.
  requests = shell().requests(window_);
  EXPECT_FALSE(requests->taskbarHidden);
  EXPECT_TRUE(requests->sipButtonHidden);  // not asked about: as it was
  EXPECT_FALSE(requests->startIconHidden);
  // Calls are counted, not the bars they name.
  EXPECT_EQ(requests->fullScreenCalls, 2u);
}

TEST_F(ShellRequestsTest, ContradictoryOrUnknownFlagsAreRefused) {
  struct Case {
    DWORD flags;
    DWORD error;
  };
  const Case cases[] = {
      {SHFS_SHOWTASKBAR | SHFS_HIDETASKBAR, ERROR_INVALID_PARAMETER},
      {SHFS_SHOWSIPBUTTON | SHFS_HIDESIPBUTTON, ERROR_INVALID_PARAMETER},
      {SHFS_SHOWSTARTICON | SHFS_HIDESTARTICON, ERROR_INVALID_PARAMETER},
      {0x40, ERROR_INVALID_PARAMETER},
  };
  // Three cases ask to show and hide the same bar at once, and the fourth passes a bit that is not
  // accepted.
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(SHFullScreen(window_, c.flags)) << c.flags;
    EXPECT_EQ(lastError(), c.error) << c.flags;
  }
  // No request was accepted, so the window has no record at all.
  EXPECT_FALSE(shell().requests(window_));
  EXPECT_FALSE(SHFullScreen(nullptr, SHFS_HIDETASKBAR));
  EXPECT_EQ(lastError(), DWORD{ERROR_INVALID_WINDOW_HANDLE});
}

TEST_F(ShellRequestsTest, AWindowThatIsGoneIsRefusedAndWhatItAskedDropped) {
  ASSERT_TRUE(SHFullScreen(window_, SHFS_HIDETASKBAR));
  ASSERT_TRUE(DestroyWindow(window_));
  EXPECT_FALSE(SHFullScreen(window_, SHFS_HIDETASKBAR));
  EXPECT_EQ(lastError(), DWORD{ERROR_INVALID_WINDOW_HANDLE});
  EXPECT_FALSE(SHSipPreference(window_, SIP_UP));
  HWND other = createWindow();
  ASSERT_TRUE(SHSipPreference(other, SIP_UP));
  // The old window's record is looked for after another window has made a request.
  EXPECT_FALSE(shell().requests(window_));
}

TEST_F(ShellRequestsTest, TheInputPanelAndDoneButtonRequestsAreKept) {
  ASSERT_TRUE(SHSipPreference(window_, SIP_FORCEDOWN));
  ASSERT_TRUE(SHDoneButton(window_, SHDB_SHOW));
  auto requests = shell().requests(window_);
  ASSERT_TRUE(requests);
  EXPECT_EQ(requests->sip, SIP_FORCEDOWN);
  EXPECT_EQ(requests->doneButton, DWORD{SHDB_SHOW});
  ASSERT_TRUE(SHDoneButton(window_, SHDB_HIDE));
  EXPECT_EQ(shell().requests(window_)->doneButton, DWORD{SHDB_HIDE});

  EXPECT_FALSE(SHSipPreference(window_, static_cast<SIPSTATE>(9)));
  EXPECT_EQ(lastError(), DWORD{ERROR_INVALID_PARAMETER});
  // Either show or hide must be given, so neither, both and an unknown bit are all refused.
  for (DWORD bad : {DWORD{0}, DWORD{SHDB_SHOW | SHDB_HIDE}, DWORD{0x8}}) {
    EXPECT_FALSE(SHDoneButton(window_, bad)) << bad;
    EXPECT_EQ(lastError(), DWORD{ERROR_INVALID_PARAMETER});
  }
  // After three refusals the last accepted value still stands.
  EXPECT_EQ(shell().requests(window_)->doneButton, DWORD{SHDB_HIDE});
}

TEST_F(ShellRequestsTest, IdleTimerResetsAreCountedWithTheirFlags) {
  SHIdleTimerResetEx(1);
  SHIdleTimerResetEx(1);
  EXPECT_EQ(shell().idleTimerResets(), 2u);
  // The count adds up, but the flags are those of the latest call: 1, not the sum 2.
  EXPECT_EQ(shell().lastIdleTimerFlags(), 1u);
}

// The phone's aygshell.dll, as a program that looks the call up finds it.
class ShellModuleTest : public ShellTest {
 protected:
  // The module is looked up by name here, so the phone is made with its image installed.
  ShellModuleTest() : ShellTest(TempPhoneOptions{.installImage = true}) {}
};

TEST_F(ShellModuleTest, TheIdleTimerResetIsFoundThroughTheShellsModule) {
  // Called for its effect, because GetModuleHandleW finds a module that is already loaded and does
  // not load one.
  shell();  // the phone's shell loads its module at boot
  HMODULE loaded = GetModuleHandleW(u"aygshell.dll");
  ASSERT_NE(loaded, nullptr);
  // Gives the same module with one more reference, which FreeLibrary gives back at the end.
  HMODULE module = LoadLibraryW(u"aygshell.dll");
  ASSERT_EQ(module, loaded);
  using Reset = void (*)(DWORD);
  // The step through void* avoids a direct cast between function pointer types that do not match.
  auto reset = reinterpret_cast<Reset>(reinterpret_cast<void*>(GetProcAddress(module, "SHIdleTimerResetEx")));
  ASSERT_NE(reset, nullptr);
  reset(1);
  // The count shows that the exported function reaches the same state that shell() reads.
  EXPECT_EQ(shell().idleTimerResets(), 1u);
  using FullScreen = BOOL (*)(HWND, DWORD);
  auto fullScreen = reinterpret_cast<FullScreen>(reinterpret_cast<void*>(GetProcAddress(module, "SHFullScreen")));
  ASSERT_NE(fullScreen, nullptr);
  HWND window = createWindow();
  ASSERT_TRUE(fullScreen(window, SHFS_HIDETASKBAR));
  EXPECT_TRUE(shell().requests(window)->taskbarHidden);
  EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace
}  // namespace kelo::test
