// The tab control: items, the selection and its notifications from taps and
// keys, the drawing of the band at the top or the bottom, the display area.
#include <mutex>
#include <string>
#include <vector>

#include "commctrl.h"
#include "dialog_fixture.h"
#include "display/display.h"
#include "gdi/surface.h"
#include "user/input.h"
#include "user_fixture.h"

namespace kelo::test {
namespace {

using user::KeyAction;
using user::StylusAction;

// Runs a tab control as the child of a popup window and checks it from three sides: its answers to
// messages, the notifications its parent hears, and the pixels that end up in the frame buffer.
// The fixture's message hook logs each WM_NOTIFY with the selection at that moment and can refuse
// a change. The input helpers pump pending messages before they return, so a test acts first and
// then compares the log, which is emptied on reading. The last test puts a second tab control in a
// dialog, whose procedure keeps a log of its own.
constexpr uint16_t kBlue = 0x001F;
constexpr uint16_t kWhite = 0xFFFF;
constexpr int kTabId = 7;
// These are edges, not sizes: the control is 240 wide and 200 high. As the parent's origin is the
// screen's, they also serve as screen coordinates in the drawing test.
constexpr RECT kTabRect{0, 40, 240, 240};  // in the parent, which lies at 0, 0

// A WM_NOTIFY the parent heard, with the selection at that moment.
struct Note {
  UINT code;
  // Read while the notification is being handled, so it tells whether the control sent it before
  // or after changing the selection.
  int selection;
};

class TabTest : public UserTest {
 protected:
  // The three tabs are inserted before the hook is installed, so nothing sent during the setup can
  // reach the log.
  void SetUp() override {
    parent_ = create('P', WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 240, 320});
    tab_ = CreateWindowExW(0, WC_TABCONTROLW, u"", WS_CHILD | WS_VISIBLE, kTabRect.left, kTabRect.top,
                           kTabRect.right - kTabRect.left, kTabRect.bottom - kTabRect.top, parent_,
                           reinterpret_cast<HMENU>(static_cast<uintptr_t>(kTabId)), nullptr, nullptr);
    ASSERT_NE(tab_, nullptr);
    for (const char16_t* text : {u"One", u"Two", u"Three"}) insert(TabCtrl_GetItemCount(tab_), text);
    onMessage([this](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
      if (message != WM_NOTIFY || window != parent_) return std::nullopt;
      // Only notifications to parent_ get here. Those sent to the dialog of the last test are
      // passed over and must not be held against tab_.
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      EXPECT_EQ(header->hwndFrom, tab_);
      EXPECT_EQ(header->idFrom, static_cast<UINT_PTR>(kTabId));
      EXPECT_EQ(wParam, static_cast<WPARAM>(kTabId));
      // This calls back into the control from inside its own notification, so it has to answer
      // with a consistent selection at that point.
      notes_.push_back({header->code, TabCtrl_GetCurSel(tab_)});
      // TRUE refuses the change, and only TCN_SELCHANGING can be refused. Every other code gets
      // FALSE, even while veto_ is set.
      return header->code == TCN_SELCHANGING && veto_ ? TRUE : FALSE;
    });
    // Pending painting has to be done before a test starts, since the drawing test reads pixels at
    // once.
    pumpPending();
  }

  // pszText is not const, hence the copy, which lives until the call has returned. The result is
  // the index the item really got, which differs from the one asked for when that lies past the
  // end.
  int insert(int index, const char16_t* text, LPARAM param = 0) {
    std::u16string copy = text;
    TCITEMW item{};
    item.mask = TCIF_TEXT | TCIF_PARAM;
    item.pszText = copy.data();
    item.lParam = param;
    return TabCtrl_InsertItem(tab_, index, &item);
  }
  // Holds up to 31 characters and the terminator. A failed lookup yields a marker text, so a test
  // can compare a missing item like any other.
  std::u16string text(int index) {
    WCHAR buffer[32] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = buffer;
    item.cchTextMax = 32;
    if (!TabCtrl_GetItem(tab_, index, &item)) return u"(none)";
    return buffer;
  }
  // A tab's rectangle on the screen.
  RECT tabOnScreen(int index) {
    // The control answers in its own client coordinates. A RECT is laid out as two POINTs, so
    // mapping 2 points moves both corners to the screen.
    RECT r{};
    EXPECT_TRUE(TabCtrl_GetItemRect(tab_, index, &r));
    MapWindowPoints(tab_, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  void tap(POINT screen) {
    user::stylusEvent(phone(), StylusAction::Down, screen);
    user::stylusEvent(phone(), StylusAction::Up, screen);
    pumpPending();
  }
  // The rectangle is asked for anew on each tap, so the tap still hits after TCS_BOTTOM has moved
  // the tabs.
  void tapTab(int index) {
    const RECT r = tabOnScreen(index);
    tap(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  }
  // The key goes to whichever window has the focus, so a test calls SetFocus first.
  void press(UINT key) {
    user::keyEvent(phone(), key, KeyAction::Down);
    user::keyEvent(phone(), key, KeyAction::Up);
    pumpPending();
  }
  uint16_t pixel(int x, int y) {
    gdi::Surface& surface = phone().display().panel().frameBuffer();
    std::lock_guard guard(surface.mutex());
    return surface.row16(y)[x];
  }
  // A point of a tab's face clear of its border and its text.
  uint16_t faceOf(int index) {
    const RECT r = tabOnScreen(index);
    return pixel(r.left + 3, (r.top + r.bottom) / 2);
  }
  // Leaves the log empty, so each check sees only what came since the one before.
  std::vector<Note> takeNotes() { return std::exchange(notes_, {}); }

  HWND parent_ = nullptr;
  HWND tab_ = nullptr;
  std::vector<Note> notes_;
  bool veto_ = false;
};

// The default argument is evaluated at the call, so a failure is reported at the test's own line
// and not in here.
void expectNotes(const std::vector<Note>& got, const std::vector<Note>& expected,
                 std::source_location where = std::source_location::current()) {
  std::string report;
  // The codes are unsigned but defined as small negative numbers. The cast prints TCN_SELCHANGE as
  // -551 and not as 4294966745.
  for (const Note& n : got)
    report += " " + std::to_string(static_cast<int>(n.code)) + "@" + std::to_string(n.selection);
  // Unequal sizes keep the loop from running at all, so it never indexes past the end of the
  // shorter list.
  bool same = got.size() == expected.size();
  for (size_t i = 0; same && i < got.size(); ++i)
    same = got[i].code == expected[i].code && got[i].selection == expected[i].selection;
  if (!same)
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << "notifications (code@selection):" << report;
}

TEST_F(TabTest, ItemsKeepTheirTextsAndTheSelectionFollowsInsertsAndDeletes) {
  EXPECT_EQ(TabCtrl_GetItemCount(tab_), 3);
  EXPECT_EQ(TabCtrl_GetCurSel(tab_), 0);  // the first item inserted is selected
  EXPECT_EQ(text(2), u"Three");
  EXPECT_EQ(TabCtrl_SetCurSel(tab_, 1), 0);   // the previous selection
  EXPECT_EQ(TabCtrl_SetCurSel(tab_, 3), -1);  // out of range: nothing changes
  EXPECT_EQ(TabCtrl_GetCurSel(tab_), 1);
  // An item before the selected one moves the selection with its item.
  EXPECT_EQ(insert(0, u"Zero", 42), 0);
  // "Two" was selected at index 1 and now stands at 2.
  EXPECT_EQ(TabCtrl_GetCurSel(tab_), 2);
  EXPECT_EQ(insert(99, u"Last"), 4);  // past the end: appended
  TCITEMW item{};
  item.mask = TCIF_PARAM;
  ASSERT_TRUE(TabCtrl_GetItem(tab_, 0, &item));
  EXPECT_EQ(item.lParam, 42);
  std::u16string renamed = u"Nought";
  item.mask = TCIF_TEXT;
  item.pszText = renamed.data();
  EXPECT_TRUE(TabCtrl_SetItem(tab_, 0, &item));
  EXPECT_EQ(text(0), u"Nought");
  EXPECT_EQ(text(9), u"(none)");
  // A short buffer gets what fits, terminated.
  WCHAR small[4] = {u'x', u'x', u'x', u'x'};
  // cchTextMax counts the terminator, so 4 leaves room for "Nou". The buffer starts full of x, so
  // the terminator can only come from the control.
  item.mask = TCIF_TEXT;
  item.pszText = small;
  item.cchTextMax = 4;
  ASSERT_TRUE(TabCtrl_GetItem(tab_, 0, &item));
  EXPECT_EQ(std::u16string(small), u"Nou");
  // Deleting the selected item leaves no selection; one before it moves it.
  EXPECT_TRUE(TabCtrl_DeleteItem(tab_, 0));
  // The items are now One, Two, Three, Last, and the selected "Two" went from 2 back to 1.
  EXPECT_EQ(TabCtrl_GetCurSel(tab_), 1);
  EXPECT_TRUE(TabCtrl_DeleteItem(tab_, 1));
  EXPECT_EQ(TabCtrl_GetCurSel(tab_), -1);
  EXPECT_FALSE(TabCtrl_DeleteItem(tab_, 7));
  EXPECT_TRUE(TabCtrl_DeleteAllItems(tab_));
  EXPECT_EQ(TabCtrl_GetItemCount(tab_), 0);
  EXPECT_EQ(TabCtrl_GetCurSel(tab_), -1);
  // Without this a notification still waiting in the queue would be missed by the check below.
  pumpPending();
  expectNotes(takeNotes(), {});  // none of this tells the parent
}

TEST_F(TabTest, ATapOnATabAsksTheParentAndThenTellsIt) {
  tapTab(2);
  expectNotes(takeNotes(), {{TCN_SELCHANGING, 0}, {TCN_SELCHANGE, 2}});
  EXPECT_EQ(TabCtrl_GetCurSel(tab_), 2);
  EXPECT_EQ(GetFocus(), tab_);
  // The selected tab again, or the band beyond the last tab, or the display area: nothing.
  tapTab(2);
  const RECT last = tabOnScreen(2);
  // A rectangle's right edge is exclusive, so this point is past the last tab but still at the
  // height of the band.
  tap(POINT{last.right + 2, (last.top + last.bottom) / 2});
  tap(POINT{120, 200});
  expectNotes(takeNotes(), {});
  EXPECT_EQ(TabCtrl_GetCurSel(tab_), 2);
}

TEST_F(TabTest, AParentThatAnswersTrueKeepsTheOldTab) {
  veto_ = true;
  tapTab(1);
  SetFocus(tab_);
  press(VK_RIGHT);
  // Both the tap and the key ask, each with tab 0 still selected, and no TCN_SELCHANGE follows a
  // refusal.
  expectNotes(takeNotes(), {{TCN_SELCHANGING, 0}, {TCN_SELCHANGING, 0}});
  EXPECT_EQ(TabCtrl_GetCurSel(tab_), 0);
}

TEST_F(TabTest, LeftAndRightMoveTheSelectionOfAFocusedTabControl) {
  // Without the focus the keys go elsewhere.
  SetFocus(parent_);
  press(VK_RIGHT);
  expectNotes(takeNotes(), {});
  SetFocus(tab_);
  press(VK_RIGHT);
  press(VK_RIGHT);
  press(VK_RIGHT);  // at the last tab: nothing
  press(VK_LEFT);
  // Four presses give three pairs: 0 to 1, 1 to 2, nothing at the end, then 2 to 1.
  expectNotes(takeNotes(), {{TCN_SELCHANGING, 0},
                            {TCN_SELCHANGE, 1},
                            {TCN_SELCHANGING, 1},
                            {TCN_SELCHANGE, 2},
                            {TCN_SELCHANGING, 2},
                            {TCN_SELCHANGE, 1}});
  // Masked, so the control may set other bits too. A dialog reads this answer to decide whether to
  // use the arrow keys itself.
  EXPECT_EQ(SendMessageW(tab_, WM_GETDLGCODE, 0, 0) & 0x0001, 0x0001);  // it wants the arrows
}

TEST_F(TabTest, TheSelectedTabIsHighlightedAndTcsBottomMovesTheTabsDown) {
  EXPECT_EQ(faceOf(0), kBlue);
  EXPECT_EQ(faceOf(1), kWhite);
  // Kept from before the style change, to compare the tab's height and to look at its old place
  // afterwards.
  const RECT top = tabOnScreen(0);
  EXPECT_EQ(top.top, kTabRect.top);
  // Added after creation: the tabs move to the bottom of the control and are drawn there.
  SetWindowLongW(tab_, GWL_STYLE, GetWindowLongW(tab_, GWL_STYLE) | TCS_BOTTOM);
  pumpPending();
  const RECT bottom = tabOnScreen(0);
  EXPECT_EQ(bottom.bottom, kTabRect.bottom);
  EXPECT_EQ(bottom.bottom - bottom.top, top.bottom - top.top);
  EXPECT_EQ(faceOf(0), kBlue);
  EXPECT_EQ(faceOf(1), kWhite);
  EXPECT_EQ(pixel(top.left + 3, (top.top + top.bottom) / 2), kWhite);  // the old place is display area now
  // And taps find them there.
  tapTab(1);
  expectNotes(takeNotes(), {{TCN_SELCHANGING, 0}, {TCN_SELCHANGE, 1}});
  EXPECT_EQ(faceOf(1), kBlue);
  EXPECT_EQ(faceOf(0), kWhite);
}

TEST_F(TabTest, AdjustRectTakesTheBandAwayAndGivesItBack) {
  struct Case {
    DWORD style;
    BOOL larger;
    RECT in;
    RECT out;
  };
  // The band is 24 high and the sides have no margin. At the top, 0 becomes 24; at the bottom, 200
  // becomes 176. With larger set, the same sums run backwards.
  const Case cases[] = {
      {0, FALSE, {0, 0, 240, 200}, {0, 24, 240, 200}},
      {0, TRUE, {0, 24, 240, 200}, {0, 0, 240, 200}},
      {TCS_BOTTOM, FALSE, {10, 10, 240, 200}, {10, 10, 240, 176}},
      {TCS_BOTTOM, TRUE, {10, 10, 240, 176}, {10, 10, 240, 200}},
  };
  for (const Case& c : cases) {
    // The whole style is written, not added to, so TCS_BOTTOM does not linger from one case to the
    // next.
    SetWindowLongW(tab_, GWL_STYLE, WS_CHILD | WS_VISIBLE | c.style);
    RECT r = c.in;
    TabCtrl_AdjustRect(tab_, c.larger, &r);
    EXPECT_TRUE(r.left == c.out.left && r.top == c.out.top && r.right == c.out.right && r.bottom == c.out.bottom)
        << "style " << c.style << " larger " << c.larger << ": " << r.left << "," << r.top << "," << r.right << ","
        << r.bottom;
  }
}

TEST_F(TabTest, TabsThatDoNotFitShareTheWidth) {
  for (int i = 0; i < 5; ++i) insert(TabCtrl_GetItemCount(tab_), u"A rather long title");
  const int count = TabCtrl_GetItemCount(tab_);
  LONG x = 0;
  // Eight tabs share 240 pixels, so each is at least 30 wide. Each starts where the last one
  // ended, without gap or overlap, and the final edge is exactly 240.
  for (int i = 0; i < count; ++i) {
    RECT r{};
    ASSERT_TRUE(TabCtrl_GetItemRect(tab_, i, &r));
    EXPECT_EQ(r.left, x);
    EXPECT_GE(r.right - r.left, 240 / count);
    x = r.right;
  }
  EXPECT_EQ(x, 240);
  // 239 is the last column inside the last tab, since its right edge of 240 is exclusive.
  TCHITTESTINFO hit{{x - 1, 5}, 0};
  EXPECT_EQ(TabCtrl_HitTest(tab_, &hit), count - 1);
  EXPECT_EQ(hit.flags, static_cast<UINT>(TCHT_ONITEMLABEL));
  hit.pt = POINT{5, 100};
  EXPECT_EQ(TabCtrl_HitTest(tab_, &hit), -1);
  EXPECT_EQ(hit.flags, static_cast<UINT>(TCHT_NOWHERE));
}

// A dialog parent answers through DWL_MSGRESULT; the dialog's keys leave the
// arrows to the tab control, which asks for them.
std::vector<UINT> dialogNotes;

INT_PTR CALLBACK vetoingDialog(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message != WM_NOTIFY) return FALSE;
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  dialogNotes.push_back(header->code);
  // The test switches the refusal on and off through the dialog's DWL_USER value, as a plain
  // procedure cannot see the fixture.
  const bool vetoes = header->code == TCN_SELCHANGING && GetWindowLongW(dialog, DWL_USER) != 0;
  // The return value TRUE only says that the message was handled; the answer itself travels in
  // DWL_MSGRESULT. It is written every time, so an earlier TRUE cannot refuse a later change.
  SetWindowLongW(dialog, DWL_MSGRESULT, vetoes ? TRUE : FALSE);
  return TRUE;
}

TEST_F(TabTest, ADialogParentAnswersThroughDwlMsgResult) {
  TemplateBuilder builder(WS_POPUP | WS_VISIBLE, 0, 0, 160, 200);
  builder.control(WC_TABCONTROLW, 5, u"", 0, 0, 160, 100, WS_TABSTOP);
  HWND dialog = CreateDialogIndirectParamW(nullptr, builder.get(), nullptr, vetoingDialog, 0);
  ASSERT_NE(dialog, nullptr);
  HWND tabs = GetDlgItem(dialog, 5);
  ASSERT_NE(tabs, nullptr);
  for (const char16_t* text : {u"One", u"Two"}) {
    std::u16string copy = text;
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = copy.data();
    // Index 9 is past the end, so the items are appended in order as 0 and 1.
    EXPECT_GE(TabCtrl_InsertItem(tabs, 9, &item), 0);
  }
  SetFocus(tabs);
  pumpPending();
  // Drops whatever the setup caused, so only the key's notifications are compared.
  dialogNotes.clear();
  SetWindowLongW(dialog, DWL_USER, 1);
  press(VK_RIGHT);
  EXPECT_EQ(TabCtrl_GetCurSel(tabs), 0);
  EXPECT_EQ(dialogNotes, std::vector<UINT>{TCN_SELCHANGING});
  SetWindowLongW(dialog, DWL_USER, 0);
  dialogNotes.clear();
  press(VK_RIGHT);
  EXPECT_EQ(TabCtrl_GetCurSel(tabs), 1);
  EXPECT_EQ(dialogNotes, (std::vector<UINT>{TCN_SELCHANGING, TCN_SELCHANGE}));
  DestroyWindow(dialog);
}

}  // namespace
}  // namespace kelo::test
