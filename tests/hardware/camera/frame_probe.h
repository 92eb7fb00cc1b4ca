// Reading colours back out of sensor frames in the camera tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "hardware/camera/frame.h"

namespace kelo::hw::test {

struct Colour {
  int r = 0, g = 0, b = 0;
  bool operator==(const Colour&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Colour& c) {
  return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

inline Colour at(const Frame& frame, int x, int y) {
  const uint8_t* p = frame.pixel(x, y);
  return {p[0], p[1], p[2]};
}

// The mean colour of the rectangle [x0, x1) x [y0, y1).
inline Colour mean(const Frame& frame, int x0, int y0, int x1, int y1) {
  int64_t sums[3] = {};
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      for (int c = 0; c < 3; ++c) sums[c] += frame.pixel(x, y)[c];
  const int64_t n = int64_t{x1 - x0} * (y1 - y0);
  return {static_cast<int>(sums[0] / n), static_cast<int>(sums[1] / n), static_cast<int>(sums[2] / n)};
}

// The sum of absolute differences between horizontal neighbours: how much fine
// detail a frame holds.
inline int64_t edgeEnergy(const Frame& frame) {
  int64_t energy = 0;
  for (int y = 0; y < frame.height; ++y)
    for (int x = 1; x < frame.width; ++x)
      for (int c = 0; c < 3; ++c) energy += std::abs(frame.pixel(x, y)[c] - frame.pixel(x - 1, y)[c]);
  return energy;
}

}  // namespace kelo::hw::test
