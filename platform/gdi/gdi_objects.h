// GDI objects behind HPEN, HBRUSH, HFONT, HBITMAP and HDC. Objects live in the
// calling thread's phone's handle table, except the stock objects: those are
// immutable, shared by every phone, and have fixed handle values that no handle
// table ever hands out, so they can never be deleted or confused with a live handle.
#pragma once

#include <atomic>
#include <memory>

#include "gdi/surface.h"
#include "kernel/handle_table.h"
#include "wingdi.h"

namespace kelo::gdi {

class GdiObject : public KernelObject {
 public:
  explicit GdiObject(DWORD type) : type_(type) {}
  DWORD type() const { return type_; }
  bool isStock() const { return stock_; }
  void markStock() { stock_ = true; }

  // How many device contexts have this object selected. An object that is
  // selected cannot be deleted, and a bitmap can be selected into one DC only.
  // Stock objects are not counted.
  std::atomic<int> selections{0};

 private:
  DWORD type_;
  bool stock_ = false;
};

class Pen : public GdiObject {
 public:
  explicit Pen(const LOGPEN& logical) : GdiObject(OBJ_PEN), logical_(logical) {}
  const LOGPEN& logical() const { return logical_; }
  bool isNull() const { return logical_.lopnStyle == PS_NULL; }
  // Drawn width in pixels; 0 and 1 both draw one pixel wide.
  int width() const { return logical_.lopnWidth.x > 1 ? logical_.lopnWidth.x : 1; }
  COLORREF colour() const { return logical_.lopnColor; }

 private:
  LOGPEN logical_;
};

class Brush : public GdiObject {
 public:
  explicit Brush(const LOGBRUSH& logical) : GdiObject(OBJ_BRUSH), logical_(logical) {}
  const LOGBRUSH& logical() const { return logical_; }
  bool isNull() const { return logical_.lbStyle == BS_NULL; }
  COLORREF colour() const { return logical_.lbColor; }

 private:
  LOGBRUSH logical_;
};

class Font : public GdiObject {
 public:
  explicit Font(const LOGFONTW& logical) : GdiObject(OBJ_FONT), logical_(logical) {}
  const LOGFONTW& logical() const { return logical_; }

 private:
  LOGFONTW logical_;
};

class Bitmap : public GdiObject {
 public:
  // A device-dependent bitmap, or a DIB section when dibHeader is given (then
  // the surface's memory is what the application's bits pointer addresses).
  Bitmap(std::unique_ptr<Surface> surface, const BITMAPINFOHEADER* dibHeader, const DWORD* bitfields);

  // Null only for the stock default bitmap, whose pixels belong to each memory DC.
  Surface* surface() const { return surface_.get(); }
  bool isDib() const { return dib_; }
  const BITMAPINFOHEADER& dibHeader() const { return dibHeader_; }
  const DWORD* bitfields() const { return bitfields_; }

 private:
  std::unique_ptr<Surface> surface_;
  bool dib_ = false;
  BITMAPINFOHEADER dibHeader_{};
  DWORD bitfields_[3] = {};
};

// The stock default bitmap that a new memory DC holds (1 x 1).
HGDIOBJ defaultBitmapHandle();
// The stock object of a GetStockObject index, or null for an unknown index.
HGDIOBJ stockHandle(int index);

void setLastError(DWORD error);
void setLastErrorInvalidHandle();

// The object behind a handle: a stock object or one of the calling thread's
// phone's objects. Null (and ERROR_INVALID_HANDLE as the last error) when the
// handle is null, deleted, of another phone's kind or not a GDI object.
std::shared_ptr<GdiObject> findObject(HGDIOBJ handle);
template <class T>
std::shared_ptr<T> findObjectAs(HGDIOBJ handle) {
  auto object = std::dynamic_pointer_cast<T>(findObject(handle));
  if (!object) setLastErrorInvalidHandle();
  return object;
}

// Puts an object into the calling thread's phone's handle table; null (with
// ERROR_INVALID_HANDLE) on a thread that belongs to no phone.
HGDIOBJ insertObject(std::shared_ptr<GdiObject> object);
// Closes a handle of the calling thread's phone.
bool closeObject(HGDIOBJ handle);

}  // namespace kelo::gdi
