// The user interface object: its life, start, activation, leaving, the page and
// size changes that rebuild the capture graph, the recording limits, the storage
// card's removal and the GPS status.
#include "ui.h"

#include <aygshell.h>
#include <imaging.h>
#include <pm.h>

#include "app.h"
#include "cam.h"
#include "device_services.h"
#include "globals.h"
#include "gps.h"
#include "helpers.h"
#include "screens.h"
#include "ui_log.h"

// One text shared by the notices, so loading a new one replaces the text of the last.
WCHAR noticeText[kNoticeTextLength];

// The locks exist from construction, so that a redraw asked for before Init
// (the focus thread starts before it) finds them.
CUI::CUI() {
  InitializeCriticalSection(&focusLock);
  InitializeCriticalSection(&drawLock);
  locksReady_ = true;
}

CUI::~CUI() {
  if (locksReady_) {
    DeleteCriticalSection(&focusLock);
    DeleteCriticalSection(&drawLock);
  }
  for (HANDLE event : {initEvent, captureStartEvent, focusDoneEvent})
    if (event) CloseHandle(event);
  frameMask.reset();
  framePixels.reset();
  skinFile.reset();
  // The surfaces go before ddraw, the DirectDraw object behind them.
  if (canvas || primary || surfacesReady) ReleaseSurfaces(TRUE, TRUE);
  if (ddraw) ddraw->Release();
  ReleaseReviewImage();
  items.clear();
}

namespace {

// Decides which size field counts: Size3Gp for this format, Mp4Size otherwise.
bool IsThreeGp(const CCam& cam) { return cam.VideoExtension == 1; }

}  // namespace

// Resolves Rezolution 0, the message size, to the real size it stands for. The result is 0 without
// an engine or when the device has no message size.
int CUI::StillSize() const { return cam ? (cam->Rezolution == 0 ? cam->CMmsModeSize : cam->Rezolution) : 0; }

bool CUI::FromMessageComposer() const { return launchMode == 1 && cam && cam->fromMms; }

bool CUI::MmsSizeLimited() const { return cam && cam->OutgoingMessageSize == 30 && IsThreeGp(*cam); }

// Starts the camera in a fixed order: skin, launch request, capture graph, drawing surfaces,
// settings, and then the running graph. Page controls, scene and metering follow once it runs. A
// failure returns early and leaves what was already made to the caller and the destructor.
HRESULT CUI::Init(CCam* engine, HINSTANCE moduleInstance, HINSTANCE resourceLibrary, HWND window) {
  // Manual-reset and created signalled, so start-up shows as under way at once; it is reset when
  // start-up finishes. An event that already exists under this name keeps its own state, which is
  // why SetEvent is called again further down.
  if (!initEvent) initEvent = CreateEventW(nullptr, TRUE, TRUE, u"CAMERAINITFLAG");

  cam = engine;
  hwnd = window;
  module = moduleInstance;
  resources = resourceLibrary;
  if (!cam || !hwnd || !module || !resources) return E_FAIL;
  // Stays set until the graph runs, or until HoldMemoryNotice clears it to show its message.
  busy = TRUE;
  if (FAILED(OpenSkinFile())) return LoggedUi(__LINE__, E_FAIL);
  SetVideoSizeList(cam->VideoExtension);

  if (!captureStartEvent) captureStartEvent = CreateEventW(nullptr, FALSE, FALSE, u"CameraCaptureStart");
  if (!focusDoneEvent) focusDoneEvent = CreateEventW(nullptr, FALSE, FALSE, u"CameraAutoFocusDone");
  ResetIdle(1);

  // The request may change graphMode, so it has to be applied before the page and menu are chosen
  // from it.
  if (launchMode == 2) {
    ApplyLaunchRequest();
  } else if (launchMode == 1) {
    cam->graphMode = 0;
    cam->Burst = 0;
  }
  const BOOL video = cam->graphMode == 1;
  if (video) {
    menu = kMenuVideoNone;
    page = 1;
  } else {
    menu = kMenuPhotoNone;
    page = 0;
  }

  HRESULT hr = cam->BuildGraph(video ? 1 : 0, hwnd);
  if (FAILED(hr)) {
    LogUiError(__LINE__, hr);
    // Only a lack of memory is shown to the user here. HoldMemoryNotice returns when the notice is
    // over, and start-up then still fails.
    if (hr == E_OUTOFMEMORY) HoldMemoryNotice();
    return E_FAIL;
  }

  // The first child window is hidden while the surfaces are made and the window is blackened, then
  // shown again.
  HWND preview = GetWindow(hwnd, GW_CHILD);
  if (preview) ShowWindow(preview, SW_HIDE);
  active = TRUE;
  WriteCameraLog(".\\ui", "CUI::Init", 615, 0);

  // May already exist from an earlier start or from HoldMemoryNotice, and is then used again.
  if (!ddraw) {
    hr = DirectDrawCreate(nullptr, &ddraw, nullptr);
    if (FAILED(hr)) {
      ddraw = nullptr;
      return LoggedUi(__LINE__, hr);
    }
    hr = ddraw->SetCooperativeLevel(hwnd, 0);
    if (FAILED(hr)) return LoggedUi(__LINE__, hr);
  }
  if (FAILED(hr = CreateSurfaces(screenHeight, screenWidth, TRUE))) {
    LogUiError(__LINE__, hr);
    return E_FAIL;
  }
  if (FAILED(hr = ApplyPhotoFrame())) return LoggedUi(__LINE__, hr);
  // Mp4Size 0 is the 320 x 240 clip; with any other clip size the window is blackened first.
  if (video && (IsThreeGp(*cam) || cam->Mp4Size > 0)) BlackenWindow();
  if (preview) ShowWindow(preview, SW_SHOW);

  cam->SuspendGps(video);
  SetEvent(initEvent);
  // Sends the saved picture settings and zoom before the graph runs; ApplyPageControls sends the
  // zoom again afterwards, with the effect.
  ApplyCameraSettings(video, FALSE, TRUE);
  SHDoneButton(hwnd, SHDB_SHOW);
  ShowWindow(hwnd, SW_SHOW);
  UpdateWindow(hwnd);
  SetForegroundWindow(hwnd);

  hr = cam->RunGraph();
  if (FAILED(hr)) {
    LogUiError(__LINE__, hr);
    ResetEvent(initEvent);
    // The graph is given back before the notice, which needs memory for its own surfaces.
    cam->ReleaseGraph();
    if (hr == E_OUTOFMEMORY) HoldMemoryNotice();
    return hr;
  }
  // Cleared before the redraw so that the wait icon is not drawn.
  busy = FALSE;
  if (FAILED(Redraw())) {
    ResetEvent(initEvent);
    return E_FAIL;
  }
  ApplyPageControls(video);
  // Scenes belong to still pictures; video runs with scene 0 and leaves the saved one alone.
  cam->SetScene(video ? 0 : cam->Scene);
  cam->SetMeteringMode(cam->MeteringMode);
  ResetEvent(initEvent);
  return S_OK;
}

// Shows the out-of-memory notice and waits for an answer inside a failed start. If the drawing
// objects cannot be made it returns at once, and the start fails without a message.
void CUI::HoldMemoryNotice() {
  notice = 5;
  noticeStyle = 2;
  LoadText(resources, 2093, noticeText);
  // A graph that could not even be built leaves nothing to draw on yet.
  if (!ddraw) {
    if (FAILED(DirectDrawCreate(nullptr, &ddraw, nullptr))) {
      ddraw = nullptr;
      return;
    }
    if (FAILED(ddraw->SetCooperativeLevel(hwnd, 0))) return;
  }
  if (!canvas && FAILED(CreateSurfaces(screenHeight, screenWidth, TRUE))) return;
  active = TRUE;
  // Nothing is being built any longer: no wait icon, no wait cursor.
  busy = FALSE;
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  if (FAILED(Redraw())) return;
  // Start-up fails once this returns, so the window's messages are run here
  // until the notice is answered (its Enter asks the camera to leave), the
  // camera is closed from outside, or a minute has passed with nobody there.
  // WM_CLOSE and WM_QUIT are left to the failed start-up.
  constexpr UINT_PTR kTimerMemoryNotice = 5;
  constexpr UINT kMemoryNoticeMs = 60000;
  SetTimer(hwnd, kTimerMemoryNotice, kMemoryNoticeMs, nullptr);
  MSG message;
  // Two things end the wait from inside a dispatched message: an answer that changes notice, and
  // RequestExit setting closing.
  while (notice == 5 && !closing) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
      // WM_QUIT was taken off the queue by this loop, so it is posted again for the outer message
      // loop. A result of -1 is an error and just ends the wait.
      if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    if (message.hwnd == hwnd && message.message == WM_CLOSE) break;
    // Only this function's own timer ends the wait; other timers are dispatched as usual.
    if (message.hwnd == hwnd && message.message == WM_TIMER && message.wParam == kTimerMemoryNotice) break;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  KillTimer(hwnd, kTimerMemoryNotice);
}

// Carries the launching program's request into the engine's settings before the first graph is
// built. A size missing from the tables leaves the current setting as it is.
void CUI::ApplyLaunchRequest() {
  const SHCAMERACAPTURE& request = launchRecord;
  const DWORD width = request.nResolutionWidth, height = request.nResolutionHeight;
  if (request.Mode == 0) {
    cam->graphMode = 0;
    const int quality = static_cast<int>(request.StillQuality);
    // The request counts quality from 1 and the engine from 0, so 3 becomes 2. Values outside 1..3
    // keep the saved quality.
    if (quality >= 1 && quality <= 3) cam->Quality = quality - 1;
    cam->Burst = 0;
    static constexpr struct {
      DWORD width, height;
      int size;
    } kStill[] = {{1600, 1200, 1}, {1280, 960, 2}, {640, 480, 3}, {320, 240, 4}, {160, 120, 5}, {80, 60, 6}};
    for (const auto& s : kStill)
      if (s.width == width && s.height == height) cam->Rezolution = s.size;
    return;
  }
  cam->graphMode = 1;
  // Mode 1 is video without sound; any other mode that gets here records sound.
  cam->VideoSound = request.Mode == 1 ? 0 : 1;
  static constexpr struct {
    DWORD width, height;
    int extension, size;
  } kVideo[] = {{320, 240, 0, 0}, {160, 120, 0, 1}, {80, 60, 0, 2}, {176, 144, 1, 1}, {128, 96, 1, 2}};
  // The size alone picks the format too: 176 x 144 sets VideoExtension 1 and Size3Gp 1, while 160
  // x 120 sets VideoExtension 0 and Mp4Size 1.
  for (const auto& v : kVideo) {
    if (v.width != width || v.height != height) continue;
    cam->VideoExtension = v.extension;
    if (v.extension == 0) cam->Mp4Size = v.size;
    else cam->Size3Gp = v.size;
  }
}

// Gives up the surfaces and the camera when the window loses activation and builds them again when
// it returns. The state is compared with active first, so a repeated message does no work.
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
    busy = TRUE;
    HCURSOR normal = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    // Shared way out for a failed return: the cursor is restored and the camera asked to close, as
    // it has no working graph or surfaces to go on with.
    const auto fail = [&](int code) {
      SetCursor(normal);
      RequestExit(code);
      return E_FAIL;
    };
    // A review page needs surfaces but no graph.
    if (!cam->stopping && capturePage) {
      const HRESULT hr = cam->BuildGraph(page == 1 ? 1 : 0, hwnd);
      if (FAILED(hr)) {
        LogUiError(__LINE__, hr);
        return fail(2092);
      }
    }
    if (capturePage) BlackenWindow();
    HRESULT hr = CreateSurfaces(screenHeight, screenWidth, capturePage);
    if (FAILED(hr)) {
      LogUiError(__LINE__, hr);
      return fail(-1);
    }
    if (FAILED(Redraw())) return E_FAIL;
    // Settings are sent and the graph started only when it is not running yet and no stop is in
    // progress.
    if (capturePage && !cam->stopping && !cam->running) {
      SetEvent(initEvent);
      ApplyCameraSettings(page != 0, FALSE, TRUE);
      hr = cam->RunGraph();
      if (SUCCEEDED(hr)) hr = ApplyPhotoFrame();
      if (FAILED(hr)) {
        LogUiError(__LINE__, hr);
        ResetEvent(initEvent);
        return fail(-1);
      }
      SetCursor(normal);
      busy = FALSE;
      if (FAILED(Redraw())) {
        ResetEvent(initEvent);
        return E_FAIL;
      }
      ApplyPageControls(page != 0);
      cam->SetScene(page == 0 ? cam->Scene : 0);
      cam->SetMeteringMode(cam->MeteringMode);
      ResetIdle(1);
      ResetEvent(initEvent);
    }
    // Also reached by review pages and by a graph that was already running, which skip the block
    // above.
    busy = FALSE;
    SendMessageW(hwnd, WM_PAINT, 0, 0);
    SetCursor(normal);
    return S_OK;
  }
  ReleaseSurfaces(TRUE, capturePage);
  if (!capturePage) return S_OK;
  // The Enter key is sent to the window to finish the picture. The notice is cleared first,
  // because Enter would otherwise answer it. SendMessage returns after the key has been handled,
  // so the recording test below sees the new state.
  if (cam->stillBusy) {
    notice = 0;
    SendMessageW(hwnd, WM_KEYDOWN, VK_RETURN, 0);
  }
  if (cam->recording) {
    StopOverlay(FALSE);
    // Enter ends the recording in the same way, but is not sent again when a stop is already under
    // way.
    if (!cam->stopping) SendMessageW(hwnd, WM_KEYDOWN, VK_RETURN, 0);
  } else {
    // With no recording the graph is stopped before it is released, which frees the camera while
    // the window is inactive.
    if (cam->running) cam->StopGraph();
    cam->ReleaseGraph();
    idleMode = 3;
    focusState = 0;
    idleCount = 0;
    SystemIdleTimerReset();
  }
  return S_OK;
}

// Can be called from several places: the first call sets closing, and later ones return at once,
// including a call made while the Enter below is being handled.
void CUI::RequestExit(int code) {
  if (closing) return;
  // The settings sheet is a window of its own, so it is destroyed before the main window is asked
  // to close.
  if (IsSettingsMenu(menu) && listOpen && settingsSheet) {
    DestroyWindow(settingsSheet);
    settingsSheet = nullptr;
  }
  exitCode = code;
  closing = TRUE;
  if (cam && (cam->stillBusy || cam->recording)) {
    notice = 0;
    SendMessageW(hwnd, WM_KEYDOWN, VK_RETURN, 0);
  }
  if (cam && cam->running) cam->StopGraph();
  // Posted, not sent, so the caller finishes its own work before the window handles the close.
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
}

void CUI::ResetIdle(int mode) {
  idleCount = 0;
  idleMode = mode;
  SystemIdleTimerReset();
}

// --- Graph changes ------------------------------------------------------------

HRESULT CUI::SwitchCaptureMode(int video) {
  if (video != 0 && video != 1) return E_INVALIDARG;
  // The page is compared here but not changed, so moving to the new page is left to the caller.
  if (page == video) return S_OK;
  HRESULT hr = cam->SuspendGps(video);
  if (FAILED(hr)) return LoggedUi(__LINE__, hr);
  if (FAILED(hr = cam->StopGraph())) return LoggedUi(__LINE__, hr);
  if (FAILED(hr = cam->BuildGraph(static_cast<UINT>(video), hwnd))) return LoggedUi(__LINE__, hr);
  if (video && (IsThreeGp(*cam) || cam->Mp4Size > 0)) BlackenWindow();
  SetEvent(initEvent);
  // Only the zoom is sent, not white balance, picture adjustments or the mains frequency.
  ApplyCameraSettings(video, FALSE, FALSE);
  if (FAILED(hr = cam->RunGraph())) {
    ResetEvent(initEvent);
    return LoggedUi(__LINE__, hr);
  }
  ApplyPageControls(video);
  cam->SetScene(video ? 0 : cam->Scene);
  hr = cam->SetMeteringMode(cam->MeteringMode);
  ResetEvent(initEvent);
  return LoggedUi(__LINE__, hr);
}

// Takes 0 for the message size or 1..6 for a fixed size. A size already running is left alone, but
// one that is not running is started.
HRESULT CUI::SetResolution(UINT n) {
  if (cam->graphMode != 0) return E_INVALIDARG;
  if (static_cast<int>(n) == cam->Rezolution && cam->running) return S_OK;
  if (n > 6) return E_INVALIDARG;
  // Value 0 is the message size, which a device without one (0) cannot take.
  const int size = n == 0 ? cam->CMmsModeSize : static_cast<int>(n);
  if (size < 1 || size > 6) return LoggedUi(__LINE__, E_INVALIDARG);
  const int previous = cam->Rezolution;
  // Set before the graph is rebuilt, since RunStillSize is not told the size.
  cam->Rezolution = static_cast<int>(n);
  HRESULT hr = RunStillSize();
  if (FAILED(hr) && previous != cam->Rezolution) {
    // A size the camera cannot run is refused: the previous one runs again.
    cam->Rezolution = previous;
    // The first error is returned even when the old size runs again, so the caller learns that its
    // choice was refused.
    if (FAILED(RunStillSize())) return hr;
    Redraw();
    return hr;
  }
  return FAILED(hr) ? hr : Redraw();
}

// Stops, rebuilds and restarts the still graph. It restores nothing when a step fails; going back
// to the old size is SetResolution's task.
HRESULT CUI::RunStillSize() {
  HRESULT hr = cam->StopGraph();
  if (FAILED(hr)) return LoggedUi(__LINE__, hr);
  if (FAILED(hr = cam->BuildGraph(0, hwnd))) return LoggedUi(__LINE__, hr);
  if (FAILED(hr = ApplyPhotoFrame())) return LoggedUi(__LINE__, hr);
  SetEvent(initEvent);
  // A new size starts without zoom, and the saved value is cleared too, because ApplyPageControls
  // sends it again below.
  cam->ZoomCamera = 0;
  cam->SetZoom(0, TRUE, TRUE);
  if (FAILED(hr = cam->RunGraph())) {
    ResetEvent(initEvent);
    return LoggedUi(__LINE__, hr);
  }
  ApplyPageControls(FALSE);
  cam->SetScene(cam->Scene);
  cam->SetMeteringMode(cam->MeteringMode);
  ResetEvent(initEvent);
  return S_OK;
}

// The meaning of n depends on the format: for 3GP 0 is the message size and 1 or 2 a fixed one,
// for MP4 0..2 are the sizes themselves. The old values are kept so that a refused size can be
// undone.
HRESULT CUI::SetVideoSize(UINT n) {
  if (cam->graphMode != 1) return E_INVALIDARG;
  const int previousMms = cam->VideoMmsMode, previous3Gp = cam->Size3Gp, previousMp4 = cam->Mp4Size;
  if (IsThreeGp(*cam)) {
    if (n > 2) return E_INVALIDARG;
    if (n == 0) {
      // The message size of a device without one (0) cannot be taken.
      if (cam->VMmsModeSize < 1 || cam->VMmsModeSize > 2) return LoggedUi(__LINE__, E_INVALIDARG);
      cam->VideoMmsMode = 1;
      // The message size is stored as a real size plus a flag: VMmsModeSize 2 gives Size3Gp 2 with
      // VideoMmsMode 1.
      cam->Size3Gp = cam->VMmsModeSize;
    } else {
      cam->VideoMmsMode = 0;
      cam->Size3Gp = static_cast<int>(n);
    }
  } else {
    if (static_cast<int>(n) == cam->Mp4Size && cam->running) return S_OK;
    if (n > 2) return E_INVALIDARG;
    cam->Mp4Size = static_cast<int>(n);
  }
  // Kept apart from the graph's result, so a metering failure is reported without undoing a size
  // that runs.
  HRESULT metering = S_OK;
  const HRESULT hr = RunVideoSize(&metering);
  const bool changed =
      previousMms != cam->VideoMmsMode || previous3Gp != cam->Size3Gp || previousMp4 != cam->Mp4Size;
  if (FAILED(hr) && changed) {
    // A size the camera cannot run is refused: the previous one runs again.
    cam->VideoMmsMode = previousMms;
    cam->Size3Gp = previous3Gp;
    cam->Mp4Size = previousMp4;
    if (FAILED(RunVideoSize(&metering))) return hr;
  }
  if (SUCCEEDED(hr) || changed) {
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);
  }
  return FAILED(hr) ? hr : metering;
}

// Video counterpart of RunStillSize. *metering is written only once the graph runs, so on failure
// it keeps the caller's value.
HRESULT CUI::RunVideoSize(HRESULT* metering) {
  HRESULT hr = cam->StopGraph();
  if (FAILED(hr)) return LoggedUi(__LINE__, hr);
  if (FAILED(hr = cam->BuildGraph(1, hwnd))) return LoggedUi(__LINE__, hr);
  if (IsThreeGp(*cam) || cam->Mp4Size > 0) BlackenWindow();
  SetEvent(initEvent);
  if (FAILED(hr = cam->RunGraph())) {
    ResetEvent(initEvent);
    return LoggedUi(__LINE__, hr);
  }
  // The zoom goes back to 0 once the new graph runs, ahead of ApplyPageControls, which reads the
  // saved value.
  cam->ZoomVideo = 0;
  cam->SetZoom(0, FALSE, FALSE);
  ApplyPageControls(TRUE);
  cam->SetScene(0);
  *metering = cam->SetMeteringMode(cam->MeteringMode);
  ResetEvent(initEvent);
  return S_OK;
}

HRESULT CUI::ApplyCameraSettings(BOOL video, BOOL resetZoom, BOOL all) {
  if (all) {
    cam->SetWhiteBalance(cam->WhiteBalance);
    cam->SetPictureAdjust(CCam::kBrightness, cam->Brightness);
    cam->SetPictureAdjust(CCam::kSharpness, cam->Sharpness);
    cam->SetPictureAdjust(CCam::kContrast, cam->Contrast);
    cam->SetAcFrequency(cam->ACFrequence);
  }
  // A reference, so that a fallback to 0 below also changes the saved zoom of the right mode.
  int& zoom = video ? cam->ZoomVideo : cam->ZoomCamera;
  const BOOL still = video ? FALSE : TRUE;
  // A zoom the camera refuses, perhaps saved under another size, is replaced by 0 instead of
  // failing the start.
  if (resetZoom || FAILED(cam->SetZoom(zoom, still, still))) {
    zoom = 0;
    cam->SetZoom(0, still, still);
  }
  return S_OK;
}

// Stills and video keep separate zoom, effect and macro values. Callers run this after RunGraph,
// and single refusals are ignored.
HRESULT CUI::ApplyPageControls(BOOL video) {
  if (video) {
    cam->SetZoom(cam->ZoomVideo, FALSE, FALSE);
    cam->SetEffect(cam->EffectVideo, FALSE);
    if (layoutTable == LayoutTable::A) cam->SetMacro(cam->MacroVideo, FALSE);
  } else {
    cam->SetZoom(cam->ZoomCamera, TRUE, TRUE);
    cam->SetEffect(cam->EffectCamera, TRUE);
    if (layoutTable == LayoutTable::A) cam->SetMacro(cam->MacroCamera, TRUE);
  }
  return S_OK;
}

// --- Recording limits and storage ---------------------------------------------

// Whether a volume the recording writes to is down to the reserve: main
// memory, where the working file grows, and for a clip saved to the card the
// card too, which must keep room for the working file's copy beside it.
static bool RecordingStorageFull(const CCam& cam) {
  const ULONGLONG reserve = cam.memoryReserve;
  const ULONGLONG main = GetFreeBytes(u"\\");
  // All bits set means the free space is unknown, and an unknown value does not stop a recording.
  if (main != ~0ull && main <= reserve) return true;
  if (cam.SaveToVideo != 0) return false;
  const ULONGLONG card = GetFreeBytes(cam.cardFolder);
  if (card == ~0ull) return false;
  // Stays 0 when there is no working file, leaving just the reserve to be checked.
  ULONGLONG working = 0;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(u"\\tem0001.tmp", &data);
  if (find != INVALID_HANDLE_VALUE) {
    FindClose(find);
    working = (ULONGLONG{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  }
  // With a reserve of 1 MB and a working file of 5 MB the card counts as full at 6 MB free, so the
  // limit rises as the clip grows.
  return card <= reserve + working;
}

// Checks storage first, then the time limit of the launch request, and at last lowers the message
// budget. The first two end the recording by sending Enter and return, so one call sends it at
// most once.
void CUI::CheckRecordLimits() {
  if (!cam) return;
  if (RecordingStorageFull(*cam)) {
    // An open menu would receive the Enter, so it is closed first.
    if (menu != kMenuVideoNone) {
      menu = kMenuVideoNone;
      listOpen = FALSE;
    }
    // Set before Enter is sent, so it is already there when the key is handled.
    storageFull = TRUE;
    notice = 0;
    SendMessageW(hwnd, WM_KEYDOWN, VK_RETURN, 0);
    return;
  }
  // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100 it
  // is 512 ms. The limit is in seconds.
  if (launchMode == 2 && launchRecord.nVideoTimeLimit != 0 &&
      GetTickCount() - recordStartTick >= launchRecord.nVideoTimeLimit * 1000) {
    notice = 0;
    SendMessageW(hwnd, WM_KEYDOWN, VK_RETURN, 0);
    return;
  }
  if (IsThreeGp(*cam) && cam->VideoMmsMode && mmsBudgetKb != 0) {
    const bool sound = cam->VideoSound != 0;
    const bool small = cam->Size3Gp == 2;
    int rate;
    switch (cam->OutgoingMessageSize) {
      case 300: rate = sound ? 17400 : 15500; break;
      case 100: rate = small ? (sound ? 17200 : 16200) : 16500; break;
      default: rate = small ? (sound ? 20000 : 16500) : (sound ? 22000 : 17000); break;
    }
    // Whole kilobytes per call, rounded down: 17400 / 1024 gives 16.
    const LONG k = rate / 1024;
    // The budget never goes below 0: 20 becomes 4 with k = 16, and then stays at 4.
    if (mmsBudgetKb >= k) mmsBudgetKb -= k;
  }
}

// Moves saving from the removed card to main memory; in both settings 0 is the card and 1 is
// memory. How much is interrupted depends on whether the current page was using the card.
HRESULT CUI::OnStorageRemoved(BOOL removed) {
  if (!removed || !cam) return S_OK;
  const auto bothToMemory = [this] {
    cam->SaveToCamera = 1;
    cam->SaveToVideo = 1;
  };
  // This page already saves to memory, so nothing on it is disturbed and just the other mode is
  // switched.
  if (page == 0 && cam->SaveToCamera == 1) {
    cam->SaveToVideo = 1;
    return S_OK;
  }
  if (page == 1 && cam->SaveToVideo == 1) {
    cam->SaveToCamera = 1;
    return S_OK;
  }
  // A review page whose picture or clip went with the card: the page closes
  // and the notice says where the next ones go.
  if (active && ((page == 2 && cam->SaveToCamera == 0) || (page == 3 && cam->SaveToVideo == 0))) {
    // Changed before the page closes, so the new target holds even if closing fails.
    bothToMemory();
    const HRESULT closed = page == 2 ? CloseImagePage() : CloseVideoPage();
    if (FAILED(closed)) return closed;
    RaiseNotice(2, 2094);
    return Redraw();
  }
  const bool sheetOpen = IsSettingsMenu(menu) && listOpen;
  // With no running preview, or with the settings sheet open, the target changes without a notice.
  if ((page != 0 && page != 1) || !cam->running || sheetOpen) {
    bothToMemory();
    return S_OK;
  }
  // An open list that still shows the card is moved to memory, so that it agrees with the new
  // setting.
  if ((menu == 13 || menu == 22) && listOpen && listValue == 0) {
    bothToMemory();
    listValue = listCursor = 1;
  }
  notice = 2;
  noticeStyle = 2;
  LoadText(resources, 2094, noticeText);
  // A picture or clip in progress is ended by Enter, with the notice cleared so that the key is
  // not taken as its answer. The targets change only after that, below.
  if (cam->stillBusy || cam->recording) {
    notice = 0;
    cam->notifyDone = FALSE;
    // A still already being given up needs no Enter, so only the targets and the idle state are
    // changed.
    if (cam->abortStill) {
      ResetIdle(1);
      focusState = 0;
      bothToMemory();
      return S_OK;
    }
    if (!cam->stopping) SendMessageW(hwnd, WM_KEYDOWN, VK_RETURN, 0);
    cam->stillBusy = FALSE;
    cam->recording = FALSE;
    cam->abortStill = FALSE;
    notice = 3;
    // The review list is emptied.
    reviewCount = reviewIndex = 0;
    cam->StopGraph();
  }
  bothToMemory();
  ResetIdle(1);
  focusState = 0;
  return Redraw();
}

// Turns the receiver's state into what the page shows. State 0 means it is off, and states 1 and 2
// redraw the status on the photo page while no notice or picture is in the way.
HRESULT CUI::OnGpsStatus() {
  if (!cam || !cam->gps) return E_FAIL;
  CGps& gps = *cam->gps;
  switch (gps.gpsState.load()) {
    case 0: {
      gps.gpsEnabled = 0;
      const LONG error = gps.gpsError;
      if (error == 1 || error == 2) {
        notice = 2;
        noticeStyle = 2;
        LoadText(resources, error == 1 ? 2313 : 2314, noticeText);
        // Cleared once the notice is raised, so the same error is not announced again at the next
        // status message.
        gps.gpsError = 0;
      }
      return Redraw();
    }
    case 1:
      if (page == 0 && notice == 0 && !cam->stillBusy) return DrawGpsStatus();
      return S_OK;
    case 2:
      // Unlike state 1, this one also waits until no list is open.
      if (page == 0 && notice == 0 && !cam->stillBusy && !listOpen) return DrawGpsStatus();
      return S_OK;
    default:
      return S_OK;
  }
}
