// An 8-bit-per-channel RGB picture: what the panel composes for screenshots and
// what PNG files are read into.
#pragma once

#include <cstdint>
#include <vector>

namespace kelo {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // rows top first, 3 bytes (red, green, blue) a pixel, no padding

  const uint8_t* at(int x, int y) const { return &pixels[(static_cast<size_t>(y) * width + x) * 3]; }
};

}  // namespace kelo
