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

constexpr uint16_t kBlue = 0x001F;
constexpr int kListId = 9;

std::u16string number(int value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

// What the parent heard: a notification's code and item, or a context menu (code 0).
struct Note {
  UINT code;
  int item;
  bool operator==(const Note&) const = default;
};

class ListViewTest : public UserTest {
 protected:
  void SetUp() override {
    parent_ = create('P', WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 240, 320});
    list_ = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_ICON, 0, 0, 240, 320, parent_,
                            reinterpret_cast<HMENU>(static_cast<uintptr_t>(kListId)), nullptr, nullptr);
    ASSERT_NE(list_, nullptr);
    images_ = ImageList_Create(64, 48, ILC_COLOR32, 4, 4);
    SendMessageW(list_, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(images_));
    for (int i = 0; i < 20; ++i) insert(i, u"Item " + number(i), 1000 + i);
    onMessage([this](HWND window, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
      if (window != parent_) return std::nullopt;
      if (message == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        EXPECT_EQ(header->hwndFrom, list_);
        if (header->code == LVN_ITEMCHANGED) return 0;
        const int item =
            header->code == NM_RECOGNIZEGESTURE ? -1 : reinterpret_cast<const NMITEMACTIVATE*>(lParam)->iItem;
        notes_.push_back({header->code, item});
        return 0;
      }
      if (message == WM_CONTEXTMENU) {
        notes_.push_back({0, selected()});
        return 0;
      }
      return std::nullopt;
    });
    pumpPending();
  }
  void TearDown() override { ImageList_Destroy(images_); }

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
    return static_cast<int>(SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  }
  std::u16string text(int index) {
    WCHAR buffer[32] = {};
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = index;
    item.pszText = buffer;
    item.cchTextMax = 32;
    if (!SendMessageW(list_, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return u"(none)";
    return buffer;
  }
  POINT centreOf(int index) {
    RECT r{};
    EXPECT_TRUE(SendMessageW(list_, LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r)));
    MapWindowPoints(list_, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  void stylus(StylusAction action, POINT at) {
    user::stylusEvent(phone(), action, at);
    pumpPending();
  }
  void press(UINT key) {
    user::keyEvent(phone(), key, KeyAction::Down);
    user::keyEvent(phone(), key, KeyAction::Up);
    pumpPending();
  }
  uint16_t pixel(POINT at) {
    gdi::Surface& surface = phone().display().panel().frameBuffer();
    std::lock_guard guard(surface.mutex());
    return surface.row16(at.y)[at.x];
  }
  std::vector<Note> takeNotes() { return std::exchange(notes_, {}); }

  HWND parent_ = nullptr;
  HWND list_ = nullptr;
  HIMAGELIST images_ = nullptr;
  std::vector<Note> notes_;
};

TEST_F(ListViewTest, ItemsAreKeptFoundAndRemoved) {
  EXPECT_EQ(count(), 20);
  EXPECT_EQ(text(3), u"Item 3");
  LVFINDINFOW find{};
  find.flags = LVFI_PARAM;
  find.lParam = 1007;
  EXPECT_EQ(SendMessageW(list_, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), 7);
  find.lParam = 5;
  EXPECT_EQ(SendMessageW(list_, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), -1);
  EXPECT_EQ(insert(99, u"Last", 2000), 20);  // past the end: appended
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
  Sleep(600);
  pumpPending();
  stylus(StylusAction::Up, at);
  EXPECT_EQ(takeNotes(), (std::vector<Note>{{NM_RECOGNIZEGESTURE, -1}, {0, 2}}));  // no click, no activation
}

TEST_F(ListViewTest, KeysMoveTheSelectionByRowsAndOpenIt) {
  SetFocus(list_);
  press(VK_DOWN);
  EXPECT_EQ(selected(), 0);
  press(VK_RIGHT);
  press(VK_DOWN);  // three to a row
  EXPECT_EQ(selected(), 4);
  press(VK_RETURN);
  EXPECT_EQ(takeNotes(), (std::vector<Note>{{LVN_ITEMACTIVATE, 4}}));
}

TEST_F(ListViewTest, DragScrollsAndEnsureVisibleBringsTheLastItemIn) {
  EXPECT_EQ(SendMessageW(list_, LVM_GETTOPINDEX, 0, 0), 0);
  stylus(StylusAction::Down, POINT{120, 250});
  stylus(StylusAction::Move, POINT{120, 150});
  stylus(StylusAction::Up, POINT{120, 150});
  EXPECT_GT(SendMessageW(list_, LVM_GETTOPINDEX, 0, 0), 0);
  EXPECT_TRUE(takeNotes().empty());  // a drag opens nothing
  SendMessageW(list_, LVM_ENSUREVISIBLE, 19, 0);
  RECT r{};
  SendMessageW(list_, LVM_GETITEMRECT, 19, reinterpret_cast<LPARAM>(&r));
  EXPECT_LE(r.bottom, 320);
  EXPECT_GE(r.top, 0);
  // The item nearest the corner is the first of the top row shown whole.
  LVFINDINFOW find{};
  find.flags = LVFI_NEARESTXY;
  const LRESULT nearest = SendMessageW(list_, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find));
  ASSERT_GE(nearest, 0);
  SendMessageW(list_, LVM_GETITEMRECT, static_cast<WPARAM>(nearest), reinterpret_cast<LPARAM>(&r));
  EXPECT_EQ(r.left, 0);
  EXPECT_GE(r.top, 0);
  EXPECT_LT(r.top, r.bottom - r.top);
}

TEST_F(ListViewTest, IconsFillRowsAndTheOtherViewsOneItemARow) {
  struct Case {
    LONG style;
    bool sideBySide;  // the second item right of the first
  };
  for (const Case& c :
       {Case{LVS_ICON, true}, Case{LVS_SMALLICON, false}, Case{LVS_LIST, false}, Case{LVS_REPORT, false}}) {
    SetWindowLongW(list_, GWL_STYLE, (GetWindowLongW(list_, GWL_STYLE) & ~LVS_TYPEMASK) | c.style);
    RECT first{}, second{};
    SendMessageW(list_, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
    SendMessageW(list_, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second));
    EXPECT_EQ(second.left > first.left, c.sideBySide) << c.style;
    EXPECT_EQ(second.top > first.top, !c.sideBySide) << c.style;
    // A tap on the second item's place chooses it in every view.
    const POINT at = centreOf(1);
    stylus(StylusAction::Down, at);
    stylus(StylusAction::Up, at);
    EXPECT_EQ(selected(), 1) << c.style;
  }
}

// Input for a popup menu, given while it runs (from a timer of the menu's thread).
std::vector<std::function<void()>>* pendingInput = nullptr;
void CALLBACK giveInput(HWND window, UINT, UINT_PTR id, DWORD) {
  KillTimer(window, id);
  for (auto& input : *pendingInput) input();
}

class PopupMenuTest : public ListViewTest {
 protected:
  UINT track(std::vector<std::function<void()>> input, int x = 20, int y = 40) {
    pendingInput = &input;
    SetTimer(parent_, 77, 10, giveInput);
    const UINT chosen = static_cast<UINT>(TrackPopupMenuEx(menu_, TPM_RETURNCMD, x, y, parent_, nullptr));
    pendingInput = nullptr;
    return chosen;
  }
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
    InsertMenuW(menu_, 0, MF_BYPOSITION | MF_STRING, 10, u"Camera");
  }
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
  EXPECT_EQ(ids, (std::vector<UINT>{10, 11, 0, 12, 13}));
  WCHAR text[8];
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
  const std::vector<Case> cases = {
      {"first item by keys", {key(VK_DOWN), key(VK_RETURN)}, 10},
      {"down skips the separator and the grey item", {key(VK_DOWN), key(VK_DOWN), key(VK_DOWN), key(VK_RETURN)}, 13},
      {"tap on an item", {tapAt(POINT{60, 40 + 1 + 24 + 12})}, 11},
      {"tap on the grey item, then outside", {tapAt(POINT{60, 40 + 57 + 12}), tapAt(POINT{230, 300})}, 0},
      {"back key", {key(VK_ESCAPE)}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(track(c.input), c.chosen) << c.what;
  EXPECT_FALSE(FindWindowW(user::kPopupMenuClass, nullptr));
}

TEST_F(PopupMenuTest, WithoutReturnCmdTheChoiceIsPostedToTheWindow) {
  std::vector<std::function<void()>> input{key(VK_DOWN), key(VK_RETURN)};
  pendingInput = &input;
  SetTimer(parent_, 77, 10, giveInput);
  EXPECT_TRUE(TrackPopupMenuEx(menu_, 0, 20, 40, parent_, nullptr));
  pendingInput = nullptr;
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, parent_, WM_COMMAND, WM_COMMAND, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 10u);
  EXPECT_FALSE(TrackPopupMenuEx(reinterpret_cast<HMENU>(12345), 0, 0, 0, parent_, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
}

}  // namespace
}  // namespace kelo::test
