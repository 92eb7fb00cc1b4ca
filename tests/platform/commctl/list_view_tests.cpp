// The list view: its items, what the stylus and the keys do to them and tell
// the parent, and the popup menus a hold on an item leads to.
#include <functional>
#include <string>
#include <vector>

#include "commctrl.h"
#include "display/display.h"
#include "gdi/surface.h"
#include "user/input.h"
#include "user/menus.h"
#include "user_fixture.h"

namespace kelo::test {
namespace {

using user::KeyAction;
using user::StylusAction;

// Only the five low bits of a 16-bit 5-6-5 pixel are set, which is blue at full strength.
constexpr uint16_t kBlue = 0x001F;
constexpr int kListId = 9;

// The digits are widened one by one, which works because they are plain ASCII: 12 gives u"12".
std::u16string number(int value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

// What the parent heard: a notification's code and item, or a context menu (code 0).
struct Note {
  UINT code;
  // This is -1 for a gesture question, and for a context menu when nothing is selected.
  int item;
  bool operator==(const Note&) const = default;
};

// The list and its parent both start at the screen's origin and cover 240 by 320, so the tests can
// use the list's client coordinates as screen positions. Set-up inserts twenty items, and the
// message hook sorts what the parent hears into notes_ and keys_.
class ListViewTest : public UserTest {
 protected:
  void SetUp() override {
    parent_ = create('P', WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 240, 320});
    list_ = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_ICON, 0, 0, 240, 320, parent_,
                            reinterpret_cast<HMENU>(static_cast<uintptr_t>(kListId)), nullptr, nullptr);
    ASSERT_NE(list_, nullptr);
    images_ = ImageList_Create(64, 48, ILC_COLOR32, 4, 4);
    SendMessageW(list_, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(images_));
    // The parameters run from 1000 to 1019, apart from the indexes 0 to 19, so a search by
    // parameter cannot pass by matching an index.
    for (int i = 0; i < 20; ++i) insert(i, u"Item " + number(i), 1000 + i);
    // The hook goes in after the items, so whatever the parent is told during insertion stays out
    // of the notes.
    onMessage([this](HWND window, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
      if (window != parent_) return std::nullopt;
      if (message == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        EXPECT_EQ(header->hwndFrom, list_);
        // Selecting an item raises this too. It is dropped so that the expected notes hold just
        // clicks, activations, gestures and menus.
        if (header->code == LVN_ITEMCHANGED) return 0;
        // Keys go to a list of their own, so a test can compare notes_ without naming each key it
        // pressed.
        if (header->code == LVN_KEYDOWN) {
          keys_.push_back(reinterpret_cast<const NMLVKEYDOWN*>(lParam)->wVKey);
          return 0;
        }
        // A gesture question does not carry an NMITEMACTIVATE, so its item must not be read
        // through that type. The cast relies on the other codes that get this far being ones like
        // NM_CLICK and LVN_ITEMACTIVATE, which do carry it.
        const int item =
            header->code == NM_RECOGNIZEGESTURE ? -1 : reinterpret_cast<const NMITEMACTIVATE*>(lParam)->iItem;
        notes_.push_back({header->code, item});
        return 0;
      }
      if (message == WM_CONTEXTMENU) {
        // The message names no item, so the selection at this moment is noted. A hold must
        // therefore have selected its item before the menu is asked for.
        notes_.push_back({0, selected()});
        return 0;
      }
      return std::nullopt;
    });
    pumpPending();
  }
  void TearDown() override { ImageList_Destroy(images_); }

  // Returns the index the item really got, which may differ from the one asked for. The text is
  // taken by value because pszText needs a writable pointer.
  int insert(int index, std::u16string text, LPARAM param) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
    item.iItem = index;
    item.pszText = text.data();
    item.lParam = param;
    item.iImage = 0;
    return static_cast<int>(SendMessageW(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  }
  int count() { return static_cast<int>(SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0)); }
  int selected() {
    // Starting at -1 makes the search include item 0. The result is -1 when nothing is selected.
    return static_cast<int>(SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  }
  std::u16string text(int index) {
    WCHAR buffer[32] = {};
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = index;
    item.pszText = buffer;
    // The size counts the closing null, so up to 31 characters come back.
    item.cchTextMax = 32;
    // A failed read gives a marker of its own, so a missing item is not mistaken for one with
    // empty text.
    if (!SendMessageW(list_, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return u"(none)";
    return buffer;
  }
  POINT centreOf(int index) {
    RECT r{};
    EXPECT_TRUE(SendMessageW(list_, LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r)));
    // The item's rectangle is in the list's coordinates while stylus events take screen ones. The
    // RECT is mapped as two POINTs, its top left and bottom right corners.
    MapWindowPoints(list_, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  void stylus(StylusAction action, POINT at) {
    user::stylusEvent(phone(), action, at);
    // The messages are handled before returning, so a test can check the result straight after the
    // call.
    pumpPending();
  }
  void press(UINT key) {
    user::keyEvent(phone(), key, KeyAction::Down);
    user::keyEvent(phone(), key, KeyAction::Up);
    pumpPending();
  }
  // Reads what is on the panel now, at a screen position. A test that has just changed the list
  // calls UpdateWindow first, or it may see the old picture. The lock is held while the pixel is
  // read.
  uint16_t pixel(POINT at) {
    gdi::Surface& surface = phone().display().panel().frameBuffer();
    std::lock_guard guard(surface.mutex());
    return surface.row16(at.y)[at.x];
  }
  // Taking the notes also empties the list, so the next check sees just what came after this one.
  std::vector<Note> takeNotes() { return std::exchange(notes_, {}); }

  HWND parent_ = nullptr;
  HWND list_ = nullptr;
  HIMAGELIST images_ = nullptr;
  std::vector<Note> notes_;
  std::vector<WORD> keys_;  // LVN_KEYDOWN
};

TEST_F(ListViewTest, ItemsAreKeptFoundAndRemoved) {
  EXPECT_EQ(count(), 20);
  EXPECT_EQ(text(3), u"Item 3");
  LVFINDINFOW find{};
  find.flags = LVFI_PARAM;
  // 1007 belongs to the item inserted at 7. The later search for 5 must fail, although an item
  // with index 5 exists.
  find.lParam = 1007;
  EXPECT_EQ(SendMessageW(list_, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), 7);
  find.lParam = 5;
  EXPECT_EQ(SendMessageW(list_, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), -1);
  EXPECT_EQ(insert(99, u"Last", 2000), 20);  // past the end: appended
  // Removing item 0 moves the others up by one, so "Item 1" is then found at index 0. One added
  // and one removed leaves 20 items, and index 50 is still out of range.
  EXPECT_TRUE(SendMessageW(list_, LVM_DELETEITEM, 0, 0));
  EXPECT_EQ(text(0), u"Item 1");
  EXPECT_FALSE(SendMessageW(list_, LVM_DELETEITEM, 50, 0));
  EXPECT_TRUE(SendMessageW(list_, LVM_DELETEALLITEMS, 0, 0));
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(text(0), u"(none)");
}

TEST_F(ListViewTest, TapSelectsAndOpensTheItemAndShowsTheMark) {
  const POINT at = centreOf(4);
  stylus(StylusAction::Down, at);
  stylus(StylusAction::Up, at);
  EXPECT_EQ(selected(), 4);
  EXPECT_EQ(takeNotes(), (std::vector<Note>{{NM_CLICK, 4}, {LVN_ITEMACTIVATE, 4}}));
  UpdateWindow(list_);
  RECT r{};
  SendMessageW(list_, LVM_GETITEMRECT, 4, reinterpret_cast<LPARAM>(&r));
  EXPECT_EQ(pixel(POINT{(r.left + r.right) / 2, r.bottom - 6}), kBlue);  // the text's highlight
}

TEST_F(ListViewTest, HoldAsksAboutTheGestureThenRaisesTheContextMenu) {
  const POINT at = centreOf(2);
  stylus(StylusAction::Down, at);
  // The stylus stays down without moving for longer than a hold takes. Nothing is pumped during
  // the sleep, so the hold is noticed in the pumpPending that follows, before the stylus is
  // lifted.
  Sleep(600);
  pumpPending();
  stylus(StylusAction::Up, at);
  EXPECT_EQ(takeNotes(), (std::vector<Note>{{NM_RECOGNIZEGESTURE, -1}, {0, 2}}));  // no click, no activation
}

TEST_F(ListViewTest, KeysMoveTheSelectionByRowsAndOpenIt) {
  SetFocus(list_);
  // With nothing selected yet, the first arrow key selects item 0 instead of moving on from it.
  // Right then leads to 1, and down adds a row of three: 1 + 3 = 4.
  press(VK_DOWN);
  EXPECT_EQ(selected(), 0);
  press(VK_RIGHT);
  press(VK_DOWN);  // three to a row
  EXPECT_EQ(selected(), 4);
  press(VK_RETURN);
  EXPECT_EQ(takeNotes(), (std::vector<Note>{{LVN_ITEMACTIVATE, 4}}));
  press(VK_F1);  // a key the list does not use is only told to the parent
  EXPECT_EQ(selected(), 4);
  // The parent hears of the keys the list acts on as well, in the order they were pressed.
  EXPECT_EQ(keys_, (std::vector<WORD>{VK_DOWN, VK_RIGHT, VK_DOWN, VK_RETURN, VK_F1}));
}

TEST_F(ListViewTest, DragScrollsAndEnsureVisibleBringsTheLastItemIn) {
  EXPECT_EQ(SendMessageW(list_, LVM_GETTOPINDEX, 0, 0), 0);
  stylus(StylusAction::Down, POINT{120, 250});
  // Moving 100 pixels up pulls the content up with the stylus, so later items reach the top.
  stylus(StylusAction::Move, POINT{120, 150});
  stylus(StylusAction::Up, POINT{120, 150});
  EXPECT_GT(SendMessageW(list_, LVM_GETTOPINDEX, 0, 0), 0);
  EXPECT_TRUE(takeNotes().empty());  // a drag opens nothing
  // The last argument, 0, refuses a partly visible item, so the whole of item 19 must lie between
  // 0 and 320.
  SendMessageW(list_, LVM_ENSUREVISIBLE, 19, 0);
  RECT r{};
  SendMessageW(list_, LVM_GETITEMRECT, 19, reinterpret_cast<LPARAM>(&r));
  EXPECT_LE(r.bottom, 320);
  EXPECT_GE(r.top, 0);
  // The item nearest the corner is the first of the top row shown whole.
  LVFINDINFOW find{};
  // The point searched from is the zeroed pt of the structure, the list's top left corner.
  find.flags = LVFI_NEARESTXY;
  const LRESULT nearest = SendMessageW(list_, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find));
  ASSERT_GE(nearest, 0);
  SendMessageW(list_, LVM_GETITEMRECT, static_cast<WPARAM>(nearest), reinterpret_cast<LPARAM>(&r));
  EXPECT_EQ(r.left, 0);
  EXPECT_GE(r.top, 0);
  // A top less than one row's height below the edge means that no other whole row fits above this
  // one.
  EXPECT_LT(r.top, r.bottom - r.top);
}

TEST_F(ListViewTest, IconsFillRowsAndTheOtherViewsOneItemARow) {
  struct Case {
    LONG style;
    bool sideBySide;  // the second item right of the first
  };
  for (const Case& c :
       {Case{LVS_ICON, true}, Case{LVS_SMALLICON, false}, Case{LVS_LIST, false}, Case{LVS_REPORT, false}}) {
    // The old view's bits are cleared before the new ones are set. LVS_ICON is 0, so setting bits
    // alone could never lead back to it.
    SetWindowLongW(list_, GWL_STYLE, (GetWindowLongW(list_, GWL_STYLE) & ~LVS_TYPEMASK) | c.style);
    RECT first{}, second{};
    SendMessageW(list_, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
    SendMessageW(list_, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second));
    // Both directions are checked: side by side means further right and no lower, one item a row
    // means lower and no further right.
    EXPECT_EQ(second.left > first.left, c.sideBySide) << c.style;
    EXPECT_EQ(second.top > first.top, !c.sideBySide) << c.style;
    // A tap on the second item's place chooses it in every view.
    const POINT at = centreOf(1);
    stylus(StylusAction::Down, at);
    stylus(StylusAction::Up, at);
    EXPECT_EQ(selected(), 1) << c.style;
  }
}

// The panel's colour of an RGB value.
constexpr uint16_t rgb565(int r, int g, int b) {
  // The low bits of each channel are dropped, 3 for red and blue and 2 for green. For 232, 232,
  // 232 that leaves 29, 58 and 29, packed as 0xEF5D.
  return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// The items are inserted in the icon view by the base set-up, and the style is switched
// afterwards. The list has no columns until a test inserts them.
class ListViewReportTest : public ListViewTest {
 protected:
  void SetUp() override {
    ListViewTest::SetUp();
    SetWindowLongW(list_, GWL_STYLE, (GetWindowLongW(list_, GWL_STYLE) & ~LVS_TYPEMASK) | LVS_REPORT);
  }
  int insertColumn(int index, std::u16string title, int width, int format = LVCFMT_LEFT) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.pszText = title.data();
    column.cx = width;
    column.fmt = format;
    return static_cast<int>(
        SendMessageW(list_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column)));
  }
  // The item's index travels in wParam, so iItem is left at 0. Sub-item 1 is the text in the
  // second column.
  void setSubItem(int index, int subItem, std::u16string text) {
    LVITEMW item{};
    item.iSubItem = subItem;
    item.pszText = text.data();
    EXPECT_TRUE(SendMessageW(list_, LVM_SETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
  }
  // The pixels of text (dark) on the screen within the rectangle.
  int textPixels(RECT area) {
    // Pending painting is done first, so the count is of the current picture.
    UpdateWindow(list_);
    int dark = 0;
    for (LONG y = area.top; y < area.bottom; ++y)
      for (LONG x = area.left; x < area.right; ++x) {
        const uint16_t p = pixel(POINT{x, y});
        // A pixel counts when each channel is below about a third of its range: 10 of 31 for red
        // and blue, 20 of 63 for green. The header's grey (29, 58, 29), the bar's thumb (12, 24,
        // 12) and the pure blue highlight are all left out.
        if ((p >> 11) < 10 && ((p >> 5) & 0x3F) < 20 && (p & 0x1F) < 10) ++dark;
      }
    return dark;
  }
};

TEST_F(ListViewReportTest, TheHeaderRowNamesTheColumnsAndEachRowShowsItsTextsInThem) {
  EXPECT_EQ(insertColumn(0, u"Name", 120), 0);
  // The columns now cover 0 to 120 and 120 to 180. Right alignment is what leaves 120 to 145 of
  // the header empty in the check below.
  EXPECT_EQ(insertColumn(1, u"Size", 60, LVCFMT_RIGHT), 1);
  setSubItem(0, 1, u"12 KB");
  setSubItem(1, 1, u"A size far too long for its column");
  RECT first{};
  SendMessageW(list_, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
  EXPECT_EQ(first.top, 20) << "the rows start below the header";
  UpdateWindow(list_);
  // The header's band, "Name" at the left of its column, "Size" at the right of its own.
  EXPECT_EQ(pixel(POINT{200, 3}), rgb565(232, 232, 232));
  EXPECT_GT(textPixels(RECT{0, 0, 60, 20}), 0);
  EXPECT_EQ(textPixels(RECT{120, 0, 145, 20}), 0);
  EXPECT_GT(textPixels(RECT{150, 0, 180, 20}), 0);
  // Row 0: its name in the first column, its size in the second; row 1's long
  // size is cut at its column's edge.
  EXPECT_GT(textPixels(RECT{0, first.top, 120, first.bottom}), 0);
  EXPECT_GT(textPixels(RECT{120, first.top, 180, first.bottom}), 0);
  // Row 1 is worked out from row 0, directly below it and of the same height.
  const RECT second{0, first.bottom, 240, first.bottom + (first.bottom - first.top)};
  // The area starts at the second column's right edge, so dark pixels here would be text running
  // out of it. It stops at 232 to keep clear of the scroll bar.
  EXPECT_EQ(textPixels(RECT{180, second.top, 232, second.bottom}), 0);
  // Sized to its widest text, the column shows it whole.
  EXPECT_TRUE(SendMessageW(list_, LVM_SETCOLUMNWIDTH, 1, MAKELPARAM(LVSCW_AUTOSIZE, 0)));
  // The long text needs more than the old 60 pixels, so the same area right of 180 that was empty
  // before must now hold text.
  EXPECT_GT(SendMessageW(list_, LVM_GETCOLUMNWIDTH, 1, 0), 60);
  EXPECT_GT(textPixels(RECT{180, second.top, 232, second.bottom}), 0);
  EXPECT_TRUE(SendMessageW(list_, LVM_SETCOLUMNWIDTH, 1, MAKELPARAM(40, 0)));
  EXPECT_EQ(SendMessageW(list_, LVM_GETCOLUMNWIDTH, 1, 0), 40);
  // There are just two columns, so index 5 is refused.
  EXPECT_FALSE(SendMessageW(list_, LVM_SETCOLUMNWIDTH, 5, MAKELPARAM(40, 0)));
  // A tap on the header chooses nothing; one on a row chooses its item.
  stylus(StylusAction::Down, POINT{40, 10});
  // A y of 10 is inside the header's 20 pixels. Nothing has been selected before this, so -1 shows
  // that the tap did not reach a row.
  stylus(StylusAction::Up, POINT{40, 10});
  EXPECT_EQ(selected(), -1);
  const POINT at = centreOf(1);
  stylus(StylusAction::Down, at);
  stylus(StylusAction::Up, at);
  EXPECT_EQ(selected(), 1);
  WCHAR size[8] = {};
  LVITEMW item{};
  item.iSubItem = 1;
  item.pszText = size;
  item.cchTextMax = 8;
  // The result is the number of characters copied without the null: "12 KB" has 5 and fits the
  // buffer of 8.
  EXPECT_EQ(SendMessageW(list_, LVM_GETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&item)), 5);
  EXPECT_EQ(std::u16string(size), u"12 KB");
}

TEST_F(ListViewTest, AScrollBarShowsWhileTheItemsDoNotFitAndItsTapsScrollThem) {
  UpdateWindow(list_);
  // Seven rows of icons in 320 pixels: the bar at the right edge, its thumb at the top.
  EXPECT_EQ(pixel(POINT{236, 12}), rgb565(96, 96, 96));
  EXPECT_EQ(pixel(POINT{236, 300}), rgb565(224, 224, 224));
  RECT third{};
  SendMessageW(list_, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&third));
  // The bar takes the 8 pixels from 232 to 240, so the three items of a row must share what is
  // left.
  EXPECT_LE(third.right, 232) << "no item under the bar";
  const struct {
    const char* what;
    POINT tap;
    int topIndexAfter;
  } cases[] = {
      {"the lower arrow: a row down", POINT{236, 316}, 3},
      {"the track below the thumb: a page down, as far as the last row", POINT{236, 250}, 6},
      {"the upper arrow: a row up", POINT{236, 3}, 3},
  };
  // The order of the cases matters, as each starts where the one before left the list: 0, 3, 6,
  // then back to 3. One row is three items, so the top index moves in threes.
  for (const auto& c : cases) {
    stylus(StylusAction::Down, c.tap);
    stylus(StylusAction::Up, c.tap);
    EXPECT_EQ(SendMessageW(list_, LVM_GETTOPINDEX, 0, 0), c.topIndexAfter) << c.what;
    EXPECT_TRUE(takeNotes().empty()) << c.what;
  }
  UpdateWindow(list_);
  // The list rests one row down after the last case, so the thumb no longer covers the place where
  // it was seen at first.
  EXPECT_NE(pixel(POINT{236, 12}), rgb565(96, 96, 96)) << "the thumb moved down";
  // A few items fit: no bar, and the items have the whole width.
  SendMessageW(list_, LVM_DELETEALLITEMS, 0, 0);
  // Three items make a single row, which fits. The bar's strip turns to white background and the
  // third item reaches 240 again.
  for (int i = 0; i < 3; ++i) insert(i, u"Item " + number(i), i);
  UpdateWindow(list_);
  EXPECT_EQ(pixel(POINT{236, 12}), rgb565(255, 255, 255));
  EXPECT_EQ(pixel(POINT{236, 300}), rgb565(255, 255, 255));
  SendMessageW(list_, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&third));
  EXPECT_EQ(third.right, 240);
}

// Input for a popup menu, given while it runs (from a timer of the menu's thread).
std::vector<std::function<void()>>* pendingInput = nullptr;
// A timer procedure gets no pointer of the caller's, so the input comes through pendingInput,
// which must be set before the timer starts.
void CALLBACK giveInput(HWND window, UINT, UINT_PTR id, DWORD) {
  // Stopping the timer first makes it fire once; otherwise the input would be given again every 10
  // milliseconds while the menu is open.
  KillTimer(window, id);
  for (auto& input : *pendingInput) input();
}

class PopupMenuTest : public ListViewTest {
 protected:
  // Runs the menu with the input given and returns the chosen command, or 0 when the menu is
  // dismissed. TrackPopupMenuEx does not return until the menu closes, so the timer has to be set
  // before it, and the pointer to the local input stays valid while the menu runs.
  UINT track(std::vector<std::function<void()>> input, int x = 20, int y = 40) {
    pendingInput = &input;
    SetTimer(parent_, 77, 10, giveInput);
    const UINT chosen = static_cast<UINT>(TrackPopupMenuEx(menu_, TPM_RETURNCMD, x, y, parent_, nullptr));
    pendingInput = nullptr;
    return chosen;
  }
  // Unlike press, the returned function does not pump messages: it runs inside the menu's own
  // loop, which picks the events up.
  std::function<void()> key(UINT vk) {
    return [this, vk] {
      user::keyEvent(phone(), vk, KeyAction::Down);
      user::keyEvent(phone(), vk, KeyAction::Up);
    };
  }
  std::function<void()> tapAt(POINT at) {
    return [this, at] {
      user::stylusEvent(phone(), StylusAction::Down, at);
      user::stylusEvent(phone(), StylusAction::Up, at);
    };
  }
  void SetUp() override {
    ListViewTest::SetUp();
    menu_ = CreatePopupMenu();
    AppendMenuW(menu_, MF_STRING, 11, u"Send");
    AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu_, MF_STRING | MF_GRAYED, 12, u"Beam");
    AppendMenuW(menu_, MF_STRING, 13, u"Delete");
    // Inserted last but at position 0, so the final order is Camera, Send, separator, Beam,
    // Delete.
    InsertMenuW(menu_, 0, MF_BYPOSITION | MF_STRING, 10, u"Camera");
  }
  // The menu goes first, then the base fixture cleans up what it made.
  void TearDown() override {
    DestroyMenu(menu_);
    ListViewTest::TearDown();
  }
  HMENU menu_ = nullptr;
};

TEST_F(PopupMenuTest, ItemsKeepTheirOrder) {
  ASSERT_EQ(GetMenuItemCount(menu_), 5);
  std::vector<UINT> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(GetMenuItemID(menu_, i));
  // The separator was added with the identifier 0 and reports it here.
  EXPECT_EQ(ids, (std::vector<UINT>{10, 11, 0, 12, 13}));
  WCHAR text[8];
  // A limit of 4 includes the null, so "Delete" is cut to three characters.
  EXPECT_EQ(GetMenuStringW(menu_, 13, text, 4, MF_BYCOMMAND), 3);
  EXPECT_EQ(std::u16string(text), u"Del");
  EXPECT_TRUE(DeleteMenu(menu_, 11, MF_BYCOMMAND));
  EXPECT_EQ(GetMenuItemCount(menu_), 4);
  EXPECT_EQ(GetMenuItemCount(reinterpret_cast<HMENU>(12345)), -1);
}

TEST_F(PopupMenuTest, ChosenByKeysOrStylusOrDismissed) {
  // Rows: Camera 1..25, Send 25..49, separator 49..56, Beam 56..80, Delete 80..104 below y 40.
  struct Case {
    const char* what;
    std::vector<std::function<void()>> input;
    UINT chosen;
  };
  // A tap's y is the menu's top, 40, plus the start of the row and half its height of 24. For
  // Send, 1 + 24 + 12 = 37 lies in 25..49; for Beam, 57 + 12 = 69 lies in 56..80. Tapping the grey
  // item chooses nothing and leaves the menu open, so that case needs a second tap outside to end
  // it.
  const std::vector<Case> cases = {
      {"first item by keys", {key(VK_DOWN), key(VK_RETURN)}, 10},
      {"down skips the separator and the grey item", {key(VK_DOWN), key(VK_DOWN), key(VK_DOWN), key(VK_RETURN)}, 13},
      {"tap on an item", {tapAt(POINT{60, 40 + 1 + 24 + 12})}, 11},
      {"tap on the grey item, then outside", {tapAt(POINT{60, 40 + 57 + 12}), tapAt(POINT{230, 300})}, 0},
      {"back key", {key(VK_ESCAPE)}, 0},
  };
  // The input is copied into track, so the cases can stay constant.
  for (const Case& c : cases) EXPECT_EQ(track(c.input), c.chosen) << c.what;
  // No popup window may be left behind, whichever way the menus were closed.
  EXPECT_FALSE(FindWindowW(user::kPopupMenuClass, nullptr));
}

TEST_F(PopupMenuTest, WithoutReturnCmdTheChoiceIsPostedToTheWindow) {
  std::vector<std::function<void()>> input{key(VK_DOWN), key(VK_RETURN)};
  pendingInput = &input;
  // The timer is set by hand here because track asks for TPM_RETURNCMD, and this test is about
  // leaving it out.
  SetTimer(parent_, 77, 10, giveInput);
  EXPECT_TRUE(TrackPopupMenuEx(menu_, 0, 20, 40, parent_, nullptr));
  pendingInput = nullptr;
  MSG msg;
  // Nothing has pumped messages since the menu closed, so the command is still in the queue. Using
  // WM_COMMAND for both ends of the range passes over other messages.
  ASSERT_TRUE(PeekMessageW(&msg, parent_, WM_COMMAND, WM_COMMAND, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 10u);
  // The bad handle is refused before any menu opens, so this call returns without input. The error
  // is read straight after, before another call can change it.
  EXPECT_FALSE(TrackPopupMenuEx(reinterpret_cast<HMENU>(12345), 0, 0, 0, parent_, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
}

}  // namespace
}  // namespace kelo::test
