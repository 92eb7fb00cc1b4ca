// The menu machine of the capture pages: keys on an open bar or list, the
// changes a list applies, taps on bars, lists, soft keys and indicators.
#include "ui.h"

#include <algorithm>

#include "app.h"
#include "cam.h"
#include "globals.h"
#include "gps.h"
#include "helpers.h"
#include "screens.h"
#include "ui_log.h"

namespace {

bool IsThreeGp(const CCam& cam) { return cam.VideoExtension == 1; }


// A step past one end lands on the other end, so Wrap(6, 0, 5) gives 0 and Wrap(-1, 0, 5) gives 5.
// It does not carry the excess over, so it suits steps of one row.
int Wrap(int value, int low, int high) {
  if (value < low) return high;
  if (value > high) return low;
  return value;
}

}  // namespace

// --- Menu data of this visit ----------------------------------------------------

void CUI::SetVideoSizeList(BOOL threeGp) { std::copy_n(VideoSizeRows(threeGp), 3, videoSizeRows); }

// Menu 19 reads the copy in videoSizeRows, which SetVideoSizeList must have filled for the current
// clip format. An unknown menu or one without rows gives null.
const MenuRow* CUI::Rows(int menuNumber) const {
  if (menuNumber == 19) return videoSizeRows;
  const MenuDefinition* def = FindMenu(menuNumber);
  return def && def->rowCount > 0 ? def->rows : nullptr;
}

int CUI::RowCount(int menuNumber) const {
  if (menuNumber == 19) return 3;
  const MenuDefinition* def = FindMenu(menuNumber);
  return def ? def->rowCount : 0;
}

// Copies the setting in force for the current menu into listValue and listCursor. Call it before a
// list opens: ApplyListCursor later compares the two to see whether anything was chosen.
void CUI::LoadMenuValue() {
  if (!cam) return;
  const CCam& c = *cam;
  int value = -1;
  switch (menu) {
    case 1: value = 0; break;
    case 17: value = 1; break;
    case 2:
      if (c.gps) value = c.gps->gpsEnabled;
      break;
    case 3: value = c.Scene; break;
    case 4: value = c.Rezolution; break;
    case 5: value = c.Quality; break;
    case 6:
    case 20:
      // The flash lists have no setting behind them: no row is in force.
      listValue = -1;
      listCursor = 0;
      break;
    case 7: value = c.MacroCamera; break;
    case 8: value = c.ZoomCamera; break;
    case 9: value = c.SelfTimer; break;
    case 10: value = c.Burst; break;
    case 11:
      // The frame list exists only for 320 x 240 pictures, whichever way that
      // size is chosen.
      if (StillSize() == 4) value = c.Frame;
      else listOpen = FALSE;
      break;
    case 12: value = c.EffectCamera; break;
    case 13: value = c.SaveToCamera; break;
    case kMenuStillSettings: case kMenuVideoSettings: listOpen = FALSE; break;
    case 18: value = c.ZoomVideo; break;
    case 19:
      // With 3GP in MMS mode the list stands on row 0, whatever Size3Gp holds.
      if (IsThreeGp(c)) value = c.VideoMmsMode ? 0 : c.Size3Gp;
      else value = c.Mp4Size;
      break;
    case 21: value = c.MacroVideo; break;
    case 22: value = c.SaveToVideo; break;
    case 23: value = c.EffectVideo; break;
    default: break;
  }
  // A value still at -1 (unknown menu, no GPS object, frame list at another picture size) leaves
  // listValue and listCursor as they were.
  if (value >= 0) listValue = listCursor = value;
}

// --- Keys -----------------------------------------------------------------------

HRESULT CUI::OnKey(UINT vk) {
  // The order matters: a notice takes the key before anything else, then a page with its bar
  // closed, then the review pages. Only what remains reaches the menu machine.
  if (notice != 0) return MessageKeyEvent(vk);
  if (menu == kMenuPhotoNone || menu == kMenuVideoNone) return MainKeyEvent(vk);
  if (page == 3) return VideoKeyEvent(vk);
  if (page == 2) return ImageKeyEvent(vk);
  if (!FindMenu(menu)) return S_OK;
  return MenuKeyEvent(vk);
}

HRESULT CUI::MenuKeyEvent(UINT vk) {
  const int m = menu;
  const int rows = RowCount(m);
  // The setting is read only while the list is closed. With the list open, listCursor holds the
  // user's unconfirmed choice and reloading would throw it away.
  if (!listOpen && !IsSettingsMenu(m)) LoadMenuValue();

  if (vk == VK_RETURN || vk == VK_F1) {
    if (listOpen) return ApplyListCursor();
    if (IsSettingsMenu(m)) return OpenSettingsSheet();
    // Frames need StillSize() 4, so at other sizes the list stays shut and a notice is raised
    // instead.
    if (m == 11 && StillSize() != 4) {
      notice = 2;
      noticeStyle = 2;
      LoadText(resources, 2131, noticeText);
    } else {
      listOpen = TRUE;
    }
    return Redraw();
  }

  switch (vk) {
    case VK_F2:
      // F2 goes back one level: an open list closes to the bar, a bare bar closes to the capture
      // page.
      if (!listOpen) {
        menu = page == 0 ? kMenuPhotoNone : kMenuVideoNone;
      } else {
        listOpen = FALSE;
        // Left and Right load each frame they pass into framePixels. Leaving without a choice
        // therefore has to load the frame of listValue again, or the last one browsed would stay
        // in place.
        if (m == 11 && listValue != listCursor && SUCCEEDED(cam->SetFrame(listValue))) {
          if (listValue != 0 && SUCCEEDED(LoadPhotoFrame(cam->Frame)))
            cam->SetPhotoFrame(framePixels.get(), frameMask.get());
          else
            cam->SetPhotoFrame(nullptr, nullptr);
        }
      }
      return Redraw();
    case VK_LEFT:
    case VK_RIGHT:
      if (!listOpen) {
        // With no list open, Left and Right walk along the bar; NextBarMenu picks the neighbour
        // for this layout and launch mode.
        menu = NextBarMenu(m, vk == VK_RIGHT, static_cast<LayoutId>(layoutTable), launchMode);
        return Redraw();
      }
      if (m != 11) return S_OK;
      // Only the frame list moves sideways, over rows 0 to 5. Row 0 means no frame, so nothing is
      // loaded for it.
      listCursor = Wrap(listCursor + (vk == VK_RIGHT ? 1 : -1), 0, 5);
      if (listCursor != 0) {
        const HRESULT hr = LoadPhotoFrame(listCursor);
        if (FAILED(hr)) LogUiError(__LINE__, hr);
      }
      return Redraw();
    case VK_UP:
    case VK_DOWN: {
      // Up and Down need an open list of at least two rows; the frame list ignores them because it
      // moves with Left and Right.
      if (!listOpen || m == 11 || rows < 2) return S_OK;
      const bool threeGp = IsThreeGp(*cam);
      // Started from the message composer, the picture size, the 3GP clip size and, with an MMS
      // size limit, the photo/video choice are fixed. The key gives a cue and the cursor stays.
      if (FromMessageComposer() && (m == 4 || (m == 19 && threeGp) || (MmsSizeLimited() && (m == 1 || m == 17)))) {
        cam->PlayCue(0);
        return Redraw();
      }
      const int step = vk == VK_UP ? -1 : 1;
      // Under the MMS limit row 0 cannot be reached: the cursor moves between 1 and 2, so Down
      // from 2 wraps to 1.
      if (m == 19 && MmsSizeLimited()) {
        listCursor = Wrap(listCursor + step, 1, 2);
      } else if (m == 8 && StillSize() == 1) {
        cam->PlayCue(0);
      } else if (m == 8 && StillSize() == 2) {
        // At StillSize() 2 only zoom rows 0 and 1 can be reached; at size 1 the branch above keeps
        // the cursor still.
        listCursor = Wrap(listCursor + step, 0, 1);
      } else {
        listCursor = Wrap(listCursor + step, 0, rows - 1);
      }
      return Redraw();
    }
    default:
      return S_OK;
  }
}

// Sends the chosen row to the camera setter of the current menu, then closes the list. The cases
// only set flags and hr; the shared tail does the waiting, logging and drawing, except where a
// case asks for exit and returns at once.
HRESULT CUI::ApplyListCursor() {
  const int m = menu;
  const int cursor = listCursor;
  // Choosing the row already in force closes the list without touching the camera.
  if (cursor == listValue) {
    listOpen = FALSE;
    return Redraw();
  }
  CCam& c = *cam;
  const bool photo = page == 0;
  bool refused = false;
  bool pause = true;
  bool storageRefused = false;
  HRESULT hr = S_OK;
  switch (m) {
    case 1:
    case 17:
      // A busy camera or a focus in progress refuses the mode switch; the tail then closes the
      // list with page and menu unchanged.
      if (c.recording || c.stillBusy || focusState != 0) {
        refused = true;
        break;
      }
      hr = SwitchCaptureMode(cursor == 1 ? 1 : 0);
      if (SUCCEEDED(hr)) {
        // The rows of menus 1 and 17 double as page numbers, and the bar moves to the matching
        // first menu of the new page.
        page = cursor;
        menu = cursor == 1 ? 17 : 1;
        if (FAILED(ApplyPhotoFrame())) {
          RequestExit(-1);
          return E_FAIL;
        }
      }
      break;
    case 2:
      hr = c.gps ? (cursor == 1 ? c.gps->Start(TRUE) : c.gps->Stop()) : E_FAIL;
      break;
    case 3:
      if (focusState != 0) refused = true;
      else hr = c.SetScene(cursor);
      break;
    case 4:
    case 19: {
      const bool still = m == 4;
      if (still ? (c.stillBusy || focusState != 0) : (c.recording || focusState != 0)) {
        refused = true;
        break;
      }
      // From the composer the cursor is ignored: the size set by the message goes to the camera
      // and the list returns to row 0, without the closing pause.
      if (FromMessageComposer() && (still || IsThreeGp(c))) {
        hr = still ? SetResolution(static_cast<UINT>(c.CMmsModeSize)) : SetVideoSize(static_cast<UINT>(c.VMmsModeSize));
        listValue = listCursor = 0;
        pause = false;
        break;
      }
      const auto set = [&](int n) { return still ? SetResolution(static_cast<UINT>(n)) : SetVideoSize(static_cast<UINT>(n)); };
      hr = set(cursor);
      if (FAILED(hr)) c.PlayCue(0);  // refused: the size in force stays
      // When the new size fails, the old one in listValue is set again. If that fails too, no size
      // is known to work and the program asks to exit.
      if (FAILED(hr) && FAILED(set(listValue))) {
        RequestExit(-1);
        return E_FAIL;
      }
      break;
    }
    case 5:
      hr = c.SetQuality(cursor);
      break;
    case 6:
    case 20:
      // The camera has no flash to steer: every choice is refused.
      c.PlayCue(0);
      refused = true;
      break;
    case 7:
    case 21:
      if (focusState != 0) refused = true;
      else hr = c.SetMacro(cursor, photo);
      break;
    case 8:
    case 18:
      // Zoom is also allowed in focusState 3, the same rule Zoom() applies to the Up and Down
      // keys.
      if (focusState != 0 && focusState != 3) refused = true;
      else hr = c.SetZoom(cursor, photo, TRUE);
      break;
    case 9:
      if (c.stillBusy) refused = true;
      else hr = c.SetSelfTimer(cursor);
      break;
    case 10:
      if (c.stillBusy) refused = true;
      else hr = c.SetBurst(cursor);
      break;
    case 11:
      if (c.stillBusy) {
        refused = true;
        break;
      }
      pause = false;
      hr = c.SetFrame(cursor);
      if (SUCCEEDED(hr)) {
        // The frame is loaded from c.Frame after SetFrame succeeded. Row 0 or a failed load clears
        // the frame, so no stale pixels reach the picture.
        if (cursor != 0 && SUCCEEDED(LoadPhotoFrame(c.Frame))) c.SetPhotoFrame(framePixels.get(), frameMask.get());
        else c.SetPhotoFrame(nullptr, nullptr);
      }
      break;
    case 12:
    case 23:
      if (focusState != 0) refused = true;
      else hr = c.SetEffect(cursor, photo);
      break;
    case 13:
    case 22:
      if (c.recording || c.stillBusy) {
        refused = true;
        break;
      }
      hr = c.SetSaveLocation(cursor, photo);
      // E_FAIL is singled out here because it raises the folder notice at the end; other failures
      // are only logged.
      storageRefused = hr == E_FAIL;
      break;
    default:
      break;
  }

  // A refusal keeps the old drawing on screen for 200 ms before the list closes, which blocks this
  // thread for that time.
  if (refused) {
    Sleep(200);
  } else if (FAILED(hr)) {
    LogUiError(__LINE__, hr);
  } else {
    // The new row becomes the value in force. The size lists are left out in the composer case,
    // where both values were already set to 0 above.
    if (m != 4 && m != 19) listValue = listCursor;
    else if (!(FromMessageComposer() && (m == 4 || IsThreeGp(c)))) listValue = listCursor;
    // listOpen is still TRUE here, so the list is drawn once more with the new value before the
    // pause, and closes only afterwards.
    const HRESULT drawn = Redraw();
    if (FAILED(drawn)) return drawn;
    if (pause) Sleep(200);
  }
  listOpen = FALSE;
  if (storageRefused) {
    notice = 2;
    noticeStyle = 2;
    LoadText(resources, 2095, noticeText);
  }
  return Redraw();
}

HRESULT CUI::OpenSettingsSheet() {
  if (!active || cam->recording || cam->stillBusy || focusState != 0) return S_OK;
  // Kept from before the sheet runs, to tell afterwards whether the clip size for messages was
  // changed in it.
  const int mmsSize = cam->VMmsModeSize;
  ResetIdle(3);
  // The sheet is drawn on the screen, which the preview and the on-screen
  // display lie over: the camera steps back as if deactivated while the sheet
  // runs, and comes back (preview, surfaces, settings) when it closes.
  Activate(WA_INACTIVE);
  const int result = ShowSettings(page == 1 ? 1 : 0);
  if (result == E_FAIL) {
    NKDbgPrintfW(u"Advanced setting failed, file '%s' line %d.\r\n", u".\\ui", __LINE__);
    RequestExit(-1);
  }
  // Once the program is closing, the camera is not activated again.
  if (closing) return E_FAIL;
  if (FAILED(Activate(WA_ACTIVE))) return E_FAIL;
  // The sheet can change the clip format, so the rows of menu 19 are copied again before anything
  // draws them.
  SetVideoSizeList(cam->VideoExtension);
  if (cam->VMmsModeSize != mmsSize && cam->Mode == 1 && IsThreeGp(*cam) && cam->VideoMmsMode) SetVideoSize(0);
  ResetIdle(1);
  return FAILED(Redraw()) ? E_FAIL : S_OK;
}

// --- Taps -----------------------------------------------------------------------

BOOL CUI::HitMenuPanel(int x, int y) {
  if (FrameListOpen()) return FALSE;
  const int rows = listOpen ? RowCount(menu) : 0;
  int topElement;
  // With no list open the panel starts at element 26; lists of 2 to 6 rows start at elements 27 to
  // 31, so 3 rows give 28. Other row counts never count as a hit.
  if (rows == 0) topElement = 26;
  else if (rows >= 2 && rows <= 6) topElement = 25 + rows;
  else return FALSE;
  const LayoutElement* corner = Element(topElement);
  const LayoutElement* bar = Element(19);
  // Layout entries are turned a quarter against tap coordinates: a tap at (40, 100) is tested as
  // (100, 200).
  const int px = y, py = 240 - x;
  // The area runs from the top left of the corner element to the bottom right of element 19.
  return corner->x() <= px && px < bar->x() + bar->width() && corner->y() <= py && py < bar->y() + bar->height();
}

BOOL CUI::HitReviewPanel(int x, int y) {
  // Same turned coordinates as HitMenuPanel, but the area spans from element 58 to the far corner
  // of element 53.
  const LayoutElement* corner = Element(58);
  const LayoutElement* bottom = Element(53);
  const int px = y, py = 240 - x;
  return corner->x() <= px && px < bottom->x() + bottom->width() && corner->y() <= py &&
         py < bottom->y() + bottom->height();
}

// Opens the list behind the first of ten indicators that has a target, is hit and is allowed in
// this launch mode. E_FAIL means that no indicator took the tap, which OnTap uses to try other
// targets.
HRESULT CUI::TapIndicator(int x, int y) {
  const bool video = page == 1;
  for (int slot = 0; slot < 10; ++slot) {
    const int target = IndicatorShortcut(video, slot);
    if (target == 0 || !InElement(150 + slot, x, y) || !ShortcutAllowed(video, target, launchMode)) continue;
    menu = target;
    // Must run before OnKey sees the open list, since MenuKeyEvent no longer loads the value once
    // listOpen is set.
    LoadMenuValue();
    listOpen = TRUE;
    return Redraw();
  }
  return E_FAIL;
}

HRESULT CUI::OnTap(LPARAM xy) {
  const int x = LOWORD(xy), y = HIWORD(xy);
  if (notice != 0) return MessageTapEvent(x, y);
  if (InElement(63, x, y)) {
    if (FrameListOpen()) return S_OK;
    // Set before the key is sent: LeftSoftKey then goes on to the exit after stopping a recording,
    // where it would otherwise return.
    exitRequested = 1;
    return MainKeyEvent(VK_F1);
  }
  if (menu == kMenuPhotoNone || menu == kMenuVideoNone) return MainTapEvent(x, y);
  if (page == 3) return VideoTapEvent(x, y);
  if (page == 2) return ImageTapEvent(x, y);

  const bool b = layoutTable == LayoutTable::B;
  if (listOpen && FrameListOpen()) {
    if (InElement(84, x, y)) return OnKey(VK_LEFT);
    if (InElement(85, x, y)) return OnKey(VK_RIGHT);
  } else if (listOpen && RowCount(menu) >= 2) {
    const int rows = RowCount(menu);
    const bool threeGp = IsThreeGp(*cam);
    const auto refuseAndApply = [this] {
      cam->PlayCue(0);
      return OnKey(VK_F1);
    };
    if (FromMessageComposer()) {
      if (menu == 4 || (menu == 19 && threeGp)) {
        // Row elements count from the last row: with 3 rows, 78 is row 2 and 80 is row 0. This
        // loop covers all rows but row 0, and a tap on them falls back to row 0 with a cue.
        for (int j = 0; j <= rows - 2; ++j) {
          if (!InElement(78 + j, x, y)) continue;
          cam->PlayCue(0);
          listCursor = 0;
          return OnKey(VK_F1);
        }
      }
      if (MmsSizeLimited() && (menu == 1 || menu == 17) && InElement(78, x, y)) {
        cam->PlayCue(0);
        listCursor = 0;
        return OnKey(VK_F1);
      }
    } else {
      // Element 77 + rows is row 0, the one the keys skip under the MMS limit. The cursor stays
      // where it was and F1 closes the list.
      if (menu == 19 && MmsSizeLimited() && InElement(77 + rows, x, y)) return refuseAndApply();
      if (menu == 8 && (StillSize() == 1 || StillSize() == 2)) {
        for (int j = 0; j < rows; ++j) {
          if (!InElement(78 + j, x, y)) continue;
          const int value = rows - 1 - j;
          if (RowDisabled(8, value)) return refuseAndApply();
          listCursor = value;
          return OnKey(VK_F1);
        }
      }
    }
    for (int j = 0; j < rows; ++j) {
      if (!InElement(78 + j, x, y)) continue;
      // Turns the element into a row, so with 5 rows element 79 gives row 3, and F1 then applies
      // it as a key press would.
      listCursor = rows - 1 - j;
      return OnKey(VK_F1);
    }
  }

  if (!FrameListOpen()) {
    const MenuBar& bar = BarOf(page == 1, static_cast<LayoutId>(layoutTable));
    const int screenIndex = bar.ScreenOf(menu);
    const BarScreen& screen = bar.screens[screenIndex];
    for (int k = 0; k < screen.count; ++k) {
      if (!InElement(70 + k, x, y)) continue;
      const int v = screen.menus[k];
      // Launch mode 2 locks these bar entries and launch mode 1 locks menu 10; a tap on them gives
      // only a cue.
      const bool locked2 = launchMode == 2 && (v == 1 || v == 5 || v == 10 || v == 13 || v == 17 || v == 22);
      if (locked2 || (launchMode == 1 && v == 10)) {
        cam->PlayCue(0);
        return S_OK;
      }
      // Another menu needs its list closed first, so that F1 opens it. On the current menu with
      // its list open, F1 applies the cursor instead.
      if (v != menu) {
        listOpen = FALSE;
        menu = v;
      }
      return OnKey(VK_F1);
    }
    // Element 77 turns to the second screen of the bar and element 69 turns back; both leave the
    // list closed.
    if (screenIndex == 0 && bar.screenCount > 1 && InElement(77, x, y)) {
      menu = bar.screens[1].menus[0];
      listOpen = FALSE;
      return Redraw();
    }
    if (screenIndex == 1 && InElement(69, x, y)) {
      int first = bar.screens[0].menus[0];
      // In launch mode 2 the first slot is disabled: the first menu after it
      // that the bar holds (menu 2 exists on layout B only).
      if (launchMode == 2) first = page == 1 ? 18 : (b ? 2 : 3);
      menu = first;
      listOpen = FALSE;
      return Redraw();
    }
  }

  if (InElement(67, x, y)) {
    if (!b) return OnKey(VK_F1);
    // Layout B has the soft keys swapped. With a list open the first F2 closes only the list, so a
    // second one is sent to close the bar as well.
    const bool twice = listOpen && FindMenu(menu) && RowCount(menu) > 0;
    HRESULT hr = OnKey(VK_F2);
    if (twice && SUCCEEDED(hr) && !closing) hr = OnKey(VK_F2);
    return hr;
  }
  if (InElement(68, x, y)) return OnKey(b ? VK_F1 : VK_F2);

  if (!b || FrameListOpen()) return S_OK;
  // On layout B a tap elsewhere may open an indicator's list, is ignored inside the panel, and
  // otherwise closes the bar. Indicators are skipped while the list of menu 4 is open.
  if (!(menu == 4 && listOpen) && SUCCEEDED(TapIndicator(x, y))) return S_OK;
  if (HitMenuPanel(x, y)) return S_OK;
  menu = page == 0 ? kMenuPhotoNone : kMenuVideoNone;
  listOpen = FALSE;
  return Redraw();
}
