// The settings sheet over a real engine of stand-in components: its pages
// filled from the settings, edits applied by OK and dropped by Cancel, the
// prefix check, the message-size lists, the adjustment preview and slider, and
// the reset with its question.
#include <commctrl.h>
#include <prsht.h>

#include <functional>
#include <string>

#include "app.h"
#include "ui_test_support.h"

namespace kelo::test::ui {
namespace {

// Steps run inside the sheet's modal loop, from a timer on the phone's clock.
std::function<void()> pendingSteps;

// Runs the waiting steps once. The timer is stopped first because the steps may open a modal box,
// whose message loop would otherwise fire it again. The steps are moved to a local and the global
// is emptied before the call, since a moved-from function has no defined content.
void CALLBACK RunPendingSteps(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  auto steps = std::move(pendingSteps);
  pendingSteps = nullptr;
  if (steps) steps();
}

class SettingsSheetTest : public UiTest {
 protected:
  // Hides the fixture's make() to wire the application object as well, so that it points at the
  // same interface and engine as the test.
  CUI& make(LayoutTable layout) {
    CUI& ui = UiTest::make(layout);
    app_.ui = &ui;
    app_.cam = ui.cam;
    return ui;
  }

  // Runs the sheet from `startPage`; `steps` run once it is up and end by
  // closing it (ok() or cancel()).
  int run(CUI& ui, int startPage, std::function<void()> steps) {
    // ShowSettings does not return until the sheet closes, so the steps and their timer have to be
    // in place before it is called. Because of that wait, the steps may hold references to the
    // test's locals. Steps that fail to close the sheet would leave the test hanging.
    pendingSteps = std::move(steps);
    SetTimer(nullptr, 0, 100, RunPendingSteps);
    return ui.ShowSettings(startPage);
  }

  // The window of page `index`, made the current page.
  static HWND page(int index) {
    // A property sheet creates a page's window when the page is first shown, so the page is
    // selected before its handle is asked for.
    SendMessageW(settingsSheet, PSM_SETCURSEL, static_cast<WPARAM>(index), 0);
    return reinterpret_cast<HWND>(SendMessageW(settingsSheet, PSM_GETCURRENTPAGEHWND, 0, 0));
  }
  static void ok() { SendMessageW(settingsSheet, WM_COMMAND, IDOK, 0); }
  static void cancel() { SendMessageW(settingsSheet, WM_COMMAND, IDCANCEL, 0); }

  // Chooses `item` of combo box `id` as the user would: the selection, then the
  // notification to the page.
  static void choose(HWND page, int id, int item) {
    HWND combo = GetDlgItem(page, id);
    // A selection made from code raises no CBN_SELCHANGE, so without the second message the page
    // would not react to the choice.
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
  }
  static int selected(HWND page, int id) { return static_cast<int>(SendDlgItemMessageW(page, id, CB_GETCURSEL, 0, 0)); }
  static int count(HWND page, int id) { return static_cast<int>(SendDlgItemMessageW(page, id, CB_GETCOUNT, 0, 0)); }
  static std::u16string textOf(HWND page, int id) {
    WCHAR text[64] = {};
    GetDlgItemTextW(page, id, text, 64);
    return text;
  }

  CApp app_;
};

TEST_F(SettingsSheetTest, PagesShowTheSettingsAndOkKeepsTheEdits) {
  CUI& ui = make(LayoutTable::B);
  CCam& cam = *ui.cam;
  cam.ShutterSound = 1;
  cam.VideoSound = 0;
  const int result = run(ui, 0, [&] {
    HWND pictures = page(0);
    EXPECT_EQ(pictures, stillSettingsPage);
    EXPECT_TRUE(ui.listOpen) << "the sheet is open";
    // The items run opposite to the stored value: on (1) is item 0 and off (0) is item 1, so
    // choosing item 1 below stores 0.
    EXPECT_EQ(selected(pictures, 1007), 0) << "shutter sound on is item 0";
    SetDlgItemTextW(pictures, 1003, u"TRIP");
    SetDlgItemInt(pictures, 1004, 42, FALSE);
    choose(pictures, 1007, 1);
    HWND video = page(1);
    EXPECT_EQ(video, videoSettingsPage);
    // BM_SETCHECK sends the page no click, so the new state reaches the settings only because OK
    // reads the box itself.
    SendDlgItemMessageW(video, 1014, BM_SETCHECK, BST_CHECKED, 0);
    ok();
  });
  // The sheet returns a positive value when changes were accepted and 0 when it was cancelled.
  EXPECT_GT(result, 0);
  EXPECT_EQ(std::u16string(cam.PrefixCamera), u"TRIP");
  EXPECT_EQ(cam.NumberCamera, 42);
  EXPECT_EQ(cam.ShutterSound, 0);
  EXPECT_EQ(cam.VideoSound, 1);
  EXPECT_FALSE(ui.listOpen);
  EXPECT_EQ(settingsSheet, nullptr) << "the pages are gone";
}

TEST_F(SettingsSheetTest, CancelKeepsTheSettings) {
  CUI& ui = make(LayoutTable::B);
  CCam& cam = *ui.cam;
  // The count of 16 includes the terminating zero, so at most 15 characters are copied.
  lstrcpynW(cam.PrefixCamera, u"PIC", 16);
  const int result = run(ui, 0, [&] {
    SetDlgItemTextW(page(0), 1003, u"OTHER");
    cancel();
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(std::u16string(cam.PrefixCamera), u"PIC");
  EXPECT_FALSE(ui.listOpen);
}

TEST_F(SettingsSheetTest, AForbiddenCharacterIsRemovedWithAnErrorBox) {
  CUI& ui = make(LayoutTable::B);
  std::u16string shown;
  DWORD caret = 0;
  run(ui, 0, [&] {
    HWND pictures = page(0);
    // The error box is modal: answer it from the next timer.
    SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR timer, DWORD) {
      // Stopped at once so that Enter is pressed a single time and does not reach the sheet after
      // the box is gone.
      KillTimer(nullptr, timer);
      keybd_event(VK_RETURN, 0, 0, 0);
      keybd_event(VK_RETURN, 0, KEYEVENTF_KEYUP, 0);
    });
    // This call returns only after the error box has been answered, because the edit's change
    // notice is handled inside it. The timer that answers therefore has to be started earlier.
    SetDlgItemTextW(pictures, 1003, u"a:b");
    shown = textOf(pictures, 1003);
    // EM_GETSEL writes the start of the selection through the first pointer; with no range
    // selected that is the caret.
    SendDlgItemMessageW(pictures, 1003, EM_GETSEL, reinterpret_cast<WPARAM>(&caret), 0);
    cancel();
  });
  EXPECT_EQ(shown, u"ab");
  EXPECT_EQ(caret, 1u) << "the caret between the two letters";
  EXPECT_GT(debugLines("Error Renaming File"), 0u) << "the error box was shown";
}

TEST_F(SettingsSheetTest, TheDatePrefixShowsTodayAndKeepsThePrefixText) {
  CUI& ui = make(LayoutTable::B);
  CCam& cam = *ui.cam;
  lstrcpynW(cam.PrefixCamera, u"PIC", 16);
  cam.PrefixExtensionCamera = 0;
  std::u16string shown;
  BOOL enabled = TRUE;
  run(ui, 0, [&] {
    HWND pictures = page(0);
    // Item 1 replaces the typed prefix by the date: the edit box shows it and is disabled, but its
    // content must not be copied into PrefixCamera on OK.
    choose(pictures, 1002, 1);
    shown = textOf(pictures, 1003);
    enabled = IsWindowEnabled(GetDlgItem(pictures, 1003));
    ok();
  });
  SYSTEMTIME now = {};
  GetLocalTime(&now);
  WCHAR today[16];
  // Builds the expected text separately, with month and day padded to two digits.
  wsprintfW(today, u"%d-%02d-%02d", now.wYear, now.wMonth, now.wDay);
  EXPECT_EQ(shown, std::u16string(today));
  EXPECT_FALSE(enabled);
  EXPECT_EQ(cam.PrefixExtensionCamera, 1);
  EXPECT_EQ(std::u16string(cam.PrefixCamera), u"PIC") << "the prefix text stays for later";
}

TEST_F(SettingsSheetTest, TheMessageSizeListsFollowTheLimit) {
  struct Case {
    DWORD limit;
    int pictureSizes;
    int firstStores;
    BOOL videoEnabled;
  } cases[] = {{100, 4, 3, TRUE}, {300, 6, 1, TRUE}, {30, 3, 4, FALSE}};
  CUI& ui = make(LayoutTable::B);
  CCam& cam = *ui.cam;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    // Set before the sheet opens, since the page builds its lists from the limit when it is
    // filled.
    cam.OutgoingMessageSize = c.limit;
    int sizes = 0;
    BOOL videoEnabled = FALSE;
    run(ui, 0, [&] {
      HWND mms = page(4);
      sizes = count(mms, 1033);
      videoEnabled = IsWindowEnabled(GetDlgItem(mms, 1036));
      // Choosing the first item and pressing OK shows which size that item stands for, which its
      // position alone does not tell.
      choose(mms, 1033, 0);
      ok();
    });
    EXPECT_EQ(sizes, c.pictureSizes);
    EXPECT_EQ(cam.CMmsModeSize, c.firstStores);
    EXPECT_EQ(videoEnabled, c.videoEnabled);
  }
}

TEST_F(SettingsSheetTest, AStoredSizeTheListCannotShowIsKept) {
  CUI& ui = make(LayoutTable::B);
  CCam& cam = *ui.cam;
  cam.OutgoingMessageSize = 30;  // the list starts at 320 x 240 (size 4)
  // Size 1 is not in a list that starts at 4, so nothing is selected. OK must treat the missing
  // selection as no edit and not store a size worked out from -1.
  cam.CMmsModeSize = 1;
  int item = 0;
  run(ui, 0, [&] {
    item = selected(page(4), 1033);
    ok();
  });
  EXPECT_EQ(item, CB_ERR) << "no item chosen";
  EXPECT_EQ(cam.CMmsModeSize, 1);
}

TEST_F(SettingsSheetTest, TheSliderAdjustsOnReleaseAndCancelPutsTheValuesBack) {
  CUI& ui = make(LayoutTable::B);
  CCam& cam = *ui.cam;
  const int before = cam.Brightness;
  int duringDrag = 0;
  int afterRelease = 0;
  BOOL previewRan = FALSE;
  run(ui, 2, [&] {
    HWND adjust = page(2);
    // Read while the sheet is up, because the preview stops when the page goes away.
    previewRan = cam.running != 0;
    HWND slider = GetDlgItem(adjust, 1019);
    // Moving the slider from code sends no scroll message, so the two that a drag would cause are
    // sent by hand: TB_THUMBTRACK while dragging and TB_THUMBPOSITION on release.
    SendMessageW(slider, TBM_SETPOS, TRUE, before + 3);
    SendMessageW(adjust, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, before + 3), reinterpret_cast<LPARAM>(slider));
    duringDrag = cam.Brightness;
    SendMessageW(adjust, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, before + 3), reinterpret_cast<LPARAM>(slider));
    afterRelease = cam.Brightness;
    // The released value is already in the engine at this point, so Cancel has to write the old
    // one back and not merely drop an edit.
    cancel();
  });
  EXPECT_TRUE(previewRan) << "the adjustment page runs the preview";
  EXPECT_EQ(duringDrag, before) << "dragging changes nothing";
  EXPECT_EQ(afterRelease, before + 3);
  EXPECT_EQ(cam.Brightness, before) << "Cancel puts the value back";
  EXPECT_FALSE(cam.running) << "the preview stopped with the page";
}

TEST_F(SettingsSheetTest, TheResetAnsweredNoChangesNothing) {
  CUI& ui = make(LayoutTable::B);
  CCam& cam = *ui.cam;
  lstrcpynW(cam.PrefixCamera, u"TRIP", 16);
  cam.Quality = 0;
  run(ui, 0, [&] {
    HWND general = page(3);
    // Started before the button is pressed, because the question keeps that call from returning.
    // Escape gives the answer No.
    SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR timer, DWORD) {
      KillTimer(nullptr, timer);
      keybd_event(VK_ESCAPE, 0, 0, 0);
      keybd_event(VK_ESCAPE, 0, KEYEVENTF_KEYUP, 0);
    });
    SendMessageW(general, WM_COMMAND, MAKEWPARAM(1028, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(general, 1028)));
    cancel();
  });
  EXPECT_EQ(std::u16string(cam.PrefixCamera), u"TRIP");
  EXPECT_EQ(cam.Quality, 0);
}

TEST_F(SettingsSheetTest, AnotherVariantShowsNoPowerSavingOrReset) {
  CUI& ui = make(LayoutTable::A);
  // Both start as TRUE so that the test fails if the steps never run.
  BOOL powerShown = TRUE;
  BOOL resetShown = TRUE;
  run(ui, 0, [&] {
    // IsWindowVisible is also false for a control whose parent is hidden. Making the page current
    // first means that a false result is about the control itself.
    HWND general = page(3);
    powerShown = IsWindowVisible(GetDlgItem(general, 1025)) || IsWindowVisible(GetDlgItem(general, 1026));
    resetShown = IsWindowVisible(GetDlgItem(general, 1028));
    cancel();
  });
  EXPECT_FALSE(powerShown);
  EXPECT_FALSE(resetShown);
}

}  // namespace
}  // namespace kelo::test::ui
