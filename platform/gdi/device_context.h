// Device contexts: what a drawing call draws into and with what. A DC draws into
// one Surface through an origin (where logical (0, 0) lies on the surface) and a
// clip rectangle (surface coordinates); nothing is ever written outside the clip
// or the surface, whatever the coordinates.
#pragma once

#include <memory>
#include <mutex>

#include "gdi/font_engine.h"
#include "gdi/gdi_objects.h"
#include "gdi/raster.h"
#include "gdi/surface.h"

namespace kelo::gdi {

// Creates a DC, on the calling thread's phone, that draws into a surface owned by
// someone else: the window area's window DCs on the panel's frame buffer (origin
// = the window's top-left on the screen, clip = its visible rectangle), the
// DirectDraw area's surface DCs (origin {0, 0}, clip = the surface).
//
// Contract: the surface must outlive the DC: delete it (DeleteDC, or the owner's
// release call doing so) before the surface goes. The DC starts with the stock
// black pen, white brush and system font, black text on an opaque white
// background. Returns null (last error set) on a thread without a phone.
// Safe to call from any thread; each DC serialises its own calls.
HDC createDC(Surface& surface, POINT origin, RECT clip);

// Moves a DC made by createDC to a new origin and clip (a window that moved or
// was resized keeps its DC). False for other or invalid DCs.
bool updateDC(HDC dc, POINT origin, RECT clip);

// Replaces the font engine a DC renders with (tests give one with missing
// files). The engine must outlive the DC.
bool setDCFontEngine(HDC dc, FontEngine& engine);

class DeviceContext : public GdiObject {
 public:
  enum class Kind { Memory, Surface };

  DeviceContext(Kind kind, Surface* external, POINT origin, RECT clip);
  ~DeviceContext() override;

  // Everything below is guarded by mutex.
  std::mutex mutex;

  struct Selected {
    std::shared_ptr<GdiObject> object;
    HGDIOBJ handle = nullptr;
  };

  Kind kind;
  Surface* external = nullptr;  // Kind::Surface
  std::unique_ptr<Surface> ownPixels;  // memory DCs: the 1 x 1 of the stock default bitmap
  POINT origin{0, 0};
  RECT clip{0, 0, 0, 0};  // surface coordinates; memory DCs clip to their bitmap
  Selected pen, brush, font, bitmap;
  COLORREF textColour = RGB(0, 0, 0);
  COLORREF backgroundColour = RGB(255, 255, 255);
  int backgroundMode = OPAQUE;
  UINT textAlign = TA_TOP | TA_LEFT;
  int fillMode = ALTERNATE;
  POINT position{0, 0};
  FontEngine* fonts = &FontEngine::shared();
  bool deleted = false;

  // The surface drawn into (never null for a live DC).
  Surface* surface() const;
  Target target() const;
  // Logical to surface coordinates.
  int64_t deviceX(int64_t x) const { return x + origin.x; }
  int64_t deviceY(int64_t y) const { return y + origin.y; }

  const Pen& currentPen() const { return static_cast<const Pen&>(*pen.object); }
  const Brush& currentBrush() const { return static_cast<const Brush&>(*brush.object); }
  const Font& currentFont() const { return static_cast<const Font&>(*font.object); }
  uint32_t native(COLORREF colour) const { return toNative(surface()->format(), colour); }

  // Puts an object in its slot and returns the previous handle; null with the
  // last error set when the object cannot be selected here.
  HGDIOBJ select(const std::shared_ptr<GdiObject>& object, HGDIOBJ handle);
  // Drops every selection (DeleteDC).
  void releaseSelections();
};

// The live DC behind a handle, or null with ERROR_INVALID_HANDLE.
std::shared_ptr<DeviceContext> findDC(HDC dc);

// A live DC held locked for the length of one call.
class LockedDC {
 public:
  explicit LockedDC(HDC dc);
  explicit operator bool() const { return dc_ != nullptr; }
  DeviceContext* operator->() const { return dc_.get(); }
  DeviceContext& operator*() const { return *dc_; }

 private:
  std::shared_ptr<DeviceContext> dc_;
  std::unique_lock<std::mutex> lock_;
};

// Holds a surface's lock for one drawing call and records the change after it.
class SurfaceWrite {
 public:
  explicit SurfaceWrite(Surface& surface) : surface_(surface), lock_(surface.mutex()) {}
  ~SurfaceWrite() { surface_.markChanged(); }
  SurfaceWrite(const SurfaceWrite&) = delete;
  SurfaceWrite& operator=(const SurfaceWrite&) = delete;

 private:
  Surface& surface_;
  std::lock_guard<std::recursive_mutex> lock_;
};

}  // namespace kelo::gdi
