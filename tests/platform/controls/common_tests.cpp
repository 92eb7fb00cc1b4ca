// What every control shares: its class found by name and by atom, the font
// messages, and no input while disabled.
#include <string>

#include "controls_fixture.h"

namespace kelo::test {
namespace {

using CommonTest = ControlsTest;

// Runs the same steps over tables of control classes, creating, checking and destroying one window
// per entry. Classes are looked up by atom and by name in any letter case, and must report their
// registered spelling. The font test sends a font and asks for it back. The test of disabled
// controls takes a reading, disables the window, sends it every kind of input and takes the
// reading again.
TEST_F(CommonTest, TheClassesAreFoundByNameAndByTheirAtoms) {
  const struct {
    LPCWSTR className;
    std::u16string name;
  } cases[] = {
      {MAKEINTATOM(0x0080), u"Button"},
      {MAKEINTATOM(0x0081), u"Edit"},
      {MAKEINTATOM(0x0082), u"Static"},
      {MAKEINTATOM(0x0085), u"ComboBox"},
      {u"BUTTON", u"Button"},
      {u"edit", u"Edit"},
      {u"ComboBox", u"ComboBox"},
      {TRACKBAR_CLASSW, u"msctls_trackbar32"},
  };
  for (const auto& c : cases) {
    HWND window = CreateWindowExW(0, c.className, u"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, parent_, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(window, nullptr) << std::string(c.name.begin(), c.name.end());
    WCHAR name[64];
    GetClassNameW(window, name, 64);
    EXPECT_EQ(std::u16string(name), c.name);
    DestroyWindow(window);
  }
  WNDCLASSW info{};
  EXPECT_TRUE(GetClassInfoW(nullptr, u"Static", &info));
  INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES | ICC_TAB_CLASSES};
  EXPECT_TRUE(InitCommonControlsEx(&init));
  // A wrong structure size must be refused, though the class flags are still the valid ones.
  init.dwSize = 3;
  EXPECT_FALSE(InitCommonControlsEx(&init));
}

TEST_F(CommonTest, EveryControlKeepsTheFontItIsGiven) {
  LOGFONTW description{};
  description.lfHeight = -20;
  HFONT font = CreateFontIndirectW(&description);
  ASSERT_NE(font, nullptr);
  for (LPCWSTR className : {WC_BUTTONW, WC_EDITW, WC_STATICW, WC_COMBOBOXW, TRACKBAR_CLASSW}) {
    HWND window = control(className, 0, {0, 0, 100, 30}, 100, u"Aa");
    // Until a font is set the answer is null, not some default font's handle.
    EXPECT_EQ(SendMessageW(window, WM_GETFONT, 0, 0), 0);
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    EXPECT_EQ(SendMessageW(window, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(font));
    pumpPending();
    DestroyWindow(window);
  }
  // Deleted only after the last window using it is gone.
  DeleteObject(font);
}

TEST_F(CommonTest, ADisabledControlTakesNoInput) {
  struct Case {
    const char* name;
    LPCWSTR className;
    DWORD style;
    // Fills the control before it is disabled; null where nothing is needed.
    std::function<void(HWND)> prepare;
    // Reads the state that input could change. The push button has none, so it is judged by focus
    // and notifications alone.
    std::function<LRESULT(HWND)> observe;
  };
  const Case cases[] = {
      {"push button", WC_BUTTONW, BS_PUSHBUTTON, nullptr, nullptr},
      {"check box", WC_BUTTONW, BS_AUTOCHECKBOX, nullptr, [](HWND w) { return SendMessageW(w, BM_GETCHECK, 0, 0); }},
      {"edit", WC_EDITW, ES_AUTOHSCROLL, nullptr, [](HWND w) { return SendMessageW(w, WM_GETTEXTLENGTH, 0, 0); }},
      {"combo box", WC_COMBOBOXW, CBS_DROPDOWNLIST,
       [](HWND w) {
         SendMessageW(w, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"a"));
         SendMessageW(w, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"b"));
       },
       [](HWND w) { return SendMessageW(w, CB_GETCURSEL, 0, 0) * 10 + SendMessageW(w, CB_GETDROPPEDSTATE, 0, 0); }},
      {"trackbar", TRACKBAR_CLASSW, TBS_NOTICKS, nullptr, [](HWND w) { return SendMessageW(w, TBM_GETPOS, 0, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND window = control(c.className, c.style, {20, 20, 200, 44});
    if (c.prepare) c.prepare(window);
    // For the combo box this joins two values: selection -1 and a closed list give -10, while an
    // opened list would give -9.
    const LRESULT before = c.observe ? c.observe(window) : 0;
    EnableWindow(window, FALSE);
    tap(100, 32);
    // A drag from 100 to 190 along the control, which would move an enabled trackbar's thumb.
    stylus(0, 100, 32);
    stylus(1, 190, 32);
    stylus(2, 190, 32);
    // Sent to every class, not just to buttons.
    SendMessageW(window, BM_CLICK, 0, 0);
    // Keys and characters sent straight to it, since it cannot take the focus.
    for (UINT vk : {VK_RETURN, VK_SPACE, VK_DOWN, VK_RIGHT, VK_END}) {
      SendMessageW(window, WM_KEYDOWN, vk, 1);
      SendMessageW(window, WM_KEYUP, vk, 0xC0000001);
    }
    SendMessageW(window, WM_CHAR, u'7', 1);
    // Anything still queued must be handled before the checks, or a late notification would go
    // unseen.
    pumpPending();
    EXPECT_NE(GetFocus(), window);
    EXPECT_TRUE(notes().empty());
    if (c.observe) {
      EXPECT_EQ(c.observe(window), before);
    }
    DestroyWindow(window);
  }
}

}  // namespace
}  // namespace kelo::test
