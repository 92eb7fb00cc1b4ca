// The video review page (page 3): the first frame of the clip just recorded, its
// delete and its three actions; the end of a recording that leads to it, and the
// progress bar painted while the clip is finalised.
#include <cstdio>

#include "app.h"
#include "cam.h"
#include "companions.h"
#include "globals.h"
#include "helpers.h"
#include "layout_table.h"
#include "screens.h"
#include "ui.h"
#include "ui_log.h"

namespace {

constexpr int kMenuFrame = kMenuVideoReviewNone;
constexpr int kMenuFrameList = kMenuVideoReviewList;
constexpr int kVideoItems = 3;
constexpr const WCHAR* kFirstFrame = u"\\temp.bmp";
constexpr UINT kTextClipNotSaved = 2219;
constexpr UINT kTextCardRemoved = 2094;
constexpr UINT kTextCardUnusable = 2095;

// The function name is fixed, so a call from elsewhere would be logged under ShowVideoPage.
void VideoLog(long line) { WriteCameraLog(".\\ui_main", "CUI::ShowVideoPage", line, 0); }

// Copies a w x h block of RGB565 pixels onto the canvas at (x, y), leaving
// key-coloured pixels and anything outside the canvas untouched.
void CopyKeyed(WORD* canvas, int pitch, int canvasWidth, int canvasHeight, int x, int y, const WORD* pixels, int w,
               int h) {
  // The source rows are packed, w pixels each, while the canvas pitch counts pixels and not bytes.
  // Clipping is tested per pixel: at x = -2 columns 0 and 1 are skipped and column 2 lands at 0.
  for (int row = 0; row < h; ++row) {
    const int cy = y + row;
    if (cy < 0 || cy >= canvasHeight) continue;
    for (int col = 0; col < w; ++col) {
      const int cx = x + col;
      const WORD p = pixels[row * w + col];
      if (cx >= 0 && cx < canvasWidth && p != CUI::kKeyColour) canvas[cy * pitch + cx] = p;
    }
  }
}

}  // namespace

// --- Recording finished --------------------------------------------------------

HRESULT CUI::OnVideoSaved(LPARAM result) {
  if (closing) return S_OK;
  const HRESULT hr = static_cast<HRESULT>(result);
  // A clip that could not be saved is said so; one the card could not take was
  // kept in the phone's memory, which the card-removed notice, when up, says
  // already; otherwise a recording stopped for lack of space says why it stopped.
  if (FAILED(hr))
    RaiseNotice(2, kTextClipNotSaved);
  else if (cam->clipKeptInPhone) {
    WCHAR removed[kNoticeTextLength] = {};
    LoadText(resources, kTextCardRemoved, removed);
    if (notice == 0 || lstrcmpW(noticeText, removed) != 0) RaiseNotice(2, kTextCardUnusable);
  } else if (storageFull)
    RaiseNotice(2, 2212);
  else
    notice = 0;
  focusState = 0;
  if (captureStartEvent) ResetEvent(captureStartEvent);
  ResetIdle(1);
  // A caller gets its clip when the camera closes: at once in launch mode 2, and
  // in launch mode 1 when no review page offers the way back.
  if (hr >= 0 && (launchMode == 2 || (launchMode == 1 && cam->bPreview == 0))) {
    RequestExit(-1);
    return hr;
  }
  if (cam->bPreview != 0 && hr >= 0) return ShowVideoPage();
  if (!active) return S_OK;

  // A failed build gives E_FAIL, a failed run the recording's own result.
  switch (RunPreviewAgain(FALSE)) {
    case PreviewRestart::BuildFailed: return E_FAIL;
    case PreviewRestart::RunFailed: return hr;
    case PreviewRestart::Running: break;
  }
  const HRESULT metering = SettlePreview();
  if (FAILED(metering) && metering != E_INVALIDARG) RaiseNotice(2, 2213);
  return Redraw();
}

// --- The page ------------------------------------------------------------------

HRESULT CUI::ShowVideoPage() {
  const BOOL wasActive = active;
  focusState = 0;
  ResetIdle(3);
  // A missing frame and an unreadable one are told apart, with text 2218 for the first and 2098
  // for the second.
  if (!FileExists(kFirstFrame)) {
    page = 1;
    menu = 16;
    if (notice == 0) {
      RaiseNotice(4, 2218);
      VideoLog(397);
    }
    if (!wasActive) return S_OK;
    VideoLog(402);
    cam->ReleaseGraph();
    return Redraw();
  }
  // The frame takes the place of a reviewed picture in reviewImage, which is why the painting code
  // of the picture page serves here too.
  if (SUCCEEDED(LoadImage(kFirstFrame)) && reviewImage) {
    page = 3;
    listValue = listCursor = 0;
    menu = kMenuFrame;
    VideoLog(415);
    if (!wasActive) return S_OK;
    return PaintReviewPage();
  }
  page = 1;
  menu = 16;
  if (notice == 0) RaiseNotice(2, 2098);
  if (!wasActive) return S_OK;
  cam->ReleaseGraph();
  return CloseVideoPage();
}

// The same cycle of deactivation and activation as in CloseImagePage, but it comes back to page 1
// with menu 16. On E_FAIL the callers stop without raising their notice.
HRESULT CUI::CloseVideoPage() {
  SendMessageW(hwnd, kMsgIdle, 0, 0);
  if (FAILED(Activate(0))) return E_FAIL;
  page = 1;
  menu = 16;
  ResetIdle(1);
  if (FAILED(Activate(WA_ACTIVE))) return E_FAIL;
  return S_OK;
}

HRESULT CUI::DrawVideoFrame() { return DrawImage(); }

// --- Keys and taps -----------------------------------------------------------

HRESULT CUI::VideoKeyEvent(UINT vk) {
  if (vk == VK_RETURN || vk == VK_F1) {
    if (menu == kMenuFrame) return CloseVideoPage();
    if (menu == kMenuFrameList) return ActivateVideoItem();
    return S_OK;
  }
  if (vk == VK_F2) {
    if (menu == kMenuFrame) {
      if (launchMode == 1 || launchMode == 2) {
        RequestExit(-1);
        return S_OK;
      }
      menu = kMenuFrameList;
      listValue = listCursor = 0;
    } else if (menu == kMenuFrameList) {
      menu = kMenuFrame;
    }
    return Redraw();
  }
  if ((vk == VK_UP || vk == VK_DOWN) && menu == kMenuFrameList) {
    // Up from item 0 gives (0 + 2) % 3 = 2, the last item.
    listCursor = (listCursor + (vk == VK_UP ? kVideoItems - 1 : 1)) % kVideoItems;
    return Redraw();
  }
  return S_OK;
}

// The actions follow the labels the list shows: "Play", then MMS, then e-mail.
HRESULT CUI::ActivateVideoItem() {
  if (listCursor != listValue) {
    listValue = listCursor;
    if (FAILED(Redraw())) return E_FAIL;
    Sleep(400);  // the pressed item stays visible a moment
  }
  if (!FileExists(cam->fileName)) {
    if (FAILED(CloseVideoPage())) return E_FAIL;
    RaiseNotice(2, 2218);
    return Redraw();
  }
  // The list closes before the action runs, as on the picture review page.
  menu = kMenuFrame;
  if (FAILED(Redraw())) return E_FAIL;
  switch (listValue) {
    case 0: OpenWithShell(cam->fileName); break;
    case 1: SendWithMessaging(cam->fileName, 1); break;
    case 2: SendWithMessaging(cam->fileName, 0); break;
    default: break;
  }
  return S_OK;
}

HRESULT CUI::VideoTapEvent(int x, int y) {
  const bool b = deviceVariant == 1;
  if (InElement(67, x, y)) return VideoKeyEvent(b ? VK_F2 : VK_F1);
  if (InElement(68, x, y)) return VideoKeyEvent(b ? VK_F1 : VK_F2);
  if (menu == kMenuFrame && InDeleteButton(x, y)) {
    RaiseNotice(1, 2214, 0);
    return Redraw();
  }
  if (menu == kMenuFrameList) {
    static constexpr int kItemTargets[kVideoItems] = {89, 88, 87};
    for (int item = 0; item < kVideoItems; ++item) {
      if (!InElement(kItemTargets[item], x, y)) continue;
      listCursor = item;
      return OnKey(VK_F1);
    }
  }
  return S_OK;
}

// --- Delete --------------------------------------------------------------------

HRESULT CUI::DeleteVideo() {
  HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  (void)previous;
  // Must run on each way out, or the wait cursor stays on the screen.
  const auto arrow = [] { SetCursor(LoadCursorW(nullptr, IDC_ARROW)); };
  if (DeleteFileW(cam->fileName)) {
    arrow();
    return CloseVideoPage();
  }
  DWORD error = GetLastError();
  UINT text = 2217;
  if (error == ERROR_SHARING_VIOLATION) {
    // The media player keeps the clip open while it plays: close it once and retry.
    if (HWND player = FindWindowW(u"WMP for Mobile Devices", u"Windows Media")) {
      // SendMessageW returns after the player has handled the close; the pause then gives it time
      // to let go of the file. The delete is tried again even when no player window was found.
      SendMessageW(player, WM_CLOSE, 0, 0);
      Sleep(1000);
    }
    if (DeleteFileW(cam->fileName)) {
      arrow();
      return CloseVideoPage();
    }
    // Read again so that the notice tells why the second attempt failed.
    error = GetLastError();
    text = error == ERROR_SHARING_VIOLATION ? 2216 : 2217;
  }
  RaiseNotice(2, text);
  menu = kMenuFrame;
  arrow();
  return Redraw();
}

// --- Saving progress -----------------------------------------------------------

HRESULT CUI::DrawProgressBox() {
  // Paints into the canvas only: background, filled part of the bar, then the texts. Showing the
  // result is left to the caller.
  if (!canvas || !cam) return E_POINTER;
  const LayoutElement* back = Element(160);
  const LayoutElement* bar = Element(163);
  if (!back || !bar) return E_FAIL;
  int w = 0, h = 0;
  WORD* backPixels = nullptr;
  WORD* barPixels = nullptr;
  // Both pixel arrays belong to this function, and each later return goes through here to free
  // them; deleting a null pointer does nothing.
  const auto done = [&](HRESULT hr) {
    delete[] backPixels;
    delete[] barPixels;
    return hr;
  };
  // CopyKeyed uses the element's width as the row length of the source, so a bitmap of another
  // size would be read askew or past its end.
  if (FAILED(LoadSkinBitmap(107, &w, &h, &backPixels)) || w != back->width() || h != back->height())
    return done(E_FAIL);
  const int progress = cam->m_nProgress;
  int filled = 0;
  if (progress > 0) {
    // Multiplied before dividing, or anything below 100 would give 0. A 150-pixel bar at 33 gives
    // 49 pixels; a 60-pixel bar at 1 gives 0 and is left out.
    filled = progress * bar->width() / 100;
    // The part holds just the first filled columns, although w reports the full width of the
    // bitmap. That is why the copy below takes filled as its row length.
    if (filled > 0 && (FAILED(LoadSkinBitmapPart(108, &w, &h, filled, &barPixels)) || w != bar->width() ||
                       h != bar->height()))
      return done(E_FAIL);
  }

  DDSURFACEDESC desc = {};
  desc.dwSize = sizeof desc;
  HRESULT hr = canvas->Lock(nullptr, &desc, DDLOCK_WAITNOTBUSY, nullptr);
  if (FAILED(hr)) return done(hr);
  WORD* out = static_cast<WORD*>(desc.lpSurface);
  if (!out) {
    canvas->Unlock(nullptr);
    return done(E_POINTER);
  }
  const int pitch = desc.lPitch > 0 ? static_cast<int>(desc.lPitch / 2) : kCanvasWidth;
  const int cw = desc.dwWidth ? static_cast<int>(desc.dwWidth) : kCanvasWidth;
  const int ch = desc.dwHeight ? static_cast<int>(desc.dwHeight) : kCanvasHeight;
  CopyKeyed(out, pitch, cw, ch, back->x(), back->y(), backPixels, back->width(), back->height());
  // Progress above 100 makes filled wider than the bar, and the bar is then not drawn.
  if (filled > 0 && filled <= bar->width() && bar->height() > 0 && barPixels)
    CopyKeyed(out, pitch, cw, ch, bar->x(), bar->y(), barPixels, filled, bar->height());
  // Unlocked before GetDC, which cannot succeed on a locked surface.
  canvas->Unlock(nullptr);

  HDC dc = nullptr;
  if (FAILED(hr = canvas->GetDC(&dc))) return done(hr);
  WCHAR label[kTextBufferLength];
  RECT labelRect = ElementRect(161);
  DrawPlainText(dc, &labelRect, LoadText(resources, 2221, label), 10, RGB(0, 0, 0), 0);
  char digits[16];
  // Padded to three places, so 7 becomes two spaces and "7%".
  std::snprintf(digits, sizeof digits, "%3d%%", progress);
  WCHAR percent[16] = {};
  // Plain ASCII, so each character widens by a cast; stopping at 15 leaves the final zero of the
  // array in place.
  for (int i = 0; digits[i] && i < 15; ++i) percent[i] = static_cast<WCHAR>(digits[i]);
  RECT percentRect = ElementRect(162);
  hr = DrawPlainText(dc, &percentRect, percent, 10, RGB(0, 0, 0), DT_CENTER | DT_BOTTOM);
  canvas->ReleaseDC(dc);
  return done(hr);
}
