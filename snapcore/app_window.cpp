// The application window: dispatch of every message, standby, key remapping,
// timers and the focus-button thread.
#include <aygshell.h>
#include <objbase.h>
#include <pm.h>
#include <prsht.h>

#include "app.h"
#include "cam.h"
#include "companions.h"
#include "device_services.h"
#include "globals.h"
#include "helpers.h"
#include "screens.h"
#include "ui.h"

namespace {

constexpr UINT kTextStandby = 2030;

}  // namespace

// The arrows form one ring. On variant 1 it runs left, down, right, up and back to left; on the
// others left, up, right, down. A key must pass through here once, as a second pass turns it
// again.
WPARAM RemapArrow(WPARAM vk) {
  const bool variantB = deviceVariant == 1;
  switch (vk) {
    case VK_LEFT: return variantB ? VK_DOWN : VK_UP;
    case VK_UP: return variantB ? VK_LEFT : VK_RIGHT;
    case VK_RIGHT: return variantB ? VK_UP : VK_DOWN;
    case VK_DOWN: return variantB ? VK_RIGHT : VK_LEFT;
    default: return vk;
  }
}

WPARAM SwapSoftKeys(WPARAM vk) {
  if (deviceVariant != 1) return vk;
  if (vk == VK_F1) return VK_F2;
  if (vk == VK_F2) return VK_F1;
  return vk;
}

namespace {

bool SettingsSheetOpen(const CUI* ui) { return ui && IsSettingsMenu(ui->menu) && ui->listOpen; }

bool CaptureScreenWithoutMenu(const CUI* ui) { return ui->menu == kMenuPhotoNone || ui->menu == kMenuVideoNone; }

HWND WithLowBit(HWND window) { return reinterpret_cast<HWND>(reinterpret_cast<ULONG_PTR>(window) | 1); }

// Ticks of timer 1 before standby, by the power-saving option.
UINT StandbyTicks(int option) {
  // Timer 1 ticks every 5000 ms, so the entries mean 1, 2, 3, 5 and 10 minutes. With 12, the tick
  // that finds idleCount at 12 is the thirteenth since the count was cleared, 60 to 65 seconds
  // after the last activity.
  static constexpr UINT kTicks[] = {12, 24, 36, 60, 120};
  // Options 5 to 9 can be stored but are not offered: they take the longest.
  return option >= 0 && option < 5 ? kTicks[option] : kTicks[4];
}


}  // namespace

LRESULT CALLBACK CameraWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages that arrive while no CApp exists get 0 and no default handling.
  return appInstance ? appInstance->OnMessage(window, message, wParam, lParam) : 0;
}

void DrawStandbyText(HINSTANCE resourceLibrary, HWND window, HDC dc) {
  LOGFONTW font = {};
  // Twelve points in pixels: at 96 pixels per inch 12 * 96 / 72 gives 16. The minus sign asks for
  // that height of the characters, not of the whole cell.
  font.lfHeight = -MulDiv(12, GetDeviceCaps(dc, LOGPIXELSY), 72);
  font.lfWeight = FW_NORMAL;
  // Angles are in tenths of a degree: 270 degrees on variant 1, 90 on the others.
  font.lfEscapement = font.lfOrientation = deviceVariant == 1 ? 2700 : 900;
  HFONT turned = CreateFontIndirectW(&font);
  HGDIOBJ previousFont = turned ? SelectObject(dc, turned) : nullptr;
  const int previousMode = SetBkMode(dc, TRANSPARENT);
  const COLORREF previousColour = SetTextColor(dc, RGB(255, 255, 255));

  WCHAR text[kTextBufferLength];
  LoadText(resourceLibrary, kTextStandby, text);
  const int length = static_cast<int>(wcslen(text));
  // This size also serves as the fallback when the text cannot be measured.
  SIZE extent = {78, 28};
  int fit = 0;
  if (!GetTextExtentExPointW(dc, text, length, 0, &fit, nullptr, &extent)) extent = {78, 28};
  RECT client;
  GetClientRect(window, &client);
  const LONG width = client.right - client.left;
  const LONG height = client.bottom - client.top;
  int x, y;
  // The extent is measured along the text, which runs vertically here, so cy is centred across the
  // width and cx along the height. In a 240 by 320 window an extent of 78 by 28 starts at (134,
  // 121) on variant 1, from where the text runs down, and at (106, 199) on the others, from where
  // it runs up.
  if (deviceVariant == 1) {
    x = (width + extent.cy) / 2;
    y = (height - extent.cx) / 2;
  } else {
    x = (width - extent.cy) / 2;
    y = (height + extent.cx) / 2;
  }
  ExtTextOutW(dc, x, y, 0x80, nullptr, text, static_cast<UINT>(length), nullptr);

  SetTextColor(dc, previousColour);
  SetBkMode(dc, previousMode);
  if (turned) {
    // A font must not be deleted while it is selected into a device context, so the previous one
    // goes back first.
    SelectObject(dc, previousFont);
    DeleteObject(turned);
  }
}

HRESULT CApp::ApplyActivation(HWND window, WPARAM activation) {
  inRotationRestore = FALSE;
  const WORD state = LOWORD(activation);
  if (state == WA_ACTIVE || state == WA_CLICKACTIVE) {
    SHSipPreference(window, SIP_FORCEDOWN);
    SetBacklightActive(1);
    SetBacklightPreview(1);
    SHFullScreen(window, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON | SHFS_HIDESTARTICON);
    SetWindowPos(window, HWND_TOPMOST, 0, 0, screenWidth, screenHeight, SWP_NOACTIVATE);
    // ui is still null while the window is being created and shown during start-up; the activation
    // then ends here with 0.
    return ui ? ui->Activate(static_cast<WORD>(activation)) : 0;
  }
  SetBacklightPreview(0);
  SetBacklightActive(0);
  if (deviceVariant == 1) {
    // Starts at 0, so the rotation is left alone when the registry key cannot be opened.
    DWORD hall = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"HARDWARE\\DEVICEMAP\\KEYBD", 0, 0, &key) == ERROR_SUCCESS) {
      RegReadInt(key, u"HallSensorStatus", &hall, 0, 0, 0);
      RegCloseKey(key);
    }
    if (hall == 1) {
      // Changing the angle can bring further activation messages; OnMessage ignores them while
      // this flag is set, so the change does not re-enter this method.
      inRotationRestore = TRUE;
      ApplyRotationAngle(270);
      inRotationRestore = FALSE;
    }
  }
  if (ui && FAILED(ui->Activate(static_cast<WORD>(activation)))) {
    SetBacklightPreview(0);
    SetBacklightActive(0);
    return E_FAIL;
  }
  SHFullScreen(window, SHFS_SHOWTASKBAR | SHFS_SHOWSTARTICON);
  SetWindowPos(window, HWND_NOTOPMOST, 0, 0, screenWidth, screenHeight, SWP_NOACTIVATE);
  return 0;
}

// Asking for the state that already holds does nothing. Entering also needs a running engine;
// leaving does not.
int CApp::SetStandby(BOOL enter) {
  if (!ui || !cam) return 0;
  if (enter) {
    if (standby || !cam->running) return 0;
    standby = TRUE;
    SetBacklightPreview(0);
    ui->Activate(WA_INACTIVE);
  } else {
    if (!standby) return 0;
    // Without this the old count would still be at its limit, and the next tick of timer 1 would
    // return to standby.
    ui->idleCount = 0;
    standby = FALSE;
    ui->Activate(WA_ACTIVE);
  }
  InvalidateRect(hwnd, nullptr, TRUE);
  // Paints at once. The WM_PAINT handler reads standby to choose between the standby text and the
  // screen, so the flag has to be set before this.
  UpdateWindow(hwnd);
  return 0;
}

LRESULT CApp::OnPowerEvent(HWND window) {
  if (standby) return 0;
  for (DWORD api : {SH_SHELL, SH_GDI, SH_WMGR})
    while (!IsAPIReady(api)) Sleep(100);
  if (!ui || !cam) return 0;
  ui->idleCount = 0;
  if (SettingsSheetOpen(ui)) {
    if (ui->menu == kMenuStillSettings) SendMessageW(settingsSheet, PSM_SETCURSEL, 0, reinterpret_cast<LPARAM>(stillSettingsPage));
    else SendMessageW(settingsSheet, PSM_SETCURSEL, 1, reinterpret_cast<LPARAM>(videoSettingsPage));
    return 0;
  }
  if (!cam->running) return 0;
  HWND front = GetForegroundWindow();
  if (front != window && front != GetParent(window)) return SendMessageW(window, WM_ACTIVATE, WA_INACTIVE, 0);
  if (IsReviewPage(ui->page)) return 0;
  if (!cam->stillBusy && !cam->recording) {
    SetStandby(TRUE);
    return 0;
  }
  if (cam->stillBusy && cam->Burst == 0) {
    ui->notice = 0;
    ui->shotInterrupted = TRUE;
    if (!cam->abortStill) return SendMessageW(window, WM_KEYDOWN, VK_RETURN, 0);
    return 0;
  }
  if (cam->stillBusy) {
    cam->abortStill = TRUE;
    ui->EnableOsd(TRUE);
    ui->Redraw();
    return 0;
  }
  if (cam->recording) {
    cam->StopGraph();
    ui->notice = 0;
    KillTimer(window, kTimerRecording);
    cam->recording = FALSE;
    cam->stopping = FALSE;
    return SendMessageW(window, kMsgVideoSaved, 0, 0);
  }
  return 0;
}

void CApp::CloseIfDeferred() {
  if (!closeDeferred || (cam && cam->stopping)) return;
  closeDeferred = FALSE;
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
}

int CApp::OnTimer(UINT id) {
  if (!ui) return 0;
  switch (id) {
    case kTimerIdle:
      CloseIfDeferred();
      if (!cam) return 0;
      switch (ui->idleMode) {
        case 1:
          if (standby || !ui->active) break;
          if (cam->SavePowerMode) {
            if (ui->idleCount >= StandbyTicks(cam->SavePowerOption)) SetStandby(TRUE);
            else SystemIdleTimerReset();
            ++ui->idleCount;
          } else {
            SystemIdleTimerReset();
          }
          break;
        case 2:
          SystemIdleTimerReset();
          break;
        case 3:
          if (ui->idleCount >= backlightTicks) {
            HoldBacklight(FALSE);
            ui->idleCount = 0;
            ui->idleMode = 0;
          } else {
            ++ui->idleCount;
          }
          break;
        default:
          break;
      }
      return 0;
    case kTimerRecording:
      // The clock runs with a recording only: one ended behind the stop (a
      // removed card, an abort) leaves no tick to count.
      if (!cam || !cam->recording) {
        KillTimer(hwnd, kTimerRecording);
        return 0;
      }
      ResetShellIdleTimer();
      ui->CheckRecordLimits();
      if (cam && cam->VideoExtension == 1 && cam->VideoMmsMode) {
        const bool large = cam->Size3Gp == 1;
        const LONG rate = cam->VideoSound ? (large ? 22000 : 20000) : (large ? 17000 : 16500);
        const LONG budget = mmsBudgetKb;
        if (budget < rate / 1024 || budget > 10000) {
          mmsBudgetKb = 0;
          ui->DrawRecordTime();
          if (cam->recording) {
            ui->notice = 0;
            SendMessageW(hwnd, WM_KEYDOWN, VK_RETURN, 0);
          }
        } else {
          ui->DrawRecordTime();
        }
      } else if (cam) {
        if (cam->recSeconds < 59) {
          ++cam->recSeconds;
        } else {
          cam->recSeconds = 0;
          if (cam->recMinutes < 59) {
            ++cam->recMinutes;
          } else {
            cam->recMinutes = 0;
            ++cam->recHours;
          }
        }
        ui->DrawRecordTime();
      }
      return 0;
    case kTimerSaving:
      ResetShellIdleTimer();
      ui->UpdateSavingProgress();
      return 0;
    case kTimerGps:
      ResetShellIdleTimer();
      ui->idleCount = 0;
      if (cam && !cam->stillBusy && cam->gps) {
        if (cam->GpsTick()) ui->idleCount = 0;
        ui->OnGpsStatus();
      }
      return 0;
    default:
      return 0;
  }
}

LRESULT CApp::OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
    case WM_CLOSE:
    case kMsgTakeForeground:
    case kMsgLeave:
    case kMsgCloseUnlessActive:
      return OnLifecycleMessage(window, message, wParam, lParam);
    case WM_ACTIVATE:
      return OnActivate(window, wParam, lParam);
    case WM_PAINT:
      return OnPaint(window);
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_COMMAND:
    case WM_HOTKEY:
      return OnKeyMessage(window, message, wParam, lParam);
    case WM_LBUTTONDOWN:
      return OnTapMessage(lParam);
    case kMsgShutter:
      return OnShutterButton(window, wParam);
    case WM_TIMER:
      return OnTimer(static_cast<UINT>(wParam));
    case WM_DEVICECHANGE:
    case kMsgIdle:
    case kMsgPowerEvent:
      return OnDeviceMessage(window, message, wParam, lParam);
    case kMsgShot:
      return OnShotMessage(window, wParam, lParam);
    case kMsgPicturesSaved:
    case kMsgVideoSaved:
    case kMsgAbort:
    case kMsgGpsStatus:
    case WM_SAVING:
      return OnEngineMessage(window, message, wParam, lParam);
    case kMsgIgnored:
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

// WM_DESTROY, WM_CLOSE, 1001 (take the foreground back), 1002 (leave), 1023
// (close unless active).
LRESULT CApp::OnLifecycleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      pollRunning = 0;
      PostQuitMessage(0);
      return 0;
    case WM_CLOSE:
      pollRunning = 0;
      if (cam && cam->stopping) {
        closeDeferred = TRUE;
        return 0;
      }
      closeDeferred = FALSE;
      if (!exitRequested && launchMode == 0) ReopenPictures(launchRecord.szFile);
      Shutdown();
      return 0;
    case kMsgTakeForeground:
      SetForegroundWindow(WithLowBit(window));
      SetFocus(window);
      return 0;
    case kMsgLeave:
      if (wParam == kMsgTakeForeground) {
        if (ui) ui->RequestExit(-1);
        else SendMessageW(window, WM_CLOSE, 0, 0);
      }
      return DefWindowProcW(window, message, wParam, lParam);
    default:  // kMsgCloseUnlessActive
      if (GetActiveWindow() != window) SendMessageW(window, WM_CLOSE, 0, 0);
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

namespace {

// Leaves the visit as a failing rotation read or write on activation does.
void LeaveOnRotationFailure(CUI* ui, HWND window) {
  if (ui) ui->RequestExit(-1);
  else SendMessageW(window, WM_CLOSE, 0, 0);
}

}  // namespace

LRESULT CApp::OnActivate(HWND window, WPARAM wParam, LPARAM lParam) {
  if (inRotationRestore) return 0;
  const WORD code = LOWORD(wParam);
  if (ui) {
    if (SettingsSheetOpen(ui)) {
      PostMessageW(settingsSheet, WM_ACTIVATE, wParam, lParam);
      return 0;
    }
    if (cam && (ui->page == kPagePhoto || ui->page == kPagePictureReview)) cam->GpsOnActivate(wParam);
  }
  if (code == WA_INACTIVE) {
    RestorePicturesScreensaver();
    RestoreHalSettings(savedHalSwitch, savedHalLevel);
  } else {
    SuspendPicturesScreensaver();
    SuspendHalSettings(&savedHalSwitch, &savedHalLevel);
  }
  if (standby && ui && cam) {
    ui->idleCount = 0;
    standby = FALSE;
  }
  // The owner cannot keep the activation.
  if (ui && !ui->closing && code == WA_INACTIVE && lParam != 0 && reinterpret_cast<HWND>(lParam) == GetParent(window)) {
    PostMessageW(window, kMsgTakeForeground, 0, 0);
    return 0;
  }
  if (code != WA_INACTIVE) {
    DWORD angle = 0;
    if (FAILED(ReadRotationAngle(&angle))) {
      NKDbgPrintfW(u"Get device rotation failed, file '%s' line %d.\r\n", u".\\app", 1317);
      LeaveOnRotationFailure(ui, window);
      return 0;
    }
    if (angle != 0) WriteRotationAngle(0);
    DWORD orientation = 0;
    if (GetDisplayOrientation(&orientation) && orientation != 0 && FAILED(SetDisplayOrientation(DMDO_0))) {
      LeaveOnRotationFailure(ui, window);
      return 0;
    }
    if (ui) ui->idleCount = 0;
  }
  return ApplyActivation(window, wParam);
}

LRESULT CApp::OnPaint(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (ui) {
    if (!appStarting && !IsReviewPage(ui->page)) {
      RECT rect;
      GetClientRect(window, &rect);
      FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
    if (standby) DrawStandbyText(resources, window, dc);
    else ui->Redraw();
  }
  EndPaint(window, &paint);
  return 0;
}

// WM_KEYDOWN, WM_KEYUP, WM_COMMAND (IDOK) and WM_HOTKEY (the soft keys).
LRESULT CApp::OnKeyMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN: {
      NKDbgPrintfW(u"********Key Dwon Message wParam:%d*********\r\n", static_cast<int>(wParam));
      if (wParam == VK_ESCAPE) {
        NKDbgPrintfW(u"******VK_ESCAPE down from Camera application******.\r\n");
        return SendMessageW(window, WM_COMMAND, IDOK, 0);
      }
      const WPARAM vk = SwapSoftKeys(RemapArrow(wParam));
      if (standby || !ui) return 0;
      return ui->OnKey(static_cast<UINT>(vk));
    }
    case WM_KEYUP: {
      NKDbgPrintfW(u"********Key Up Message wParam:%d*********\r\n", static_cast<int>(wParam));
      if (wParam == VK_ESCAPE) {
        NKDbgPrintfW(u"******VK_ESCAPE up from Camera application******.\r\n");
        return SendMessageW(window, WM_COMMAND, IDOK, 0);
      }
      const WPARAM vk = RemapArrow(wParam);
      if (vk == VK_F4 && ui) {
        exitRequested = 1;
        SetBacklightActive(0);
        return ui->MainKeyEvent(VK_F1);
      }
      if (standby) {
        SetStandby(FALSE);
        return 0;
      }
      if (ui) ui->idleCount = 0;
      return DefWindowProcW(window, message, vk, lParam);
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        NKDbgPrintfW(u"******IDOK Command from Camera application******.\r\n");
        if (ui) {
          exitRequested = 1;
          SetBacklightActive(0);
          return ui->MainKeyEvent(VK_F1);
        }
      }
      return DefWindowProcW(window, message, wParam, lParam);
    default: {  // WM_HOTKEY
      NKDbgPrintfW(u"********Hotkey Message wParam:%d*********\r\n", static_cast<int>(wParam));
      const bool release = LOWORD(lParam) == MOD_KEYUP;
      if (standby) {
        if (release) {
          SetStandby(FALSE);
          return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
      }
      if (ui) ui->idleCount = 0;
      if (!release) return DefWindowProcW(window, message, wParam, lParam);
      return ui ? ui->OnKey(static_cast<UINT>(SwapSoftKeys(wParam))) : 0;
    }
  }
}

LRESULT CApp::OnTapMessage(LPARAM lParam) {
  if (standby) {
    SetStandby(FALSE);
    return 0;
  }
  if (!ui) return 0;
  ui->idleCount = 0;
  return ui->OnTap(lParam);
}

// 1134: the hardware shutter button, wParam 0 pressed, 1 released.
LRESULT CApp::OnShutterButton(HWND window, WPARAM wParam) {
  if (!appReady) return 0;
  if (wParam == 0) {
    WCHAR frontClass[64] = {};
    if (HWND front = GetForegroundWindow();
        front && GetClassNameW(front, frontClass, 64) && wcsncmp(frontClass, u"PlayerFullScreenWindowClass", 27) == 0)
      mouse_event(MOUSEEVENTF_LEFTDOWN, 10, 10, 0, 0);
    if (standby) return SendMessageW(window, WM_KEYUP, VK_RETURN, 0);
    if (ui && (CaptureScreenWithoutMenu(ui) || ui->menu == kMenuPictureReviewNone || ui->menu == kMenuVideoReviewNone) &&
        ui->notice == 0)
      SendMessageW(window, WM_KEYDOWN, VK_RETURN, 0);
    return 0;
  }
  if (wParam == 1) {
    if (GetForegroundWindow() != window) {
      SetForegroundWindow(WithLowBit(window));
      return 0;
    }
    if (ui && CaptureScreenWithoutMenu(ui) && ui->notice == 0) SendMessageW(window, WM_KEYUP, VK_RETURN, 0);
  }
  return 0;
}

// WM_DEVICECHANGE (storage card), 1131 (idle count and backlight), 1137 (power).
LRESULT CApp::OnDeviceMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DEVICECHANGE:
      if (ignoreDeviceChange) {
        ignoreDeviceChange = FALSE;
        return 0;
      }
      if (ui) {
        if (wParam == DBT_DEVICEARRIVAL && cam) FindStorageCardFolder(cam->cardFolder);
        ui->OnStorageRemoved(wParam == DBT_DEVICEREMOVECOMPLETE);
      }
      return 0;
    case kMsgIdle:
      if (wParam == 0) {
        if (ui) ui->idleCount = 0;
      } else if (wParam == 1) {
        HoldBacklight(TRUE);
      } else if (wParam == 2) {
        HoldBacklight(FALSE);
      }
      return DefWindowProcW(window, message, wParam, lParam);
    default:  // kMsgPowerEvent
      return OnPowerEvent(window);
  }
}

// 1040: a shot starts (wParam 0), its picture is taken (1, not 1) or its file
// is written (1, 1).
LRESULT CApp::OnShotMessage(HWND window, WPARAM wParam, LPARAM lParam) {
  if (ui && cam) {
    if (wParam == 0) {
      if (!cam->shotStarted) {
        cam->shotStarted = TRUE;
        cam->shotSaved = FALSE;
        cam->burstShown = cam->Burst != 0;  // a burst shows its pictures as they come
        ui->Redraw();
      }
    } else if (lParam != 1) {
      if (cam->shotStarted) {
        ui->StopOverlay(FALSE);
        cam->burstShown = FALSE;
        cam->shotStarted = FALSE;
        cam->shotSaved = TRUE;
        ui->Redraw();
      }
    } else if (launchMode == 0) {
      ui->LoadImage(cam->fileName);  // a picture that cannot be decoded leaves none
      cam->shotSaved = FALSE;
      cam->burstShown = TRUE;
      ui->Redraw();
    }
  }
  return DefWindowProcW(window, kMsgShot, wParam, lParam);
}

// 1133 (pictures saved), 1135 (recording stopped), 1144 (abort), 1145 (GPS
// state) and 1146 (finalising progress).
LRESULT CApp::OnEngineMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kMsgPicturesSaved:
      if (ui) {
        if (cam) {
          cam->stillBusy = FALSE;
          cam->abortStill = FALSE;
        }
        ui->inShotDone = TRUE;
        ui->OnPicturesSaved(wParam, lParam);
        ui->inShotDone = FALSE;
      }
      return 0;
    case kMsgVideoSaved:
      if (ui) {
        ui->OnVideoSaved(lParam);
        ui->storageFull = FALSE;  // it told of the clip that has just ended
      }
      CloseIfDeferred();
      return 0;
    case kMsgAbort:
      if (ui && cam && !ui->closing) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        ui->active = FALSE;
        KillTimer(window, kTimerRecording);
        ui->StopOverlay(FALSE);
        cam->StopGraph();
        cam->ReleaseGraph();
        ui->notice = 0;
        SendMessageW(window, kMsgVideoSaved, 0, 0);
        ui->focusState = 0;
        ui->ResetIdle(3);
        cam->recording = FALSE;
        SetCursor(nullptr);
      }
      return 0;
    case kMsgGpsStatus:
      if (ui) ui->OnGpsStatus();
      return 0;
    default:  // WM_SAVING
      if (ui && cam) {
        ui->notice = static_cast<int>(lParam);
        cam->m_nProgress = static_cast<int>(wParam);
        NKDbgPrintfW(u"WM_SAVING message , m_nProgress : %d \r\n", static_cast<int>(cam->m_nProgress));
        return ui->DrawSavingProgress();
      }
      return 0;
  }
}

// Serves the focus button for the length of the visit and ends on exitEvent or on a failed wait.
// It changes the focus state under ui->focusLock, which it shares with other users of that state.
DWORD WINAPI FocusButtonThread(LPVOID parameter) {
  auto* app = static_cast<CApp*>(parameter);
  // The position in this array is the case number below. When several events are signalled at
  // once, the lowest index is served first.
  HANDLE events[5] = {app->focusPressedEvent, app->focusReleasedEvent, app->focusCompleteEvent,
                      app->batteryLowEvent, app->exitEvent};
  for (;;) {
    const DWORD which = WaitForMultipleObjects(5, events, FALSE, INFINITE);
    if (which == WAIT_OBJECT_0 + 4 || which == WAIT_FAILED) return 0;
    CUI* ui = app->ui;
    CCam* cam = app->cam;
    // The events reset themselves when the wait returns, so a signal skipped here is used up and
    // not seen again.
    if (!ui || !cam || deviceVariant == 1) continue;
    EnterCriticalSection(&ui->focusLock);
    switch (which - WAIT_OBJECT_0) {
      case 0: {
        if (!appReady) break;
        // Posted, not sent: the lock is held here, and a send would wait for the window's thread,
        // which may itself be waiting for the lock. A wParam of 0 clears the idle count.
        PostMessageW(app->hwnd, kMsgIdle, 0, 0);
        const BOOL macro = cam->Mode == 0 ? cam->MacroCamera : cam->Mode == 1 ? cam->MacroVideo : FALSE;
        if (ui->focusState != 0 || !cam->running || cam->recording || cam->stillBusy || !macro ||
            !CaptureScreenWithoutMenu(ui))
          break;
        // The lock is given up for the wait of up to 200 ms so that others can go on. The focus
        // state may have changed by then, which is why it is tested again before it becomes 1.
        LeaveCriticalSection(&ui->focusLock);
        // A full press that follows at once needs no focusing first.
        const bool fullPress = WaitForSingleObject(ui->captureStartEvent, 200) == WAIT_OBJECT_0;
        EnterCriticalSection(&ui->focusLock);
        if (fullPress) break;
        EventModify(cam->powerButtonEvent, EVENT_SET);
        if (FAILED(cam->StartAutoFocus())) {
          ResetEvent(cam->powerButtonEvent);
        } else {
          // Cleared as focusing begins; it is set again when focusing completes or is cancelled.
          ResetEvent(ui->focusDoneEvent);
          if (ui->focusState == 0) ui->focusState = 1;
          ui->Redraw();
        }
        break;
      }
      case 1:
        if (!appReady) break;
        if (ui->focusState == 3) {
          if (!cam->stillBusy) ResetEvent(cam->powerButtonEvent);
          break;
        }
        if (ui->focusState == 1) {
          cam->CancelAutoFocus();
          // Releases whoever waits for the end of focusing, since a cancelled run brings no
          // completion.
          SetEvent(ui->focusDoneEvent);
          ResetEvent(cam->powerButtonEvent);
        }
        if (ui->focusState != 0) {
          ui->focusState = 0;
          ui->Redraw();
          ResetEvent(cam->powerButtonEvent);
        }
        break;
      case 2:
        // A completion that comes after the button was let go finds state 0 and is ignored, with
        // no sound and no redraw.
        if (ui->focusState == 1) {
          ui->focusState = 2;
          cam->PlayCue(2);
          ui->Redraw();
          SetEvent(ui->focusDoneEvent);
        }
        break;
      default:
        break;
    }
    LeaveCriticalSection(&ui->focusLock);
  }
}
