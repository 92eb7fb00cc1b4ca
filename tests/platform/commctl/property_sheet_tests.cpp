// PropertySheetW: the sheet's window, its pages and their notifications, OK and
// Cancel, bad headers. The modal sheet is driven from a timer of its owner, one
// step per tick on the virtual clock, while PropertySheetW runs.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "commctrl.h"
#include "debug/debug_log.h"
#include "dialog_fixture.h"
#include "display/display.h"
#include "gdi/surface.h"
#include "libloaderapi.h"
#include "prsht.h"
#include "user/input.h"
#include "user_fixture.h"

namespace kelo::test {
namespace {

using user::KeyAction;
using user::StylusAction;

// Pixels have 16 bits, 5 for red, 6 for green and 5 for blue; this sets just the blue ones.
constexpr uint16_t kBlue = 0x001F;
constexpr uint16_t kWhite = 0xFFFF;
// The owner's message handlers compare a WM_TIMER's wParam with this id before they run a step.
constexpr UINT_PTR kStepTimer = 99;
constexpr int kTabControlId = 0x3020;
constexpr UINT kCaptionText = 300;  // "Settings" in the page module
constexpr UINT kThirdText = 301;    // "Third"

// What a page answers to the sheet's notifications. pageProc reads it when the notification
// arrives, so a step can change it just before it provokes one. The defaults let page switches, OK
// and Cancel go through.
struct Answers {
  LRESULT killActive = FALSE;
  LRESULT apply = PSNRET_NOERROR;
  LRESULT queryCancel = FALSE;
};

// A page record with data of the caller's after it, which the sheet's copy keeps.
struct PageWithData {
  // Must stay the first member: the sheet is given a pointer to it, and a test casts such a
  // pointer back to PageWithData to read the tag.
  PROPSHEETPAGEW psp;
  int tag;
};

class SheetTest;
// The fixture of the current test, through which the plain callback functions reach its state.
// SetUp sets it and TearDown clears it; both callbacks do nothing while it is null.
SheetTest* running = nullptr;

INT_PTR CALLBACK pageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
int CALLBACK sheetCallback(HWND sheet, UINT message, LPARAM lParam);

class SheetTest : public UserTest {
 public:
  void record(const std::string& event) { events_.push_back(event); }

 protected:
  void SetUp() override {
    running = this;
    std::filesystem::create_directories(phone_.root() / "Windows");
    // The module has to be in the phone's Windows directory before LoadLibraryW asks for it by its
    // bare name.
    std::filesystem::copy_file(std::filesystem::path(KELO_COMMCTL_TEST_MODULE_DIR) / "SheetPages.dll",
                               phone_.root() / "Windows" / "SheetPages.dll");
    resources_ = LoadLibraryW(u"SheetPages.dll");
    ASSERT_NE(resources_, nullptr);
    owner_ = create('O', WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 240, 320});
    onMessage([this](HWND window, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
      if (window == owner_ && message == WM_TIMER && wParam == kStepTimer) {
        runStep();
        return 0;
      }
      return std::nullopt;
    });
    for (int i = 0; i < 3; ++i) {
      PageWithData& page = pages_[i];
      // The size includes the tag, so that the sheet copies it too. It is also the distance from
      // one record to the next in the array.
      page.psp.dwSize = sizeof(PageWithData);
      page.psp.dwFlags = PSP_DEFAULT;
      page.psp.hInstance = resources_;
      // Pages 0, 1 and 2 use the templates 201, 202 and 203.
      page.psp.pszTemplate = MAKEINTRESOURCE(201 + i);
      page.psp.pfnDlgProc = pageProc;
      // The page's index. pageProc keeps it in the dialog's DWL_USER and uses it to find the
      // page's answers and to name its events.
      page.psp.lParam = i;
      page.tag = 1000 + i;
    }
    header_.dwSize = sizeof header_;
    header_.dwFlags = PSH_PROPSHEETPAGE | PSH_USECALLBACK | PSH_MAXIMIZE;
    header_.hwndParent = owner_;
    header_.hInstance = resources_;
    header_.pszCaption = MAKEINTRESOURCE(kCaptionText);
    header_.nPages = 3;
    header_.nStartPage = 0;
    header_.ppsp = &pages_[0].psp;
    header_.pfnCallback = sheetCallback;
    pumpPending();
  }
  void TearDown() override {
    // Cleared first, so that a late call to a callback no longer reaches the fixture.
    running = nullptr;
    if (resources_) FreeLibrary(resources_);
  }

  // Runs the sheet; the steps run one per tick of the owner's timer. A sheet
  // still open after the last step fails the test and is destroyed.
  INT_PTR run(std::vector<std::function<void()>> steps, const PROPSHEETHEADERW* header = nullptr) {
    steps_ = std::move(steps);
    // Starts from the first step again, because a test may run more than one sheet.
    next_ = 0;
    // The timer belongs to the owner, whose messages are still dispatched by the loop inside
    // PropertySheetW; that is how the steps run while the call has not returned.
    SetTimer(owner_, kStepTimer, 10, nullptr);
    const INT_PTR result = PropertySheetW(header ? header : &header_);
    KillTimer(owner_, kStepTimer);
    // Also holds for an empty list, 0 and 0, which the tests of failing sheets use.
    EXPECT_EQ(next_, steps_.size()) << "the sheet closed before its last step";
    return result;
  }
  void runStep() {
    if (next_ < steps_.size()) {
      // The index moves on before the step runs, so a tick that arrives while the step is still
      // busy takes the following step and does not repeat this one.
      auto step = steps_[next_++];
      step();
      return;
    }
    if (sheet_ && IsWindow(sheet_)) {
      ADD_FAILURE() << "the sheet is still open after the last step";
      // Without this PropertySheetW would go on waiting and the test would hang.
      DestroyWindow(sheet_);
    }
  }

  // Compares the events since the previous call with the expected ones, in order. The default
  // argument is evaluated at the call, so a failure is reported at the test's own line.
  void expectEvents(const std::vector<std::string>& expected,
                    std::source_location where = std::source_location::current()) {
    // Empties the record at the same time, so the next call sees just what happened after this
    // one.
    const std::vector<std::string> got = std::exchange(events_, {});
    if (got == expected) return;
    std::string report;
    for (const std::string& e : got) report += " " + e;
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << "events:" << report;
  }
  std::vector<int> destroyedPages() {
    // Sorted in a copy, because the tests check which pages were destroyed and not in what order.
    std::vector<int> pages = destroyed_;
    std::sort(pages.begin(), pages.end());
    return pages;
  }

  HWND tab() { return GetDlgItem(sheet_, kTabControlId); }
  HWND currentPage() { return reinterpret_cast<HWND>(SendMessageW(sheet_, PSM_GETCURRENTPAGEHWND, 0, 0)); }
  // Presses and lifts the stylus at one screen point. The tests look for the effect in the next
  // step, which leaves the sheet's loop time to handle the input.
  void tap(POINT screen) {
    user::stylusEvent(phone(), StylusAction::Down, screen);
    user::stylusEvent(phone(), StylusAction::Up, screen);
  }
  void tapTab(int index) {
    RECT r{};
    ASSERT_TRUE(TabCtrl_GetItemRect(tab(), index, &r));
    // The rectangle is in the tab control's client coordinates, while the stylus needs screen
    // coordinates. It is mapped as two points, its upper left and lower right corners.
    MapWindowPoints(tab(), nullptr, reinterpret_cast<POINT*>(&r), 2);
    tap(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  }
  // The "ok" button at the right end of the caption bar.
  void tapOk() {
    RECT r{};
    GetWindowRect(sheet_, &r);
    // For a sheet 240 pixels wide at the top of the screen this is the point (220, 13).
    tap(POINT{r.right - 20, r.top + 13});
  }
  void press(UINT key) {
    user::keyEvent(phone(), key, KeyAction::Down);
    user::keyEvent(phone(), key, KeyAction::Up);
  }
  uint16_t pixel(int x, int y) {
    gdi::Surface& surface = phone().display().panel().frameBuffer();
    // Held until the pixel has been read, as the surface is shared with whoever draws on it.
    std::lock_guard guard(surface.mutex());
    return surface.row16(y)[x];
  }
  std::u16string tabText(int index) {
    WCHAR buffer[32] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = buffer;
    // Counted in characters, not bytes, and equal to the buffer's length.
    item.cchTextMax = 32;
    EXPECT_TRUE(TabCtrl_GetItem(tab(), index, &item));
    return buffer;
  }
  // Only the current page is visible.
  void expectShown(int index, std::source_location where = std::source_location::current()) {
    for (const auto& [page, window] : windows_) {
      // The map keeps the handles of destroyed pages, which have no visibility to check.
      if (!IsWindow(window)) continue;
      // Catches both mistakes: another page still showing, and the wanted page hidden.
      if (IsWindowVisible(window) != (page == index))
        ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
            << "page " << page << " visible: " << !(page == index);
    }
    // For a page that was never made the lookup yields null, which cannot match the window of a
    // current page.
    if (currentPage() != windows_[index])
      ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
          << "page " << index << " is not the current page";
    if (TabCtrl_GetCurSel(tab()) != index)
      ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
          << "the tab of page " << index << " is not selected";
  }

  friend INT_PTR CALLBACK pageProc(HWND, UINT, WPARAM, LPARAM);
  friend int CALLBACK sheetCallback(HWND, UINT, LPARAM);

  HINSTANCE resources_ = nullptr;
  HWND owner_ = nullptr;
  HWND sheet_ = nullptr;
  PageWithData pages_[3] = {};
  PROPSHEETHEADERW header_{};
  Answers answers_[3];
  bool bottomTabs_ = false;  // the callback adds TCS_BOTTOM, as the camera does
  std::vector<std::string> events_;
  // From page index to window, filled when a page gets WM_INITDIALOG; a page that was never shown
  // has no entry.
  std::map<int, HWND> windows_;
  // The records passed with WM_INITDIALOG, in the order the pages were made. They belong to the
  // sheet, so they are read while it is still open.
  std::vector<const PROPSHEETPAGEW*> initRecords_;
  // Collected over the whole test and not emptied by expectEvents.
  std::vector<int> destroyed_;
  std::vector<std::function<void()>> steps_;
  size_t next_ = 0;
};

std::string notificationName(UINT code) {
  switch (code) {
    case PSN_SETACTIVE:
      return "setactive";
    case PSN_KILLACTIVE:
      return "killactive";
    case PSN_APPLY:
      return "apply";
    case PSN_RESET:
      return "reset";
    case PSN_QUERYCANCEL:
      return "querycancel";
    default:
      // The notification codes are negative numbers held in an unsigned type; the cast prints -200
      // instead of 4294967096.
      return "notify " + std::to_string(static_cast<int>(code));
  }
}

// The dialog procedure of all test pages. It records what the sheet tells a page as "index:event"
// and replies with the answers the test has set.
INT_PTR CALLBACK pageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  SheetTest* t = running;
  if (!t) return FALSE;
  // Still zero until WM_INITDIALOG stores the index, which is why that case takes it from the
  // record.
  const int index = static_cast<int>(GetWindowLongW(page, DWL_USER));
  switch (message) {
    case WM_INITDIALOG: {
      const auto* psp = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
      SetWindowLongW(page, DWL_USER, psp->lParam);
      t->initRecords_.push_back(psp);
      t->windows_[static_cast<int>(psp->lParam)] = page;
      t->record(std::to_string(psp->lParam) + ":init");
      return TRUE;
    }
    case WM_NOTIFY: {
      const auto* notify = reinterpret_cast<const PSHNOTIFY*>(lParam);
      // The sheet's handle is already known here, because PSCB_INITIALIZED comes before the first
      // page is made.
      EXPECT_EQ(notify->hdr.hwndFrom, t->sheet_);
      t->record(std::to_string(index) + ":" + notificationName(notify->hdr.code));
      // A dialog procedure's return value only says that the message was handled. The answer
      // itself goes into DWL_MSGRESULT and counts because TRUE is returned; other notifications
      // are answered with 0.
      LRESULT answer = 0;
      if (notify->hdr.code == PSN_KILLACTIVE) answer = t->answers_[index].killActive;
      if (notify->hdr.code == PSN_APPLY) answer = t->answers_[index].apply;
      if (notify->hdr.code == PSN_QUERYCANCEL) answer = t->answers_[index].queryCancel;
      SetWindowLongW(page, DWL_MSGRESULT, answer);
      return TRUE;
    }
    case WM_COMMAND:
      // As the camera's pages do: OK and Cancel go to the sheet.
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        SendMessageW(GetParent(page), WM_COMMAND, wParam, lParam);
        return TRUE;
      }
      return FALSE;
    case WM_APP: {
      // Returns only after the box is closed, so the event is recorded with the button's id once
      // the box has gone.
      const int answer = MessageBoxW(page, u"Delete?", u"Camera", MB_YESNO | MB_ICONQUESTION);
      t->record(std::to_string(index) + ":box " + std::to_string(answer));
      return TRUE;
    }
    case WM_DESTROY:
      t->destroyed_.push_back(index);
      return FALSE;
    default:
      return FALSE;
  }
}

// Records the stages of the sheet's creation with the prefix "S:", which keeps them apart from the
// events of the numbered pages.
int CALLBACK sheetCallback(HWND sheet, UINT message, LPARAM lParam) {
  SheetTest* t = running;
  if (!t) return 0;
  switch (message) {
    case PSCB_GETVERSION:
      t->record("S:version");
      break;
    case PSCB_PRECREATE:
      // At this stage there is no window yet, just the template in lParam.
      EXPECT_EQ(sheet, nullptr);
      EXPECT_NE(lParam, 0);
      t->record("S:precreate");
      break;
    case PSCB_INITIALIZED: {
      // The first moment the handle is known; the pages and the steps rely on it. It is not reset
      // when the sheet closes, so that a test can check afterwards that the window is gone.
      t->sheet_ = sheet;
      t->record("S:initialized");
      HWND tab = GetDlgItem(sheet, kTabControlId);
      EXPECT_NE(tab, nullptr);
      // The style is set before the start page is made, so that page must already be placed for
      // tabs at the bottom.
      if (t->bottomTabs_) SetWindowLongW(tab, GWL_STYLE, GetWindowLongW(tab, GWL_STYLE) | TCS_BOTTOM);
      break;
    }
    default:
      t->record("S:" + std::to_string(message));
      break;
  }
  return 0;
}

bool sameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(SheetTest, TheStartPageIsMadeFromItsTemplateOverTheTabControlsDisplayArea) {
  header_.nStartPage = 1;
  bottomTabs_ = true;
  const INT_PTR result = run({[&] {
    // Pages 0 and 2 are missing from the list: a page is made when it is first shown, not when the
    // sheet opens.
    expectEvents({"S:version", "S:precreate", "S:initialized", "1:init", "1:setactive"});
    ASSERT_TRUE(IsWindow(sheet_));
    WCHAR name[32] = {};
    GetWindowTextW(sheet_, name, 32);
    EXPECT_EQ(std::u16string(name), u"Settings");
    HWND tabs = tab();
    ASSERT_NE(tabs, nullptr);
    GetClassNameW(tabs, name, 32);
    EXPECT_EQ(std::u16string(name), u"SysTabControl32");
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(sheet_, PSM_GETTABCONTROL, 0, 0)), tabs);
    EXPECT_EQ(TabCtrl_GetItemCount(tabs), 3);
    EXPECT_EQ(tabText(0), u"Photo");
    EXPECT_EQ(tabText(2), u"Sound");
    expectShown(1);
    // The page: a child dialog of the sheet over the display area, above the tabs at the bottom.
    HWND page = currentPage();
    GetClassNameW(page, name, 32);
    EXPECT_EQ(std::u16string(name), u"Dialog");
    EXPECT_EQ(GetParent(page), sheet_);
    EXPECT_TRUE(GetWindowLongW(page, GWL_STYLE) & WS_CHILD);
    RECT area{}, placed{};
    GetWindowRect(tabs, &area);
    // Saved now, because the next call shrinks the rectangle from the whole control to the display
    // area inside the tabs.
    const LONG tabsBottom = area.bottom;
    TabCtrl_AdjustRect(tabs, FALSE, &area);
    GetWindowRect(page, &placed);
    EXPECT_TRUE(sameRect(area, placed)) << placed.left << "," << placed.top << "," << placed.right << ","
                                        << placed.bottom;
    EXPECT_LT(placed.bottom, tabsBottom);
    // WM_INITDIALOG's lParam: the sheet's copy of the record, with the data after it.
    ASSERT_EQ(initRecords_.size(), 1u);
    EXPECT_NE(initRecords_[0], &pages_[1].psp);
    EXPECT_EQ(initRecords_[0]->dwSize, sizeof(PageWithData));
    // Page 1 was given the tag 1000 + 1, so the bytes after the record were copied with it.
    EXPECT_EQ(reinterpret_cast<const PageWithData*>(initRecords_[0])->tag, 1001);
    // Full screen above the menu bar's band, the owner disabled meanwhile.
    RECT sheetRect{};
    GetWindowRect(sheet_, &sheetRect);
    EXPECT_TRUE(sameRect(sheetRect, RECT{0, 0, 240, 320 - GetSystemMetrics(SM_CYMENU)}));
    EXPECT_FALSE(IsWindowEnabled(owner_));
    EXPECT_EQ(GetForegroundWindow(), sheet_);
    // The caption bar in blue with its white "ok" frame; the selected tab in blue at the bottom.
    EXPECT_EQ(pixel(1, 1), kBlue);
    // The column is 203, where the frame's white has to stand out from the blue bar.
    EXPECT_EQ(pixel(240 - 3 - 34, 13), kWhite);
    RECT selected{};
    EXPECT_TRUE(TabCtrl_GetItemRect(tabs, 1, &selected));
    MapWindowPoints(tabs, nullptr, reinterpret_cast<POINT*>(&selected), 2);
    EXPECT_EQ(pixel(selected.left + 3, (selected.top + selected.bottom) / 2), kBlue);
    EXPECT_GE(selected.top, placed.bottom);
    SendMessageW(sheet_, WM_COMMAND, IDOK, 0);
  }});
  EXPECT_EQ(result, 1);
  // Just page 1 was made, so it alone is asked; the pages never shown hear nothing of OK.
  expectEvents({"1:killactive", "1:apply"});
  EXPECT_EQ(destroyedPages(), std::vector<int>{1});
  EXPECT_FALSE(IsWindow(sheet_));
  EXPECT_TRUE(IsWindowEnabled(owner_));
}

TEST_F(SheetTest, TapsKeysAndPsmSetCurSelSwitchPagesUnlessThePageRefuses) {
  const INT_PTR result = run({
      [&] {
        expectEvents({"S:version", "S:precreate", "S:initialized", "0:init", "0:setactive"});
        // With the focus on the tab control, the arrow keys in the later steps switch tabs.
        EXPECT_EQ(GetFocus(), tab());
        tapTab(2);
      },
      [&] {
        expectEvents({"0:killactive", "2:init", "2:setactive"});
        expectShown(2);
        press(VK_LEFT);
      },
      [&] {
        expectEvents({"2:killactive", "1:init", "1:setactive"});
        expectShown(1);
        // By index; by the page's window (the camera's way), which wins over the index.
        EXPECT_TRUE(SendMessageW(sheet_, PSM_SETCURSEL, 0, 0));
        // No init event this time: page 0 still exists from the start and is only shown again.
        expectEvents({"1:killactive", "0:setactive"});
        expectShown(0);
        // The index names page 1 and the window page 2; the page shown must be 2.
        EXPECT_TRUE(SendMessageW(sheet_, PSM_SETCURSEL, 1, reinterpret_cast<LPARAM>(windows_[2])));
        expectEvents({"0:killactive", "2:setactive"});
        expectShown(2);
        EXPECT_FALSE(SendMessageW(sheet_, PSM_SETCURSEL, 7, 0));
        // A page that answers PSN_KILLACTIVE with TRUE stays.
        answers_[2].killActive = TRUE;
        EXPECT_FALSE(SendMessageW(sheet_, PSM_SETCURSEL, 0, 0));
        // This also covers the index 7 above: had the sheet asked the current page before it
        // refused that index, there would be two events here.
        expectEvents({"2:killactive"});
        tapTab(0);
      },
      [&] {
        expectEvents({"2:killactive"});
        // The tap must not leave the tab of page 0 selected over page 2; expectShown compares the
        // tab as well as the page.
        expectShown(2);
        press(VK_RIGHT);  // past the last tab: nothing
      },
      [&] {
        // Page 2 would still refuse to leave, but no event means that it was not even asked.
        expectEvents({});
        // The tabs moved to the bottom while a page is shown: the page follows the display area.
        SetWindowLongW(tab(), GWL_STYLE, GetWindowLongW(tab(), GWL_STYLE) | TCS_BOTTOM);
      },
      [&] {
        RECT area{}, placed{};
        GetWindowRect(tab(), &area);
        TabCtrl_AdjustRect(tab(), FALSE, &area);
        GetWindowRect(currentPage(), &placed);
        EXPECT_TRUE(sameRect(area, placed)) << placed.top << " " << placed.bottom;
        // Page 2 still answers PSN_KILLACTIVE with TRUE, yet the sheet closes, because Cancel asks
        // with PSN_QUERYCANCEL instead.
        SendMessageW(sheet_, WM_COMMAND, IDCANCEL, 0);
      },
  });
  EXPECT_EQ(result, 0);
  // Only the current page may refuse, but each page that was made is told of the reset, in page
  // order.
  expectEvents({"2:querycancel", "0:reset", "1:reset", "2:reset"});
  EXPECT_EQ(destroyedPages(), (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(IsWindowEnabled(owner_));
}

TEST_F(SheetTest, OkAppliesEveryCreatedPageAndARefusalKeepsTheSheetOpen) {
  const INT_PTR result = run({
      [&] {
        // Drops the events of the opening, so that the step checks only what it causes itself.
        events_.clear();
        EXPECT_TRUE(SendMessageW(sheet_, PSM_SETCURSEL, 2, 0));
        expectEvents({"0:killactive", "2:init", "2:setactive"});
        // The current page keeps the sheet open through PSN_KILLACTIVE.
        answers_[2].killActive = TRUE;
        SendMessageW(sheet_, WM_COMMAND, IDOK, 0);
        // The refusal comes before any page is asked to apply.
        expectEvents({"2:killactive"});
        EXPECT_TRUE(IsWindow(sheet_));
        // A page that answers PSNRET_INVALID becomes the current page.
        answers_[2].killActive = FALSE;
        answers_[0].apply = PSNRET_INVALID;
        SendMessageW(sheet_, WM_COMMAND, IDOK, 0);
        // Pages apply in index order, so page 0 refuses before page 2 is asked. It then becomes
        // current without another PSN_KILLACTIVE, as page 2 had already agreed to leave.
        expectEvents({"2:killactive", "0:apply", "0:setactive"});
        expectShown(0);
        // PSNRET_INVALID_NOCHANGEPAGE keeps the current page; OK by the caption's button.
        answers_[0].apply = PSNRET_NOERROR;
        answers_[2].apply = PSNRET_INVALID_NOCHANGEPAGE;
        tapOk();
      },
      [&] {
        // Page 0 has applied by the time page 2 refuses. The next OK starts over and asks page 0
        // again, as the last check of this test shows.
        expectEvents({"0:killactive", "0:apply", "2:apply"});
        expectShown(0);
        answers_[2].apply = PSNRET_NOERROR;
        tapOk();
      },
  });
  EXPECT_EQ(result, 1);
  expectEvents({"0:killactive", "0:apply", "2:apply"});
  EXPECT_EQ(destroyedPages(), (std::vector<int>{0, 2}));  // page 1 was never made
  EXPECT_TRUE(IsWindowEnabled(owner_));
}

TEST_F(SheetTest, CancelAsksTheCurrentPageAndResetsEveryCreatedPage) {
  header_.dwFlags &= ~PSH_MAXIMIZE;
  const INT_PTR result = run({
      [&] {
        events_.clear();
        // Without PSH_MAXIMIZE: the work area, above the menu bar's band.
        RECT work{}, sheetRect{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        GetWindowRect(sheet_, &sheetRect);
        EXPECT_TRUE(
            sameRect(sheetRect, RECT{work.left, work.top, work.right, work.bottom - GetSystemMetrics(SM_CYMENU)}));
        answers_[0].queryCancel = TRUE;
        // Closing the window asks the same question as Cancel and can be refused in the same way.
        SendMessageW(sheet_, WM_CLOSE, 0, 0);
        expectEvents({"0:querycancel"});
        EXPECT_TRUE(IsWindow(sheet_));
        // The message reports TRUE although the page still refuses; the sheet stays open for the
        // next step.
        EXPECT_TRUE(SendMessageW(sheet_, PSM_PRESSBUTTON, PSBTN_CANCEL, 0));
      },
      [&] {
        expectEvents({"0:querycancel"});
        answers_[0].queryCancel = FALSE;
        // Escape counts as Cancel, and now the page agrees.
        press(VK_ESCAPE);
      },
  });
  EXPECT_EQ(result, 0);
  expectEvents({"0:querycancel", "0:reset"});
  EXPECT_EQ(destroyedPages(), std::vector<int>{0});
  EXPECT_TRUE(IsWindowEnabled(owner_));
}

TEST_F(SheetTest, PagesFromMemoryAndFromPageHandlesAndASheetDestroyedByItsOwner) {
  // Has popup and caption styles on purpose: the sheet must turn the page into a child window,
  // which the step checks. The template has to outlive the sheet, because the page refers to it.
  TemplateBuilder memory(WS_POPUP | WS_CAPTION, 0, 0, 100, 80, u"Memory");
  PROPSHEETPAGEW first = pages_[0].psp;
  // The copy has no tag behind it, so the size must shrink to the bare record; with the old one a
  // reader would run past its end.
  first.dwSize = sizeof first;
  first.dwFlags = PSP_DLGINDIRECT;
  first.pResource = memory.get();
  first.lParam = 0;
  PROPSHEETPAGEW second = pages_[1].psp;
  second.dwSize = sizeof second;
  // The title below replaces the caption of the page's template as the text of its tab.
  second.dwFlags = PSP_USETITLE;
  second.pszTitle = MAKEINTRESOURCE(kThirdText);
  HPROPSHEETPAGE handles[2] = {CreatePropertySheetPageW(&first), CreatePropertySheetPageW(&second)};
  ASSERT_NE(handles[0], nullptr);
  ASSERT_NE(handles[1], nullptr);
  PROPSHEETHEADERW header = header_;
  // Without PSH_PROPSHEETPAGE the header's pages are read as handles and not as an array of
  // records.
  header.dwFlags = PSH_USECALLBACK;
  header.nPages = 2;
  header.phpage = handles;
  const INT_PTR result =
      run({[&] {
            events_.clear();
            EXPECT_EQ(tabText(0), u"Memory");
            EXPECT_EQ(tabText(1), u"Third");
            EXPECT_TRUE(GetWindowLongW(windows_[0], GWL_STYLE) & WS_CHILD);
            // Here lParam is a page handle instead of a window; it too wins over the index 0.
            EXPECT_TRUE(SendMessageW(sheet_, PSM_SETCURSEL, 0, reinterpret_cast<LPARAM>(handles[1])));
            expectEvents({"0:killactive", "1:init", "1:setactive"});
            expectShown(1);
            DestroyWindow(sheet_);  // as the camera does to a sheet it gives up on
          }},
          &header);
  EXPECT_EQ(result, 0);
  expectEvents({});  // no PSN_RESET: nobody pressed Cancel
  EXPECT_EQ(destroyedPages(), (std::vector<int>{0, 1}));
  EXPECT_TRUE(IsWindowEnabled(owner_));
  // The sheet released the handles it took; one that no sheet took is destroyed once.
  EXPECT_FALSE(DestroyPropertySheetPage(handles[0]));
  HPROPSHEETPAGE unused = CreatePropertySheetPageW(&second);
  EXPECT_TRUE(DestroyPropertySheetPage(unused));
  EXPECT_FALSE(DestroyPropertySheetPage(unused));
  EXPECT_EQ(CreatePropertySheetPageW(nullptr), nullptr);
}

TEST_F(SheetTest, APageThatCannotBeCreatedFailsTheSheetFirstAndKeepsTheOldPageLater) {
  TemplateBuilder broken(WS_CHILD, 0, 0, 100, 80, u"Broken");
  // No such window class is registered, so creating the dialog fails although the template itself
  // can be read.
  broken.control(u"NoSuchControlClass", 104, u"", 0, 0, 10, 10, 0);
  pages_[1].psp.dwFlags = PSP_DLGINDIRECT;
  pages_[1].psp.pResource = broken.get();
  // Later: the switch fails and the current page stays.
  const INT_PTR result = run({[&] {
    events_.clear();
    // Limits the search below to the lines logged from here on.
    const uint64_t mark = phone().debug().mark();
    EXPECT_FALSE(SendMessageW(sheet_, PSM_SETCURSEL, 1, 0));
    // Page 0 agreed to leave before the creation of page 1 was tried. After the failure it stays
    // current and gets no second PSN_SETACTIVE.
    expectEvents({"0:killactive"});
    expectShown(0);
    bool logged = false;
    for (const std::string& line : phone().debug().linesSince(mark))
      logged = logged || line.find("\"Broken\" cannot be created") != std::string::npos;
    EXPECT_TRUE(logged);
    SendMessageW(sheet_, WM_COMMAND, IDOK, 0);
  }});
  EXPECT_EQ(result, 1);
  expectEvents({"0:killactive", "0:apply"});
  // First: the sheet fails and goes.
  header_.nStartPage = 1;
  // No steps are needed, since the call fails by itself. The sheet's window did exist for a
  // moment, as the three callback events below show, but no page was made.
  EXPECT_EQ(run({}), -1);
  expectEvents({"S:version", "S:precreate", "S:initialized"});
  EXPECT_FALSE(IsWindow(sheet_));
  EXPECT_TRUE(IsWindowEnabled(owner_));
}

TEST_F(SheetTest, TheSheetLiesAboveAFullScreenOwnerThatLeavesTheTopmostBandWhenItLosesActivation) {
  // As the camera's window does: topmost while active, not topmost otherwise.
  SetWindowPos(owner_, HWND_TOPMOST, 0, 0, 240, 320, SWP_NOACTIVATE);
  // Repeats the timer branch from SetUp, so that this handler drives the steps as well.
  onMessage([this](HWND window, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (window == owner_ && message == WM_TIMER && wParam == kStepTimer) {
      runStep();
      return 0;
    }
    if (window == owner_ && message == WM_ACTIVATE) {
      // The owner gets this when the sheet takes the activation. HWND_NOTOPMOST puts a window
      // above the other windows that are not topmost, so without care the owner would end up
      // covering the sheet.
      SetWindowPos(owner_, LOWORD(wParam) == WA_INACTIVE ? HWND_NOTOPMOST : HWND_TOPMOST, 0, 0, 240, 320,
                   SWP_NOACTIVATE);
    }
    return std::nullopt;
  });
  const INT_PTR result = run({[&] {
    events_.clear();
    // The point lies inside both windows, so the answer tells which one is on top.
    EXPECT_EQ(WindowFromPoint(POINT{100, 10}), sheet_);
    EXPECT_EQ(pixel(1, 1), kBlue);
    SendMessageW(sheet_, WM_COMMAND, IDOK, 0);
  }});
  EXPECT_EQ(result, 1);
  EXPECT_EQ(GetActiveWindow(), owner_);
}

TEST_F(SheetTest, AMessageBoxOfAPageLiesAboveTheSheetAndGivesItBackItsInput) {
  // Declared outside the steps, because the second step finds the box and the third checks that it
  // is gone.
  HWND box = nullptr;
  const INT_PTR result = run({
      [&] {
        events_.clear();
        // Posted and not sent: a sent message would run the box's loop inside this step, which
        // then could not end before the box closes.
        PostMessageW(windows_[0], WM_APP, 0, 0);
      },
      [&] {
        // The box's own loop runs inside the sheet's; the sheet waits disabled beneath it.
        box = GetForegroundWindow();
        WCHAR name[32] = {};
        GetClassNameW(box, name, 32);
        EXPECT_EQ(std::u16string(name), u"MessageBox");
        EXPECT_FALSE(IsWindowEnabled(sheet_));
        RECT r{};
        GetWindowRect(box, &r);
        // The middle of the box may belong to one of its controls, so a child counts as well.
        const HWND under = WindowFromPoint(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        EXPECT_TRUE(under == box || IsChild(box, under));
        SendMessageW(box, WM_COMMAND, IDYES, 0);
      },
      [&] {
        // IDYES is 6, the value MessageBoxW returned to page 0.
        expectEvents({"0:box 6"});
        EXPECT_FALSE(IsWindow(box));
        EXPECT_TRUE(IsWindowEnabled(sheet_));
        EXPECT_EQ(GetForegroundWindow(), sheet_);
        press(VK_ESCAPE);  // the keys reach the sheet again
      },
  });
  EXPECT_EQ(result, 0);
  expectEvents({"0:querycancel", "0:reset"});
}

TEST_F(SheetTest, WmQuitEndsTheSheetAndIsPostedAgain) {
  // The sheet's own loop takes WM_QUIT from the queue. It has to post it again with the same exit
  // code, or the program's outer loop would never learn of it.
  const INT_PTR result = run({[&] { PostQuitMessage(3); }});
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(IsWindow(sheet_));
  EXPECT_TRUE(IsWindowEnabled(owner_));
  MSG message{};
  // Removes the message too, so that it does not end a later loop on this thread.
  ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(message.wParam, 3u);
}

TEST_F(SheetTest, ABadHeaderOrAPageWithoutTemplateFailsBeforeAnythingAppears) {
  struct Case {
    const char* what;
    // Breaks one thing in the case's own header or pages, which are valid until then.
    std::function<void(PROPSHEETHEADERW&, PageWithData*)> spoil;
    // Text that the debug line must contain besides the function's name, so that the sheet fails
    // for the intended reason and not for another.
    const char* line;
  };
  // Page numbers in the log start at 0, so "page 1" is the second record. MAXPROPPAGES is 100,
  // hence "101 pages" for one too many.
  const Case cases[] = {
      {"a short header", [](PROPSHEETHEADERW& h, PageWithData*) { h.dwSize = 8; }, "size"},
      {"no pages", [](PROPSHEETHEADERW& h, PageWithData*) { h.nPages = 0; }, "0 pages"},
      {"too many pages", [](PROPSHEETHEADERW& h, PageWithData*) { h.nPages = MAXPROPPAGES + 1; }, "101 pages"},
      {"no page array", [](PROPSHEETHEADERW& h, PageWithData*) { h.ppsp = nullptr; }, "without pages"},
      {"a short page", [](PROPSHEETHEADERW&, PageWithData* p) { p[1].psp.dwSize = 4; }, "page 1"},
      {"a missing template", [](PROPSHEETHEADERW&, PageWithData* p) { p[2].psp.pszTemplate = MAKEINTRESOURCE(299); },
       "#299 cannot be loaded"},
      {"an indirect page without template",
       [](PROPSHEETHEADERW&, PageWithData* p) {
         p[0].psp.dwFlags = PSP_DLGINDIRECT;
         p[0].psp.pResource = nullptr;
       },
       "no template"},
      {"a modeless sheet", [](PROPSHEETHEADERW& h, PageWithData*) { h.dwFlags |= PSH_MODELESS; }, "not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh copies for each case, so that the damage done by one does not reach the next.
    PageWithData pages[3] = {pages_[0], pages_[1], pages_[2]};
    PROPSHEETHEADERW header = header_;
    // Must come before the spoiling: the copied header still points to the fixture's pages, and
    // one case sets this pointer to null.
    header.ppsp = &pages[0].psp;
    c.spoil(header, pages);
    const uint64_t mark = phone().debug().mark();
    // Should a sheet open after all, the first tick finds no step, reports it and destroys the
    // window.
    EXPECT_EQ(run({}, &header), -1);
    bool logged = false;
    for (const std::string& line : phone().debug().linesSince(mark))
      logged = logged || (line.find("PropertySheetW") != std::string::npos && line.find(c.line) != std::string::npos);
    EXPECT_TRUE(logged) << "no debug line with \"" << c.line << "\"";
    // Not even the callback's version call is made, so the header and the pages are checked before
    // anything else.
    expectEvents({});
    EXPECT_TRUE(IsWindowEnabled(owner_));
    EXPECT_EQ(FindWindowW(u"PropertySheet", nullptr), nullptr);
  }
  // Called directly, because run() would put the fixture's header in place of a null one.
  EXPECT_EQ(PropertySheetW(nullptr), -1);
}

}  // namespace
}  // namespace kelo::test
