// DirectDraw set-up the display benchmarks share.
#pragma once

#include <stdexcept>

#include "ddraw.h"
#include "windows.h"

namespace kelo::bench {

inline IDirectDrawSurface* createSurface(IDirectDraw* directDraw, DWORD flags, DWORD width, DWORD height,
                                         DWORD caps) {
  DDSURFACEDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = flags;
  desc.dwWidth = width;
  desc.dwHeight = height;
  desc.ddsCaps.dwCaps = caps;
  IDirectDrawSurface* surface = nullptr;
  if (directDraw->CreateSurface(&desc, &surface, nullptr) != DD_OK) throw std::runtime_error("no surface");
  return surface;
}

}  // namespace kelo::bench
