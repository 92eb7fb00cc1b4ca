// The settings sheet: five property-sheet pages over the engine's setting
// members (picture naming, video naming, picture adjustments with a live
// preview, general settings, message sizes), their reset to defaults and the
// check of file-name prefixes. Everything runs on the application window's
// thread inside the sheet's modal loop.
#include <commctrl.h>
#include <prsht.h>

#include "app.h"
#include "cam.h"
#include "device_services.h"
#include "globals.h"
#include "gps.h"
#include "helpers.h"
#include "ui.h"

namespace {

// The page index serves as template offset, as slot in kPageProcs and pageMenuBars, and as the
// case in the switches for initialising and applying. A new page needs an entry in all of them.
constexpr int kPageCount = 5;
// The templates must be numbered without gaps in page order, 105 to 109 for the five pages.
constexpr UINT kFirstTemplate = 105;
constexpr int kTabControl = 12320;
constexpr int kSheetVersion = 526;
constexpr UINT kMsgTakeFocus = 1001;
constexpr WPARAM kSettingPowerOff = 250;
constexpr WPARAM kSettingDisplay = 0x3002;
// Counted without the terminator, so the buffers that take a prefix need 16 characters.
constexpr int kPrefixCharacters = 15;
constexpr UINT kTextCaption = 2001;
constexpr UINT kTextTitle = 2211;
constexpr UINT kTextResetQuestion = 2310;
constexpr UINT kTextVideo3gp = 2015;
constexpr UINT kTextOk = 2085;
constexpr UINT kTextCancel = 2086;
// The soft keys of the pages' menu bar (menu 104): "Back" and "Menu".
constexpr int kCommandBack = 40001;
constexpr int kCommandMenu = 40002;

// One shell menu bar per page, from its initialisation to Apply, Cancel or its end.
HWND pageMenuBars[kPageCount] = {};
// The picture adjustment the slider edits: CCam::kBrightness, kSharpness, kContrast.
int adjustIndex = 0;
// The adjustment page's values when it was initialised, put back by Cancel.
int savedWhiteBalance = 0;
int savedBrightness = 0;
int savedSharpness = 0;
int savedContrast = 0;

// These values must match the control ids in the dialog templates. They do not repeat between
// pages, which lets SettingsCommand handle all pages in one switch.
enum Control : int {
  // Page 0, picture naming.
  kPicturePrefixKind = 1002,
  kPicturePrefix = 1003,
  kPictureNumber = 1004,
  kPictureNumberReset = 1005,
  kStamp = 1006,
  kShutterSound = 1007,
  kPictureCallerOnly = 1008,
  // Page 1, video naming.
  kContainer = 1009,
  kVideoPrefixKind = 1010,
  kVideoPrefix = 1011,
  kVideoNumberReset = 1012,
  kVideoNumber = 1013,
  kVideoSound = 1014,
  // Page 2, picture adjustments.
  kPreview = 1015,
  kSeparator = 1016,
  kWhiteBalance = 1017,
  kAdjustment = 1018,
  kSlider = 1019,
  kAdjustDefault = 1020,
  kAdjustValue = 1021,
  // Page 3, general.
  kMainsFrequency = 1023,
  kMetering = 1024,
  kSavePower = 1025,
  kSavePowerOption = 1026,
  kVersion = 1027,
  kResetAll = 1028,
  kReviewAfterShot = 1029,
  // Page 4, message sizes.
  kSizeLimit = 1031,
  kMmsPictureSize = 1033,
  kMmsVideoLabel = 1035,
  kMmsVideoSize = 1036,
};

// Item 0 means on, the reverse of the stored 1 and 0. InitSettingsPage and ApplySettingsPage both
// turn the value round.
constexpr UINT kOnOff[] = {2004, 2005};
// In this table and those down to kSavePowerOptions, the position of a text is the value stored in
// the engine. Reordering one changes what saved settings mean.
constexpr UINT kPrefixKinds[] = {2002, 2003};
constexpr UINT kContainers[] = {2014, 2015};
constexpr UINT kWhiteBalances[] = {2009, 2016, 2017, 2018, 2019, 2020, 2021};
constexpr UINT kAdjustments[] = {2022, 2023, 2024};
constexpr UINT kMainsFrequencies[] = {2026, 2027};
constexpr UINT kMeteringModes[] = {2007, 2028, 2029};
constexpr UINT kSavePowerOptions[] = {2300, 2301, 2302, 2304, 2309};
// Unlike the tables above, the stored value is the position plus one.
constexpr UINT kMmsVideoSizes[] = {2066, 2065};

// The first picture size the message-size list offers: 1 above 100 kB, 3 above
// 30 kB, else 4. Text 2060 - v names size v.
int FirstMmsPictureSize(DWORD outgoingKb) { return outgoingKb > 100 ? 1 : outgoingKb > 30 ? 3 : 4; }

CUI* SheetOwner() { return appInstance ? appInstance->ui : nullptr; }

// The dialog procedure of page N: the application's CUI answers it.
template <int N>
INT_PTR CALLBACK PageProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A dialog procedure is not told which page it serves, so each page has its own instance with
  // the number built in. Without an owner the message is left to the default handling.
  CUI* ui = SheetOwner();
  return ui ? ui->SettingsPageProc(dlg, msg, wParam, lParam, N) : FALSE;
}
constexpr DLGPROC kPageProcs[kPageCount] = {PageProc<0>, PageProc<1>, PageProc<2>, PageProc<3>, PageProc<4>};

// Keeps the sheet's window in settingsSheet, through which ResetSettings later reaches the pages,
// and moves the tabs to the bottom edge once the sheet exists.
int CALLBACK PropSheetCallback(HWND sheet, UINT msg, LPARAM) {
  settingsSheet = sheet;
  if (msg == PSCB_INITIALIZED) {
    if (HWND tabs = GetDlgItem(sheet, kTabControl))
      SetWindowLongW(tabs, GWL_STYLE, GetWindowLongW(tabs, GWL_STYLE) | TCS_BOTTOM);
    return 1;
  }
  if (msg == PSCB_GETVERSION) return kSheetVersion;
  return 1;
}

// Empties combo box `id`, fills it with `texts` and selects `item`.
template <size_t N>
void FillCombo(HINSTANCE resources, HWND dlg, int id, const UINT (&texts)[N], int item) {
  // A page can be initialised more than once, as ResetSettings does, and without emptying the box
  // first its entries would double. Selecting by message sends no CBN_SELCHANGE, so filling a box
  // does not apply a setting; item -1 selects nothing.
  SendDlgItemMessageW(dlg, id, CB_RESETCONTENT, 0, 0);
  for (UINT text : texts) {
    WCHAR buffer[128];
    SendDlgItemMessageW(dlg, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadText(resources, text, buffer)));
  }
  SendDlgItemMessageW(dlg, id, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
}

// Gives -1 when nothing is selected, so a caller that uses the result as an index or a size has to
// check it.
int ComboItem(HWND dlg, int id) { return static_cast<int>(SendDlgItemMessageW(dlg, id, CB_GETCURSEL, 0, 0)); }

void Enable(HWND dlg, int id, BOOL enabled) { EnableWindow(GetDlgItem(dlg, id), enabled); }

// The enumeration also visits the controls inside the pages, so the class name picks out the
// dialogs. The message carries no parameters; the initialisation must not depend on them.
BOOL CALLBACK ReinitialisePage(HWND child, LPARAM) {
  WCHAR name[16] = {};
  GetClassNameW(child, name, 16);
  if (_wcsicmp(name, u"Dialog") == 0) SendMessageW(child, WM_INITDIALOG, 0, 0);
  return TRUE;
}

}  // namespace

// --- The sheet -------------------------------------------------------------------

int CUI::ShowSettings(int startPage) {
  // PropertySheetW returns when the sheet is closed, so the page array and the caption can live on
  // this stack frame for as long as the sheet uses them.
  PROPSHEETPAGEW pages[kPageCount] = {};
  for (int i = 0; i < kPageCount; ++i) {
    pages[i].dwSize = sizeof pages[i];
    pages[i].dwFlags = 0;
    pages[i].hInstance = resources;
    pages[i].pszTemplate = MAKEINTRESOURCEW(kFirstTemplate + i);
    pages[i].pfnDlgProc = kPageProcs[i];
    pages[i].lParam = reinterpret_cast<LPARAM>(hwnd);
  }
  WCHAR caption[64];
  PROPSHEETHEADERW header = {};
  header.dwSize = sizeof header;
  // PSH_PROPSHEETPAGE says that the pages are given as structures rather than handles; without
  // PSH_USECALLBACK the callback below would be ignored.
  header.dwFlags = PSH_PROPSHEETPAGE | PSH_USECALLBACK | PSH_MAXIMIZE;
  header.hwndParent = hwnd;
  header.hInstance = module;
  header.pszCaption = LoadText(resources, kTextCaption, caption);
  header.nPages = kPageCount;
  header.nStartPage = static_cast<UINT>(startPage);
  header.ppsp = pages;
  header.pfnCallback = PropSheetCallback;
  const INT_PTR result = PropertySheetW(&header);
  // By now the pages have already stored or dropped their edits; the result tells just how the
  // sheet ended.
  return result == -1 ? E_FAIL : static_cast<int>(result);
}

// --- Page procedure --------------------------------------------------------------

INT_PTR CUI::SettingsPageProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam, int pageIndex) {
  // A page goes through initialisation, then activation and deactivation as the tabs change, and
  // ends with Apply or Reset. A page the user did not open has not been created, so its settings
  // are left as they were.
  switch (msg) {
    case WM_INITDIALOG:
      return InitSettingsPage(dlg, pageIndex);
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (!header) return FALSE;
      switch (header->code) {
        case PSN_SETACTIVE:
          // The camera preview runs while the adjustment page is in front and stops when another
          // page takes over. TRUE also sends the stored adjustments to the engine.
          if (pageIndex == 2) StartAdjustPreview(dlg, TRUE);
          // Every page has a menu bar of its own; hiding it on deactivation keeps one page's bar
          // from covering another's.
          if (pageMenuBars[pageIndex]) ShowWindow(pageMenuBars[pageIndex], SW_SHOW);
          return TRUE;
        case PSN_KILLACTIVE:
          if (pageIndex == 2) StopAdjustPreview();
          if (pageMenuBars[pageIndex]) ShowWindow(pageMenuBars[pageIndex], SW_HIDE);
          return TRUE;
        case PSN_APPLY:
          // The controls are read before the page is wound up.
          ApplySettingsPage(dlg, pageIndex);
          EndSettingsPage(pageIndex);
          return TRUE;
        case PSN_RESET:
          // The adjustments reach the engine while they are edited, so Cancel has to write the old
          // ones back. Each is held twice, as a plain member and in pictureAdjust, and both copies
          // must agree. Edits on the other pages wait for Apply and need no undoing.
          if (pageIndex == 2) {
            cam->WhiteBalance = savedWhiteBalance;
            cam->Brightness = savedBrightness;
            cam->Sharpness = savedSharpness;
            cam->Contrast = savedContrast;
            cam->pictureAdjust[CCam::kBrightness].value = savedBrightness;
            cam->pictureAdjust[CCam::kSharpness].value = savedSharpness;
            cam->pictureAdjust[CCam::kContrast].value = savedContrast;
            cam->StopGraph();
          }
          EndSettingsPage(pageIndex);
          return TRUE;
        default:
          return FALSE;
      }
    }
    case WM_COMMAND:
      SettingsCommand(dlg, wParam);
      return TRUE;
    case WM_HSCROLL: {
      const WORD code = LOWORD(wParam);
      // Positions passed during a drag are skipped, so the camera is set when the thumb is let go.
      // The closing TB_ENDTRACK would set the same value again.
      if (reinterpret_cast<HWND>(lParam) != GetDlgItem(dlg, kSlider) || code == TB_THUMBTRACK || code == TB_ENDTRACK)
        return FALSE;
      // The position is asked of the slider because the message carries it just for thumb codes,
      // not for arrow or page steps.
      const int position = static_cast<int>(SendDlgItemMessageW(dlg, kSlider, TBM_GETPOS, 0, 0));
      cam->SetPictureAdjust(adjustIndex, position);
      // Shows the value the engine holds after the call, not the slider's position. TRUE prints it
      // as signed, so a negative adjustment reads correctly.
      SetDlgItemInt(dlg, kAdjustValue, static_cast<UINT>(cam->pictureAdjust[adjustIndex].value), TRUE);
      return TRUE;
    }
    case WM_SIZE:
    case WM_VSCROLL:
      ScrollSettingsPage(dlg, msg, wParam, pageIndex);
      return TRUE;
    case WM_ACTIVATE:
      if (pageIndex == 2) {
        const BOOL becomesActive = LOWORD(wParam) != WA_INACTIVE;
        // The tests on running keep the preview from being started twice or stopped when it is
        // already down. The adjustments are not sent again on this path.
        if (becomesActive && !cam->running) StartAdjustPreview(dlg, FALSE);
        else if (!becomesActive && cam->running) StopAdjustPreview();
      }
      return FALSE;
    case WM_SETTINGCHANGE:
      // Posted rather than sent, so the focus is taken after this message has been dealt with.
      PostMessageW(dlg, kMsgTakeFocus, 0, 0);
      if (wParam == kSettingDisplay) {
        // The stop has to come first: the activation sent next starts the preview only while the
        // graph is not running. On the other pages that activation does nothing.
        if (cam->running) cam->StopGraph();
        SendMessageW(dlg, WM_ACTIVATE, WA_ACTIVE, 0);
      } else if (wParam == kSettingPowerOff && cam->running) {
        cam->StopGraph();
      }
      return TRUE;
    case kMsgTakeFocus:
      SetFocus(dlg);
      return TRUE;
    case WM_CTLCOLORSTATIC:
      // The separator is a static control one pixel high, so a black background makes it a line. A
      // stock brush needs no deleting.
      if (reinterpret_cast<HWND>(lParam) == GetDlgItem(dlg, kSeparator))
        return reinterpret_cast<INT_PTR>(GetStockObject(BLACK_BRUSH));
      return FALSE;
    case WM_DESTROY:
      // Apply and Cancel have usually destroyed the bar already and cleared its slot; this covers
      // a page that ends without either.
      if (pageMenuBars[pageIndex]) {
        DestroyWindow(pageMenuBars[pageIndex]);
        pageMenuBars[pageIndex] = nullptr;
      }
      listOpen = FALSE;
      // Cleared so that ResetSettings does not enumerate the children of a window that is going
      // away.
      settingsSheet = nullptr;
      return TRUE;
    default:
      return FALSE;
  }
}

// Fills the page from the engine's members; ApplySettingsPage is its reverse. It runs at creation
// and again after a reset, so each step must bear repeating: the boxes are emptied first, and the
// menu bar is made when there is none.
BOOL CUI::InitSettingsPage(HWND dlg, int pageIndex) {
  listOpen = TRUE;
  if (pageIndex == 0) stillSettingsPage = dlg;
  if (pageIndex == 1) videoSettingsPage = dlg;
  const BOOL callerMode = launchMode == 1 || launchMode == 2;
  switch (pageIndex) {
    case 0:
      FillCombo(resources, dlg, kPicturePrefixKind, kPrefixKinds, cam->PrefixExtensionCamera);
      SendDlgItemMessageW(dlg, kPicturePrefix, EM_LIMITTEXT, kPrefixCharacters, 0);
      ShowNamePrefix(GetDlgItem(dlg, kPicturePrefix), cam->PrefixExtensionCamera == 1, FALSE);
      SetDlgItemInt(dlg, kPictureNumber, static_cast<UINT>(cam->NumberCamera), FALSE);
      // A stored 1 selects item 0, "on", and a stored 0 selects item 1.
      FillCombo(resources, dlg, kStamp, kOnOff, cam->DataAndTimerStamp ? 0 : 1);
      FillCombo(resources, dlg, kShutterSound, kOnOff, cam->ShutterSound ? 0 : 1);
      if (launchMode == 2) {
        for (int id : {kPicturePrefixKind, kPicturePrefix, kPictureNumberReset}) Enable(dlg, id, FALSE);
        // In launch mode 2, Mode 0 leaves the options of this page open and locks the container
        // and sound on the video page; any other value does the reverse.
        if (launchRecord.Mode != 0) {
          Enable(dlg, kStamp, FALSE);
          Enable(dlg, kShutterSound, FALSE);
        }
      }
      if (callerMode) Enable(dlg, kPictureCallerOnly, FALSE);
      break;
    case 1:
      FillCombo(resources, dlg, kContainer, kContainers, cam->VideoExtension);
      FillCombo(resources, dlg, kVideoPrefixKind, kPrefixKinds, cam->PrefixFormatVideo);
      SendDlgItemMessageW(dlg, kVideoPrefix, EM_LIMITTEXT, kPrefixCharacters, 0);
      ShowNamePrefix(GetDlgItem(dlg, kVideoPrefix), cam->PrefixFormatVideo == 1, TRUE);
      SetDlgItemInt(dlg, kVideoNumber, static_cast<UINT>(cam->NumberVideo), FALSE);
      CheckDlgButton(dlg, kVideoSound, cam->VideoSound != 0 ? BST_CHECKED : BST_UNCHECKED);
      if (launchMode == 2) {
        for (int id : {kVideoPrefixKind, kVideoPrefix, kVideoNumberReset}) Enable(dlg, id, FALSE);
        if (launchRecord.Mode == 0) {
          Enable(dlg, kContainer, FALSE);
          Enable(dlg, kVideoSound, FALSE);
        }
      } else if (launchMode == 1 && cam->fromMms) {
        Enable(dlg, kContainer, FALSE);
      }
      break;
    case 2:
      SetWindowPos(GetDlgItem(dlg, kSeparator), nullptr, 9, 170, 216, 1, SWP_NOZORDER | SWP_NOACTIVATE);
      FillCombo(resources, dlg, kWhiteBalance, kWhiteBalances, cam->WhiteBalance);
      FillCombo(resources, dlg, kAdjustment, kAdjustments, 0);
      // Must agree with the item just selected in the box, because the slider and the default
      // button act on this index.
      adjustIndex = 0;
      InitAdjustSlider(GetDlgItem(dlg, kSlider), adjustIndex);
      SetDlgItemInt(dlg, kAdjustValue, static_cast<UINT>(cam->pictureAdjust[adjustIndex].value), TRUE);
      // Taken at each initialisation. After a reset to defaults these are the defaults, so a later
      // Cancel does not bring back what was there before the reset.
      savedWhiteBalance = cam->WhiteBalance;
      savedBrightness = cam->Brightness;
      savedSharpness = cam->Sharpness;
      savedContrast = cam->Contrast;
      break;
    case 3:
      FillCombo(resources, dlg, kMainsFrequency, kMainsFrequencies, cam->ACFrequence);
      FillCombo(resources, dlg, kMetering, kMeteringModes, cam->MeteringMode);
      // The power-saving controls belong to variant 1. On the others they are hidden and left
      // unfilled, and ApplySettingsPage skips them by the same test.
      if (deviceVariant == 1) {
        CheckDlgButton(dlg, kSavePower, cam->SavePowerMode != 0 ? BST_CHECKED : BST_UNCHECKED);
        FillCombo(resources, dlg, kSavePowerOption, kSavePowerOptions, cam->SavePowerOption);
        // The option can be chosen while power saving is on; SettingsCommand keeps this in step
        // when the box is clicked.
        Enable(dlg, kSavePowerOption, cam->SavePowerMode != 0);
        CheckDlgButton(dlg, kReviewAfterShot, cam->bPreview != 0 ? BST_CHECKED : BST_UNCHECKED);
      } else {
        for (int id : {kSavePower, kSavePowerOption, kResetAll}) ShowWindow(GetDlgItem(dlg, id), SW_HIDE);
      }
      SetDlgItemTextW(dlg, kVersion, u"v1.1.0.48");
      break;
    case 4: {
      WCHAR text[32];
      wsprintfW(text, u"%3d%s", static_cast<int>(cam->OutgoingMessageSize), u"k");
      SetDlgItemTextW(dlg, kSizeLimit, text);
      SendDlgItemMessageW(dlg, kMmsPictureSize, CB_RESETCONTENT, 0, 0);
      // The list starts at the largest size the limit allows. At 300 kB it runs from size 1 to 6
      // with texts 2059 down to 2054; at 30 kB it holds sizes 4 to 6, texts 2056 to 2054.
      const int first = FirstMmsPictureSize(cam->OutgoingMessageSize);
      for (int size = first; size <= 6; ++size) {
        WCHAR name[64];
        SendDlgItemMessageW(dlg, kMmsPictureSize, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(LoadText(resources, 2060 - size, name)));
      }
      // No item when the stored size is outside the list.
      const int item = cam->CMmsModeSize >= first && cam->CMmsModeSize <= 6 ? cam->CMmsModeSize - first : -1;
      SendDlgItemMessageW(dlg, kMmsPictureSize, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
      WCHAR label[64];
      SetDlgItemTextW(dlg, kMmsVideoLabel, LoadText(resources, kTextVideo3gp, label));
      FillCombo(resources, dlg, kMmsVideoSize, kMmsVideoSizes, cam->VMmsModeSize == 2 ? 1 : 0);
      // With a limit of 30 kB the video size is shown but cannot be changed.
      Enable(dlg, kMmsVideoSize, cam->OutgoingMessageSize != 30);
      break;
    }
    default:
      break;
  }
  // A second initialisation finds the bar in its slot and keeps it; making another would lose the
  // handle of the first.
  if (!pageMenuBars[pageIndex]) {
    pageMenuBars[pageIndex] = CreateAppMenuBar(resources, dlg);
    if (!pageMenuBars[pageIndex]) {
      NKDbgPrintfW(u"Create menu bar failed, file '%s' line %d.\r\n", u".\\ui_advanced", 547);
      RequestExit(-1);
      return FALSE;
    }
  }
  SCROLLINFO scroll = {};
  scroll.cbSize = sizeof scroll;
  scroll.fMask = SIF_POS;
  // When the page is initialised again it may be scrolled. At position 40 its contents move down
  // by 40, which puts the controls back at their template places before the bar is set to 0.
  GetScrollInfo(dlg, SB_VERT, &scroll);
  if (scroll.nPos != 0) {
    ScrollWindowEx(dlg, 0, scroll.nPos, nullptr, nullptr, nullptr, nullptr, SW_SCROLLCHILDREN | SW_INVALIDATE);
    scroll.nPos = 0;
    SetScrollInfo(dlg, SB_VERT, &scroll, TRUE);
  }
  return TRUE;
}

void CUI::ApplySettingsPage(HWND dlg, int pageIndex) {
  switch (pageIndex) {
    case 0:
      cam->PrefixExtensionCamera = ComboItem(dlg, kPicturePrefixKind);
      // With the date kind the field shows today's date, which must not replace the user's own
      // stored prefix.
      if (cam->PrefixExtensionCamera == 0) GetDlgItemTextW(dlg, kPicturePrefix, cam->PrefixCamera, kPrefixCharacters + 1);
      // An empty field, or one that is not a number, is read as 0.
      cam->NumberCamera = static_cast<int>(GetDlgItemInt(dlg, kPictureNumber, nullptr, FALSE));
      cam->DataAndTimerStamp = ComboItem(dlg, kStamp) == 0 ? 1 : 0;
      cam->ShutterSound = ComboItem(dlg, kShutterSound) == 0 ? 1 : 0;
      break;
    case 1:
      cam->VideoExtension = ComboItem(dlg, kContainer);
      cam->PrefixFormatVideo = ComboItem(dlg, kVideoPrefixKind);
      if (cam->PrefixFormatVideo == 0) GetDlgItemTextW(dlg, kVideoPrefix, cam->PrefixVideo, kPrefixCharacters + 1);
      cam->NumberVideo = static_cast<int>(GetDlgItemInt(dlg, kVideoNumber, nullptr, FALSE));
      cam->VideoSound = IsDlgButtonChecked(dlg, kVideoSound) == BST_CHECKED ? 1 : 0;
      break;
    case 3:
      cam->ACFrequence = ComboItem(dlg, kMainsFrequency);
      cam->MeteringMode = ComboItem(dlg, kMetering);
      // On other variants the option box was not filled, so reading it would store -1.
      if (deviceVariant == 1) {
        cam->SavePowerMode = IsDlgButtonChecked(dlg, kSavePower) == BST_CHECKED ? 1 : 0;
        cam->SavePowerOption = ComboItem(dlg, kSavePowerOption);
        cam->bPreview = IsDlgButtonChecked(dlg, kReviewAfterShot) == BST_CHECKED ? 1 : 0;
      }
      break;
    case 4: {
      // A stored size the list could not show leaves no item chosen: it stays.
      const int picture = ComboItem(dlg, kMmsPictureSize);
      // Undoes the offset of the list: at 300 kB item 2 is size 3, and at 100 kB item 0 is size 3
      // too.
      if (picture >= 0) cam->CMmsModeSize = picture + FirstMmsPictureSize(cam->OutgoingMessageSize);
      // Items 0 and 1 are stored as 1 and 2.
      cam->VMmsModeSize = ComboItem(dlg, kMmsVideoSize) + 1;
      break;
    }
    default:
      break;  // the adjustments were applied while they were edited
  }
}

// Runs for each page that gets Apply or Reset. The slot is cleared with the bar, so the WM_DESTROY
// that follows does not destroy it a second time.
void CUI::EndSettingsPage(int pageIndex) {
  SendMessageW(hwnd, kMsgIdle, 0, 0);
  if (pageMenuBars[pageIndex]) {
    DestroyWindow(pageMenuBars[pageIndex]);
    pageMenuBars[pageIndex] = nullptr;
  }
  listOpen = FALSE;
}

void CUI::SettingsCommand(HWND dlg, WPARAM wParam) {
  const int id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  switch (id) {
    case IDOK:
    case IDCANCEL:
      // The page cannot close the sheet itself; its parent is the sheet, which then sends Apply or
      // Reset to the pages.
      SendMessageW(GetParent(dlg), WM_COMMAND, wParam, 0);
      break;
    case kCommandBack:
      // Back leaves the sheet keeping what was edited, as its "ok" does.
      SendMessageW(GetParent(dlg), WM_COMMAND, IDOK, 0);
      break;
    case kCommandMenu: {
      // The sheet's menu: close it keeping the edits, or throwing them away.
      HMENU popup = CreatePopupMenu();
      if (!popup) break;
      WCHAR label[64];
      // The menu keeps its own copy of the text, so one buffer serves both entries.
      AppendMenuW(popup, MF_STRING, IDOK, LoadText(resources, kTextOk, label));
      AppendMenuW(popup, MF_STRING, IDCANCEL, LoadText(resources, kTextCancel, label));
      RECT screen = {};
      GetWindowRect(GetParent(dlg), &screen);
      // The bottom right corner, above the soft key; the menu moves to fit.
      const UINT chosen = static_cast<UINT>(
          TrackPopupMenuEx(popup, TPM_RETURNCMD | TPM_NONOTIFY, screen.right, screen.bottom, dlg, nullptr));
      DestroyMenu(popup);
      // TPM_RETURNCMD hands the choice back here instead of sending it as a command. Dismissing
      // the menu gives 0 and the sheet stays open.
      if (chosen == IDOK || chosen == IDCANCEL) SendMessageW(GetParent(dlg), WM_COMMAND, chosen, 0);
      break;
    }
    case kPicturePrefixKind:
    case kVideoPrefixKind:
      // The box reports other events as well, such as opening its list; reacting to those would
      // rewrite the prefix field for no reason.
      if (code == CBN_SELCHANGE) {
        const BOOL video = id == kVideoPrefixKind;
        ShowNamePrefix(GetDlgItem(dlg, video ? kVideoPrefix : kPicturePrefix), ComboItem(dlg, id) == 1, video);
      }
      break;
    case kPicturePrefix:
    case kVideoPrefix:
      if (code == EN_CHANGE) CheckNamePrefix(dlg, wParam);
      break;
    case kPictureNumberReset:
      // Changes the field alone; the counter in the engine follows on Apply.
      SetDlgItemInt(dlg, kPictureNumber, 1, FALSE);
      break;
    case kVideoNumberReset:
      SetDlgItemInt(dlg, kVideoNumber, 1, FALSE);
      break;
    case kWhiteBalance:
      // Takes effect at once so that the preview shows it; Cancel puts the old value back.
      if (code == CBN_SELCHANGE) cam->SetWhiteBalance(ComboItem(dlg, kWhiteBalance));
      break;
    case kAdjustment:
      if (code == CBN_SELCHANGE) {
        adjustIndex = ComboItem(dlg, kAdjustment);
        // The index goes straight into pictureAdjust, so an empty selection, which gives -1, falls
        // back to the first adjustment.
        if (adjustIndex < 0 || adjustIndex > 2) adjustIndex = 0;
        InitAdjustSlider(GetDlgItem(dlg, kSlider), adjustIndex);
        SetDlgItemInt(dlg, kAdjustValue, static_cast<UINT>(cam->pictureAdjust[adjustIndex].value), TRUE);
      }
      break;
    case kAdjustDefault: {
      // A reference and not a copy, so adjust.value below is what SetPictureAdjust has left in the
      // engine.
      const CCam::PictureAdjust& adjust = cam->pictureAdjust[adjustIndex];
      if (SUCCEEDED(cam->SetPictureAdjust(adjustIndex, adjust.defaultValue))) {
        SendDlgItemMessageW(dlg, kSlider, TBM_SETPOS, TRUE, adjust.value);
        SetDlgItemInt(dlg, kAdjustValue, static_cast<UINT>(adjust.value), TRUE);
      }
      break;
    }
    case kSavePower:
      if (code == BN_CLICKED) Enable(dlg, kSavePowerOption, IsDlgButtonChecked(dlg, kSavePower) == BST_CHECKED);
      break;
    case kResetAll:
      if (deviceVariant == 1) {
        WCHAR question[kNoticeTextLength];
        LoadText(resources, kTextTitle, noticeText);
        LoadText(resources, kTextResetQuestion, question);
        if (MessageBoxW(dlg, question, noticeText, MB_YESNO | MB_ICONQUESTION) == IDYES) ResetSettings(dlg);
      }
      break;
    default:
      break;
  }
}

// --- Helpers of the pages --------------------------------------------------------

void CUI::InitAdjustSlider(HWND trackbar, int which) {
  const CCam::PictureAdjust& adjust = cam->pictureAdjust[which];
  // The range is set before the position, because a trackbar forces a position into the range it
  // has at that moment. An adjustment with other limits would otherwise end up in the wrong place.
  SendMessageW(trackbar, TBM_SETRANGE, TRUE, MAKELONG(adjust.minimum, adjust.maximum));
  SendMessageW(trackbar, TBM_SETPOS, TRUE, adjust.value);
}

// With the date kind the field is filled with today's date and locked. Otherwise it shows the
// prefix stored in the engine and can be edited; text typed but not yet applied is not remembered
// when the kind is switched.
void CUI::ShowNamePrefix(HWND edit, BOOL datePrefix, BOOL video) {
  if (datePrefix) {
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    WCHAR date[16];
    wsprintfW(date, u"%d-%02d-%02d", now.wYear, now.wMonth, now.wDay);
    SetWindowTextW(edit, date);
    EnableWindow(edit, FALSE);
  } else {
    SetWindowTextW(edit, video ? cam->PrefixVideo : cam->PrefixCamera);
    EnableWindow(edit, TRUE);
  }
}

// Looks for the first character that a file name cannot hold, takes it out and tells the user.
// "AB:C" is found at 2, becomes "ABC", and the caret is put where the colon was.
HRESULT CUI::CheckNamePrefix(HWND dlg, WPARAM wParam) {
  const int id = LOWORD(wParam) == kPicturePrefix ? kPicturePrefix : kVideoPrefix;
  WCHAR text[kPrefixCharacters + 1] = {};
  GetDlgItemTextW(dlg, id, text, kPrefixCharacters + 1);
  static constexpr WCHAR kForbidden[] = u"\\/:*?\"<>|";
  int at = -1;
  for (int i = 0; text[i] && at < 0; ++i)
    for (const WCHAR* c = kForbidden; *c; ++c)
      if (text[i] == *c) {
        at = i;
        break;
      }
  if (at < 0) return S_OK;
  // Closes the gap by moving the rest down one place, including the terminator.
  for (int i = at; text[i]; ++i) text[i] = text[i + 1];

  WCHAR caption[128] = u"Error Renaming File";
  WCHAR message[256] = u"A file name cannot contain any of the following characters:\n\\/: *?\"<>|";
  // The shell's own texts replace the English ones when they can be loaded; each is replaced
  // separately, so a missing one keeps its fallback.
  if (HMODULE shellTexts = LoadLibraryW(u"\\Windows\\shellres.dll")) {
    WCHAR loaded[256];
    if (LoadStringW(shellTexts, 8723, loaded, 128) > 0) lstrcpynW(caption, loaded, 128);
    if (LoadStringW(shellTexts, 8754, loaded, 256) > 0) lstrcpynW(message, loaded, 256);
    FreeLibrary(shellTexts);
  }
  MessageBoxW(dlg, message, caption, MB_OK | MB_ICONERROR);
  // Setting the text raises EN_CHANGE, which runs this method again. Pasted text with two
  // forbidden characters is therefore cleaned in two rounds with a message for each, and clean
  // text ends the chain.
  SetDlgItemTextW(dlg, id, text);
  SendDlgItemMessageW(dlg, id, EM_SETSEL, static_cast<WPARAM>(at), at);
  return E_FAIL;
}

// Writes the defaults straight into the engine without waiting for Apply, then has the pages show
// them. Cancel does not undo this.
void CUI::ResetSettings(HWND dlg) {
  const DWORD outgoing = cam->OutgoingMessageSize;
  // A limit of 300 gives size 1, 30 gives size 4, and any other gives 3. Each lies within the list
  // that FirstMmsPictureSize starts for that limit.
  const int mmsPictureSize = outgoing == 300 ? 1 : outgoing == 30 ? 4 : 3;
  // During a visit from messaging just the two message sizes are reset; the user's other settings
  // stay.
  if (cam->fromMms) {
    cam->CMmsModeSize = mmsPictureSize;
    cam->VMmsModeSize = 1;
  } else {
    cam->graphMode = 0;
    cam->Scene = 0;
    cam->Rezolution = 1;
    cam->Quality = 2;
    cam->MacroCamera = 1;
    cam->ZoomCamera = 0;
    cam->SelfTimer = 0;
    cam->Burst = 0;
    cam->Frame = 0;
    cam->EffectCamera = 0;
    cam->SaveToCamera = 1;
    cam->ZoomVideo = 0;
    cam->Mp4Size = 0;
    cam->Size3Gp = 1;
    cam->MacroVideo = 1;
    cam->SaveToVideo = 1;
    cam->EffectVideo = 0;
    cam->PrefixExtensionCamera = 0;
    cam->NumberCamera = 1;
    cam->DataAndTimerStamp = 0;
    cam->ShutterSound = 1;
    lstrcpynW(cam->PrefixCamera, u"IMG", 16);
    cam->VideoExtension = 0;
    cam->PrefixFormatVideo = 0;
    cam->NumberVideo = 1;
    cam->VideoSound = 0;
    lstrcpynW(cam->PrefixVideo, u"MOV", 16);
    cam->WhiteBalance = 0;
    for (int which : {CCam::kBrightness, CCam::kSharpness, CCam::kContrast})
      cam->pictureAdjust[which].value = cam->pictureAdjust[which].defaultValue;
    // StartAdjustPreview sends these members to the engine, so they must follow the values in
    // pictureAdjust or the preview would bring the old adjustments back.
    cam->Brightness = cam->pictureAdjust[CCam::kBrightness].value;
    cam->Sharpness = cam->pictureAdjust[CCam::kSharpness].value;
    cam->Contrast = cam->pictureAdjust[CCam::kContrast].value;
    cam->ACFrequence = 1;
    cam->MeteringMode = 0;
    cam->SavePowerMode = 1;
    cam->SavePowerOption = 2;
    Enable(dlg, kSavePowerOption, TRUE);
    if (deviceVariant == 1) {
      // Variant 1 replaces some of the values set above, here "IMG" with "PIC".
      lstrcpynW(cam->PrefixCamera, u"PIC", 16);
      cam->CMmsModeSize = mmsPictureSize;
      cam->VMmsModeSize = 1;
      cam->bPreview = 1;
      if (cam->CameraMmsMode) cam->Rezolution = 0;
    }
    if (cam->gps) {
      cam->gps->gpsEnabled = 0;
      // The GPS setting is saved on its own, at once; a build or phone without the gps object
      // skips it.
      cam->gps->SaveSetting();
    }
  }
  // The pages must be filled anew: their controls still hold the old values, and Apply would write
  // those back over the defaults.
  if (settingsSheet) EnumChildWindows(settingsSheet, ReinitialisePage, 0);
}

// --- The adjustment page's preview -----------------------------------------------

void CUI::StartAdjustPreview(HWND dlg, BOOL applyAdjustments) {
  // The screensaver and the hardware settings are held off first, and StopAdjustPreview restores
  // them from the two saved members, so a start must be paired with a stop. The graph is then
  // built into the preview control, adjusted and run. initEvent stays set from the build until the
  // last setting is made.
  SuspendPicturesScreensaver();
  SuspendHalSettings(&savedOemState, &savedOemLevel);
  cam->BuildGraph(2, GetDlgItem(dlg, kPreview));
  SetEvent(initEvent);
  cam->SetZoom(0, TRUE, FALSE);
  // Sent between building and running the graph when the page comes to the front. A restart by
  // WM_ACTIVATE leaves this out.
  if (applyAdjustments) {
    cam->SetWhiteBalance(cam->WhiteBalance);
    cam->SetPictureAdjust(CCam::kBrightness, cam->Brightness);
    cam->SetPictureAdjust(CCam::kSharpness, cam->Sharpness);
    cam->SetPictureAdjust(CCam::kContrast, cam->Contrast);
  }
  cam->RunGraph();
  cam->SetScene(0);
  cam->SetMeteringMode(cam->MeteringMode);
  ResetEvent(initEvent);
}

// The screensaver and hardware settings are restored even when the graph is already down, since
// the preview may have been stopped elsewhere, as a power-off message does.
void CUI::StopAdjustPreview() {
  RestorePicturesScreensaver();
  RestoreHalSettings(savedOemState, savedOemLevel);
  if (cam->running) {
    cam->StopGraph();
    cam->ReleaseGraph();
  }
}

// --- Scrolling -------------------------------------------------------------------

void CUI::ScrollSettingsPage(HWND dlg, UINT msg, WPARAM wParam, int pageIndex) {
  SCROLLINFO scroll = {};
  scroll.cbSize = sizeof scroll;
  scroll.fMask = SIF_ALL;
  GetScrollInfo(dlg, SB_VERT, &scroll);
  const int before = scroll.nPos;
  if (msg == WM_SIZE) {
    // The contents go back to the top before the position is set to 0; otherwise the controls
    // would stay shifted by the old amount while the bar says they are not.
    if (before != 0) ScrollWindowEx(dlg, 0, before, nullptr, nullptr, nullptr, nullptr, SW_SCROLLCHILDREN | SW_INVALIDATE);
    RECT client = {};
    GetClientRect(dlg, &client);
    scroll.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    scroll.nMin = 0;
    // The height the page's contents need; the video page is the short one.
    scroll.nMax = pageIndex == 1 ? 100 : 242;
    scroll.nPage = static_cast<UINT>(client.bottom - client.top);
    scroll.nPos = 0;
    SetScrollInfo(dlg, SB_VERT, &scroll, TRUE);
    return;
  }
  int position = before;
  switch (LOWORD(wParam)) {
    case SB_LINEUP: position -= 1; break;
    case SB_LINEDOWN: position += 1; break;
    case SB_PAGEUP: position -= static_cast<int>(scroll.nPage); break;
    case SB_PAGEDOWN: position += static_cast<int>(scroll.nPage); break;
    case SB_THUMBTRACK: position = HIWORD(wParam); break;
    case SB_TOP: position = scroll.nMin; break;
    case SB_BOTTOM: position = scroll.nMax; break;
    // Other codes move nothing. The end of a thumb drag is among them, as the tracking before it
    // has already scrolled the page.
    default: return;
  }
  // The last position that still fills the window. With a maximum of 242 and a window 200 high it
  // is 242 - 199 = 43.
  const int highest = scroll.nMax - (scroll.nPage > 0 ? static_cast<int>(scroll.nPage) - 1 : 0);
  if (position > highest) position = highest;
  // Comes after the upper limit on purpose: when everything fits, as with 100 in a window of 200,
  // that limit is -99 and this brings the position back to 0.
  if (position < scroll.nMin) position = scroll.nMin;
  if (position == before) return;
  scroll.fMask = SIF_POS;
  scroll.nPos = position;
  SetScrollInfo(dlg, SB_VERT, &scroll, TRUE);
  // Contents move against the position: going from 0 to 10 shifts them by -10, which is up.
  // SW_SCROLLCHILDREN takes the controls along.
  ScrollWindowEx(dlg, 0, before - position, nullptr, nullptr, nullptr, nullptr, SW_SCROLLCHILDREN | SW_INVALIDATE);
  UpdateWindow(dlg);
}
