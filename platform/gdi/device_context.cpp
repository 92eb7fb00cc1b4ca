/*
 * Holds the state a drawing call works with, and serves the calls that create, change, query and
 * delete it. Calls that read or change that state go through LockedDC, which finds the DC, takes
 * its mutex and turns away one already marked deleted. Selected objects are held by shared pointer
 * and also counted, and that count is what keeps a bitmap out of a second DC. Deletion keeps a
 * fixed order: mark, drop the selections, unlock, close the handle.
 */
#include "gdi/device_context.h"

#include "display/panel.h"
#include "winerror.h"

namespace kelo::gdi {

namespace {

DeviceContext::Selected stock(int index) { return {findObject(stockHandle(index)), stockHandle(index)}; }

// Stock objects stay uncounted, which is why the constructor can fill its slots without calling
// this.
void retain(const std::shared_ptr<GdiObject>& object) {
  if (object && !object->isStock()) object->selections.fetch_add(1);
}

void release(const std::shared_ptr<GdiObject>& object) {
  if (object && !object->isStock()) object->selections.fetch_sub(1);
}

}  // namespace

DeviceContext::DeviceContext(Kind kindOfDC, Surface* externalSurface, POINT originPoint, RECT clipRect)
    : GdiObject(kindOfDC == Kind::Memory ? OBJ_MEMDC : OBJ_DC),
      kind(kindOfDC),
      external(externalSurface),
      origin(originPoint),
      clip(clipRect),
      pen(stock(BLACK_PEN)),
      brush(stock(WHITE_BRUSH)),
      font(stock(SYSTEM_FONT)) {
  // The default bitmap has no surface, so ownPixels supplies the single pixel that surface() falls
  // back to. Its handle comes from defaultBitmapHandle because stockHandle refuses that index.
  if (kind == Kind::Memory) {
    ownPixels = std::make_unique<Surface>(1, 1);
    bitmap = {findObject(defaultBitmapHandle()), defaultBitmapHandle()};
  }
}

DeviceContext::~DeviceContext() { releaseSelections(); }

// Runs twice for a DC closed by DeleteDC: there, and again from the destructor. Clearing each slot
// makes the second pass do nothing, since release ignores a null object, so no count drops twice.
void DeviceContext::releaseSelections() {
  for (Selected* slot : {&pen, &brush, &font, &bitmap}) {
    release(slot->object);
    slot->object.reset();
    slot->handle = nullptr;
  }
}

Surface* DeviceContext::surface() const {
  if (kind == Kind::Surface) return external;
  const auto* selected = static_cast<const Bitmap*>(bitmap.object.get());
  return selected && selected->surface() ? selected->surface() : ownPixels.get();
}

Target DeviceContext::target() const {
  Target target;
  target.surface = surface();
  if (!target.surface || deleted) return Target{};
  const Box bounds = boxOf(target.surface->bounds());
  // Memory DCs are created with an empty clip rectangle; intersecting with it would leave nothing
  // to draw on.
  target.clip = kind == Kind::Memory ? bounds : intersect(boxOf(clip), bounds);
  return target;
}

HGDIOBJ DeviceContext::select(const std::shared_ptr<GdiObject>& object, HGDIOBJ handle) {
  Selected* slot = nullptr;
  switch (object->type()) {
    case OBJ_PEN:
      slot = &pen;
      break;
    case OBJ_BRUSH:
      slot = &brush;
      break;
    case OBJ_FONT:
      slot = &font;
      break;
    case OBJ_BITMAP:
      if (kind != Kind::Memory) {
        setLastError(ERROR_INVALID_PARAMETER);  // only memory DCs hold bitmaps
        return nullptr;
      }
      // A bitmap lives in one DC at a time.
      if (object != bitmap.object && !object->isStock() && object->selections.load() > 0) {
        setLastError(ERROR_BUSY);
        return nullptr;
      }
      slot = &bitmap;
      break;
    default:
      setLastError(ERROR_INVALID_HANDLE);
      return nullptr;
  }
  HGDIOBJ previous = slot->handle;
  // Reselecting the current object replaces the handle and leaves the count alone. Otherwise the
  // count moves to the new object, so DeleteObject refuses that one and accepts the old one once
  // no other DC holds it.
  if (slot->object != object) {
    retain(object);
    release(slot->object);
    slot->object = object;
  }
  slot->handle = handle;
  return previous;
}

std::shared_ptr<DeviceContext> findDC(HDC dc) { return findObjectAs<DeviceContext>(dc); }

LockedDC::LockedDC(HDC dc) : dc_(findDC(dc)) {
  if (!dc_) return;
  lock_ = std::unique_lock(dc_->mutex);
  if (dc_->deleted) {
    // Unlock before dropping the pointer: this may be the last reference, and the mutex lives
    // inside the DC.
    lock_.unlock();
    dc_.reset();
    setLastErrorInvalidHandle();
  }
}

HDC createDC(Surface& surface, POINT origin, RECT clip) {
  return static_cast<HDC>(
      insertObject(std::make_shared<DeviceContext>(DeviceContext::Kind::Surface, &surface, origin, clip)));
}

bool updateDC(HDC dc, POINT origin, RECT clip) {
  LockedDC locked(dc);
  if (!locked || locked->kind != DeviceContext::Kind::Surface) return false;
  locked->origin = origin;
  locked->clip = clip;
  return true;
}

bool setDCFontEngine(HDC dc, FontEngine& engine) {
  LockedDC locked(dc);
  if (!locked) return false;
  locked->fonts = &engine;
  return true;
}

}  // namespace kelo::gdi

using namespace kelo::gdi;

// The argument is just checked for validity; null is accepted, and no state is copied from it.
HDC WINAPI CreateCompatibleDC(HDC dc) {
  if (dc && !findDC(dc)) return nullptr;
  return static_cast<HDC>(
      insertObject(std::make_shared<DeviceContext>(DeviceContext::Kind::Memory, nullptr, POINT{0, 0}, RECT{})));
}

BOOL WINAPI DeleteDC(HDC dc) {
  {
    LockedDC locked(dc);
    if (!locked) return FALSE;
    // The flag is for a thread that found the DC earlier and is waiting for its mutex: LockedDC
    // then fails there. Dropping the selections now, not in the destructor, lets the objects be
    // deleted even while such a thread still holds a reference.
    locked->deleted = true;
    locked->releaseSelections();
  }
  closeObject(dc);
  return TRUE;
}

HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object) {
  auto found = findObject(object);
  if (!found || std::dynamic_pointer_cast<DeviceContext>(found)) {
    setLastErrorInvalidHandle();
    return nullptr;
  }
  LockedDC locked(dc);
  if (!locked) return nullptr;
  return locked->select(found, object);
}

HGDIOBJ WINAPI GetCurrentObject(HDC dc, UINT type) {
  LockedDC locked(dc);
  if (!locked) return nullptr;
  switch (type) {
    case OBJ_PEN:
      return locked->pen.handle;
    case OBJ_BRUSH:
      return locked->brush.handle;
    case OBJ_FONT:
      return locked->font.handle;
    case OBJ_BITMAP:
      if (locked->kind == DeviceContext::Kind::Memory) return locked->bitmap.handle;
      break;
    default:
      break;
  }
  setLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

int WINAPI SetBkMode(HDC dc, int mode) {
  LockedDC locked(dc);
  if (!locked) return 0;
  if (mode != TRANSPARENT && mode != OPAQUE) {
    setLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const int previous = locked->backgroundMode;
  locked->backgroundMode = mode;
  return previous;
}

int WINAPI GetBkMode(HDC dc) {
  LockedDC locked(dc);
  return locked ? locked->backgroundMode : 0;
}

COLORREF WINAPI SetBkColor(HDC dc, COLORREF colour) {
  LockedDC locked(dc);
  if (!locked) return CLR_INVALID;
  const COLORREF previous = locked->backgroundColour;
  // Keeping 24 bits means a stored colour cannot equal CLR_INVALID, the failure result: 0x02FF8000
  // is stored as 0x00FF8000.
  locked->backgroundColour = colour & 0xFFFFFF;
  return previous;
}

COLORREF WINAPI GetBkColor(HDC dc) {
  LockedDC locked(dc);
  return locked ? locked->backgroundColour : CLR_INVALID;
}

COLORREF WINAPI SetTextColor(HDC dc, COLORREF colour) {
  LockedDC locked(dc);
  if (!locked) return CLR_INVALID;
  const COLORREF previous = locked->textColour;
  locked->textColour = colour & 0xFFFFFF;
  return previous;
}

COLORREF WINAPI GetTextColor(HDC dc) {
  LockedDC locked(dc);
  return locked ? locked->textColour : CLR_INVALID;
}

UINT WINAPI SetTextAlign(HDC dc, UINT align) {
  LockedDC locked(dc);
  if (!locked) return GDI_ERROR;
  const UINT previous = locked->textAlign;
  // The mask is 1 | 6 | 24 = 31. TA_RIGHT (2) and TA_BOTTOM (8) are bits of TA_CENTER and
  // TA_BASELINE, so they pass too; higher bits are dropped.
  locked->textAlign = align & (TA_UPDATECP | TA_CENTER | TA_BASELINE);
  return previous;
}

UINT WINAPI GetTextAlign(HDC dc) {
  LockedDC locked(dc);
  return locked ? locked->textAlign : GDI_ERROR;
}

int WINAPI SetPolyFillMode(HDC dc, int mode) {
  LockedDC locked(dc);
  if (!locked) return 0;
  if (mode != ALTERNATE && mode != WINDING) {
    setLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const int previous = locked->fillMode;
  locked->fillMode = mode;
  return previous;
}

int WINAPI GetPolyFillMode(HDC dc) {
  LockedDC locked(dc);
  return locked ? locked->fillMode : 0;
}

int WINAPI GetDeviceCaps(HDC dc, int index) {
  if (!findDC(dc)) return 0;
  // Every DC answers for the display: a memory DC is compatible with the screen
  // whatever bitmap it holds.
  constexpr int kPixelsPerInch = 96;
  switch (index) {
    case TECHNOLOGY:
      return DT_RASDISPLAY;
    case HORZSIZE:
      // Pixels to millimetres at 25.4 per inch, multiplied by ten to stay in integers, with half
      // the divisor added to round to nearest. A width of 480 would give (121920 + 480) / 960 =
      // 127.
      return (kelo::kPanelWidth * 254 + kPixelsPerInch * 5) / (kPixelsPerInch * 10);
    case VERTSIZE:
      return (kelo::kPanelHeight * 254 + kPixelsPerInch * 5) / (kPixelsPerInch * 10);
    case HORZRES:
      return kelo::kPanelWidth;
    case VERTRES:
      return kelo::kPanelHeight;
    case BITSPIXEL:
      return 16;
    case PLANES:
      return 1;
    case NUMBRUSHES:
    case NUMPENS:
    case NUMCOLORS:
      return -1;
    case CLIPCAPS:
      return CP_RECTANGLE;
    case RASTERCAPS:
      return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT;
    case ASPECTX:
    case ASPECTY:
      return 36;
    case ASPECTXY:
      return 51;
    case LOGPIXELSX:
    case LOGPIXELSY:
      return kPixelsPerInch;
    case COLORRES:
      return 16;
    default:
      return 0;
  }
}

int WINAPI GetClipBox(HDC dc, LPRECT rect) {
  LockedDC locked(dc);
  if (!locked) return RGN_ERROR;
  if (!rect) {
    setLastError(ERROR_INVALID_PARAMETER);
    return RGN_ERROR;
  }
  // The clip is in surface coordinates, so the origin is subtracted below to report logical ones:
  // with the origin at (10, 20), a clip from (10, 20) to (110, 70) is reported as (0, 0) to (100,
  // 50).
  const Target target = locked->target();
  if (target.clip.empty()) {
    *rect = RECT{0, 0, 0, 0};
    return NULLREGION;
  }
  *rect = RECT{static_cast<LONG>(target.clip.left - locked->origin.x),
               static_cast<LONG>(target.clip.top - locked->origin.y),
               static_cast<LONG>(target.clip.right - locked->origin.x),
               static_cast<LONG>(target.clip.bottom - locked->origin.y)};
  return SIMPLEREGION;
}
