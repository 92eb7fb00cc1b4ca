// The drop-down list combo box: its list messages, and choosing by taps on the
// list window and by keys.
#include <string>

#include "controls_fixture.h"

namespace kelo::test {
namespace {

class ComboBoxTest : public ControlsTest {
 protected:
  HWND combo(RECT rect, int count) {
    HWND box = control(WC_COMBOBOXW, CBS_DROPDOWNLIST | WS_VSCROLL, rect, 42);
    for (int i = 0; i < count; ++i) {
      const std::u16string text = u"item " + std::u16string(1, static_cast<char16_t>(u'A' + i));
      SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    return box;
  }
  static HWND list() { return FindWindowW(u"ComboLBox", nullptr); }
  static RECT rectOf(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
  }
  std::u16string itemText(HWND box, int index) {
    WCHAR buffer[64] = {};
    const LRESULT length = SendMessageW(box, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer));
    return length == CB_ERR ? u"<error>" : std::u16string(buffer);
  }
};

TEST_F(ComboBoxTest, ListMessagesKeepTheItemsAndTheSelection) {
  HWND box = combo({10, 10, 150, 34}, 0);
  EXPECT_EQ(SendMessageW(box, CB_GETCURSEL, 0, 0), CB_ERR);
  EXPECT_EQ(SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Low")), 0);
  EXPECT_EQ(SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"High")), 1);
  EXPECT_EQ(SendMessageW(box, CB_INSERTSTRING, 1, reinterpret_cast<LPARAM>(u"Mid")), 1);
  EXPECT_EQ(SendMessageW(box, CB_INSERTSTRING, 9, reinterpret_cast<LPARAM>(u"x")), CB_ERR);
  EXPECT_EQ(SendMessageW(box, CB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(itemText(box, 1), u"Mid");
  EXPECT_EQ(SendMessageW(box, CB_GETLBTEXTLEN, 2, 0), 4);
  EXPECT_EQ(SendMessageW(box, CB_GETLBTEXTLEN, 3, 0), CB_ERR);
  EXPECT_EQ(itemText(box, 5), u"<error>");
  EXPECT_EQ(SendMessageW(box, CB_SETITEMDATA, 2, 1600), CB_OKAY);
  EXPECT_EQ(SendMessageW(box, CB_GETITEMDATA, 2, 0), 1600);
  EXPECT_EQ(SendMessageW(box, CB_GETITEMDATA, 7, 0), CB_ERR);
  EXPECT_EQ(SendMessageW(box, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"high")), 2);
  EXPECT_EQ(SendMessageW(box, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"Hi")), CB_ERR);
  EXPECT_EQ(SendMessageW(box, CB_SETCURSEL, 2, 0), 2);
  EXPECT_EQ(SendMessageW(box, CB_GETCURSEL, 0, 0), 2);
  WCHAR shown[16];
  GetWindowTextW(box, shown, 16);
  EXPECT_EQ(std::u16string(shown), u"High");
  // Items before the selection move it along.
  EXPECT_EQ(SendMessageW(box, CB_DELETESTRING, 0, 0), 2);
  EXPECT_EQ(SendMessageW(box, CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(SendMessageW(box, CB_DELETESTRING, 5, 0), CB_ERR);
  EXPECT_EQ(SendMessageW(box, CB_SETCURSEL, 7, 0), CB_ERR);
  EXPECT_EQ(SendMessageW(box, CB_GETCURSEL, 0, 0), CB_ERR);
  EXPECT_EQ(SendMessageW(box, CB_RESETCONTENT, 0, 0), CB_OKAY);
  EXPECT_EQ(SendMessageW(box, CB_GETCOUNT, 0, 0), 0);
  // None of it told the parent anything.
  EXPECT_TRUE(notes().empty());
}

TEST_F(ComboBoxTest, ATapOpensTheListAndATapOnAnItemChoosesIt) {
  HWND box = combo({10, 10, 150, 34}, 4);
  SendMessageW(box, CB_SETCURSEL, 0, 0);
  EXPECT_TRUE(notes().empty());
  tap(50, 20);
  EXPECT_EQ(GetFocus(), box);
  EXPECT_EQ(commands(), (std::vector<int>{CBN_SETFOCUS, CBN_DROPDOWN}));
  EXPECT_TRUE(SendMessageW(box, CB_GETDROPPEDSTATE, 0, 0));
  HWND dropped = list();
  ASSERT_NE(dropped, nullptr);
  EXPECT_TRUE(IsWindowVisible(dropped));
  EXPECT_FALSE(GetWindowLongW(dropped, GWL_STYLE) & WS_CHILD);  // a top-level window of its own
  const RECT r = rectOf(dropped);
  const int itemHeight = static_cast<int>(SendMessageW(box, CB_GETITEMHEIGHT, 0, 0));
  // The box made 24 high is one item high; its list opens right under it.
  EXPECT_EQ(rectOf(box).bottom - rectOf(box).top, itemHeight + 2);
  EXPECT_EQ(r.top, rectOf(box).bottom);
  EXPECT_EQ(r.bottom - r.top, 4 * itemHeight + 2);
  // The third item, in the middle of its row.
  int selectionWhenTold = -2;
  onParent([&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_COMMAND && HIWORD(wParam) == CBN_SELCHANGE)
      selectionWhenTold = static_cast<int>(SendMessageW(box, CB_GETCURSEL, 0, 0));
    return std::nullopt;
  });
  tap(50, r.top + 1 + 2 * itemHeight + itemHeight / 2);
  EXPECT_EQ(notes(), (std::vector<Note>{{WM_COMMAND, CBN_SELCHANGE, 42, box}, {WM_COMMAND, CBN_CLOSEUP, 42, box}}));
  EXPECT_EQ(selectionWhenTold, 2);
  EXPECT_EQ(SendMessageW(box, CB_GETCURSEL, 0, 0), 2);
  EXPECT_FALSE(SendMessageW(box, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(list(), nullptr);
  EXPECT_EQ(GetForegroundWindow(), parent_);
}

TEST_F(ComboBoxTest, ATapOutsideTheOpenListClosesItUnchanged) {
  HWND box = combo({10, 10, 150, 34}, 3);
  SendMessageW(box, CB_SETCURSEL, 1, 0);
  tap(50, 20);
  ASSERT_NE(list(), nullptr);
  notes();
  tap(200, 300);
  EXPECT_EQ(commands(), std::vector<int>{CBN_CLOSEUP});
  EXPECT_EQ(list(), nullptr);
  EXPECT_EQ(SendMessageW(box, CB_GETCURSEL, 0, 0), 1);
  // A tap on the box itself closes it too.
  tap(50, 20);
  tap(50, 20);
  EXPECT_EQ(commands(), (std::vector<int>{CBN_DROPDOWN, CBN_CLOSEUP}));
  EXPECT_EQ(list(), nullptr);
}

TEST_F(ComboBoxTest, KeysChangeTheSelectionAndOpenAndCloseTheList) {
  HWND box = combo({10, 10, 150, 34}, 3);
  SetFocus(box);
  notes();
  key(VK_DOWN);
  EXPECT_EQ(SendMessageW(box, CB_GETCURSEL, 0, 0), 0);
  key(VK_DOWN);
  key(VK_DOWN);
  key(VK_DOWN);  // at the end already: nothing
  key(VK_UP);
  EXPECT_EQ(SendMessageW(box, CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(commands(), (std::vector<int>{CBN_SELCHANGE, CBN_SELCHANGE, CBN_SELCHANGE, CBN_SELCHANGE}));
  EXPECT_EQ(SendMessageW(box, WM_GETDLGCODE, 0, 0), DLGC_WANTARROWS);
  key(VK_RETURN);
  EXPECT_NE(list(), nullptr);
  EXPECT_EQ(commands(), std::vector<int>{CBN_DROPDOWN});
  key(VK_DOWN);  // in the open list: only the highlight moves
  EXPECT_EQ(SendMessageW(box, CB_GETCURSEL, 0, 0), 1);
  key(VK_RETURN);
  EXPECT_EQ(commands(), (std::vector<int>{CBN_SELCHANGE, CBN_CLOSEUP}));
  EXPECT_EQ(SendMessageW(box, CB_GETCURSEL, 0, 0), 2);
  key(VK_RETURN);
  key(VK_UP);
  key(VK_ESCAPE);
  EXPECT_EQ(commands(), (std::vector<int>{CBN_DROPDOWN, CBN_CLOSEUP}));
  EXPECT_EQ(SendMessageW(box, CB_GETCURSEL, 0, 0), 2);
}

TEST_F(ComboBoxTest, ALongListStaysOnTheScreenAndScrolls) {
  HWND box = combo({10, 250, 150, 274}, 26);
  tap(50, 260);
  HWND dropped = list();
  ASSERT_NE(dropped, nullptr);
  const RECT r = rectOf(dropped);
  // Too little room below: it opens above the box, within the screen.
  EXPECT_GE(r.top, 0);
  EXPECT_LE(r.bottom, 250);
  const int itemHeight = static_cast<int>(SendMessageW(box, CB_GETITEMHEIGHT, 0, 0));
  const int shown = (r.bottom - r.top - 2) / itemHeight;
  EXPECT_LT(shown, 26);
  // The scroll bar on the right pages down; the first row is then a later item.
  tap(r.right - 4, r.bottom - 5);
  EXPECT_GT(SendMessageW(box, CB_GETTOPINDEX, 0, 0), 0);
  const int top = static_cast<int>(SendMessageW(box, CB_GETTOPINDEX, 0, 0));
  notes();
  tap(40, r.top + 1 + itemHeight / 2);
  EXPECT_EQ(SendMessageW(box, CB_GETCURSEL, 0, 0), top);
  EXPECT_EQ(commands(), (std::vector<int>{CBN_SELCHANGE, CBN_CLOSEUP}));
}

TEST_F(ComboBoxTest, TheClosedBoxShowsTheSelectedTextAndTheFocusInBlue) {
  HWND box = combo({10, 10, 150, 34}, 2);
  SendMessageW(box, CB_SETCURSEL, 0, 0);
  EXPECT_EQ(pixel(20, 22), kWhite565);
  SetFocus(box);
  EXPECT_EQ(pixel(13, 13), kBlue565);  // the text area of the focused box
  // The arrow part at the right end is drawn on its own face.
  EXPECT_NE(pixel(140, 14), kBlue565);
}

}  // namespace
}  // namespace kelo::test
