/*
 * Creates, looks up, describes and deletes the objects that DCs select. A handle is resolved in
 * two steps: values matching the stock pattern index a table shared by the whole process, and
 * others go to the handle table of the calling thread's phone. Lookups return shared pointers, so
 * an object stays alive during a call even if its handle is closed meanwhile. findObject and
 * closeObject report failure just by their result; the public functions set the last error.
 */
#include "gdi/gdi_objects.h"

#include <array>
#include <cstring>
#include <string>

#include "gdi/device_context.h"
#include "gdi/gdi_log.h"
#include "kernel/kernel.h"
#include "kernel/thread_context.h"
#include "phone/phone.h"
#include "winerror.h"

namespace kelo::gdi {

namespace {

// Stock handles: 0x47440002 + 16 * index. The low bits are never clear, so no
// handle table (whose values are multiples of four) can produce one.
constexpr uintptr_t kStockBase = 0x47440002;
// The default bitmap takes the table's last slot. stockHandle refuses this index, so
// GetStockObject cannot hand it out; DCs get it through defaultBitmapHandle.
constexpr int kDefaultBitmapIndex = 31;
constexpr int kStockCount = 32;

HGDIOBJ stockValue(int index) { return reinterpret_cast<HGDIOBJ>(kStockBase + (static_cast<uintptr_t>(index) << 4)); }

// Reverses stockValue, giving -1 for a value that is not a stock handle. For index 7 the handle is
// 0x47440072: the difference 0x70 has its low four bits clear and shifts down to 7. 0x47440074
// leaves 0x72 and is rejected. The comparison with the base comes first because the unsigned
// subtraction would wrap.
int stockIndex(HGDIOBJ handle) {
  const auto value = reinterpret_cast<uintptr_t>(handle);
  if (value < kStockBase || ((value - kStockBase) & 0xF) != 0) return -1;
  const uintptr_t index = (value - kStockBase) >> 4;
  return index < kStockCount ? static_cast<int>(index) : -1;
}

std::shared_ptr<GdiObject> makeBrush(UINT style, COLORREF colour) {
  return std::make_shared<Brush>(LOGBRUSH{style, colour, 0});
}

std::shared_ptr<GdiObject> makePen(UINT style, COLORREF colour) {
  return std::make_shared<Pen>(LOGPEN{style, POINT{1, 0}, colour});
}

std::shared_ptr<GdiObject> makeSystemFont() {
  LOGFONTW font{};
  font.lfHeight = -12;  // 9 points at 96 pixels per inch
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
  const char16_t face[] = u"System";
  // The copy includes the terminator: seven 16-bit units, 14 bytes.
  std::memcpy(font.lfFaceName, face, sizeof face);
  return std::make_shared<Font>(font);
}

// Built once, on first use; initialisation of a function-local static is thread-safe. Unfilled
// slots stay null, and callers treat them as no object. Marking the entries as stock exempts them
// from selection counting and makes DeleteObject refuse them.
const std::array<std::shared_ptr<GdiObject>, kStockCount>& stockObjects() {
  static const auto objects = [] {
    std::array<std::shared_ptr<GdiObject>, kStockCount> table{};
    table[WHITE_BRUSH] = makeBrush(BS_SOLID, RGB(255, 255, 255));
    table[LTGRAY_BRUSH] = makeBrush(BS_SOLID, RGB(192, 192, 192));
    table[GRAY_BRUSH] = makeBrush(BS_SOLID, RGB(128, 128, 128));
    table[DKGRAY_BRUSH] = makeBrush(BS_SOLID, RGB(64, 64, 64));
    table[BLACK_BRUSH] = makeBrush(BS_SOLID, RGB(0, 0, 0));
    table[NULL_BRUSH] = makeBrush(BS_NULL, 0);
    table[WHITE_PEN] = makePen(PS_SOLID, RGB(255, 255, 255));
    table[BLACK_PEN] = makePen(PS_SOLID, RGB(0, 0, 0));
    table[NULL_PEN] = makePen(PS_NULL, 0);
    table[SYSTEM_FONT] = makeSystemFont();
    table[DEFAULT_GUI_FONT] = makeSystemFont();
    // Without a surface, this bitmap relies on its users: describeBitmap reports fixed values for
    // it, and a memory DC draws into its own pixel.
    table[kDefaultBitmapIndex] = std::make_shared<Bitmap>(nullptr, nullptr, nullptr);
    for (auto& object : table)
      if (object) object->markStock();
    return table;
  }();
  return objects;
}

// Handles belong to a phone, so a thread without one has no table and can resolve stock handles
// only.
HandleTable* callerHandles() {
  Phone* phone = currentPhone();
  return phone ? &phone->kernel().handles() : nullptr;
}

}  // namespace

// A header marks the bitmap as a DIB. Header and masks are copied, so the caller's records need
// not outlive the call; a non-null bitfields must cover the whole of bitfields_.
Bitmap::Bitmap(std::unique_ptr<Surface> surface, const BITMAPINFOHEADER* dibHeader, const DWORD* bitfields)
    : GdiObject(OBJ_BITMAP), surface_(std::move(surface)), dib_(dibHeader != nullptr) {
  if (dibHeader) dibHeader_ = *dibHeader;
  if (bitfields) std::memcpy(bitfields_, bitfields, sizeof bitfields_);
}

void setLastError(DWORD error) { threadContext().lastError = error; }
void setLastErrorInvalidHandle() { setLastError(ERROR_INVALID_HANDLE); }

HGDIOBJ defaultBitmapHandle() { return stockValue(kDefaultBitmapIndex); }

HGDIOBJ stockHandle(int index) {
  if (index < 0 || index >= kStockCount || index == kDefaultBitmapIndex || !stockObjects()[index]) return nullptr;
  return stockValue(index);
}

std::shared_ptr<GdiObject> findObject(HGDIOBJ handle) {
  if (!handle) return nullptr;
  const int index = stockIndex(handle);
  if (index >= 0) return stockObjects()[index];
  HandleTable* handles = callerHandles();
  return handles ? handles->getAs<GdiObject>(handle) : nullptr;
}

// Takes over the caller's reference; without a phone the object is dropped and null is returned.
HGDIOBJ insertObject(std::shared_ptr<GdiObject> object) {
  HandleTable* handles = callerHandles();
  if (!handles) {
    setLastErrorInvalidHandle();
    return nullptr;
  }
  return handles->insert(std::move(object));
}

bool closeObject(HGDIOBJ handle) {
  HandleTable* handles = callerHandles();
  return handles && handles->close(handle);
}

}  // namespace kelo::gdi

using namespace kelo::gdi;

HGDIOBJ WINAPI GetStockObject(int object) {
  HGDIOBJ handle = stockHandle(object);
  if (!handle) setLastError(ERROR_INVALID_PARAMETER);
  return handle;
}

HBRUSH WINAPI CreateSolidBrush(COLORREF colour) {
  return static_cast<HBRUSH>(insertObject(std::make_shared<Brush>(LOGBRUSH{BS_SOLID, colour & 0xFFFFFF, 0})));
}

HPEN WINAPI CreatePen(int style, int width, COLORREF colour) {
  if (style != PS_SOLID && style != PS_NULL) {
    logMessage("CreatePen: pen style " + std::to_string(style) + " is not supported");
    setLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A negative width is stored as 0, and the colour is cut to its low 24 bits.
  return static_cast<HPEN>(insertObject(std::make_shared<Pen>(
      LOGPEN{static_cast<UINT>(style), POINT{width < 0 ? 0 : width, 0}, colour & 0xFFFFFF})));
}

HFONT WINAPI CreateFontIndirectW(const LOGFONTW* font) {
  if (!font) {
    setLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  LOGFONTW copy = *font;
  // The caller's name may fill the array without a terminator, so the last unit is forced to zero
  // in the copy.
  copy.lfFaceName[LF_FACESIZE - 1] = 0;
  return static_cast<HFONT>(insertObject(std::make_shared<Font>(copy)));
}

namespace {

// Copies what fits, as the platform does for partial buffers; returns the count.
int copyOut(const void* record, int recordSize, int size, void* buffer) {
  // A null buffer is a size query and ignores the size argument.
  if (!buffer) return recordSize;
  const int count = size < recordSize ? size : recordSize;
  // Catches a zero or negative size before the cast to size_t, where -1 would become a huge
  // length.
  if (count <= 0) {
    setLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::memcpy(buffer, record, static_cast<size_t>(count));
  return count;
}

BITMAP describeBitmap(const Bitmap& bitmap) {
  BITMAP info{};
  const Surface* surface = bitmap.surface();
  info.bmPlanes = 1;
  if (!surface) {
    // The default bitmap is described as 1 x 1 with one bit per pixel; its row takes 2 bytes
    // because BITMAP rows are word-aligned.
    info.bmWidth = info.bmHeight = 1;
    info.bmWidthBytes = 2;
    info.bmBitsPixel = 1;
    return info;
  }
  info.bmWidth = surface->width();
  info.bmHeight = surface->height();
  // A surface's pitch can be negative, but the record reports the row length as a positive count.
  info.bmWidthBytes = static_cast<LONG>(surface->pitch() < 0 ? -surface->pitch() : surface->pitch());
  info.bmBitsPixel = static_cast<WORD>(bitsPerPixel(surface->format()));
  if (bitmap.isDib()) info.bmBits = surface->memory();
  return info;
}

}  // namespace

int WINAPI GetObjectW(HGDIOBJ object, int size, LPVOID buffer) {
  auto found = findObject(object);
  if (!found) {
    setLastErrorInvalidHandle();
    return 0;
  }
  if (auto pen = std::dynamic_pointer_cast<Pen>(found)) {
    return copyOut(&pen->logical(), sizeof(LOGPEN), size, buffer);
  }
  if (auto brush = std::dynamic_pointer_cast<Brush>(found)) {
    return copyOut(&brush->logical(), sizeof(LOGBRUSH), size, buffer);
  }
  if (auto font = std::dynamic_pointer_cast<Font>(found)) {
    return copyOut(&font->logical(), sizeof(LOGFONTW), size, buffer);
  }
  if (auto bitmap = std::dynamic_pointer_cast<Bitmap>(found)) {
    DIBSECTION section{};
    section.dsBm = describeBitmap(*bitmap);
    // A DIB gives the full DIBSECTION for a size query or a large enough buffer. With a smaller
    // buffer it falls through and is described by a plain BITMAP, like other bitmaps.
    if (bitmap->isDib() && (!buffer || size >= static_cast<int>(sizeof(DIBSECTION)))) {
      section.dsBmih = bitmap->dibHeader();
      std::memcpy(section.dsBitfields, bitmap->bitfields(), sizeof section.dsBitfields);
      return copyOut(&section, sizeof(DIBSECTION), size, buffer);
    }
    // Unlike pens, brushes and fonts, a bitmap record is not cut short to fit.
    if (buffer && size < static_cast<int>(sizeof(BITMAP))) {
      setLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    return copyOut(&section.dsBm, sizeof(BITMAP), size, buffer);
  }
  setLastError(ERROR_INVALID_PARAMETER);  // a DC has no logical record
  return 0;
}

DWORD WINAPI GetObjectType(HGDIOBJ object) {
  auto found = findObject(object);
  if (!found) {
    setLastErrorInvalidHandle();
    return 0;
  }
  return found->type();
}

BOOL WINAPI DeleteObject(HGDIOBJ object) {
  auto found = findObject(object);
  // DCs share the handle table but have to go through DeleteDC, which also drops their selections.
  if (!found || std::dynamic_pointer_cast<DeviceContext>(found)) {
    setLastErrorInvalidHandle();
    return FALSE;
  }
  if (found->isStock()) {
    setLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // The platform refuses to delete an object that a DC still uses.
  if (found->selections.load() > 0) {
    setLastError(ERROR_BUSY);
    return FALSE;
  }
  // The handle may have been closed by another thread since the lookup, so the result is checked.
  if (!closeObject(object)) {
    setLastErrorInvalidHandle();
    return FALSE;
  }
  return TRUE;
}
