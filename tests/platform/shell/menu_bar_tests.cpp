// SHCreateMenuBar and the soft keys: the bar made from a module's menu, what
// SHCMBM_OVERRIDEKEY makes of a soft key (WM_HOTKEY to the parent, or the
// item's WM_COMMAND), and the bars that cannot be made.
#include <aygshell.h>

#include <filesystem>

#include "display/display.h"
#include "shell/menu_bar.h"
#include "shell_fixture.h"

namespace kelo::test {
namespace {

// Builds menu bars from the resources of a test module, sends them soft keys and taps, and
// compares what the parent window is then posted. The constructor installs and loads the module,
// createBar makes a bar from one of its menus, and pressBoth or key drives deliverSoftKey.
// softKeyMessages then gives the resulting WM_HOTKEY and WM_COMMAND messages in a comparable form.
// Other tests look at the shell's record of the bar, the last error, the log or the composed
// screen.
class MenuBarTest : public ShellTest {
 protected:
  MenuBarTest() {
    std::filesystem::create_directories(phone_.root() / "Windows");
    // The copy must come before LoadLibraryW, which is given only the bare file name. copy_file
    // throws when the target exists, so the phone's root must not hold this DLL yet.
    std::filesystem::copy_file(std::filesystem::path(KELO_SHELL_TEST_MODULE_DIR) / "ShellMenus.dll",
                               phone_.root() / "Windows" / "ShellMenus.dll");
    resources_ = LoadLibraryW(u"ShellMenus.dll");
    EXPECT_NE(resources_, nullptr);
  }
  // This runs before the base fixture's destructor, so the module is released while the phone
  // still exists.
  ~MenuBarTest() override { FreeLibrary(resources_); }

  // A bar as the camera makes it: menu resource `menu` of the module.
  HWND createBar(HWND parent, UINT menu = 104, DWORD flags = SHCMBF_HMENU) {
    SHMENUBARINFO info{};
    info.cbSize = sizeof info;
    info.hwndParent = parent;
    info.dwFlags = flags;
    info.nToolBarId = menu;
    info.hInstRes = resources_;
    // A refusal gives null without failing the test, so the tests of impossible bars can call this
    // too and read the last error afterwards.
    if (!SHCreateMenuBar(&info)) return nullptr;
    EXPECT_NE(info.hwndMB, nullptr);
    return info.hwndMB;
  }

  // True means that a bar took the key, even if no message came of it; false means that no bar
  // wanted it.
  bool key(UINT vk, KeyAction action) { return deliverSoftKey(phone(), vk, action); }
  // Both soft keys pressed and released, in turn.
  void pressBoth() {
    for (UINT vk : {UINT{VK_TSOFT1}, UINT{VK_TSOFT2}}) {
      EXPECT_TRUE(key(vk, KeyAction::Press));
      EXPECT_TRUE(key(vk, KeyAction::Release));
    }
  }

  struct Posted {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    // Compares all three fields, so comparing two vectors also checks the number and order of the
    // messages.
    bool operator==(const Posted&) const = default;
  };
  // Calls for two parents in one test expect only the newer messages the second time, so reading
  // is taken to use them up.
  std::vector<Posted> softKeyMessages(HWND parent) {
    std::vector<Posted> result;
    for (const MSG& msg : posted({WM_HOTKEY, WM_COMMAND})) {
      EXPECT_EQ(msg.hwnd, parent);
      // The lParam of a WM_COMMAND is set to 0, so the tests check its item id but not what else
      // came with it. A WM_HOTKEY keeps its lParam, which tells press from release.
      result.push_back({msg.message, msg.wParam, msg.message == WM_COMMAND ? 0 : msg.lParam});
    }
    return result;
  }

  HMODULE resources_ = nullptr;
};

TEST_F(MenuBarTest, TheBarIsAChildAlongTheParentsFoot) {
  HWND parent = createWindow();
  HWND bar = createBar(parent);
  ASSERT_NE(bar, nullptr);
  WCHAR name[32] = {};
  GetClassNameW(bar, name, 32);
  EXPECT_EQ(std::u16string(name), u"menu_worker");
  EXPECT_EQ(GetParent(bar), parent);
  RECT rect{};
  GetWindowRect(bar, &rect);
  // The bar ends at row 320 and is 240 wide, the full size of the screen that the painting test
  // reads.
  EXPECT_EQ(rect.bottom, 320);
  EXPECT_EQ(rect.right - rect.left, 240);
  EXPECT_TRUE(IsWindowVisible(bar));
  const auto record = shell().menuBars().find(bar);
  ASSERT_TRUE(record);
  ASSERT_EQ(record->items.size(), 2u);
  EXPECT_EQ(record->items[0].text, u"Back");
  EXPECT_EQ(record->items[1].id, 40002);
}

TEST_F(MenuBarTest, TheSoftKeysReachTheParentAsTheOverrideSays) {
  struct Case {
    const char* name;
    LPARAM override;
    std::vector<Posted> expected;
  };
  // The high word holds the key; the low word is 0 for the press and 0x1000 for the release.
  const LPARAM down = MAKELPARAM(0, VK_TSOFT1), up = MAKELPARAM(0x1000, VK_TSOFT1);
  const LPARAM down2 = MAKELPARAM(0, VK_TSOFT2), up2 = MAKELPARAM(0x1000, VK_TSOFT2);
  const Case cases[] = {
      {"default: the item's command on release", -1,
       {{WM_COMMAND, 40001, 0}, {WM_COMMAND, 40002, 0}}},
      {"no default, notify (the camera's)", MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, SHMBOF_NODEFAULT | SHMBOF_NOTIFY),
       {{WM_HOTKEY, VK_TSOFT1, down}, {WM_HOTKEY, VK_TSOFT1, up}, {WM_HOTKEY, VK_TSOFT2, down2},
        {WM_HOTKEY, VK_TSOFT2, up2}}},
      {"notify and the default", MAKELPARAM(SHMBOF_NOTIFY, SHMBOF_NOTIFY),
       {{WM_HOTKEY, VK_TSOFT1, down}, {WM_HOTKEY, VK_TSOFT1, up}, {WM_COMMAND, 40001, 0},
        {WM_HOTKEY, VK_TSOFT2, down2}, {WM_HOTKEY, VK_TSOFT2, up2}, {WM_COMMAND, 40002, 0}}},
      {"no default and no notice: nothing", MAKELPARAM(SHMBOF_NODEFAULT, SHMBOF_NODEFAULT), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a new parent and bar, so an override from one row cannot reach the next.
    HWND parent = createWindow();
    HWND bar = createBar(parent);
    ASSERT_NE(bar, nullptr);
    // -1 marks the row that sends no override and so tests a bar as it is made.
    if (c.override != -1) {
      EXPECT_TRUE(SendMessageW(bar, SHCMBM_OVERRIDEKEY, VK_TSOFT1, c.override));
      EXPECT_TRUE(SendMessageW(bar, SHCMBM_OVERRIDEKEY, VK_TSOFT2, c.override));
    }
    pressBoth();
    EXPECT_EQ(softKeyMessages(parent), c.expected);
    DestroyWindow(parent);
  }
}

// A tap on a label chooses its item as the soft key's default does, whatever
// the keys' overrides.
TEST_F(MenuBarTest, ATapOnALabelChoosesItsItem) {
  HWND parent = createWindow();
  HWND bar = createBar(parent);
  ASSERT_TRUE(SendMessageW(bar, SHCMBM_OVERRIDEKEY, VK_TSOFT1, MAKELPARAM(SHMBOF_NODEFAULT, SHMBOF_NODEFAULT)));
  // On a bar 240 wide, x = 200 lies on the right half and gives 40002, while x = 20 lies on the
  // left and gives 40001. The left one comes although its key has just lost its default.
  SendMessageW(bar, WM_LBUTTONUP, 0, MAKELPARAM(200, 10));
  SendMessageW(bar, WM_LBUTTONUP, 0, MAKELPARAM(20, 10));
  EXPECT_EQ(softKeyMessages(parent), (std::vector<Posted>{{WM_COMMAND, 40002, 0}, {WM_COMMAND, 40001, 0}}));
  DestroyWindow(parent);
}

TEST_F(MenuBarTest, AnOverrideChangesOnlyTheBitsInItsMask) {
  HWND parent = createWindow();
  HWND bar = createBar(parent);
  ASSERT_TRUE(SendMessageW(bar, SHCMBM_OVERRIDEKEY, VK_TSOFT1, MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, SHMBOF_NODEFAULT | SHMBOF_NOTIFY)));
  // The low word is the mask and the high word the new values. Both bits were set before; this
  // mask names only SHMBOF_NODEFAULT with value 0, so that bit is cleared and SHMBOF_NOTIFY stays.
  ASSERT_TRUE(SendMessageW(bar, SHCMBM_OVERRIDEKEY, VK_TSOFT1, MAKELPARAM(SHMBOF_NODEFAULT, 0)));
  EXPECT_EQ(shell().menuBars().find(bar)->overrides[0], SHMBOF_NOTIFY);
  // The second key's entry was never addressed and keeps its initial 0.
  EXPECT_EQ(shell().menuBars().find(bar)->overrides[1], 0);
  // Only the soft keys can be overridden.
  EXPECT_FALSE(SendMessageW(bar, SHCMBM_OVERRIDEKEY, VK_RETURN, MAKELPARAM(SHMBOF_NOTIFY, SHMBOF_NOTIFY)));
  EXPECT_FALSE(key(VK_RETURN, KeyAction::Release));
}

TEST_F(MenuBarTest, TheKeysGoToTheBarOfTheWindowInFront) {
  HWND first = createWindow();
  createBar(first);
  HWND second = createWindow();  // in front, without a bar
  // The key is refused, not handed down to the bar of the window behind.
  EXPECT_FALSE(key(VK_TSOFT1, KeyAction::Release));
  EXPECT_TRUE(softKeyMessages(first).empty());
  SetForegroundWindow(first);
  // A release without a press before it is enough to send the command.
  EXPECT_TRUE(key(VK_TSOFT1, KeyAction::Release));
  EXPECT_EQ(softKeyMessages(first), (std::vector<Posted>{{WM_COMMAND, 40001, 0}}));
  DestroyWindow(second);
}

TEST_F(MenuBarTest, APopupOrAMissingItemSendsNoCommand) {
  HWND parent = createWindow();
  HWND bar = createBar(parent, 105);
  ASSERT_NE(bar, nullptr);
  const auto record = shell().menuBars().find(bar);
  ASSERT_EQ(record->items.size(), 2u);  // the separator is skipped, the third item never shown
  EXPECT_TRUE(record->items[1].popup);
  // pressBoth also expects the popup's key to be taken, though it yields a log line and no
  // command.
  pressBoth();
  EXPECT_EQ(softKeyMessages(parent), (std::vector<Posted>{{WM_COMMAND, 40011, 0}}));
  EXPECT_TRUE(logged("menu bar: the popup menu \"Options\" cannot be opened: menus are not supported"));

  HWND single = createWindow();
  createBar(single, 106);
  // This menu has one item, so the second key is still taken but sends nothing.
  pressBoth();
  EXPECT_EQ(softKeyMessages(single), (std::vector<Posted>{{WM_COMMAND, 40021, 0}}));
}

TEST_F(MenuBarTest, ABarThatCannotBeMadeMakesNoWindow) {
  HWND parent = createWindow();
  struct Case {
    UINT menu;
    DWORD flags;
    DWORD error;
  };
  const Case cases[] = {
      {999, SHCMBF_HMENU, ERROR_RESOURCE_NAME_NOT_FOUND},
      {104, 0, ERROR_NOT_SUPPORTED},  // a toolbar resource
      {104, SHCMBF_HMENU | 0x100, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    // Clears the code left by the row before, so a failure that sets no error cannot pass.
    SetLastError(0);
    EXPECT_EQ(createBar(parent, c.menu, c.flags), nullptr) << c.menu;
    EXPECT_EQ(lastError(), c.error) << c.menu;
  }
  SHMENUBARINFO info{};
  info.cbSize = sizeof info;
  info.hwndParent = parent;
  info.dwFlags = SHCMBF_HMENU;
  info.nToolBarId = 104;
  info.hInstRes = nullptr;  // no module: no menu
  EXPECT_FALSE(SHCreateMenuBar(&info));
  EXPECT_EQ(info.hwndMB, nullptr);
  info.hInstRes = resources_;
  // The module is valid again, so the size is all that is left to refuse.
  info.cbSize = 36;
  EXPECT_FALSE(SHCreateMenuBar(&info));
  EXPECT_EQ(lastError(), DWORD{ERROR_INVALID_PARAMETER});
  // After all the refusals the parent must have no child window and the shell no record of a bar.
  EXPECT_EQ(GetWindow(parent, GW_CHILD), nullptr);
  EXPECT_TRUE(shell().menuBars().all().empty());
  EXPECT_TRUE(logged("SHCreateMenuBar: menu 999 cannot be loaded"));
}

TEST_F(MenuBarTest, AnEmptyOrHiddenBarIsMadeAndAGoneBarForgotten) {
  HWND parent = createWindow();
  HWND empty = createBar(parent, 0, SHCMBF_EMPTYBAR | SHCMBF_HIDDEN);
  ASSERT_NE(empty, nullptr);
  EXPECT_FALSE(IsWindowVisible(empty));
  EXPECT_TRUE(shell().menuBars().find(empty)->items.empty());
  EXPECT_TRUE(key(VK_TSOFT1, KeyAction::Release));  // taken by the bar, which has nothing on it
  EXPECT_TRUE(softKeyMessages(parent).empty());
  // The bar is a child and goes with its parent; its record must go too.
  DestroyWindow(parent);
  EXPECT_TRUE(shell().menuBars().all().empty());
}

TEST_F(MenuBarTest, TheBarIsPaintedInItsColourWithALabelOnEachHalf) {
  HWND parent = createWindow();
  // Filled in by hand because createBar has no parameter for the colour.
  SHMENUBARINFO info{};
  info.cbSize = sizeof info;
  info.hwndParent = parent;
  info.dwFlags = SHCMBF_HMENU | SHCMBF_COLORBK;
  info.nToolBarId = 104;
  info.hInstRes = resources_;
  info.clrBk = RGB(0, 0, 255);
  ASSERT_TRUE(SHCreateMenuBar(&info));
  // Both windows must have painted before the screen is composed, or the counts would miss the
  // bar.
  UpdateWindow(parent);
  UpdateWindow(info.hwndMB);
  const std::vector<uint16_t> pixels = Display::of(&phone())->panel().compose();
  // Pixels are 16 bits with blue in the low five, so RGB(0, 0, 255) becomes 0x001F.
  constexpr uint16_t kBlue = 0x001F, kWhite = 0xFFFF;
  int blue = 0, whiteLeft = 0, whiteRight = 0;
  // Covers the bar's rows, 294 to 319, with 240 pixels stored for each row.
  for (int y = 320 - 26; y < 320; ++y) {
    for (int x = 0; x < 240; ++x) {
      const uint16_t pixel = pixels[static_cast<size_t>(y) * 240 + static_cast<size_t>(x)];
      if (pixel == kBlue) ++blue;
      if (pixel == kWhite) ++(x < 120 ? whiteLeft : whiteRight);
    }
  }
  // The bar has 240 x 26 = 6240 pixels; more than 3120 must be blue, which leaves room for the
  // labels. Their white must show on both sides of x = 120.
  EXPECT_GT(blue, 240 * 26 / 2);
  EXPECT_GT(whiteLeft, 0);
  EXPECT_GT(whiteRight, 0);
}

}  // namespace
}  // namespace kelo::test
