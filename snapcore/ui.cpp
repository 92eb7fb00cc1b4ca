// The user interface object: its life, activation, leaving, and the capture
// pages' left soft key.
#include "ui.h"

#include <aygshell.h>
#include <pm.h>

#include "cam.h"
#include "device_services.h"
#include "globals.h"
#include "helpers.h"

CUI::CUI() = default;

CUI::~CUI() {
  if (locksReady_) {
    DeleteCriticalSection(&focusLock);
    DeleteCriticalSection(&drawLock);
  }
  for (HANDLE event : {initEvent, captureStartEvent, focusDoneEvent})
    if (event) CloseHandle(event);
}

HRESULT CUI::Init(CCam* engine, HINSTANCE moduleInstance, HINSTANCE resourceLibrary, HWND window) {
  InitializeCriticalSection(&focusLock);
  InitializeCriticalSection(&drawLock);
  locksReady_ = true;
  initEvent = CreateEventW(nullptr, TRUE, TRUE, u"CAMERAINITFLAG");

  cam = engine;
  hwnd = window;
  module = moduleInstance;
  resources = resourceLibrary;
  if (!cam || !hwnd || !module || !resources) return E_FAIL;
  busy = TRUE;
  if (FAILED(OpenSkinFile())) return E_FAIL;

  if (!captureStartEvent) captureStartEvent = CreateEventW(nullptr, FALSE, FALSE, u"CameraCaptureStart");
  if (!focusDoneEvent) focusDoneEvent = CreateEventW(nullptr, FALSE, FALSE, u"CameraAutoFocusDone");
  ResetIdle(1);

  if (launchMode == 1) {
    cam->graphMode = 0;
    cam->Burst = 0;
  }
  if (cam->graphMode == 1) {
    menu = 16;
    page = 1;
  } else {
    menu = 0;
    page = 0;
  }

  active = TRUE;
  WriteCameraLog(".\\ui", "CUI::Init", 615, 0);
  SHDoneButton(hwnd, SHDB_SHOW);
  ShowWindow(hwnd, SW_SHOW);
  UpdateWindow(hwnd);
  SetForegroundWindow(hwnd);
  busy = FALSE;
  return S_OK;
}

HRESULT CUI::Activate(WORD state) {
  const BOOL nowActive = state == WA_ACTIVE || state == WA_CLICKACTIVE;
  if (nowActive == active) {
    WriteCameraLog(".\\ui", "CUI::Activate", 970, 0);
    return S_OK;
  }
  active = nowActive;
  WriteCameraLog(".\\ui", "CUI::Activate", 975, 0);
  const bool capturePage = page == 0 || page == 1;
  if (active) {
    if (capturePage) {
      HoldBacklight(TRUE);
    } else if (idleMode != 3) {
      idleMode = 0;
      idleCount = 0;
      SystemIdleTimerReset();
    }
    focusState = 0;
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);
    return S_OK;
  }
  if (!capturePage) return S_OK;
  if (cam->stillBusy) {
    notice = 0;
    SendMessageW(hwnd, WM_KEYDOWN, VK_RETURN, 0);
  }
  if (cam->recording) {
    StopOverlay(FALSE);
    if (!cam->stopping) SendMessageW(hwnd, WM_KEYDOWN, VK_RETURN, 0);
  } else {
    if (cam->running) cam->StopGraph();
    cam->ReleaseGraph();
    idleMode = 3;
    focusState = 0;
    idleCount = 0;
    SystemIdleTimerReset();
  }
  return S_OK;
}

HRESULT CUI::OnKey(UINT vk) {
  if (menu == 0 || menu == 16) return MainKeyEvent(vk);
  return S_OK;
}

HRESULT CUI::OnTap(LPARAM) { return S_OK; }

void CUI::RequestExit(int code) {
  if (closing) return;
  exitCode = code;
  closing = TRUE;
  if (cam && (cam->stillBusy || cam->recording)) {
    notice = 0;
    SendMessageW(hwnd, WM_KEYDOWN, VK_RETURN, 0);
  }
  if (cam && cam->running) cam->StopGraph();
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
}

void CUI::ResetIdle(int mode) {
  idleCount = 0;
  idleMode = mode;
  SystemIdleTimerReset();
}

HRESULT CUI::MainKeyEvent(UINT vk) {
  if (vk != VK_F1) return S_OK;
  if (cam->stopping) return S_OK;
  if (cam->recording || (cam->stillBusy && cam->Burst != 0)) {
    notice = 0;
    const LRESULT result = SendMessageW(hwnd, WM_KEYDOWN, VK_RETURN, 0);
    if (!exitRequested) return static_cast<HRESULT>(result);
  }
  if (focusState != 0) return S_OK;
  if (launchMode == 1 || launchMode == 2) cam->fileName[0] = 0;
  RequestExit(-1);
  return S_OK;
}

// The screens are not drawn yet; the window's paint handler shows black.
HRESULT CUI::Redraw() { return S_OK; }
HRESULT CUI::StopOverlay(BOOL) { return S_OK; }
HRESULT CUI::EnableOsd(BOOL) { return S_OK; }
HRESULT CUI::OnPicturesSaved(WPARAM, LPARAM) { return S_OK; }
HRESULT CUI::OnVideoSaved(LPARAM) { return S_OK; }
HRESULT CUI::OnStorageRemoved(BOOL) { return S_OK; }
void CUI::CheckRecordLimits() {}
HRESULT CUI::DrawRecordTime() { return S_OK; }
HRESULT CUI::UpdateSavingProgress() { return S_OK; }
HRESULT CUI::DrawSavingProgress() { return S_OK; }
HRESULT CUI::OnGpsStatus() { return S_OK; }
