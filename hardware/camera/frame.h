// The picture a camera sensor produces: RGB24 (bytes R, G, B per pixel), rows
// top-down, stride width * 3. The capture filter converts it to the formats of
// its pins.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ratio>
#include <vector>

namespace kelo::hw {

// Time since the phone booted, in the platform's unit (100 ns).
using PhoneTime = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;

struct Frame {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3 bytes

  Frame() = default;
  Frame(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * static_cast<size_t>(h) * 3) {}
  size_t stride() const { return static_cast<size_t>(width) * 3; }
  // Makes the frame w x h, keeping its memory when it is large enough (the
  // pixels are left as they were: the caller writes every one).
  void reshape(int w, int h) {
    width = w;
    height = h;
    rgb.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
  }
  uint8_t* pixel(int x, int y) { return rgb.data() + static_cast<size_t>(y) * stride() + static_cast<size_t>(x) * 3; }
  const uint8_t* pixel(int x, int y) const {
    return rgb.data() + static_cast<size_t>(y) * stride() + static_cast<size_t>(x) * 3;
  }
  bool operator==(const Frame&) const = default;
};

// The part of the source's full field of view a frame shows, as fractions of
// the full width and height (0..1). The sensor centres it and shrinks it for
// zoom and to match the requested aspect ratio.
struct Viewport {
  double x = 0.0;
  double y = 0.0;
  double width = 1.0;
  double height = 1.0;
};

struct FrameSize {
  int width = 0;
  int height = 0;
  bool operator==(const FrameSize&) const = default;
};

}  // namespace kelo::hw
