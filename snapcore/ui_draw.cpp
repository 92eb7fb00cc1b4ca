// The screen: DirectDraw surfaces, the OSD layer, the copy of the canvas onto
// the panel, and the redraw with its display list, texts, counters and stamps.
#include "ui.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "cam.h"
#include "globals.h"
#include "gps.h"
#include "helpers.h"
#include "layout_table.h"
#include "osd_transfer.h"
#include "screens.h"
#include "ui_log.h"

namespace {

// Private ExtEscape codes of the display driver. EnableOsd sends Prepare and then Enable, and
// gives up without sending Enable when Prepare is refused.
constexpr int kEscapeStop = 100007;
constexpr int kEscapePrepare = 100008;
constexpr int kEscapeDisable = 100009;
constexpr int kEscapeEnable = 100010;
// COLORREF keeps red in its lowest byte, then green, then blue, so 0x0000FF is red and 0x00FFFF is
// yellow. The canvas words are RGB565 instead, and the two kinds must not be mixed.
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kYellow = 0x00FFFF;
constexpr COLORREF kGrey = 0xBEBEBE;
constexpr COLORREF kRed = 0x0000FF;
// DT_VCENTER works only together with DT_SINGLELINE, so the pair is kept as one constant.
constexpr UINT kLine = DT_SINGLELINE | DT_VCENTER;

bool IsThreeGp(const CCam& cam) { return cam.VideoExtension == 1; }

// A null text becomes an empty view, so callers can test for emptiness and take the length without
// a null check of their own.
std::u16string_view View(const WCHAR* text) { return text ? std::u16string_view(text) : std::u16string_view(); }

// The canvas rows [top, bottom) and columns [left, right) into the OSD layer a
// quarter turn, `key` for key-coloured pixels.
void ToOsd(const WORD* canvas, int pitchWords, DWORD* osd, LayoutTable layout, int top, int bottom, int left,
           int right, DWORD key) {
  osd::Transfer(canvas, pitchWords, osd, layout == LayoutTable::A ? osd::Turn::A : osd::Turn::B, top, bottom, left,
                right, key);
}

// The canvas DC for the length of a drawing step.
class CanvasDc {
 public:
  // A null canvas gives E_POINTER, and after a failed GetDC dc_ stays null, so the destructor
  // releases nothing. A DirectDraw surface is locked while its DC is held: end the scope of this
  // object before the next Lock or Blt on the same surface.
  explicit CanvasDc(IDirectDrawSurface* canvas) : canvas_(canvas) {
    result_ = canvas_ ? canvas_->GetDC(&dc_) : E_POINTER;
    if (FAILED(result_)) dc_ = nullptr;
  }
  ~CanvasDc() {
    if (dc_) canvas_->ReleaseDC(dc_);
  }
  CanvasDc(const CanvasDc&) = delete;
  CanvasDc& operator=(const CanvasDc&) = delete;
  HDC get() const { return dc_; }
  HRESULT result() const { return result_; }

 private:
  // Borrowed without AddRef; the surface has to outlive this object.
  IDirectDrawSurface* canvas_;
  HDC dc_ = nullptr;
  HRESULT result_;
};

HRESULT Outlined(HDC dc, int element, const WCHAR* text, COLORREF colour, int points, UINT align) {
  RECT rect = CUI::ElementRect(element);
  return DrawOutlinedText(dc, &rect, text, 0, colour, points, kLine | align, 1);
}

HRESULT Plain(HDC dc, int element, const WCHAR* text, COLORREF colour) {
  RECT rect = CUI::ElementRect(element);
  return DrawPlainText(dc, &rect, text, 10, colour, kLine | DT_LEFT);
}

// Measures in a font of the given size, or in the DC's current font when none can be created. The
// old font goes back before DeleteObject, because a font still selected into a DC must not be
// deleted. A failed measurement gives 0.
int TextWidth(HDC dc, const WCHAR* text, int points) {
  HFONT font = CreatePointFont(dc, points);
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  SIZE size = {};
  GetTextExtentPoint32W(dc, text, static_cast<int>(View(text).size()), &size);
  if (old) SelectObject(dc, old);
  if (font) DeleteObject(font);
  return size.cx;
}

}  // namespace

// On success the surface stays locked, and the caller must Unlock it on each path out. The second
// Lock may report DDERR_SURFACELOST again; Present handles that for the primary surface by making
// a new one.
HRESULT CUI::LockRestoring(IDirectDrawSurface* surface, DDSURFACEDESC* desc) {
  std::memset(desc, 0, sizeof *desc);
  desc->dwSize = sizeof *desc;
  HRESULT hr = surface->Lock(nullptr, desc, DDLOCK_WAITNOTBUSY, nullptr);
  if (hr == DDERR_SURFACELOST) {
    surface->Restore();
    hr = surface->Lock(nullptr, desc, DDLOCK_WAITNOTBUSY, nullptr);
  }
  return hr;
}

// Placements store a corner and a size, other elements their four edges. A placement at (10, 20)
// of 30 x 40 gives {10, 20, 40, 60}; right and bottom are exclusive. An unknown number gives an
// empty rectangle, which RefreshRectsLocked skips.
RECT CUI::ElementRect(int number) {
  const LayoutElement* e = Element(number);
  if (!e) return RECT{0, 0, 0, 0};
  if (LayoutElementKind(number) == ElementKind::Placement)
    return RECT{e->x(), e->y(), e->x() + e->width(), e->y() + e->height()};
  return RECT{e->left(), e->top(), e->right(), e->bottom()};
}

// StillSize 4 is the 320 x 240 size, the one size the frame's mask and pixels match.
bool CUI::FrameApplies() const { return cam && cam->Frame != 0 && StillSize() == 4; }

// The indicator page picks other bitmaps for element 17 from this. The container plays no part
// here, whereas MmsSizeLimited also asks for 3gp.
bool CUI::RestrictedLaunch() const {
  return launchMode == 2 || (launchMode == 1 && cam && cam->fromMms && cam->OutgoingMessageSize == 30);
}

// --- Surfaces and the OSD layer ---------------------------------------------

namespace {

// The recovery rule of every surface creation: a refused creation gets a new
// DirectDraw object, cooperative on the window, and one more try.
HRESULT CreateSurfaceRecovering(IDirectDraw*& ddraw, HWND window, DDSURFACEDESC* desc, IDirectDrawSurface** surface) {
  // ddraw is a reference to the caller's pointer, so a replaced object is stored back into CUI. A
  // null ddraw, as at the first call, goes straight to the creation below. The first refusal is
  // not logged; a failure of the second round is.
  if (ddraw && SUCCEEDED(ddraw->CreateSurface(desc, surface, nullptr))) return S_OK;
  if (ddraw) {
    ddraw->Release();
    ddraw = nullptr;
  }
  HRESULT hr = DirectDrawCreate(nullptr, &ddraw, nullptr);
  if (FAILED(hr)) {
    ddraw = nullptr;
    return LoggedUi(__LINE__, hr);
  }
  // DirectDraw refuses CreateSurface until a cooperative level has been set, so a new object needs
  // this first.
  hr = ddraw->SetCooperativeLevel(window, 0);
  if (FAILED(hr)) return LoggedUi(__LINE__, hr);
  return LoggedUi(__LINE__, ddraw->CreateSurface(desc, surface, nullptr));
}

}  // namespace

// A failed creation clears surfacesReady again, so that the next call tries
// anew instead of reporting surfaces that do not exist.
HRESULT CUI::CreateSurfaces(int canvasWidth, int canvasHeight, BOOL osd) {
  // One flag stands for the OSD, the primary and the canvas together; further calls do nothing
  // until ReleaseSurfaces clears it. A page change after that therefore makes no primary here,
  // which is why Present can create it too.
  if (surfacesReady) return S_OK;
  surfacesReady = TRUE;
  // The OSD comes first, and its failure skips both surfaces.
  HRESULT hr = osd ? EnableOsd(TRUE) : S_OK;
  if (FAILED(hr)) LogUiError(__LINE__, hr);
  if (SUCCEEDED(hr)) hr = CreatePrimarySurface();
  if (SUCCEEDED(hr) && !canvas) {
    DDSURFACEDESC desc = {};
    desc.dwSize = sizeof desc;
    // No pixel format is asked for, so the canvas takes the display's. The drawing code reads and
    // writes it as 16-bit words.
    desc.dwFlags = DDSD_HEIGHT | DDSD_WIDTH;
    desc.dwHeight = static_cast<DWORD>(canvasHeight);
    desc.dwWidth = static_cast<DWORD>(canvasWidth);
    hr = CreateSurfaceRecovering(ddraw, hwnd, &desc, &canvas);
    if (FAILED(hr)) canvas = nullptr;
  }
  if (FAILED(hr)) surfacesReady = FALSE;
  return hr;
}

HRESULT CUI::CreatePrimarySurface() {
  // Off the review pages this returns S_OK with primary still null, so a caller has to test the
  // pointer as well as the result.
  if ((page != 2 && page != 3) || primary) return S_OK;
  DDSURFACEDESC desc = {};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  const HRESULT hr = CreateSurfaceRecovering(ddraw, hwnd, &desc, &primary);
  if (FAILED(hr)) primary = nullptr;
  return hr;
}

HRESULT CUI::RecreateSurfaces() {
  ReleaseSurfaces(TRUE, TRUE);
  // The screen's height is passed as the canvas width and its width as the canvas height, because
  // the canvas lies a quarter turn to the panel.
  return CreateSurfaces(screenHeight, screenWidth, TRUE);
}

HRESULT CUI::ReleaseSurfaces(BOOL clear, BOOL osdOff) {
  // Presenting a canvas full of the key colour wipes the OSD layer. This needs the canvas and the
  // layer, so it comes before both are given up. The review pages skip it: there Present leaves
  // out key-coloured pixels and nothing would change.
  if (clear && page != 2 && page != 3 && canvas && SUCCEEDED(FillCanvas(kKeyColour))) Present();
  if (osdOff) EnableOsd(FALSE);
  if (primary) {
    primary->Release();
    primary = nullptr;
  }
  if (canvas) {
    canvas->Release();
    canvas = nullptr;
  }
  if (scratchCanvas) {
    scratchCanvas->Release();
    scratchCanvas = nullptr;
  }
  // ddraw is kept, so the next CreateSurfaces tries it before making another.
  surfacesReady = FALSE;
  return S_OK;
}

HRESULT CUI::EnableOsd(BOOL on) {
  HDC dc = GetDC(hwnd);
  if (!dc) return LoggedUi(__LINE__, E_FAIL);
  // The block is rebuilt on each call, for switching off as well as on, and stays in osdInfo
  // afterwards because StopOverlay sends it again.
  std::memset(osdInfo, 0, sizeof osdInfo);
  const auto put = [this](int offset, DWORD value) { std::memcpy(osdInfo + offset, &value, sizeof value); };
  put(0, 320);
  put(4, 240);
  put(40, 7);
  // 307200 is 240 x 320 x 4, the number of bytes the memset below fills.
  put(48, 307200);
  HRESULT hr = S_OK;
  const LPCSTR block = reinterpret_cast<LPCSTR>(osdInfo);
  if (!on) {
    // The driver's answer is ignored, so switching off reports S_OK whenever a DC was available.
    ExtEscape(dc, kEscapeDisable, sizeof osdInfo, block, 0, nullptr);
  } else if (ExtEscape(dc, kEscapePrepare, sizeof osdInfo, block, 0, nullptr) <= 0) {
    hr = LoggedUi(__LINE__, E_FAIL);
  } else {
    // The driver's answer is read from the block itself, at offset 24, not from an output buffer.
    // When Enable is refused the address stays null, so a refusal and a missing address end in the
    // same error branch.
    void* address = nullptr;
    if (ExtEscape(dc, kEscapeEnable, sizeof osdInfo, block, 0, nullptr) > 0)
      std::memcpy(&address, osdInfo + 24, sizeof address);
    if (address) {
      osdBuffer = static_cast<DWORD*>(address);
      std::memset(osdBuffer, 0xFF, 240 * 320 * sizeof(DWORD));
    } else {
      hr = LoggedUi(__LINE__, E_FAIL);
    }
  }
  ReleaseDC(hwnd, dc);
  return hr;
}

HRESULT CUI::StopOverlay(BOOL keep) {
  // TRUE leaves the overlay running and does nothing at all; FALSE sends the stop code.
  if (keep) return S_OK;
  HDC dc = GetDC(hwnd);
  if (!dc) return LoggedUi(__LINE__, E_FAIL);
  ExtEscape(dc, kEscapeStop, sizeof osdInfo, reinterpret_cast<LPCSTR>(osdInfo), 0, nullptr);
  ReleaseDC(hwnd, dc);
  return S_OK;
}

HRESULT CUI::ClearOsd(BOOL osdOff) {
  // Returns before the osdOff step, so without a canvas or a layer address the OSD is not switched
  // off here. After a failed lock it still is.
  if (!canvas || !osdBuffer) return E_POINTER;
  DDSURFACEDESC desc;
  const HRESULT hr = LockRestoring(canvas, &desc);
  if (FAILED(hr)) {
    LogUiError(__LINE__, hr);
  } else {
    // Every canvas pixel lands on one OSD word, so the whole layer goes clear.
    std::fill_n(osdBuffer, 240 * 320, kOsdTransparent);
    canvas->Unlock(nullptr);
  }
  if (osdOff) EnableOsd(FALSE);
  return hr;
}

HRESULT CUI::BlackenWindow() {
  // GW_CHILD gives the first child window, so the main window and at most one child are painted.
  HWND windows[2] = {hwnd, hwnd ? GetWindow(hwnd, GW_CHILD) : nullptr};
  for (HWND window : windows) {
    // GetDC with a null window gives the DC of the whole screen, so an absent child must be
    // skipped.
    if (!window) continue;
    HDC dc = GetDC(window);
    if (!dc) continue;
    RECT rect;
    GetClientRect(window, &rect);
    FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    ReleaseDC(window, dc);
  }
  return S_OK;
}

HRESULT CUI::FillCanvas(WORD colour) {
  RECT all = {0, 0, kCanvasWidth, kCanvasHeight};
  return FillCanvasRect(all, colour);
}

HRESULT CUI::FillCanvasRect(const RECT& rect, WORD colour) {
  if (!canvas) return E_POINTER;
  DDBLTFX fx = {};
  fx.dwSize = sizeof fx;
  // The fill value is a raw RGB565 word, the canvas's own format, not a COLORREF.
  fx.dwFillColor = colour;
  // Blt takes a pointer to a non-const RECT, hence the copy. The rectangle is not clamped to the
  // canvas here, unlike in PresentRect.
  RECT target = rect;
  HRESULT hr = canvas->Blt(&target, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAITNOTBUSY, &fx);
  if (hr == DDERR_SURFACELOST) {
    // Restore gives back the memory but not the picture, so after a partial fill the rest of the
    // canvas is undefined until it is composed again.
    canvas->Restore();
    hr = canvas->Blt(&target, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAITNOTBUSY, &fx);
  }
  return hr;
}

// --- Presenting ---------------------------------------------------------------

HRESULT CUI::Present() {
  if (!canvas) return E_POINTER;
  const bool review = page == 2 || page == 3;
  // The capture pages need the driver's layer, the review pages do not; the primary is made
  // further down when it is missing.
  if (!review && !osdBuffer) return E_POINTER;
  DDSURFACEDESC desc;
  HRESULT hr = LockRestoring(canvas, &desc);
  if (FAILED(hr)) return LoggedUi(__LINE__, hr);
  const WORD* pixels = static_cast<const WORD*>(desc.lpSurface);
  // lPitch counts bytes and the canvas holds 16-bit words. A row may be longer than 320 words, so
  // rows are stepped by pitch, not by width.
  const int pitch = desc.lPitch / 2;
  if (!review) {
    // Key-coloured pixels normally become transparent words that let the preview through. Once
    // shotSaved is set they become 0, which is also OsdWord of black.
    ToOsd(pixels, pitch, osdBuffer, layoutTable, 0, kCanvasHeight, 0, kCanvasWidth,
          cam && cam->shotSaved ? 0 : kOsdTransparent);
    canvas->Unlock(nullptr);
    return S_OK;
  }

  // The surfaces may have been created on a capture page, where no primary is made.
  if (!primary) hr = CreatePrimarySurface();
  DDSURFACEDESC screen;
  if (SUCCEEDED(hr) && primary) {
    hr = LockRestoring(primary, &screen);
    // Still lost after LockRestoring's own restore: the surface is dropped and created anew, once.
    if (hr == DDERR_SURFACELOST) {
      primary->Release();
      primary = nullptr;
      hr = CreatePrimarySurface();
      if (SUCCEEDED(hr)) hr = primary ? LockRestoring(primary, &screen) : E_POINTER;
    }
  } else if (SUCCEEDED(hr)) {
    hr = E_POINTER;
  }
  // The canvas has been locked since the top of the method, so this path has to unlock it as well.
  if (FAILED(hr)) {
    canvas->Unlock(nullptr);
    return LoggedUi(__LINE__, hr);
  }
  WORD* out = static_cast<WORD*>(screen.lpSurface);
  const int w = screen.lPitch / 2;
  const int screenRows = static_cast<int>(screen.dwHeight);
  for (int i = 0; i < kCanvasHeight; ++i) {
    for (int j = 0; j < kCanvasWidth; ++j) {
      const WORD c = pixels[i * pitch + j];
      // A skipped pixel keeps what the screen already shows. ComposeLocked therefore fills review
      // pages with 0 rather than the key colour, so that the old screen content is covered.
      if (c == kKeyColour) continue;
      // The quarter turn, in opposite directions for the two layouts. Canvas row 10, column 20
      // lands on x 10, y 299 in layout A and on x 229, y 20 in layout B.
      const int x = layoutTable == LayoutTable::A ? i : 239 - i;
      const int y = layoutTable == LayoutTable::A ? 319 - j : j;
      // x stays within 0..239 and y within 0..319, so only the upper ends need checking, against
      // the real pitch and height of the surface.
      if (x < w && y < screenRows) out[x + y * w] = c;
    }
  }
  primary->Unlock(nullptr);
  canvas->Unlock(nullptr);
  return S_OK;
}

HRESULT CUI::PresentRect(const RECT& rect) {
  // Writes to the OSD layer whatever the page is, so it serves the capture pages; the review pages
  // go through Present.
  if (!canvas || !osdBuffer) return E_POINTER;
  const int left = std::clamp<int>(rect.left, 0, kCanvasWidth), right = std::clamp<int>(rect.right, 0, kCanvasWidth);
  const int top = std::clamp<int>(rect.top, 0, kCanvasHeight), bottom = std::clamp<int>(rect.bottom, 0, kCanvasHeight);
  DDSURFACEDESC desc;
  const HRESULT hr = LockRestoring(canvas, &desc);
  if (FAILED(hr)) return LoggedUi(__LINE__, hr);
  if (left < right && top < bottom)
    ToOsd(static_cast<const WORD*>(desc.lpSurface), desc.lPitch / 2, osdBuffer, layoutTable, top, bottom, left, right,
          kOsdTransparent);
  // Only the OSD words just written are shown anew: the canvas rectangle turned
  // onto the 240 x 320 layer (canvas rows become layer columns).
  RECT written = layoutTable == LayoutTable::A ? RECT{top, 320 - right, bottom, 320 - left}
                                               : RECT{240 - bottom, left, 240 - top, right};
  // For columns 100 to 150 and rows 20 to 40, the rectangle is {20, 170, 40, 220} in layout A and
  // {200, 100, 220, 150} in layout B.
  canvas->Unlock(&written);
  return S_OK;
}

// --- Display list -------------------------------------------------------------

void CUI::AddItem(int element, int bitmap) {
  // An unknown element leaves a box of size 0, which draws nothing. Bitmap -1 keeps the entry but
  // is neither loaded nor drawn. Pixels come later, from LoadItems, and entries are painted in the
  // order they were added, so later ones lie on top.
  DisplayItem item;
  if (const LayoutElement* e = Element(element)) {
    item.x = e->x();
    item.y = e->y();
    item.width = e->width();
    item.height = e->height();
  }
  item.bitmap = bitmap;
  items.push_back(std::move(item));
}

int CUI::GpsIconBitmap() const {
  // State 1 runs through the animation bitmaps from 113 on, so animFrame 2 gives 115; state 2
  // gives 112 and other states 111. Layout A gets no icon.
  if (layoutTable != LayoutTable::B || !cam || !cam->gps) return -1;
  const CGps& gps = *cam->gps;
  if (gps.gpsState == 1) return 113 + gps.animFrame;
  return gps.gpsState == 2 ? 112 : 111;
}

// Needs cam, which ComposeLocked checks before building the list. Most bitmaps are a setting's
// value plus a base number, so the order of the skin's bitmaps must follow the order of the
// setting's values.
void CUI::BuildIndicatorItems() {
  const CCam& c = *cam;
  const bool a = layoutTable == LayoutTable::A;
  const bool video = page == 1;
  const auto orNone = [](bool show, int bitmap) { return show ? bitmap : -1; };
  if (!video) {
    AddItem(0, 0);
    AddItem(1, GpsIconBitmap());
    AddItem(2, c.Quality + 2);
    // Macro settings read 1 on (the driver's 2), 0 off.
    AddItem(3, orNone(a && c.MacroCamera != 0, 8));
    AddItem(4, c.SaveToCamera + 9);
    AddItem(5, c.Scene + 11);
    // At 0, layout A leaves the slot empty while layout B shows an "off" bitmap. SelfTimer 1 gives
    // 14. Burst and effect below follow the same pattern.
    AddItem(6, c.SelfTimer != 0 ? c.SelfTimer + 13 : orNone(!a, 96));
    AddItem(7, c.Burst != 0 ? c.Burst + 15 : orNone(!a, 97));
    AddItem(8, c.EffectCamera != 0 ? c.EffectCamera + 17 : orNone(!a, 98));
    // Rezolution 0 means that CMmsModeSize holds the size: 2 there gives bitmap 100. Rezolution 4
    // gives 24.
    AddItem(9, c.Rezolution == 0 ? c.CMmsModeSize + 98 : c.Rezolution == 5 ? 26 : c.Rezolution + 20);
    AddItem(10, 27);
    if (c.shotStarted) AddItem(148, 94);
    else AddItem(11, -1);
    const int s = StillSize();
    // Still size 2 has two zoom pictures: ZoomCamera 1 jumps to offset 4 (bitmap 37), other values
    // show 33. Elsewhere ZoomCamera is the offset itself, so 3 gives 36. Size 1 shows no zoom.
    const int z = s == 2 ? (c.ZoomCamera == 1 ? 4 : 0) : c.ZoomCamera;
    AddItem(14, orNone(menu == kMenuPhotoNone && s != 1, 33 + z));
  } else {
    AddItem(0, 1);
    AddItem(1, -1);
    // The flag only the settings sheet's reset sets is not kept by the engine
    // yet, so it reads as 0.
    AddItem(2, orNone(a, 6));
    AddItem(3, orNone(a && c.MacroVideo != 0, 8));
    AddItem(4, c.SaveToVideo + 9);
    AddItem(5, -1);
    AddItem(6, -1);
    AddItem(7, -1);
    AddItem(8, c.EffectVideo != 0 ? c.EffectVideo + 17 : orNone(!a, 98));
    // Three separate runs of bitmaps: Mp4Size 1 gives 25, a message-size clip with VMmsModeSize 1
    // gives 105, and another 3gp clip with Size3Gp 1 gives 92.
    int size;
    if (!IsThreeGp(c)) size = c.Mp4Size + 24;
    else if (c.VideoMmsMode) size = c.VMmsModeSize + 104;
    else size = c.Size3Gp + 91;
    AddItem(9, size);
    AddItem(10, 27);
    AddItem(11, c.recording && !c.stopping ? 29 : 28);  // the red dot until the recording stops
    AddItem(14, orNone(menu == kMenuVideoNone, 33 + c.ZoomVideo));
  }
  // With no menu open, element 17 shows a bitmap that depends on the launch, and none during a
  // burst or a recording. With a menu, element 18 shows whether its list is open.
  if (menu == kMenuPhotoNone) {
    AddItem(17, c.stillBusy && c.Burst != 0 ? -1 : RestrictedLaunch() ? 87 : 43);
  } else if (menu == kMenuVideoNone) {
    AddItem(17, c.recording ? -1 : RestrictedLaunch() ? 86 : 42);
  } else {
    AddItem(18, listOpen ? 41 : 39);
  }
  // Focus states 1, 2 and 4 have an icon; the others leave the slot empty.
  const int focusIcon = focusState == 1 ? 30 : focusState == 2 ? 32 : focusState == 4 ? 31 : -1;
  AddItem(125, focusIcon);
}

void CUI::BuildMenuBarItems() {
  const MenuBar& bar = BarOf(page == 1, static_cast<LayoutId>(layoutTable));
  // The bar is split into screens, and the one holding the current menu is shown. A menu in the
  // bar but unknown to FindMenu gets an entry without a bitmap.
  const int screenIndex = bar.ScreenOf(menu);
  const BarScreen& screen = bar.screens[screenIndex];
  AddItem(19, 74);
  for (int k = 0; k < screen.count; ++k) {
    const int v = screen.menus[k];
    const MenuDefinition* def = FindMenu(v);
    int bitmap = def ? def->barIcon : -1;
    bool selectable = true;
    // In launch mode 2 these menus cannot be highlighted, even when one of them is current. All
    // but menu 2 also show a different bitmap.
    if (launchMode == 2) {
      switch (v) {
        case 1: case 17: bitmap = 80; selectable = false; break;
        case 2: selectable = false; break;
        case 5: bitmap = 82; selectable = false; break;
        case 10: bitmap = 83; selectable = false; break;
        case 13: case 22: bitmap = 85; selectable = false; break;
        default: break;
      }
    }
    // The current menu uses the bitmap after its normal one and its own placement: at position 2,
    // element 43 instead of 42.
    if (v == menu && selectable) AddItem(39 + 2 * k, bitmap + 1);
    else AddItem(38 + 2 * k, bitmap);
  }
  // Bitmaps 77 and 78 appear when the bar has a screen before or after this one.
  if (screenIndex > 0) AddItem(37, 77);
  if (screenIndex + 1 < bar.screenCount) AddItem(52, 78);
}

void CUI::BuildListItems(int rows) {
  const MenuDefinition* def = FindMenu(menu);
  const MenuRow* list = Rows(menu);
  if (!def || !list) return;
  for (int j = 0; j < rows; ++j) {
    // Placements count from the last row backwards: with 4 rows, j 0 holds row 3 and j 3 holds row
    // 0. DrawTexts reverses the rows the same way, so both must change together.
    const int i = rows - 1 - j;
    // Four backgrounds: 70 plain, 71 under the cursor, 72 the value in force, 73 when the cursor
    // stands on that value.
    const int background = i == listValue ? (i == listCursor ? 73 : 72) : (i == listCursor ? 71 : 70);
    AddItem(20 + j, background);
    int icon = list[i].icon;
    // Row 0 of menu 4, and of menu 19 with 3gp, stands for a message size, so its icon follows the
    // size chosen there instead of the table.
    if (menu == 4 && i == 0) icon = cam->CMmsModeSize + 98;
    if (menu == 19 && i == 0 && IsThreeGp(*cam)) icon = cam->VMmsModeSize + 104;
    // Each row has two icon placements side by side in the table: for j 1 it is 95 with wide icons
    // and 94 otherwise.
    AddItem(def->wideIcons ? 93 + 2 * j : 92 + 2 * j, icon);
  }
}

HRESULT CUI::LoadItems() {
  for (DisplayItem& item : items) {
    if (item.bitmap == -1) continue;
    WORD* pixels = nullptr;
    const HRESULT hr = LoadSkinBitmap(item.bitmap, &item.storedWidth, &item.storedHeight, &pixels);
    if (FAILED(hr)) {
      // One unreadable bitmap discards the whole list, so a partly loaded list is never drawn.
      items.clear();
      itemCount = 0;
      return LoggedUi(__LINE__, hr);
    }
    // The item takes over the buffer, which the loader allocated with new[]. It may be null for an
    // empty bitmap; DrawItems skips such an item.
    item.pixels.reset(pixels);
  }
  itemCount = static_cast<int>(items.size());
  return S_OK;
}

// A bitmap is drawn within both its placement and its own stored size (one
// bitmap serves two placements of different sizes), and within the canvas.
HRESULT CUI::DrawItems() {
  if (!canvas) return E_POINTER;
  DDSURFACEDESC desc;
  const HRESULT hr = LockRestoring(canvas, &desc);
  if (FAILED(hr)) return LoggedUi(__LINE__, hr);
  WORD* out = static_cast<WORD*>(desc.lpSurface);
  const int pitch = desc.lPitch / 2;
  for (const DisplayItem& item : items) {
    if (item.bitmap == -1 || !item.pixels) continue;
    const int rows = std::min(item.height, item.storedHeight);
    const int columns = std::min(item.width, item.storedWidth);
    for (int row = 0; row < rows; ++row) {
      const int y = item.y + row;
      if (y < 0 || y >= kCanvasHeight) continue;
      // Rows are stepped by the stored width even when fewer columns are drawn. A bitmap 40 wide
      // in a placement 30 wide draws 30 words and still advances 40.
      const WORD* in = item.pixels.get() + static_cast<size_t>(row) * static_cast<size_t>(item.storedWidth);
      for (int column = 0; column < columns; ++column) {
        const int x = item.x + column;
        // Key-coloured pixels are the holes of a bitmap: what was painted before shows through.
        if (x < 0 || x >= kCanvasWidth || in[column] == kKeyColour) continue;
        out[y * pitch + x] = in[column];
      }
    }
  }
  canvas->Unlock(nullptr);
  return S_OK;
}

HRESULT CUI::DrawBusyIcon() {
  if (!busy) return S_OK;
  // Reuses the display list and throws away its contents, so this has to come after the main
  // DrawItems. ComposeLocked calls it last, which also puts the icon on top of a notice.
  items.clear();
  AddItem(149, 95);
  HRESULT hr = LoadItems();
  if (SUCCEEDED(hr)) hr = DrawItems();
  return hr;
}

// --- Redraw -------------------------------------------------------------------

HRESULT CUI::Redraw() {
  // Before activation a redraw counts as done, so early calls are harmless to the caller.
  if (!active) return S_OK;
  EnterCriticalSection(&drawLock);
  const HRESULT hr = RedrawLocked();
  LeaveCriticalSection(&drawLock);
  // Runs after the lock has been left, so the request to close is not made while the other drawing
  // thread is kept waiting.
  if (FAILED(hr)) RequestExit(2092);
  return hr;
}

void CUI::BuildDisplayList() {
  items.clear();
  // The same four row backgrounds as in BuildListItems.
  const auto reviewRow = [this](int i) {
    return i == listValue ? (i == listCursor ? 73 : 72) : (i == listCursor ? 71 : 70);
  };
  if (page == 3) {
    if (menu == kMenuVideoReviewNone) {
      AddItem(10, 27);
      AddItem(144, 91);
    } else if (menu == kMenuVideoReviewList) {
      AddItem(10, 27);
      AddItem(141, 75);
      AddItem(142, 76);
      // Row 0 sits on element 55 and row 2 on 53. The picture list below has one row more and
      // starts at 56.
      for (int i = 2; i >= 0; --i) AddItem(55 - i, reviewRow(i));
    }
    return;
  }
  if (page == 2) {
    if (menu == kMenuPictureReviewNone) {
      AddItem(10, 27);
      AddItem(144, 91);
      // Shown when there is more than one picture to browse.
      if (reviewCount >= 2) AddItem(62, 79);
    } else if (menu == kMenuPictureReviewList) {
      AddItem(10, 27);
      AddItem(58, 75);
      AddItem(59, 76);
      for (int i = 3; i >= 0; --i) AddItem(56 - i, reviewRow(i));
    }
    return;
  }
  if (menu == kMenuPhotoNone || menu == kMenuVideoNone) {
    BuildIndicatorItems();
    return;
  }
  // While a frame is being chosen the indicators and the menu bar stay away, so the frame can be
  // seen whole.
  if (FrameListOpen()) {
    AddItem(62, 79);
    return;
  }
  BuildIndicatorItems();
  const int rows = RowCount(menu);
  if (listOpen && rows >= 2) {
    // The head and foot placements depend on the number of rows: 4 rows use elements 29 and 34. A
    // closed list uses 26, the head of a one-row list.
    AddItem(25 + rows, 75);
    AddItem(30 + rows, 76);
    BuildListItems(rows);
  } else {
    AddItem(26, 75);
  }
  BuildMenuBarItems();
}

HRESULT CUI::RedrawLocked() {
  const HRESULT hr = ComposeLocked();
  // Nothing is presented after a failed composition, so the panel keeps its last complete screen.
  if (FAILED(hr)) return hr;
  return LoggedUi(__LINE__, Present());
}

HRESULT CUI::RefreshRectsLocked(std::initializer_list<RECT> rects, const std::function<HRESULT()>& overDraw) {
  if (!canvas) return E_POINTER;
  // Made at the first partial refresh and kept until ReleaseSurfaces, so later refreshes such as
  // the recording clock do not allocate a surface.
  if (!scratchCanvas) {
    DDSURFACEDESC desc = {};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_HEIGHT | DDSD_WIDTH;
    desc.dwHeight = kCanvasHeight;
    desc.dwWidth = kCanvasWidth;
    const HRESULT made = CreateSurfaceRecovering(ddraw, hwnd, &desc, &scratchCanvas);
    if (FAILED(made)) {
      scratchCanvas = nullptr;
      return LoggedUi(__LINE__, made);
    }
  }
  // Every drawing step paints on `canvas`: the two change places meanwhile.
  IDirectDrawSurface* const shown = canvas;
  IDirectDrawSurface* const scratch = scratchCanvas;
  std::swap(canvas, scratchCanvas);
  HRESULT hr = ComposeLocked();
  if (SUCCEEDED(hr) && overDraw) hr = overDraw();
  // A composition that had to make the surfaces anew leaves a new canvas.
  if (canvas != scratch || scratchCanvas != shown) return LoggedUi(__LINE__, FAILED(hr) ? hr : E_FAIL);
  // Swapped back before the result is looked at, so a failed drawing step cannot leave the scratch
  // surface in place as the canvas.
  std::swap(canvas, scratchCanvas);
  if (FAILED(hr)) return LoggedUi(__LINE__, hr);
  for (RECT rect : rects) {
    rect.left = std::clamp<LONG>(rect.left, 0, kCanvasWidth);
    rect.right = std::clamp<LONG>(rect.right, 0, kCanvasWidth);
    rect.top = std::clamp<LONG>(rect.top, 0, kCanvasHeight);
    rect.bottom = std::clamp<LONG>(rect.bottom, 0, kCanvasHeight);
    // Empty rectangles are left out, such as the one ElementRect gives for an unknown element.
    if (rect.left >= rect.right || rect.top >= rect.bottom) continue;
    RECT from = rect;
    // The copy has no colour key, so key-coloured pixels replace old content too. PresentRect then
    // makes them transparent, which is how old text disappears.
    hr = canvas->Blt(&rect, scratch, &from, DDBLT_WAITNOTBUSY, nullptr);
    if (SUCCEEDED(hr)) hr = PresentRect(rect);
    if (FAILED(hr)) return LoggedUi(__LINE__, hr);
  }
  return S_OK;
}

HRESULT CUI::ComposeLocked() {
  if (!cam) return E_POINTER;
  // The list is built and its bitmaps loaded before the canvas is touched, so an unreadable skin
  // leaves the canvas as it was.
  BuildDisplayList();
  HRESULT hr = LoadItems();
  if (FAILED(hr)) return hr;

  const bool review = page == 2 || page == 3;
  // Key colour on the capture pages leaves the preview visible; 0 on the review pages gives a
  // solid black ground.
  hr = FillCanvas(review ? 0 : kKeyColour);
  if (FAILED(hr)) {
    LogUiError(__LINE__, hr);
    // A fill that fails even after a restore has all surfaces made anew, once. RefreshRectsLocked
    // detects this by comparing its pointers.
    hr = RecreateSurfaces();
    if (SUCCEEDED(hr)) hr = FillCanvas(review ? 0 : kKeyColour);
    if (FAILED(hr)) return LoggedUi(__LINE__, hr);
  }

  // From here on the order of the steps is the order of the layers: picture or frame, stamps and
  // counters, bitmaps, texts, notice, busy icon.
  if (page == 3) {
    hr = DrawVideoFrame();
  } else if (page == 2) {
    hr = DrawImage();
  } else {
    if (cam->burstShown) hr = DrawImage();
    // With the frame list open, the overlay follows the cursor, and entry 0 shows no frame.
    // Otherwise it appears on the photo page when the Frame setting applies.
    const bool choosingFrame = FrameListOpen() && listCursor != 0;
    if (SUCCEEDED(hr) && (choosingFrame || (page == 0 && FrameApplies() && !FrameListOpen()))) hr = DrawFrameOverlay();
    // The menu bar lies over the stamp's row and would leave only its ends.
    if (SUCCEEDED(hr) && page == 0 && cam->DataAndTimerStamp && menu == kMenuPhotoNone) hr = DrawDateStamp();
    // An open list would leave only ends of the GPS lines beside it.
    if (SUCCEEDED(hr) && cam->gps && cam->gps->gpsEnabled == 1 && !cam->stillBusy && !listOpen)
      hr = DrawGpsText();
    if (SUCCEEDED(hr)) hr = DrawRemaining();
  }
  if (FAILED(hr)) return LoggedUi(__LINE__, hr);
  if (FAILED(hr = DrawItems())) return LoggedUi(__LINE__, hr);
  if (FAILED(hr = DrawTexts())) return LoggedUi(__LINE__, hr);
  if (notice != 0) {
    // Kind 6 is the saving progress set by UpdateSavingProgress, which has a box of its own.
    hr = notice == 6 ? DrawProgressBox() : DrawMessageBox();
    if (FAILED(hr)) return LoggedUi(__LINE__, hr);
  }
  if (FAILED(hr = DrawBusyIcon())) return LoggedUi(__LINE__, hr);
  return S_OK;
}

// --- Texts --------------------------------------------------------------------

HRESULT CUI::DrawSoftKeyTabs(HDC dc, const WCHAR* left, const WCHAR* right) {
  // Draws just the boxes and their triangles. The box width comes from the label measured at 11
  // points, the size DrawTexts then uses to write the label over it.
  HFONT font = CreatePointFont(dc, 11);
  if (!font) return HRESULT_FROM_WIN32(GetLastError());
  HGDIOBJ oldFont = SelectObject(dc, font);
  HBRUSH red = CreateSolidBrush(kRed);
  HPEN redPen = CreatePen(PS_SOLID, 1, kRed);
  HRESULT hr = S_OK;
  const bool a = layoutTable == LayoutTable::A;
  for (int side = 0; side < 2 && SUCCEEDED(hr); ++side) {
    const WCHAR* label = side == 0 ? left : right;
    // A side without a label gets no tab.
    if (View(label).empty()) continue;
    SIZE size = {};
    if (!GetTextExtentPoint32W(dc, label, static_cast<int>(View(label).size()), &size)) {
      hr = HRESULT_FROM_WIN32(GetLastError());
      break;
    }
    const int w = size.cx;
    const RECT e = ElementRect(side == 0 ? 15 : 16);
    RECT box;
    POINT triangle[3];
    if (side == 0) {
      box.top = e.top - 1;
      box.bottom = e.bottom + 3;
      const int b = box.bottom;
      // Layout A fixes the left edge and grows to the right, layout B fixes the right edge and
      // grows to the left. With a label 50 wide, an element starting at 0 gives a box from 2 to 53
      // in A, and one ending at 100 gives 47 to 97 in B.
      if (a) {
        box.left = e.left + 2;
        box.right = box.left + w + 1;
        triangle[0] = {box.left + 8, b};
        triangle[1] = {box.left + 20, b};
        triangle[2] = {box.left, b + 10};
      } else {
        box.right = e.right - 3;
        box.left = box.right - w;
        triangle[0] = {box.right - 8, b - 1};
        triangle[1] = {box.right - 20, b - 1};
        triangle[2] = {box.right, b + 10};
      }
    } else {
      box.top = e.top - 1;
      box.bottom = e.bottom + 3;
      // Mirror image of the other side: here the triangle stands on the top edge and points up, 11
      // pixels above it, instead of down from the bottom.
      const int t = box.top;
      if (a) {
        box.left = e.left + 2;
        box.right = box.left + w + 1;
        triangle[0] = {box.left + 8, t};
        triangle[1] = {box.left + 20, t};
        triangle[2] = {box.left, t - 11};
      } else {
        box.right = e.right - 3;
        box.left = box.right - w;
        triangle[0] = {box.right - 8, t};
        triangle[1] = {box.right - 20, t};
        triangle[2] = {box.right, t - 11};
      }
    }
    // Drawn with the pen and brush the DC already has. Red is selected afterwards, so it colours
    // the triangle alone.
    if (!Rectangle(dc, box.left, box.top, box.right, box.bottom)) {
      hr = HRESULT_FROM_WIN32(GetLastError());
      break;
    }
    HGDIOBJ oldBrush = SelectObject(dc, red);
    HGDIOBJ oldPen = SelectObject(dc, redPen);
    BOOL drawn = Polygon(dc, triangle, 3);
    // The base of the triangle, each end one pixel towards the other.
    const int step = triangle[1].x > triangle[0].x ? 1 : -1;
    POINT base[2] = {{triangle[0].x + step, triangle[0].y}, {triangle[1].x - step, triangle[1].y}};
    drawn = drawn && Polyline(dc, base, 2);
    // Put back on each round, so that the next box is not red and the objects can be deleted after
    // the loop.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    if (!drawn) hr = HRESULT_FROM_WIN32(GetLastError());
  }
  SelectObject(dc, oldFont);
  DeleteObject(font);
  DeleteObject(red);
  DeleteObject(redPen);
  return hr;
}

bool CUI::RowDisabled(int menuNumber, int value) const {
  const MenuRow* rows = Rows(menuNumber);
  // An unknown menu or a row outside the list counts as not disabled.
  if (!cam || !rows || value < 0 || value >= RowCount(menuNumber)) return false;
  WCHAR row[kTextBufferLength];
  WCHAR other[kTextBufferLength];
  // Rows are compared by their loaded text, not by text number, so a row matches even when its
  // table entry uses another number with the same words.
  LoadText(resources, static_cast<UINT>(rows[value].text), row);
  const auto same = [&](UINT text) { return View(LoadText(resources, text, other)) == View(row); };
  const bool threeGp = IsThreeGp(*cam);
  if (FromMessageComposer()) {
    // From the message composer, these lists leave just the rows that match one of three texts
    // selectable.
    if (menuNumber == 4 || (menuNumber == 19 && threeGp)) return !same(2060) && !same(2033) && !same(2078);
    if (MmsSizeLimited() && (menuNumber == 1 || menuNumber == 17)) return same(2043);
    return false;
  }
  if (MmsSizeLimited() && menuNumber == 19) return same(2060);
  // Still size 1 leaves row 0 of this menu, and size 2 leaves rows 0 and 1. BuildIndicatorItems
  // singles out the same two sizes for the zoom icon.
  if (menuNumber == 8) {
    if (StillSize() == 1) return value != 0;
    if (StillSize() == 2) return value > 1;
  }
  return false;
}

void CUI::SoftKeyLabels(UINT* leftId, UINT* rightId, bool* callerText) const {
  const CCam& c = *cam;
  const bool barMenu = IsPhotoMenu(menu) || IsVideoMenu(menu);
  *leftId = *rightId = 0;
  *callerText = false;
  // A notice takes every key, and a clip being saved cannot be stopped: no
  // soft key does anything then, so none is labelled.
  if (notice != 0 || (menu == kMenuVideoNone && c.recording && c.stopping)) return;
  // Tested before the idle case below, because the menu number is the same in both. While a burst
  // or a recording runs, the left key alone has a label.
  if ((menu == kMenuPhotoNone && c.stillBusy && c.Burst != 0) || (menu == kMenuVideoNone && c.recording)) {
    *leftId = 2208;
  } else if (menu == kMenuPhotoNone || menu == kMenuVideoNone) {
    *leftId = 2087;
    *rightId = 2088;
  } else if ((barMenu && listOpen) || menu == kMenuPictureReviewList || menu == kMenuVideoReviewList) {
    *leftId = 2101;
    *rightId = 2086;
  } else if (menu == kMenuPictureReviewNone || menu == kMenuVideoReviewNone) {
    // A camera started on its own offers other texts here than one launched by a caller.
    // callerText merely says that a caller's text exists; DrawTexts decides whether it fits.
    if (launchMode == 0) {
      *leftId = 2100;
      *rightId = 2088;
    } else {
      *leftId = 2206;
      *rightId = 2205;
      *callerText = launchText[0] != 0;
    }
  } else if (barMenu) {
    *leftId = 2089;
    *rightId = 2207;
  }
}

HRESULT CUI::DrawTexts() {
  // Held until the method returns, so nothing called from here may lock or blit the canvas.
  CanvasDc canvasDc(canvas);
  HDC dc = canvasDc.get();
  if (!dc) return canvasDc.result();
  const CCam& c = *cam;
  const bool barMenu = IsPhotoMenu(menu) || IsVideoMenu(menu);
  UINT leftId = 0, rightId = 0;
  bool callerText = false;
  SoftKeyLabels(&leftId, &rightId, &callerText);

  // Longer than a loaded text, to leave room for the space that `label` adds.
  WCHAR left[kTextBufferLength + 2] = {};
  WCHAR right[kTextBufferLength + 2] = {};
  const bool b = layoutTable == LayoutTable::B;
  const auto label = [&](WCHAR* out, const WCHAR* text) {
    if (View(text).empty()) return;
    // The space goes on the side the text is aligned to, right in layout B and left in A, and
    // keeps the words off the edge of the tab.
    StringCchPrintfW(out, kTextBufferLength + 2, b ? u"%s " : u" %s", text);
  };
  // One buffer shared by the texts below: each LoadText overwrites it, so a text must be used
  // before the next one is loaded.
  WCHAR loaded[kTextBufferLength];
  if (leftId) label(left, LoadText(resources, leftId, loaded));
  if (rightId) {
    bool useCaller = false;
    if (callerText) {
      const RECT e = ElementRect(16);
      // Too long a caller's text falls back to the standard label instead of being cut.
      useCaller = TextWidth(dc, launchText, 11) <= e.right - e.left;
    }
    label(right, useCaller ? launchText : LoadText(resources, rightId, loaded));
  }
  // The tabs come first because the labels are written on top of them.
  HRESULT hr = DrawSoftKeyTabs(dc, left, right);
  if (FAILED(hr)) return LoggedUi(__LINE__, hr);
  const UINT align = b ? DT_RIGHT : DT_LEFT;
  if (left[0] && FAILED(hr = Outlined(dc, 15, left, kWhite, 11, align))) return LoggedUi(__LINE__, hr);
  if (right[0] && FAILED(hr = Outlined(dc, 16, right, kWhite, 11, align))) return LoggedUi(__LINE__, hr);

  if (menu == kMenuPictureReviewNone || menu == kMenuVideoReviewNone) {
    hr = Outlined(dc, 145, LoadText(resources, 2080, loaded), kWhite, 10, b ? DT_LEFT : DT_RIGHT);
  } else if (menu == kMenuPictureReviewList || menu == kMenuVideoReviewList) {
    static constexpr UINT kImageRows[4] = {2311, 2082, 2083, 2084};
    static constexpr UINT kVideoRows[3] = {2215, 2082, 2083};
    hr = Plain(dc, menu == kMenuPictureReviewList ? 123 : 143, LoadText(resources, 2088, loaded), 0);
    const UINT* rows = menu == kMenuPictureReviewList ? kImageRows : kVideoRows;
    // With 4 rows, row 0 goes to text box 121 and row 3 to 118; with 3 rows, row 0 goes to 120.
    const int count = menu == kMenuPictureReviewList ? 4 : 3;
    // Item k sits on row k from the top, with its background and tap area;
    // the text boxes count from the bottom row.
    for (int k = 0; k < count && SUCCEEDED(hr); ++k)
      hr = Plain(dc, 118 + count - 1 - k, LoadText(resources, rows[k], loaded), 0);
  } else if (barMenu && FrameListOpen()) {
    static constexpr UINT kFrameNames[6] = {2079, 2106, 2107, 2108, 2109, 2110};
    // Keeps the index inside the six names, whatever the cursor holds.
    const int cursor = std::clamp(listCursor, 0, 5);
    hr = Outlined(dc, 60, LoadText(resources, kFrameNames[cursor], loaded), kYellow, 11, DT_CENTER);
  } else if (barMenu && listOpen && RowCount(menu) >= 2) {
    const MenuDefinition* def = FindMenu(menu);
    const MenuRow* rows = Rows(menu);
    const int r = RowCount(menu);
    // The title box moves with the number of rows: 4 rows put it in 113, above rows 104 to 107. A
    // closed list uses 110, the box for one row.
    hr = Plain(dc, 109 + r, LoadText(resources, static_cast<UINT>(def->nameText), loaded), 0);
    for (int j = 0; j < r && SUCCEEDED(hr); ++j) {
      const int i = r - 1 - j;
      hr = Plain(dc, 104 + j, LoadText(resources, static_cast<UINT>(rows[i].text), loaded),
                 RowDisabled(menu, i) ? kGrey : 0);
    }
  } else if (barMenu && !listOpen) {
    if (const MenuDefinition* def = FindMenu(menu))
      hr = Plain(dc, 110, LoadText(resources, static_cast<UINT>(def->nameText), loaded), 0);
  }
  if (FAILED(hr)) return LoggedUi(__LINE__, hr);

  // Shown while a stopped recording is still being finished, or while a shot is still busy after
  // shotSaved was set.
  if ((page == 1 && c.stopping && c.recording) || (page == 0 && c.stillBusy && c.shotSaved))
    hr = Outlined(dc, 147, LoadText(resources, 2221, loaded), kWhite, 11, DT_CENTER);
  return LoggedUi(__LINE__, hr);
}

// --- Counters, stamps, GPS ----------------------------------------------------

HRESULT CUI::DrawRemaining() {
  const CCam& c = *cam;
  if (page == 0 && (c.shotStarted || FrameListOpen())) return S_OK;
  if (page != 0 && page != 1) return S_OK;
  // A clip being saved has no time or message size left to count.
  if (page == 1 && c.recording && c.stopping) return S_OK;
  const bool video = page == 1;
  const int saveTo = video ? c.SaveToVideo : c.SaveToCamera;
  // Setting 0 saves to the card folder; other values are measured at the root of the file system.
  ULONGLONG free = GetFreeBytes(saveTo == 0 ? c.cardFolder : u"\\");
  if (free == ~0ull) return LoggedUi(__LINE__, E_FAIL);
  // The values are unsigned, so without this test a volume below the reserve would wrap round to a
  // huge amount of free space.
  free = free > c.memoryReserve ? free - c.memoryReserve : 0;

  WCHAR text[32];
  int element = 117;
  const bool threeGp = IsThreeGp(c);
  if (!video) {
    const int s = StillSize();
    // Guards the table index below; size 0 is refused as well.
    if (c.Quality < 0 || c.Quality > 2 || s < 1 || s > 6) return LoggedUi(__LINE__, E_FAIL);
    const ULONGLONG perPicture = c.pictureSizes[s][c.Quality];
    if (perPicture == 0) return LoggedUi(__LINE__, E_FAIL);
    const ULONGLONG pictures = free / perPicture;
    // Besides drawing, this stores the count in the engine. On the photo page `remaining` holds
    // pictures, on the video page seconds, and it is not updated while recording.
    cam->remaining = pictures;
    wsprintfW(text, u"%ld", static_cast<long>(pictures));
    element = 116;
  } else if (c.recording) {
    // A message-size clip counts down what is left of the message.
    if (threeGp && c.VideoMmsMode)
      wsprintfW(text, u"%03d%s", static_cast<int>(mmsBudgetKb.load()), u"k ");
    else
      wsprintfW(text, u"%02d:%02d:%02d", c.recHours, c.recMinutes, c.recSeconds);
  } else if (threeGp && c.VideoMmsMode) {
    wsprintfW(text, u"%03d%s", static_cast<int>(c.OutgoingMessageSize), u"k");
  } else {
    // The table has three rows for each container, mp4 first: mp4 size 1 is row 1, 3gp size 2 is
    // row 5.
    const int row = c.VideoExtension * 3 + (threeGp ? c.Size3Gp : c.Mp4Size);
    if (row < 0 || row >= 6) return LoggedUi(__LINE__, E_FAIL);
    const ULONGLONG perSecond = c.videoSizes[row].bytesPerSecond[c.VideoSound ? 1 : 0];
    if (perSecond == 0) return LoggedUi(__LINE__, E_FAIL);
    const ULONGLONG seconds = free / perSecond;
    cam->remaining = seconds;
    // Minutes are not split into hours: 125 seconds show as 2:05 and 7200 as 120:00.
    wsprintfW(text, u"%d:%02d", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
  }
  CanvasDc dc(canvas);
  if (!dc.get()) return LoggedUi(__LINE__, dc.result());
  return LoggedUi(__LINE__, Outlined(dc.get(), element, text, kWhite, 10, DT_LEFT));
}

// Runs on the window's thread once a second while the focus thread may be
// redrawing the same canvas, so it takes drawLock like every other drawing.
HRESULT CUI::DrawRecordTime() {
  // locksReady_ is checked because entering a critical section that was not initialised is
  // undefined.
  if (!cam || !canvas || !locksReady_) return E_POINTER;
  if (cam->stopping) return S_OK;  // the recording is over; its clip is being saved
  WCHAR text[32];
  if (IsThreeGp(*cam) && cam->VideoMmsMode)
    wsprintfW(text, u"%03d%s", static_cast<int>(mmsBudgetKb.load()), u"k");
  else
    wsprintfW(text, u"%02d:%02d:%02d", cam->recHours, cam->recMinutes, cam->recSeconds);
  EnterCriticalSection(&drawLock);
  const RECT box = ElementRect(117);
  // The lambda runs while `canvas` stands for the scratch surface, so these calls paint there. The
  // composition has already drawn the counter; the box is cleared and written again with the text
  // formatted above.
  const HRESULT hr = RefreshRectsLocked({box}, [&]() -> HRESULT {
    // Under an open list or a notice the clock stays as composed: covered.
    if (listOpen || notice != 0) return S_OK;
    HRESULT filled = FillCanvasRect(box, kKeyColour);
    if (FAILED(filled)) return filled;
    // Taken after the fill, because a Blt cannot run while the DC of the same surface is held.
    CanvasDc dc(canvas);
    return dc.get() ? Outlined(dc.get(), 117, text, kWhite, 10, DT_LEFT) : dc.result();
  });
  LeaveCriticalSection(&drawLock);
  return LoggedUi(__LINE__, hr);
}

HRESULT CUI::DrawDateStamp() {
  // The time is read at composition, so the stamp moves on only when the screen is drawn again.
  SYSTEMTIME now;
  GetLocalTime(&now);
  WCHAR text[32];
  wsprintfW(text, u"%4d-%02d-%02d %02d:%02d", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute);
  CanvasDc dc(canvas);
  if (!dc.get()) return LoggedUi(__LINE__, dc.result());
  return LoggedUi(__LINE__, Outlined(dc.get(), 124, text, kWhite, 10, DT_CENTER));
}

void FormatGpsTime(const SYSTEMTIME& local, WCHAR (&out)[24]) {
  // The hour after noon is reduced by 12: 15:04:05 becomes PM 03:04:05.
  if (local.wHour < 12)
    wsprintfW(out, u"AM  %02d:%02d:%02d", local.wHour, local.wMinute, local.wSecond);
  else
    wsprintfW(out, u"PM  %02d:%02d:%02d", local.wHour - 12, local.wMinute, local.wSecond);
}

void FormatGpsCoordinate(char reference, const uint32_t (&parts)[6], WCHAR (&out)[48]) {
  // `parts` holds three pairs of numerator and denominator. Seconds are divided, so 1234 over 100
  // gives 12.34, and a zero denominator counts as 0. For degrees and minutes the numerator alone
  // is used.
  const float seconds = parts[5] ? static_cast<float>(parts[4]) / static_cast<float>(parts[5]) : 0.0f;
  wsprintfW(out, u"%c %3d%c %3d' %4.2f\"", static_cast<WCHAR>(reference), static_cast<int>(parts[0]),
            static_cast<WCHAR>(176), static_cast<int>(parts[2]), static_cast<double>(seconds));
}

HRESULT CUI::DrawGpsText() {
  if (!cam || !cam->gps) return E_POINTER;
  // Without a fix nothing is painted and the result is still success.
  if (!cam->gps->fixValid) return S_OK;
  // The record is copied once, so the four lines come from the same fix.
  const GpsFixRecord fix = cam->gps->Fix();
  WCHAR latitude[48], longitude[48], date[24], time[24];
  FormatGpsCoordinate(fix.latitudeRef, fix.latitude, latitude);
  FormatGpsCoordinate(fix.longitudeRef, fix.longitude, longitude);
  wsprintfW(date, u"%4d/%02d/%02d", fix.local.wYear, fix.local.wMonth, fix.local.wDay);
  FormatGpsTime(fix.local, time);
  CanvasDc dc(canvas);
  if (!dc.get()) return LoggedUi(__LINE__, dc.result());
  HRESULT hr = Outlined(dc.get(), 167, latitude, kWhite, 10, DT_LEFT);
  if (SUCCEEDED(hr)) hr = Outlined(dc.get(), 168, longitude, kWhite, 10, DT_LEFT);
  if (SUCCEEDED(hr)) hr = Outlined(dc.get(), 165, date, kWhite, 10, DT_LEFT);
  if (SUCCEEDED(hr)) hr = Outlined(dc.get(), 166, time, kWhite, 10, DT_LEFT);
  return LoggedUi(__LINE__, hr);
}

HRESULT CUI::DrawGpsStatus() {
  if (!active || closing) return S_OK;
  if (!cam || !cam->gps) return E_FAIL;
  EnterCriticalSection(&drawLock);
  HRESULT hr = DrawGpsStatusLocked();
  LeaveCriticalSection(&drawLock);
  // As in Redraw, the request to close is made after the lock has been left.
  if (FAILED(hr)) RequestExit(2092);
  return hr;
}

HRESULT CUI::DrawGpsStatusLocked() {
  // The review pages show no GPS.
  if (page != 0 && page != 1) return S_OK;
  // Layout A has no GPS icon: slot 1 is empty there, and only the texts follow.
  const int icon = GpsIconBitmap();
  if (icon != -1) {
    int width = 0, height = 0;
    WORD* raw = nullptr;
    HRESULT hr = LoadSkinBitmap(icon, &width, &height, &raw);
    // Takes ownership before the result is checked, so the buffer is freed on each way out.
    std::unique_ptr<WORD[]> pixels(raw);
    if (FAILED(hr)) return LoggedUi(__LINE__, hr);
    const LayoutElement* slot = Element(1);
    // The bitmap is loaded here for this check alone: it must fill the slot exactly, whereas
    // DrawItems would quietly crop it. The painting itself is done by the composition.
    if (!slot || width != slot->width() || height != slot->height()) return LoggedUi(__LINE__, E_FAIL);
  }
  // The icon and the texts as a whole redraw paints them, under whatever lies
  // over them; only their regions are refreshed.
  const CGps& gps = *cam->gps;
  // A valid fix refreshes the text region as well. Without one, searchTicks 1 refreshes it too,
  // and as DrawGpsText then paints nothing, old coordinates disappear.
  const bool texts = (gps.searchTicks == 1 && !listOpen) || gps.fixValid;
  const HRESULT hr = texts ? RefreshRectsLocked({ElementRect(170), ElementRect(169)})
                           : RefreshRectsLocked({ElementRect(170)});
  return FAILED(hr) ? LoggedUi(__LINE__, hr) : S_OK;
}

HRESULT CUI::DrawFrameOverlay() {
  RECT all = {0, 0, kCanvasWidth, kCanvasHeight};
  return DrawFrameOverlayRect(all);
}

HRESULT CUI::DrawFrameOverlayRect(const RECT& rect) {
  // Fails when no frame has been loaded yet, and that failure ends the composition.
  if (!frameMask || !framePixels || !canvas) return E_POINTER;
  DDSURFACEDESC desc;
  const HRESULT hr = LockRestoring(canvas, &desc);
  if (FAILED(hr)) return LoggedUi(__LINE__, hr);
  WORD* out = static_cast<WORD*>(desc.lpSurface);
  const int pitch = desc.lPitch / 2;
  const int top = std::max<int>(rect.top, 0), bottom = std::min<int>(rect.bottom, kFrameHeight);
  const int left = std::max<int>(rect.left, 0), right = std::min<int>(rect.right, kFrameWidth);
  for (int y = top; y < bottom; ++y) {
    const BYTE* maskRow = frameMask.get() + y * (kFrameWidth / 8);
    const WORD* frameRow = framePixels.get() + y * kFrameWidth;
    // Bit 7 is the leftmost pixel of a mask byte: x 10 tests byte 1 with 0x80 >> 2, which is 0x20.
    // Pixels whose bit is clear keep what the canvas holds.
    for (int x = left; x < right; ++x)
      if (maskRow[x / 8] & (0x80 >> (x % 8))) out[y * pitch + x] = frameRow[x];
  }
  canvas->Unlock(nullptr);
  return S_OK;
}

// --- Saving progress ----------------------------------------------------------

HRESULT CUI::UpdateSavingProgress() {
  if (!cam) return E_FAIL;
  const LONGLONG tempSize = static_cast<LONGLONG>(cam->tempFileSize.load());
  const LONGLONG before = static_cast<LONGLONG>(cam->m_llFreeSpace.load());
  // E_FAIL here and below also means that there is simply nothing new to show; the box is drawn
  // only when the percentage has risen.
  if (tempSize <= 0 || before <= 0) return E_FAIL;
  const ULONGLONG freeRead = GetFreeBytes(cam->SaveToVideo == 0 ? cam->cardFolder : u"\\");
  const LONGLONG free = static_cast<LONGLONG>(freeRead);
  NKDbgPrintfW(u"*** llFreeSpace is %d ***\r\n", static_cast<int>(free));
  NKDbgPrintfW(u"*** m_llFreeSpace is %d ***\r\n", static_cast<int>(before));
  // ~0 marks a failed reading. Free space that has not shrunk since the baseline gives no
  // progress.
  if (freeRead == ~0ull || before <= free) return E_FAIL;
  // Progress is judged by the space that has gone since the baseline. The difference is cut to 32
  // bits, and one of 2 GB up to 4 GB turns negative and is refused below.
  const int delta = static_cast<int>(static_cast<uint32_t>(before - free));
  NKDbgPrintfW(u"~~~ The delta space is %d ~~~ \r\n", delta);
  NKDbgPrintfW(u"~~~ The temp file size is %d ~~~ \r\n", static_cast<int>(tempSize));
  // When more space has gone than the temp file holds, the baseline moves to the present value and
  // the next call counts from there.
  if (delta > tempSize) cam->m_llFreeSpace = static_cast<ULONGLONG>(free);
  if (delta >= tempSize || delta < 0) return E_FAIL;
  // With 50,000,000 bytes free before, 47,000,000 now and a temp file of 12,000,000, delta is
  // 3,000,000 and the result 25. The product is taken in 64 bits because it passes the 32-bit
  // range from about 21 MB on. As delta is below tempSize, the result is at most 99.
  const int progress = static_cast<int>(static_cast<LONGLONG>(delta) * 100 / tempSize);
  NKDbgPrintfW(u"### The nProgress is %d ### \r\n", progress);
  NKDbgPrintfW(u"### The m_nProgress is %d ###\r\n", static_cast<int>(cam->m_nProgress));
  // The percentage only rises within a save, so a repeated or smaller value is not drawn.
  if (progress <= cam->m_nProgress) return E_FAIL;
  cam->m_nProgress = progress;
  // Set before drawing, so that a whole redraw from now on paints the progress box as well.
  notice = 6;
  return LoggedUi(__LINE__, DrawSavingProgress());
}

// Takes drawLock for the same reason as DrawRecordTime.
HRESULT CUI::DrawSavingProgress() {
  if (!locksReady_) return E_POINTER;
  EnterCriticalSection(&drawLock);
  const RECT box = ElementRect(164);
  // Works directly on the canvas without composing the screen. The box's area is cleared to the
  // key colour first, so nothing of the previous drawing remains around the new one.
  HRESULT hr = FillCanvasRect(box, kKeyColour);
  if (SUCCEEDED(hr)) hr = DrawProgressBox();
  if (SUCCEEDED(hr)) hr = PresentRect(box);
  LeaveCriticalSection(&drawLock);
  return LoggedUi(__LINE__, hr);
}
