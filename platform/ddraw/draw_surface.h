// A DirectDraw surface (IDirectDrawSurface) over a gdi::Surface: the panel's
// frame buffer for the primary surface, owned RGB565 memory for off-screen ones.
//
// Access: one holder at a time, between Lock and Unlock, between GetDC and
// ReleaseDC, or inside Blt. The holder state lives under the phone's kernel lock
// so that a waiting platform thread counts as blocked on the virtual clock. A
// Lock also holds the pixels' own mutex until Unlock, so that the compositor and
// GDI never read or write the memory while the application has it; the pixels
// are therefore unlocked on the thread that locked them.
//
// Unlock ends a frame of the OSD overlay (see display/osd_overlay.h): with a
// null rectangle the whole overlay buffer is shown; with one, only the words
// inside it, in panel coordinates, so that an application that changed one
// part of the overlay has just that part copied.
//
// Lost surfaces: a surface records the panel's mode count when it is made or
// restored; once the count moves on (an orientation change) it is lost.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>
#include <condition_variable>

#include "ddraw.h"
#include "gdi/surface.h"

namespace kelo {

class Panel;
class Scheduler;

namespace ddraw {

class DirectDrawObject;

class DrawSurface final : public IDirectDrawSurface {
 public:
  // Both start with one reference and hold one on owner. Null when the memory
  // cannot be had.
  static DrawSurface* createPrimary(DirectDrawObject& owner);
  static DrawSurface* createOffScreen(DirectDrawObject& owner, int width, int height);

  // The surface behind an interface pointer made here, or null.
  static DrawSurface* from(IDirectDrawSurface* surface);

  gdi::Surface& pixels() const { return *pixels_; }
  bool primary() const { return (caps_ & DDSCAPS_PRIMARYSURFACE) != 0; }

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT Blt(LPRECT destRect, LPDIRECTDRAWSURFACE source, LPRECT sourceRect, DWORD flags,
              LPDDBLTFX effects) override;
  HRESULT Flip(LPDIRECTDRAWSURFACE target, DWORD flags) override;
  HRESULT GetBltStatus(DWORD flags) override;
  HRESULT GetCaps(LPDDSCAPS caps) override;
  HRESULT GetClipper(LPDIRECTDRAWCLIPPER* clipper) override;
  HRESULT GetColorKey(DWORD flags, LPDDCOLORKEY key) override;
  HRESULT GetDC(HDC* dc) override;
  HRESULT GetFlipStatus(DWORD flags) override;
  HRESULT GetPalette(LPDIRECTDRAWPALETTE* palette) override;
  HRESULT GetPixelFormat(LPDDPIXELFORMAT format) override;
  HRESULT GetSurfaceDesc(LPDDSURFACEDESC desc) override;
  HRESULT IsLost() override;
  HRESULT Lock(LPRECT rect, LPDDSURFACEDESC desc, DWORD flags, HANDLE event) override;
  HRESULT ReleaseDC(HDC dc) override;
  HRESULT Restore() override;
  HRESULT SetClipper(LPDIRECTDRAWCLIPPER clipper) override;
  HRESULT SetColorKey(DWORD flags, LPDDCOLORKEY key) override;
  HRESULT SetPalette(LPDIRECTDRAWPALETTE palette) override;
  HRESULT Unlock(LPRECT rect) override;

 private:
  enum class Access { None, Locked, DC, Blit };
  enum class Wait { No, Yes };

  DrawSurface(DirectDrawObject& owner, std::unique_ptr<gdi::Surface> owned, gdi::Surface& pixels, DWORD caps);
  ~DrawSurface();

  bool lost() const;
  // The other surfaces of this panel that the calling thread holds locked.
  std::vector<DrawSurface*> othersLockedHere() const;
  void describe(DDSURFACEDESC& desc) const;
  Scheduler& scheduler() const;
  // Takes access of every surface at once (all of one phone), or none.
  static HRESULT acquire(std::span<DrawSurface* const> surfaces, Access access, Wait wait);
  static void release(std::span<DrawSurface* const> surfaces);
  HRESULT blit(const RECT& dest, DrawSurface* source, const RECT& sourceRect, DWORD flags, const DDBLTFX* effects);

  DirectDrawObject& owner_;
  Panel& panel_;
  std::unique_ptr<gdi::Surface> owned_;  // off-screen surfaces
  gdi::Surface* pixels_;                 // owned_, or the panel's frame buffer
  const DWORD caps_;
  std::atomic<ULONG> references_{1};
  std::atomic<uint64_t> modeSeen_;  // the panel's mode count when made or restored

  // Guarded by the kernel lock.
  Access access_ = Access::None;
  std::thread::id holder_;
  HDC dc_ = nullptr;
  // Wakes waiters that are no platform threads (they cannot wait on the
  // scheduler); used with the kernel lock.
  std::condition_variable released_;

  // Held by the locking thread from Lock to Unlock.
  std::unique_lock<std::recursive_mutex> pixelLock_;
};

}  // namespace ddraw
}  // namespace kelo
