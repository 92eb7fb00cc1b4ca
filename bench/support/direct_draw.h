// DirectDraw set-up the display benchmarks share: surfaces, and the OSD layer
// enabled as the camera enables it.
#pragma once

#include <cstdint>
#include <cstring>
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

// The display driver's escapes for a 320 x 240 OSD layer (prepare, enable);
// its words.
inline uint32_t* enableOsd() {
  uint8_t block[64] = {};
  const uint32_t fields[][2] = {{0, 320}, {4, 240}, {40, 7}, {48, 307200}};
  for (const auto& field : fields) std::memcpy(block + field[0], &field[1], 4);
  HDC dc = CreateCompatibleDC(nullptr);
  const bool on = ExtEscape(dc, 100008, sizeof block, reinterpret_cast<LPCSTR>(block), 0, nullptr) > 0 &&
                  ExtEscape(dc, 100010, sizeof block, reinterpret_cast<LPCSTR>(block), sizeof block,
                            reinterpret_cast<LPSTR>(block)) > 0;
  DeleteDC(dc);
  uint32_t* words = nullptr;
  std::memcpy(&words, block + 24, sizeof words);
  if (!on || !words) throw std::runtime_error("no OSD");
  return words;
}

}  // namespace kelo::bench
