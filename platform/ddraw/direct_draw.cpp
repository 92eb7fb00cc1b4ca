/*
 * Implements the DirectDraw object for a phone with one fixed 16-bit screen. DirectDrawCreate
 * finds the display of the calling thread's phone and builds the object on it. The caller must
 * then set a cooperative level before CreateSurface will make a primary or an off-screen surface.
 * Requests are checked before anything is allocated, and result pointers are cleared first, so a
 * failed call leaves null there. Calls without an implementation are logged and return
 * DDERR_UNSUPPORTED.
 */
#include "ddraw/direct_draw.h"

#include <new>
#include <string>

#include "ddraw/draw_surface.h"
#include "display/display.h"
#include "gdi/gdi_log.h"
#include "kernel/thread_context.h"
#include "winuser.h"

namespace kelo::ddraw {

namespace {

// Off-screen surfaces larger than this on a side are refused rather than tried:
// the phone's own screen is 240 x 320.
constexpr DWORD kMaxSide = 4096;
constexpr DWORD kRefreshRate = 60;

// Callers with a result pointer must clear it themselves before returning this.
HRESULT notImplemented(const char* name) {
  gdi::logMessage(std::string("IDirectDraw::") + name + " is not implemented");
  return DDERR_UNSUPPORTED;
}

// The masks must match exactly, so a 16-bit format with red and blue swapped or with 5 green bits
// is refused. A format that also names a FOURCC code is refused too, whatever its masks say.
bool isRgb565(const DDPIXELFORMAT& format) {
  return format.dwSize == sizeof(DDPIXELFORMAT) && (format.dwFlags & DDPF_RGB) && !(format.dwFlags & DDPF_FOURCC) &&
         format.dwRGBBitCount == 16 && format.dwRBitMask == 0xF800 && format.dwGBitMask == 0x07E0 &&
         format.dwBBitMask == 0x001F;
}

}  // namespace

DirectDrawObject::DirectDrawObject(Phone& phone, Display& display) : phone_(phone), display_(display) {}

HRESULT DirectDrawObject::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  // Both identifiers give the same pointer, as COM requires for comparing objects by their
  // IUnknown. The reference added here is the caller's to release.
  if (iid == IID_IUnknown || iid == IID_IDirectDraw) {
    *object = static_cast<IDirectDraw*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

// Relaxed order is enough, since a caller must already hold a reference and the object cannot go
// away meanwhile.
ULONG DirectDrawObject::AddRef() { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG DirectDrawObject::Release() {
  // Acquire and release order makes the writes of other threads visible before the last one
  // deletes the object. The count is kept in a local because members must not be read after the
  // delete.
  const ULONG left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

// Exclusive access without full screen is refused, as are unknown flags. A null window is accepted
// with any valid flags. A failed call leaves an earlier level in force.
HRESULT DirectDrawObject::SetCooperativeLevel(HWND window, DWORD flags) {
  constexpr DWORD kKnown = DDSCL_NORMAL | DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE;
  if (flags & ~kKnown) return DDERR_INVALIDPARAMS;
  if ((flags & DDSCL_EXCLUSIVE) && !(flags & DDSCL_FULLSCREEN)) return DDERR_INVALIDPARAMS;
  if (window && !IsWindow(window)) return DDERR_INVALIDPARAMS;
  // The phone has one display mode and no other DirectDraw user to share it with,
  // so every level behaves the same.
  cooperativeLevelSet_.store(true, std::memory_order_release);
  return DD_OK;
}

HRESULT DirectDrawObject::CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* surface, IUnknown* outer) {
  if (!surface) return DDERR_INVALIDPARAMS;
  *surface = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (!desc || desc->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
  if (!cooperativeLevelSet_.load(std::memory_order_acquire)) return DDERR_NOCOOPERATIVELEVELSET;

  // The caps field counts only if its flag is set. Without it caps is 0, which leads to an
  // off-screen surface.
  const DWORD caps = (desc->dwFlags & DDSD_CAPS) ? desc->ddsCaps.dwCaps : 0;
  constexpr DWORD kKnownCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY |
                               DDSCAPS_VIDEOMEMORY | DDSCAPS_FLIP | DDSCAPS_BACKBUFFER | DDSCAPS_FRONTBUFFER |
                               DDSCAPS_OVERLAY;
  // Unknown bits are an error of the caller, while the known but unimplemented ones below give
  // DDERR_UNSUPPORTED, so a program can tell the cases apart.
  if (caps & ~kKnownCaps) return DDERR_INVALIDCAPS;
  if (caps & (DDSCAPS_FLIP | DDSCAPS_BACKBUFFER | DDSCAPS_OVERLAY)) {
    gdi::logMessage("IDirectDraw::CreateSurface: flipping and overlay surfaces are not implemented");
    return DDERR_UNSUPPORTED;
  }
  // The format may be left out; if given, it has to be the 5-6-5 layout that GetDisplayMode
  // reports.
  if ((desc->dwFlags & DDSD_PIXELFORMAT) && !isRgb565(desc->ddpfPixelFormat)) return DDERR_INVALIDPIXELFORMAT;

  DrawSurface* made = nullptr;
  if (caps & DDSCAPS_PRIMARYSURFACE) {
    if (caps & (DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY)) return DDERR_INVALIDCAPS;
    // The primary surface is the screen: a size, if given, must be the panel's.
    if ((desc->dwFlags & DDSD_WIDTH) && desc->dwWidth != static_cast<DWORD>(kPanelWidth)) return DDERR_INVALIDPARAMS;
    if ((desc->dwFlags & DDSD_HEIGHT) && desc->dwHeight != static_cast<DWORD>(kPanelHeight))
      return DDERR_INVALIDPARAMS;
    made = DrawSurface::createPrimary(*this);
  } else {
    // Unlike the primary surface, an off-screen one has no size of its own to fall back on, so
    // both sides are required.
    if ((desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT)) return DDERR_INVALIDPARAMS;
    // Checked while still unsigned: a huge DWORD would turn negative in the casts to int below.
    if (desc->dwWidth == 0 || desc->dwHeight == 0 || desc->dwWidth > kMaxSide || desc->dwHeight > kMaxSide)
      return DDERR_INVALIDPARAMS;
    // Off-screen surfaces live in system memory; there is no video memory to ask for.
    if (caps & DDSCAPS_VIDEOMEMORY) return DDERR_OUTOFVIDEOMEMORY;
    made = DrawSurface::createOffScreen(*this, static_cast<int>(desc->dwWidth), static_cast<int>(desc->dwHeight));
  }
  if (!made) return DDERR_OUTOFMEMORY;
  *surface = made;
  return DD_OK;
}

HRESULT DirectDrawObject::GetDisplayMode(LPDDSURFACEDESC desc) {
  if (!desc || desc->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
  *desc = DDSURFACEDESC{};
  // The structure was just cleared, so the size the caller filled in has to be written again.
  desc->dwSize = sizeof(DDSURFACEDESC);
  desc->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_XPITCH | DDSD_PIXELFORMAT | DDSD_REFRESHRATE;
  desc->dwWidth = kPanelWidth;
  desc->dwHeight = kPanelHeight;
  // Rows are packed without padding: two bytes per pixel times the panel width.
  desc->lPitch = kPanelWidth * 2;
  desc->lXPitch = 2;
  desc->dwRefreshRate = kRefreshRate;
  desc->ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  desc->ddpfPixelFormat.dwFlags = DDPF_RGB;
  desc->ddpfPixelFormat.dwRGBBitCount = 16;
  desc->ddpfPixelFormat.dwRBitMask = 0xF800;
  desc->ddpfPixelFormat.dwGBitMask = 0x07E0;
  desc->ddpfPixelFormat.dwBBitMask = 0x001F;
  return DD_OK;
}

HRESULT DirectDrawObject::CreateClipper(DWORD, LPDIRECTDRAWCLIPPER* clipper, IUnknown*) {
  if (clipper) *clipper = nullptr;
  return notImplemented("CreateClipper");
}
HRESULT DirectDrawObject::FlipToGDISurface() { return notImplemented("FlipToGDISurface"); }
HRESULT DirectDrawObject::GetGDISurface(LPDIRECTDRAWSURFACE* surface) {
  if (surface) *surface = nullptr;
  return notImplemented("GetGDISurface");
}
HRESULT DirectDrawObject::RestoreDisplayMode() { return notImplemented("RestoreDisplayMode"); }
HRESULT DirectDrawObject::SetDisplayMode(DWORD, DWORD, DWORD, DWORD, DWORD) {
  return notImplemented("SetDisplayMode");
}
HRESULT DirectDrawObject::WaitForVerticalBlank(DWORD, HANDLE) { return notImplemented("WaitForVerticalBlank"); }

}  // namespace kelo::ddraw

// The calling thread decides which phone the object belongs to, and it keeps that phone and
// display even if other threads use it later.
HRESULT WINAPI DirectDrawCreate(GUID* driver, LPDIRECTDRAW* directDraw, IUnknown* outer) {
  if (!directDraw) return DDERR_INVALIDPARAMS;
  *directDraw = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (driver) return DDERR_INVALIDPARAMS;  // the display's own driver only
  kelo::Phone* phone = kelo::currentPhone();
  kelo::Display* display = kelo::Display::of(phone);
  // Comes before the object is made, because its constructor takes references and needs a real
  // phone and display.
  if (!display) {
    kelo::gdi::logMessage("DirectDrawCreate: the calling thread has no phone with a display");
    return DDERR_GENERIC;
  }
  // The nothrow form turns a failed allocation into an error code; an exception must not leave
  // through this C-style entry point.
  auto* made = new (std::nothrow) kelo::ddraw::DirectDrawObject(*phone, *display);
  if (!made) return DDERR_OUTOFMEMORY;
  *directDraw = made;
  return DD_OK;
}
