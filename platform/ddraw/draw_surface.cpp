/*
 * Gives applications access to a block of RGB565 pixels by direct pointer, by device context or by
 * blit, and makes these exclude one another. Lock, GetDC and Blt check their arguments, then
 * whether the surface is lost, and then call acquire; Unlock, ReleaseDC and the end of Blt call
 * release, which wakes the waiters. Lock takes access first and the pixel mutex second, and Unlock
 * gives them back in the opposite order. Text records travel with the pixels: blit carries them
 * over itself, while Unlock works them out from the other surfaces its thread still holds. A
 * process-wide list of surfaces makes that search possible.
 */
#include "ddraw/draw_surface.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ddraw/direct_draw.h"
#include "display/display.h"
#include "display/osd_overlay.h"
#include "gdi/device_context.h"
#include "gdi/gdi_log.h"
#include "gdi/text_record.h"
#include "kernel/kernel.h"
#include "phone/phone.h"

namespace kelo::ddraw {

namespace {

constexpr DWORD kPixelBytes = 2;  // RGB565

// Logs the method's name and gives the answer shared by all the calls at the end that do no work.
HRESULT notImplemented(const char* name) {
  gdi::logMessage(std::string("IDirectDrawSurface::") + name + " is not implemented");
  return DDERR_UNSUPPORTED;
}

// A rectangle that lies inside width x height and is not empty.
bool validRect(const RECT& r, int width, int height) {
  // Right and bottom are exclusive, so on a surface 240 wide a right edge of 240 passes and 241
  // fails. Together the tests bound all four edges, so later width and height subtractions are
  // positive and cannot overflow.
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= width && r.bottom <= height;
}

// Every surface, so that an Unlock can find what else its thread holds.
struct SurfaceList {
  // Taken before the kernel lock where both are needed, as in othersLockedHere. Keep that order:
  // taking them the other way round elsewhere could deadlock.
  std::mutex mutex;
  std::vector<DrawSurface*> surfaces;
};

// The list is allocated once and not deleted, so a surface destroyed while the process shuts down
// still finds it.
SurfaceList& surfaceList() {
  static SurfaceList* list = new SurfaceList;
  return *list;
}

// Overwrites the whole structure, dwSize included, so callers that check the size must do so
// first. The masks give red the top 5 bits, green the middle 6 and blue the low 5.
void describeRgb565(DDPIXELFORMAT& format) {
  format = DDPIXELFORMAT{};
  format.dwSize = sizeof(DDPIXELFORMAT);
  format.dwFlags = DDPF_RGB;
  format.dwRGBBitCount = 16;
  format.dwRBitMask = 0xF800;
  format.dwGBitMask = 0x07E0;
  format.dwBBitMask = 0x001F;
}

}  // namespace

// The reference to pixels must stay valid as long as the surface: it is either the object inside
// owned, or the panel's frame buffer with owned null. Recording the current mode count makes a new
// surface start as not lost.
DrawSurface::DrawSurface(DirectDrawObject& owner, std::unique_ptr<gdi::Surface> owned, gdi::Surface& pixels,
                         DWORD caps)
    : owner_(owner),
      panel_(owner.display().panel()),
      owned_(std::move(owned)),
      pixels_(&pixels),
      caps_(caps),
      modeSeen_(panel_.modeChanges()) {
  owner_.AddRef();
  // Listed only once the members are set, since another thread may inspect the surface as soon as
  // the mutex is free.
  SurfaceList& list = surfaceList();
  std::lock_guard lock(list.mutex);
  list.surfaces.push_back(this);
}

DrawSurface::~DrawSurface() {
  {
    // Leaves the list before the members go, so a search holding the list mutex never meets a
    // destroyed surface.
    SurfaceList& list = surfaceList();
    std::lock_guard lock(list.mutex);
    std::erase(list.surfaces, this);
  }
  // Pairs with the AddRef in the constructor. scheduler() goes through the owner, so nothing may
  // use it after this.
  owner_.Release();
}

// The pointers stay usable after both locks are dropped: they are locked by the calling thread,
// and Release on another thread keeps such a surface.
std::vector<DrawSurface*> DrawSurface::othersLockedHere() const {
  std::vector<DrawSurface*> held;
  SurfaceList& list = surfaceList();
  std::lock_guard listLock(list.mutex);
  auto lock = scheduler().lock();
  const std::thread::id me = std::this_thread::get_id();
  for (DrawSurface* surface : list.surfaces)
    if (surface != this && &surface->panel_ == &panel_ && surface->access_ == Access::Locked && surface->holder_ == me)
      held.push_back(surface);
  return held;
}

DrawSurface* DrawSurface::createPrimary(DirectDrawObject& owner) {
  return new (std::nothrow)
      DrawSurface(owner, nullptr, owner.display().panel().frameBuffer(),
                  DDSCAPS_PRIMARYSURFACE | DDSCAPS_FRONTBUFFER | DDSCAPS_VIDEOMEMORY);
}

DrawSurface* DrawSurface::createOffScreen(DirectDrawObject& owner, int width, int height) {
  std::unique_ptr<gdi::Surface> pixels(new (std::nothrow) gdi::Surface(width, height));
  // The object and its pixel memory can fail separately, so both are tested.
  if (!pixels || !pixels->memory()) return nullptr;
  // The reference is taken before the move. Written in one call, pixels might already be empty
  // when it is dereferenced, because the order of argument evaluation is not fixed.
  gdi::Surface& memory = *pixels;
  return new (std::nothrow) DrawSurface(owner, std::move(pixels), memory, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY);
}

// The cast also gives null for a null pointer or another implementation of the interface, which
// Blt turns into DDERR_INVALIDPARAMS.
DrawSurface* DrawSurface::from(IDirectDrawSurface* surface) { return dynamic_cast<DrawSurface*>(surface); }

Scheduler& DrawSurface::scheduler() const { return owner_.phone().kernel().scheduler(); }

// Any difference in the count means lost. The value is atomic, so this needs no kernel lock.
bool DrawSurface::lost() const { return modeSeen_.load(std::memory_order_acquire) != panel_.modeChanges(); }

// --- IUnknown -----------------------------------------------------------------

HRESULT DrawSurface::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDirectDrawSurface) {
    *object = static_cast<IDirectDrawSurface*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

// Relaxed order is enough because the caller already holds a reference that keeps the object
// alive.
ULONG DrawSurface::AddRef() { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG DrawSurface::Release() {
  // Acquire and release order lets the thread that drops the last reference see what other threads
  // wrote before dropping theirs.
  const ULONG left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left != 0) return left;
  HDC dc = nullptr;
  {
    auto lock = scheduler().lock();
    if (access_ == Access::Locked && holder_ != std::this_thread::get_id()) {
      // Another thread is still writing through its lock: the memory must stay.
      gdi::logMessage("IDirectDrawSurface::Release: the surface is still locked by another thread; it is kept");
      return 0;
    }
    if (access_ == Access::DC) dc = dc_;
  }
  // A DC left out would draw into freed memory.
  if (dc) DeleteDC(dc);
  // Only the locking thread may unlock a recursive mutex. A lock held by another thread has
  // already returned above, so one still owned here belongs to this thread.
  if (pixelLock_.owns_lock()) pixelLock_.unlock();
  delete this;
  return 0;
}

// --- Access -------------------------------------------------------------------

HRESULT DrawSurface::acquire(std::span<DrawSurface* const> surfaces, Access access, Wait wait) {
  // The span must not be empty, and its surfaces must share a phone: the first one's scheduler
  // lock guards the state of them all. Blt checks the phone beforehand.
  Scheduler& scheduler = surfaces.front()->scheduler();
  auto lock = scheduler.lock();
  const std::thread::id me = std::this_thread::get_id();
  // A thread that already holds one of the surfaces would wait for itself for ever, so it gets the
  // busy error even with Wait::Yes.
  for (DrawSurface* surface : surfaces)
    if (surface->access_ != Access::None && surface->holder_ == me) return DDERR_SURFACEBUSY;

  // Tests every surface before changing one. Two opposite blits, A to B and B to A, therefore
  // cannot each hold one surface while waiting for the other.
  auto take = [&] {
    for (DrawSurface* surface : surfaces)
      if (surface->access_ != Access::None) return false;
    for (DrawSurface* surface : surfaces) {
      surface->access_ = access;
      surface->holder_ = me;
    }
    return true;
  };
  if (take()) return DD_OK;
  if (wait == Wait::No) return DDERR_SURFACEBUSY;
  // The condition has a side effect: when take returns true the surfaces are already marked as
  // held, so Satisfied needs no further step.
  switch (scheduler.waitUntil(lock, take, Deadline::never())) {
    case WaitStatus::Satisfied:
      return DD_OK;
    case WaitStatus::NotPlatformThread:
      // A host thread cannot block on the scheduler; it waits for the release
      // itself, counting as runnable meanwhile.
      for (;;) {
        surfaces.front()->released_.wait(lock);
        if (take()) return DD_OK;
      }
    case WaitStatus::TimedOut:
    case WaitStatus::Aborted:
      break;
  }
  return DDERR_SURFACEBUSY;
}

// Clears the holder state only. The pixel mutex and the DC are the caller's to give up beforehand,
// since another thread may take the surface as soon as the lock is free.
void DrawSurface::release(std::span<DrawSurface* const> surfaces) {
  Scheduler& scheduler = surfaces.front()->scheduler();
  auto lock = scheduler.lock();
  for (DrawSurface* surface : surfaces) {
    surface->access_ = Access::None;
    surface->holder_ = std::thread::id();
    surface->dc_ = nullptr;
  }
  // Makes platform threads waiting in acquire try again, now that the state is cleared.
  scheduler.signalChanged(lock);
  // Host threads may wait on any of the surfaces.
  for (DrawSurface* surface : surfaces) surface->released_.notify_all();
}

// --- Description ----------------------------------------------------------------

void DrawSurface::describe(DDSURFACEDESC& desc) const {
  // Keeps dwSize, which the caller filled in, and zeroes everything after it. lpSurface is thus
  // null unless Lock sets it afterwards.
  std::memset(reinterpret_cast<uint8_t*>(&desc) + sizeof desc.dwSize, 0, sizeof desc - sizeof desc.dwSize);
  desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_XPITCH | DDSD_PIXELFORMAT | DDSD_SURFACESIZE;
  desc.dwWidth = static_cast<DWORD>(pixels_->width());
  desc.dwHeight = static_cast<DWORD>(pixels_->height());
  desc.lPitch = static_cast<LONG>(pixels_->pitch());
  desc.lXPitch = static_cast<LONG>(kPixelBytes);
  describeRgb565(desc.ddpfPixelFormat);
  desc.ddsCaps.dwCaps = caps_;
  desc.dwSurfaceSize = static_cast<DWORD>(pixels_->memoryBytes());
}

HRESULT DrawSurface::GetSurfaceDesc(LPDDSURFACEDESC desc) {
  // The size must match exactly, because describe writes the whole structure.
  if (!desc || desc->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
  describe(*desc);
  return DD_OK;
}

HRESULT DrawSurface::GetCaps(LPDDSCAPS caps) {
  if (!caps) return DDERR_INVALIDPARAMS;
  caps->dwCaps = caps_;
  return DD_OK;
}

HRESULT DrawSurface::GetPixelFormat(LPDDPIXELFORMAT format) {
  if (!format || format->dwSize != sizeof(DDPIXELFORMAT)) return DDERR_INVALIDPARAMS;
  describeRgb565(*format);
  return DD_OK;
}

// --- Lost and restored ------------------------------------------------------------

HRESULT DrawSurface::IsLost() { return lost() ? DDERR_SURFACELOST : DD_OK; }

HRESULT DrawSurface::Restore() {
  // The memory never goes away, so restoring keeps the pixels; the application
  // redraws anyway, as after any loss.
  modeSeen_.store(panel_.modeChanges(), std::memory_order_release);
  return DD_OK;
}

// --- Lock ----------------------------------------------------------------------

HRESULT DrawSurface::Lock(LPRECT rect, LPDDSURFACEDESC desc, DWORD flags, HANDLE event) {
  // An event handle is refused rather than ignored.
  if (!desc || desc->dwSize != sizeof(DDSURFACEDESC) || event) return DDERR_INVALIDPARAMS;
  const RECT area = rect ? *rect : pixels_->bounds();
  if (!validRect(area, pixels_->width(), pixels_->height())) return DDERR_INVALIDRECT;
  if (lost()) return DDERR_SURFACELOST;
  DrawSurface* const self[] = {this};
  // Without either wait flag, a surface in use gives DDERR_SURFACEBUSY at once.
  const Wait wait = (flags & (DDLOCK_WAIT | DDLOCK_WAITNOTBUSY)) ? Wait::Yes : Wait::No;
  if (const HRESULT hr = acquire(self, Access::Locked, wait); FAILED(hr)) return hr;
  // Having access comes first: it makes this thread the only one to assign pixelLock_, and it
  // avoids holding the pixel mutex during a long wait for access.
  pixelLock_ = std::unique_lock(pixels_->mutex());
  describe(*desc);
  desc->dwFlags |= DDSD_LPSURFACE;
  // Points at the rectangle's first pixel, not the surface's: for left 10 and top 5 it is the
  // start of row 5 plus 20 bytes. The pitch still steps from row to row.
  desc->lpSurface = pixels_->row(area.top) + static_cast<ptrdiff_t>(area.left) * kPixelBytes;
  return DD_OK;
}

HRESULT DrawSurface::Unlock(LPRECT rect) {
  {
    auto lock = scheduler().lock();
    // Once this passes, the state cannot change under the caller, so the lock need not be kept for
    // the work below.
    if (access_ != Access::Locked || holder_ != std::this_thread::get_id()) return DDERR_NOTLOCKED;
  }
  // The application may have copied texts itself, a quarter turn or straight,
  // from the other surfaces it holds into this one, or from any of them into
  // the overlay's buffer; their records follow what arrived.
  const std::vector<DrawSurface*> others = othersLockedHere();
  OsdOverlay& osd = owner_.display().osd();
  // Read once, so the gathering of sources below follows one answer throughout.
  const bool toOsd = osd.enabled();
  std::vector<OsdTextSource> sources;
  if (primary() || toOsd) {
    for (DrawSurface* other : others) {
      // The primary surface is not used as a source of texts.
      if (other->primary()) continue;
      const gdi::Surface& from = other->pixels();
      gdi::TextSnapshot texts = gdi::snapshotTexts(from);
      if (primary()) {
        // Reads this surface's pixels as the application left them; the pixel mutex is still held
        // here.
        const gdi::PixelReader read = [this](int x, int y) -> std::optional<uint32_t> { return pixels_->pixel(x, y); };
        const unsigned turns = gdi::copyTurns(texts, pixels_->format(), pixels_->width(), pixels_->height(), read);
        // The records are copied rather than moved when the overlay needs them again just below.
        pixels_->texts().copied(&from, toOsd ? texts : std::move(texts), turns);
      }
      if (toOsd) sources.push_back(OsdTextSource{&from, std::move(texts)});
    }
    // This surface can itself have fed the overlay, so an off-screen one adds its own records.
    if (toOsd && !primary()) sources.push_back(OsdTextSource{pixels_, gdi::snapshotTexts(*pixels_)});
  }
  // Must come before release: afterwards another thread may take access and assign pixelLock_
  // itself.
  pixelLock_.unlock();
  pixels_->markChanged();
  DrawSurface* const self[] = {this};
  release(self);
  // An OSD frame ends here: whatever was written into the overlay's buffer while
  // a surface was locked is shown now, all of it or the rectangle given.
  osd.present(std::move(sources), rect);
  return DD_OK;
}

// --- Device contexts ----------------------------------------------------------------

HRESULT DrawSurface::GetDC(HDC* dc) {
  if (!dc) return DDERR_INVALIDPARAMS;
  *dc = nullptr;
  if (lost()) return DDERR_SURFACELOST;
  {
    auto lock = scheduler().lock();
    // Gives a second GetDC on the same thread its own error. If the thread holds the surface
    // through Lock instead, acquire answers DDERR_SURFACEBUSY.
    if (access_ == Access::DC && holder_ == std::this_thread::get_id()) return DDERR_DCALREADYCREATED;
  }
  DrawSurface* const self[] = {this};
  // GetDC has no flags to ask for waiting, so it waits whenever another thread holds the surface.
  if (const HRESULT hr = acquire(self, Access::DC, Wait::Yes); FAILED(hr)) return hr;
  HDC created = gdi::createDC(*pixels_, POINT{0, 0}, pixels_->bounds());
  if (!created) {
    // Without this the surface would stay busy with no DC to hand back.
    release(self);
    return DDERR_GENERIC;
  }
  {
    auto lock = scheduler().lock();
    dc_ = created;
  }
  *dc = created;
  return DD_OK;
}

HRESULT DrawSurface::ReleaseDC(HDC dc) {
  HDC own = nullptr;
  {
    auto lock = scheduler().lock();
    // Access without a DC means GetDC is still between acquire and storing its handle, which
    // counts as no DC yet.
    if (access_ != Access::DC || !dc_) return DDERR_NODC;
    if (dc != dc_) return DDERR_INVALIDPARAMS;
    own = dc_;
  }
  // The DC goes before access does, so the next holder does not share the pixels with it.
  DeleteDC(own);
  DrawSurface* const self[] = {this};
  release(self);
  return DD_OK;
}

// --- Blt -----------------------------------------------------------------------

HRESULT DrawSurface::Blt(LPRECT destRect, LPDIRECTDRAWSURFACE source, LPRECT sourceRect, DWORD flags,
                         LPDDBLTFX effects) {
  constexpr DWORD kKnown = DDBLT_COLORFILL | DDBLT_KEYSRCOVERRIDE | DDBLT_WAIT | DDBLT_WAITNOTBUSY;
  // Unknown flags are refused before anything is drawn, and the log shows only the bits that were
  // not understood.
  if (flags & ~kKnown) {
    char text[80];
    std::snprintf(text, sizeof text, "IDirectDrawSurface::Blt: flags 0x%08X are not implemented",
                  static_cast<unsigned>(flags & ~kKnown));
    gdi::logMessage(text);
    return DDERR_UNSUPPORTED;
  }
  const bool fill = (flags & DDBLT_COLORFILL) != 0;
  // blit reads the fill colour and the key from effects without checking again, so the structure
  // is verified here.
  if ((fill || (flags & DDBLT_KEYSRCOVERRIDE)) && (!effects || effects->dwSize != sizeof(DDBLTFX)))
    return DDERR_INVALIDPARAMS;
  // A fill has no source pixels to compare with a key.
  if (fill && (flags & DDBLT_KEYSRCOVERRIDE)) return DDERR_INVALIDPARAMS;

  const RECT dest = destRect ? *destRect : pixels_->bounds();
  if (!validRect(dest, pixels_->width(), pixels_->height())) return DDERR_INVALIDRECT;

  DrawSurface* from = nullptr;
  RECT sourceArea{};
  if (!fill) {
    from = source ? DrawSurface::from(source) : nullptr;
    // Both surfaces must belong to one phone because acquire guards them with a single scheduler
    // lock.
    if (!from || &from->owner_.phone() != &owner_.phone()) return DDERR_INVALIDPARAMS;
    sourceArea = sourceRect ? *sourceRect : from->pixels_->bounds();
    if (!validRect(sourceArea, from->pixels_->width(), from->pixels_->height())) return DDERR_INVALIDRECT;
    if (from->lost()) return DDERR_SURFACELOST;
  }
  if (lost()) return DDERR_SURFACELOST;

  const Wait wait = (flags & (DDBLT_WAIT | DDBLT_WAITNOTBUSY)) ? Wait::Yes : Wait::No;
  DrawSurface* const both[] = {this, from};
  // A fill, or a copy within one surface, spans just this surface. The null source stays outside
  // the span, and no surface is listed twice.
  const std::span<DrawSurface* const> held(both, from && from != this ? 2 : 1);
  if (const HRESULT hr = acquire(held, Access::Blit, wait); FAILED(hr)) return hr;
  const HRESULT hr = blit(dest, from, sourceArea, flags, effects);
  release(held);
  return hr;
}

HRESULT DrawSurface::blit(const RECT& dest, DrawSurface* source, const RECT& sourceRect, DWORD flags,
                          const DDBLTFX* effects) {
  if (!source) {
    gdi::SurfaceWrite write(*pixels_);
    // Only the low 16 bits are a pixel: 0x1234F800 fills with 0xF800, pure red.
    const uint32_t colour = effects->dwFillColor & 0xFFFF;
    for (int y = dest.top; y < dest.bottom; ++y) pixels_->fillSpan(dest.left, dest.right, y, colour);
    return DD_OK;
  }

  // The source rectangle is read out first, so a copy within one surface works
  // whatever the overlap, and no two pixel mutexes are ever held together.
  const int sourceWidth = sourceRect.right - sourceRect.left;
  const int sourceHeight = sourceRect.bottom - sourceRect.top;
  std::vector<uint16_t> copy;
  std::vector<gdi::TextRecord> live;
  try {
    // Rows are packed without padding, so row y starts at y times sourceWidth whatever the
    // source's pitch.
    copy.resize(static_cast<size_t>(sourceWidth) * static_cast<size_t>(sourceHeight));
  } catch (const std::bad_alloc&) {
    return DDERR_OUTOFMEMORY;
  }
  {
    std::lock_guard readLock(source->pixels_->mutex());
    // Read under the same mutex as the pixels, so the records and the copy belong to the same
    // moment.
    live = gdi::liveTexts(*source->pixels_);
    for (int y = 0; y < sourceHeight; ++y)
      std::memcpy(&copy[static_cast<size_t>(y) * sourceWidth],
                  source->pixels_->row16(sourceRect.top + y) + sourceRect.left,
                  static_cast<size_t>(sourceWidth) * kPixelBytes);
  }

  const bool keyed = (flags & DDBLT_KEYSRCOVERRIDE) != 0;
  // Just the low value of the key is used, as one exact colour and not a range. The 0 for an
  // unkeyed blit is not compared, so black is still copied.
  const uint16_t key = keyed ? static_cast<uint16_t>(effects->ddckSrcColorkey.dwColorSpaceLowValue) : 0;
  // 64-bit sizes keep the products in the scaling below from overflowing.
  const int64_t destWidth = dest.right - dest.left;
  const int64_t destHeight = dest.bottom - dest.top;
  // Stretching and shrinking take the nearest source pixel; the column each
  // target column reads is worked out once.
  std::vector<int> columns;
  try {
    // Allocated before the target is opened for writing, so running out of memory here leaves its
    // pixels untouched.
    columns.resize(static_cast<size_t>(destWidth));
  } catch (const std::bad_alloc&) {
    return DDERR_OUTOFMEMORY;
  }
  // Widening 4 pixels to 8 reads columns 0,0,1,1,2,2,3,3, and shrinking 4 to 2 reads 0 and 2.
  // Since x stays below destWidth, the result stays below sourceWidth.
  for (int64_t x = 0; x < destWidth; ++x) columns[static_cast<size_t>(x)] = static_cast<int>(x * sourceWidth / destWidth);
  gdi::SurfaceWrite write(*pixels_);
  for (int64_t y = 0; y < destHeight; ++y) {
    // Rows scale in the same way: with 3 source rows and 6 target rows, target row 5 reads 15 / 6,
    // which is row 2.
    const uint16_t* row = &copy[static_cast<size_t>(y * sourceHeight / destHeight) * sourceWidth];
    uint16_t* to = pixels_->row16(static_cast<int>(dest.top + y)) + dest.left;
    for (int64_t x = 0; x < destWidth; ++x) {
      const uint16_t pixel = row[columns[static_cast<size_t>(x)]];
      // A pixel equal to the key leaves the target as it was.
      if (!keyed || pixel != key) to[x] = pixel;
    }
  }
  if (!live.empty()) {
    // The tables above count from the copy's corner, but the records use the source surface's
    // coordinates. With a left edge of 10, columns 0,0,1,1 become 10,10,11,11.
    std::vector<int> sourceColumns(columns.size()), sourceRows(static_cast<size_t>(destHeight));
    for (size_t x = 0; x < columns.size(); ++x) sourceColumns[x] = sourceRect.left + columns[x];
    for (int64_t y = 0; y < destHeight; ++y)
      sourceRows[static_cast<size_t>(y)] = static_cast<int>(sourceRect.top + y * sourceHeight / destHeight);
    gdi::carryTexts(live, source->pixels_->format(), *pixels_, gdi::TextBox{dest.left, dest.top, dest.right, dest.bottom},
                    sourceColumns, sourceRows);
  }
  return DD_OK;
}

// --- Not implemented ------------------------------------------------------------------

HRESULT DrawSurface::Flip(LPDIRECTDRAWSURFACE, DWORD) { return notImplemented("Flip"); }
// The calls in this group do not touch their arguments, so output pointers keep whatever the
// caller had in them.
HRESULT DrawSurface::GetBltStatus(DWORD) { return notImplemented("GetBltStatus"); }
HRESULT DrawSurface::GetClipper(LPDIRECTDRAWCLIPPER*) { return notImplemented("GetClipper"); }
HRESULT DrawSurface::GetColorKey(DWORD, LPDDCOLORKEY) { return notImplemented("GetColorKey"); }
HRESULT DrawSurface::GetFlipStatus(DWORD) { return notImplemented("GetFlipStatus"); }
HRESULT DrawSurface::GetPalette(LPDIRECTDRAWPALETTE*) { return notImplemented("GetPalette"); }
HRESULT DrawSurface::SetClipper(LPDIRECTDRAWCLIPPER) { return notImplemented("SetClipper"); }
// No key is stored in a surface; a keyed Blt takes its colour from the effects structure.
HRESULT DrawSurface::SetColorKey(DWORD, LPDDCOLORKEY) { return notImplemented("SetColorKey"); }
HRESULT DrawSurface::SetPalette(LPDIRECTDRAWPALETTE) { return notImplemented("SetPalette"); }

}  // namespace kelo::ddraw
