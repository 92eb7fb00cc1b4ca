// The keys and taps of the two capture pages: Enter is the shutter, Left and
// Right switch between photo and video, Up and Down zoom, the left soft key
// stops what runs or leaves, the right one opens the menu bar.
#include "ui.h"

#include <imaging.h>

#include <iterator>

#include "cam.h"
#include "globals.h"
#include "helpers.h"
#include "layout_table.h"
#include "ui_log.h"

namespace {

// Turns each key or tap on the capture pages into one action on the camera, gated by what it is
// doing: recording, stillBusy, running and focusState decide whether an action runs, is ignored or
// means stop. Taps are mapped to virtual keys or zoom steps, so both inputs share the same checks.
// MainKeyEvent and MainTapEvent test cam for null; the handlers they call rely on that. Actions
// change page, menu and notice and then call Redraw, and a failed mode switch asks the program to
// exit.
constexpr UINT kNoSpaceText = 2212;
constexpr UINT kNoFileText = 2097;
constexpr UINT kNoFolderText = 2095;
constexpr int kRefusalCue = 0;
constexpr int kTopZoom = 4;


}  // namespace

// Only fills in the notice state. The caller must call Redraw to show it, and from then on OnKey
// and OnTap hand input to the notice until it is answered.
void CUI::RaiseNotice(int kind, UINT text, BYTE style) {
  LoadText(resources, text, noticeText);
  noticeStyle = style;
  notice = kind;
}

HRESULT CUI::MainKeyEvent(UINT vk) {
  if (!cam) return E_POINTER;
  switch (vk) {
    case VK_RETURN:
      return page == 1 ? VideoShutter() : PhotoShutter();
    case VK_LEFT:
    case VK_RIGHT:
      return SwitchKey(vk);
    case VK_UP:
      return Zoom(+1);
    case VK_DOWN:
      return Zoom(-1);
    case VK_F1:
      return LeftSoftKey();
    case VK_F2:
      if (cam->recording || cam->stillBusy || focusState != 0) return S_OK;
      // In launch mode 2 the bar opens one menu further on, at 18 for video or 3 for photo,
      // because menus 17 and 1 are locked in that mode.
      menu = launchMode == 2 ? (page == 1 ? 18 : 3) : (page == 1 ? 17 : 1);
      listOpen = FALSE;
      return Redraw();
    default:
      return S_OK;
  }
}

HRESULT CUI::PhotoShutter() {
  // Enter during a running picture cancels it instead of starting a second one.
  if (cam->stillBusy) {
    const HRESULT hr = cam->CancelPicture();
    ResetIdle(1);
    return hr;
  }
  ResetIdle(2);
  // Only a chosen frame goes on the picture: a frame loaded earlier stays in
  // framePixels after the Frame setting went back to none.
  if (FrameApplies() && framePixels && frameMask)
    cam->SetPhotoFrame(framePixels.get(), frameMask.get());
  else
    cam->SetPhotoFrame(nullptr, nullptr);
  if (reviewImage) {
    reviewImage->Release();
    reviewImage = nullptr;
  }
  return cam->TakePicture();
}

HRESULT CUI::VideoShutter() {
  if (cam->recording) {
    const HRESULT hr = cam->StopRecording();
    mmsBudgetKb = static_cast<LONG>(cam->OutgoingMessageSize);
    ResetIdle(1);
    // The page shows that the clip is being saved (no "Stop", no red dot) once
    // whoever stopped it is done, as the engine's own stop does.
    if (cam->recording && cam->stopping) PostMessageW(hwnd, WM_PAINT, 0, 0);
    return hr;
  }

  const ULONGLONG free = GetFreeBytes(cam->SaveToVideo == 0 ? cam->cardFolder : u"\\");
  if (free != ~0ull) {
    const int row = (cam->VideoExtension == 1 ? cam->Size3Gp : cam->Mp4Size) + 3 * cam->VideoExtension;
    if (row < 0 || row >= static_cast<int>(std::size(cam->videoSizes))) return LoggedUi(__LINE__, E_UNEXPECTED);
    const ULONGLONG perUnit = cam->videoSizes[row].bytesPerSecond[cam->VideoSound ? 1 : 0];
    if (perUnit == 0) return LoggedUi(__LINE__, E_UNEXPECTED);
    cam->remaining = free / perUnit;
    mmsBudgetKb = static_cast<LONG>(cam->OutgoingMessageSize);
    if (static_cast<LONGLONG>(free) < 0 || free <= cam->memoryReserve || cam->remaining == 0) {
      RaiseNotice(2, kNoSpaceText);
      return Redraw();
    }
  }

  ResetIdle(2);
  storageFull = FALSE;  // a new clip: only its own end can set it again
  const HRESULT r = cam->StartCapture();
  if (SUCCEEDED(r)) {
    if (launchMode == 2 && launchRecord.nVideoTimeLimit != 0) recordStartTick = GetTickCount();
    return Redraw();
  }
  if (r == STG_E_FILENOTFOUND || r == STG_E_PATHNOTFOUND) {
    focusState = 0;
    RaiseNotice(2, r == STG_E_FILENOTFOUND ? kNoFileText : kNoFolderText);
    Redraw();
  }
  return LoggedUi(__LINE__, r);
}

// The Enter sent here reaches the window procedure synchronously, so the stop
// or cancel has run before the camera closes.
HRESULT CUI::LeftSoftKey() {
  if (cam->stopping) return S_OK;
  if (cam->recording || (cam->stillBusy && cam->Burst != 0)) {
    // OnKey gives Enter to an open notice first, so the notice is cleared to let the key reach the
    // shutter.
    notice = 0;
    const LRESULT result = SendMessageW(hwnd, WM_KEYDOWN, VK_RETURN, 0);
    // A plain press ends here, having only stopped the work. With exitRequested set, as OnTap does
    // for element 63, control goes on to the exit below.
    if (!exitRequested) return static_cast<HRESULT>(result);
  }
  if (focusState != 0) return S_OK;
  if (launchMode == 1 || launchMode == 2) cam->fileName[0] = 0;
  RequestExit(-1);
  return S_OK;
}

HRESULT CUI::Zoom(int step) {
  if (cam->stillBusy || !cam->running || (focusState != 0 && focusState != 3)) return S_OK;
  const bool photo = page == 0;
  const int level = photo ? cam->ZoomCamera : cam->ZoomVideo;
  // Levels run from 0 to kTopZoom; a step beyond either end leaves the camera alone and just
  // redraws.
  if ((step > 0 && level >= kTopZoom) || (step < 0 && level <= 0)) return Redraw();
  cam->SetZoom(level + step, photo, TRUE);
  return Redraw();
}

HRESULT CUI::SwitchKey(UINT vk) {
  const bool toVideo = vk == VK_RIGHT;
  // Right acts only on page 0 and Left only on page 1, so pressing towards the current mode does
  // nothing.
  if (toVideo ? page != 0 : page != 1) return S_OK;
  if (RestrictedLaunch()) {
    cam->PlayCue(kRefusalCue);
    return S_OK;
  }
  if (cam->recording || cam->stillBusy || !cam->running || focusState != 0) return S_OK;
  HRESULT hr = SwitchCaptureMode(toVideo ? 1 : 0);
  if (FAILED(hr)) {
    RequestExit(-1);
    return LoggedUi(__LINE__, hr);
  }
  // page and menu follow only after the camera has switched, so a failed switch leaves them
  // describing the old mode.
  page = toVideo ? 1 : 0;
  menu = toVideo ? kMenuVideoNone : kMenuPhotoNone;
  if (FAILED(hr = ApplyPhotoFrame())) {
    RequestExit(-1);
    return LoggedUi(__LINE__, hr);
  }
  if (FAILED(hr = Redraw())) RequestExit(-1);
  return hr;
}

HRESULT CUI::MainTapEvent(int x, int y) {
  if (!cam) return E_POINTER;
  // On device variant 1 the two soft keys trade places, and so do the two zoom areas: element 64
  // zooms out there and in elsewhere.
  const bool variantOne = deviceVariant == 1;
  if (InElement(67, x, y)) return MainKeyEvent(variantOne ? VK_F2 : VK_F1);
  if (InElement(68, x, y)) return MainKeyEvent(variantOne ? VK_F1 : VK_F2);
  if (InElement(64, x, y)) return variantOne ? MainKeyEvent(VK_DOWN) : Zoom(+1);
  if (InElement(65, x, y)) return variantOne ? Zoom(+1) : MainKeyEvent(VK_DOWN);
  if (InElement(86, x, y)) {
    if (RestrictedLaunch()) {
      cam->PlayCue(kRefusalCue);
      return S_OK;
    }
    return MainKeyEvent(page == 0 ? VK_RIGHT : VK_LEFT);
  }
  if (!cam->recording && !cam->stillBusy) return TapIndicator(x, y);
  return S_OK;
}
