// The DirectDraw object of one phone (IDirectDraw): cooperative level, surface
// creation and the display mode. DirectDrawCreate makes one on the calling
// thread's phone.
#pragma once

#include <atomic>

#include "ddraw.h"

namespace kelo {

class Phone;
class Display;

namespace ddraw {

class DirectDrawObject final : public IDirectDraw {
 public:
  // Starts with one reference. The phone and its display must outlive the object
  // and every surface made from it.
  DirectDrawObject(Phone& phone, Display& display);

  Phone& phone() const { return phone_; }
  Display& display() const { return display_; }

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT CreateClipper(DWORD flags, LPDIRECTDRAWCLIPPER* clipper, IUnknown* outer) override;
  HRESULT CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* surface, IUnknown* outer) override;
  HRESULT FlipToGDISurface() override;
  HRESULT GetDisplayMode(LPDDSURFACEDESC desc) override;
  HRESULT GetGDISurface(LPDIRECTDRAWSURFACE* surface) override;
  HRESULT RestoreDisplayMode() override;
  HRESULT SetCooperativeLevel(HWND window, DWORD flags) override;
  HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel, DWORD refreshRate, DWORD flags) override;
  HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event) override;

 private:
  ~DirectDrawObject() = default;

  Phone& phone_;
  Display& display_;
  std::atomic<ULONG> references_{1};
  std::atomic<bool> cooperativeLevelSet_{false};
};

}  // namespace ddraw
}  // namespace kelo
