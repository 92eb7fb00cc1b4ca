// The on-screen notice: a panel of skin bitmaps over the current screen with a
// title, the message of noticeText and one or two buttons. While a notice is up
// it takes every key and tap; its answer can restart the preview, close the
// camera or reach the review page below.
#include "ui.h"

#include <memory>

#include "cam.h"
#include "helpers.h"
#include "layout_table.h"
#include "ui_log.h"

namespace {

constexpr int kPanelBitmap = 88;
constexpr int kPlainButtonBitmap = 89;
constexpr int kLitButtonBitmap = 90;
constexpr UINT kTitleText = 2211;
constexpr UINT kYesText = 2085;
constexpr UINT kNoText = 2086;
constexpr UINT kLabelFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;

// A skin bitmap that must have the size of layout entry `sizeOf`.
struct NoticeBitmap {
  std::unique_ptr<WORD[]> pixels;
  int width = 0;
  int height = 0;
};

// Loads a skin bitmap and refuses it unless its size equals that of layout entry sizeOf, so the
// drawn panel and buttons match the areas laid out for them.
HRESULT LoadSized(CUI& ui, int bitmap, int sizeOf, NoticeBitmap* out) {
  WORD* raw = nullptr;
  const HRESULT hr = ui.LoadSkinBitmap(bitmap, &out->width, &out->height, &raw);
  // Ownership passes to out before any check, so the pixels are released on the failure path too.
  out->pixels.reset(raw);
  const LayoutElement* e = CUI::Element(sizeOf);
  if (FAILED(hr) || !e || !out->pixels || out->width != e->width() || out->height != e->height()) return E_FAIL;
  return S_OK;
}

// Copies `bitmap` to the placement of entry `at`, leaving key-coloured pixels
// and anything off the canvas alone.
void Blit(WORD* canvas, int pitch, const NoticeBitmap& bitmap, int at) {
  const LayoutElement* e = CUI::Element(at);
  if (!e) return;
  for (int row = 0; row < bitmap.height; ++row) {
    const int y = e->y() + row;
    // Rows and columns outside the canvas are skipped one by one, so a placement partly off the
    // edge cannot write past the surface.
    if (y < 0 || y >= CUI::kCanvasHeight) continue;
    const WORD* in = bitmap.pixels.get() + static_cast<size_t>(row) * static_cast<size_t>(bitmap.width);
    for (int column = 0; column < bitmap.width; ++column) {
      const int x = e->x() + column;
      if (x < 0 || x >= CUI::kCanvasWidth || in[column] == CUI::kKeyColour) continue;
      canvas[y * pitch + x] = in[column];
    }
  }
}


}  // namespace

// Draws the notice in two passes, bitmaps through the locked surface and then text through a
// device context. Notice 1 is a question with two buttons; other kinds get one.
HRESULT CUI::DrawMessageBox() {
  if (!canvas) return E_POINTER;
  const bool question = notice == 1;
  NoticeBitmap panel, lit, plain;
  // All bitmaps are loaded before the surface is locked, so a missing one leaves the canvas
  // untouched.
  if (FAILED(LoadSized(*this, kPanelBitmap, 127, &panel)) || FAILED(LoadSized(*this, kLitButtonBitmap, 132, &lit)) ||
      (question && FAILED(LoadSized(*this, kPlainButtonBitmap, 130, &plain))))
    return LoggedUi(__LINE__, E_FAIL);

  DDSURFACEDESC desc = {};
  desc.dwSize = sizeof desc;
  HRESULT hr = canvas->Lock(nullptr, &desc, DDLOCK_WAITNOTBUSY, nullptr);
  if (FAILED(hr)) return LoggedUi(__LINE__, hr);
  WORD* out = static_cast<WORD*>(desc.lpSurface);
  if (!out) {
    canvas->Unlock(nullptr);
    return LoggedUi(__LINE__, E_POINTER);
  }
  // lPitch counts bytes and the pixels are 16 bits wide, so a pitch of 640 bytes is 320 WORDs.
  const int pitch = desc.lPitch / 2;
  Blit(out, pitch, panel, 127);
  if (question) {
    // noticeStyle names the lit button, 0 for yes and 1 for no. Lit and plain bitmaps have their
    // own placements: 129 or 128 for yes, 131 or 130 for no.
    Blit(out, pitch, noticeStyle == 0 ? lit : plain, noticeStyle == 0 ? 129 : 128);
    Blit(out, pitch, noticeStyle == 1 ? lit : plain, noticeStyle == 1 ? 131 : 130);
  } else {
    Blit(out, pitch, lit, 132);
  }
  // The lock has to end before GetDC, because DirectDraw gives no device context for a locked
  // surface.
  canvas->Unlock(nullptr);

  HDC dc = nullptr;
  if (FAILED(hr = canvas->GetDC(&dc))) return LoggedUi(__LINE__, hr);
  WCHAR loaded[kTextBufferLength];
  const auto text = [&](int element, const WCHAR* value, UINT format) {
    RECT rect = ElementRect(element);
    return DrawPlainText(dc, &rect, value, 10, 0, format);
  };
  // The first failed text skips the rest, but ReleaseDC below still runs. The buffer is reused, as
  // each string is drawn before the next is loaded.
  hr = text(133, LoadText(resources, kTitleText, loaded), 0);
  if (SUCCEEDED(hr)) hr = text(134, noticeText, DT_WORDBREAK);
  if (SUCCEEDED(hr)) hr = text(question ? 135 : 137, LoadText(resources, kYesText, loaded), kLabelFormat);
  if (SUCCEEDED(hr) && question) hr = text(136, LoadText(resources, kNoText, loaded), kLabelFormat);
  canvas->ReleaseDC(dc);
  return LoggedUi(__LINE__, hr);
}

// Left and Right move the lit button of a question, Enter answers, and other keys are swallowed
// while the notice is up.
HRESULT CUI::MessageKeyEvent(UINT vk) {
  if (vk == VK_LEFT || vk == VK_RIGHT) {
    if (notice != 1) return S_OK;
    noticeStyle = noticeStyle == 0 ? 1 : 0;
    return Redraw();
  }
  if (vk != VK_RETURN) return S_OK;

  switch (notice) {
    case 0:
      return S_OK;
    case 1: {
      // Cleared before the answer is carried out, since OnKey and OnTap send all input here while
      // notice is not 0.
      notice = 0;
      const bool yes = noticeStyle == 0;
      if (yes && page == 2) return DeleteImage();
      if (yes && page == 3) return DeleteVideo();
      // A "no" on a review page returns to that page's menu, 32 for pictures and 48 for videos.
      if (!yes && page == 2) menu = 32;
      if (!yes && page == 3) menu = 48;
      return Redraw();
    }
    case 5:
      NKDbgPrintfW(u"Memory error, file '%s' line %d.\r\n", u".\\ui_msg", 432);
      RequestExit(-1);
      return E_FAIL;
    // Enter does not dismiss this notice; it stays up.
    case 6:
      return S_OK;
    case 3:
    case 4:
      notice = 0;
      // A preview that still runs needs only a redraw; a stopped one is built, started and settled
      // first.
      if (!cam || cam->running) return Redraw();
      if (RunPreviewAgain(TRUE) != PreviewRestart::Running) return E_FAIL;
      SettlePreview();
      return Redraw();
    default:
      notice = 0;
      return Redraw();
  }
}

// Builds the graph, applies the settings and runs it, in that order; each failure it reports has
// already requested the exit. With strict set, failures are logged and failed settings stop the
// restart; otherwise the graph runs without them.
CUI::PreviewRestart CUI::RunPreviewAgain(BOOL strict) {
  // A review page that found nothing to show released the graph: the capture
  // page it fell back to gets its own graph.
  const int mode = cam->graphMode == 3 ? (page == 1 ? 1 : 0) : cam->graphMode;
  HRESULT hr = cam->BuildGraph(static_cast<UINT>(mode), hwnd);
  if (FAILED(hr)) {
    if (strict) LogUiError(__LINE__, hr);
    RequestExit(-1);
    return PreviewRestart::BuildFailed;
  }
  // The event stays set after a successful return, and SettlePreview resets it, so call that next.
  if (initEvent) SetEvent(initEvent);
  const HRESULT applied = ApplyCameraSettings(mode, FALSE, FALSE);
  hr = strict && FAILED(applied) ? applied : cam->RunGraph();
  if (FAILED(hr)) {
    if (strict) LogUiError(__LINE__, hr);
    if (initEvent) ResetEvent(initEvent);
    RequestExit(-1);
    return PreviewRestart::RunFailed;
  }
  return PreviewRestart::Running;
}

HRESULT CUI::SettlePreview() {
  const int mode = cam->graphMode;
  ApplyPageControls(mode);
  // The chosen scene belongs to photo mode; in other modes scene 0 is set.
  cam->SetScene(mode == 0 ? cam->Scene : 0);
  // The result is kept so that the event is reset even when metering fails.
  const HRESULT metering = cam->SetMeteringMode(cam->MeteringMode);
  if (initEvent) ResetEvent(initEvent);
  return metering;
}

// A tap on a button first sets noticeStyle to that button, then answers as Enter would. Taps
// elsewhere do nothing.
HRESULT CUI::MessageTapEvent(int x, int y) {
  if (notice == 1) {
    if (InElement(138, x, y)) noticeStyle = 0;
    else if (InElement(139, x, y)) noticeStyle = 1;
    else return S_OK;
    return MessageKeyEvent(VK_RETURN);
  }
  if (InElement(140, x, y)) return MessageKeyEvent(VK_RETURN);
  return S_OK;
}
