// The picture work of the still image filter on top-down BGR24 frames (bytes B,
// G, R per pixel): quarter turns, the photo frame and the date stamp. Pure
// functions over memory; no phone needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "windef.h"

namespace kelo::dshow {

// A top-down BGR24 picture owned by the object; rows are width * 3 bytes apart.
struct BgrImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;

  size_t stride() const { return static_cast<size_t>(width) * 3; }
  uint8_t* at(int x, int y) { return pixels.data() + static_cast<size_t>(y) * stride() + static_cast<size_t>(x) * 3; }
  const uint8_t* at(int x, int y) const {
    return pixels.data() + static_cast<size_t>(y) * stride() + static_cast<size_t>(x) * 3;
  }
};

// A borrowed top-down BGR24 frame, as the still pin delivers it.
struct BgrView {
  const uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  size_t stride = 0;  // bytes from one row to the next, at least width * 3
};

inline BgrView viewOf(const BgrImage& image) {
  return BgrView{image.pixels.data(), image.width, image.height, image.stride()};
}

BgrImage copyImage(const BgrView& view);

// Clockwise quarter turns (0..3, taken modulo 4).
BgrImage turnClockwise(const BgrView& view, int quarterTurns);

// How a still is turned for the engine's rotation code. The code says how the
// phone's panel is turned against the camera sensor; the preview renderer uses
// it to map the landscape sensor frame onto the portrait panel, while the
// pictures are shown to the user (canvas, review page, frames) in the landscape
// presentation in which the sensor's frame is already upright:
//   0  panel and sensor agree (screen at 90 degrees)       -> stored as captured
//   1  portrait panel, camera held landscape one way       -> stored as captured
//   2  portrait panel, camera held landscape the other way -> stored as captured
//   3  panel upside down against the sensor (270 degrees)  -> half turn
// Codes outside 0..3 count as 0.
int stillQuarterTurnsForRotation(int rotationCode);

// The photo frame: 320 x 240 RGB565 pixels and a 1-bit mask of the same size,
// rows of 40 bytes, bit 7 of byte k for pixel 8k. Where the mask bit is set the
// frame's pixel replaces the picture's. Only a 320 x 240 picture is framed.
inline constexpr int kFrameWidth = 320;
inline constexpr int kFrameHeight = 240;
inline constexpr size_t kFramePixelCount = size_t{kFrameWidth} * kFrameHeight;
inline constexpr size_t kFrameMaskBytes = kFramePixelCount / 8;

// Returns false (and changes nothing) when the picture is not 320 x 240.
bool applyPhotoFrame(BgrImage& image, const uint16_t* framePixels, const uint8_t* frameMask);

// The stamp text for a local time: "2026-06-01 09:00", shortened for pictures
// too narrow to hold it ("26-06-01 09:00", "06-01 09:00").
std::string stampText(const SYSTEMTIME& localTime, int imageWidth);

// Draws the stamp text of localTime in the bottom right corner: light orange
// digits with a dark outline, scaled to the picture's height (7 pixels high at
// 240 rows and below, about a 24th of the height above).
void drawDateStamp(BgrImage& image, const SYSTEMTIME& localTime);

// The rectangle the stamp covers (for tests and for callers that draw over it).
struct StampBox {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
};
StampBox dateStampBox(int imageWidth, int imageHeight, const SYSTEMTIME& localTime);

}  // namespace kelo::dshow
