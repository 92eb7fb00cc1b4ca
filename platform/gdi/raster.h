// Rasterisation on a surface: spans, lines, polygons, ellipses and blits, in
// device coordinates (64-bit, so that any 32-bit logical coordinate plus a DC
// origin is exact). Every write is bounded by the target's clip box, and work is
// proportional to the clipped area, never to the size of the shape.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "gdi/surface.h"

namespace kelo::gdi {

struct Box {
  int64_t left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
};
Box intersect(const Box& a, const Box& b);
inline Box boxOf(const RECT& r) { return Box{r.left, r.top, r.right, r.bottom}; }

struct Point64 {
  int64_t x = 0, y = 0;
};

// Where drawing may land: a surface and a clip box inside its bounds.
struct Target {
  Surface* surface = nullptr;
  Box clip;
  bool drawable() const { return surface && !clip.empty(); }
};

enum class FillRule { EvenOdd, NonZero };
enum class LastPoint { Exclude, Include };

void fillBox(const Target& target, const Box& box, uint32_t native);

// A line of square pen stamps `width` pixels wide, the same pixels as an
// unclipped Bresenham walk whatever part of it is visible.
void drawLine(const Target& target, Point64 from, Point64 to, int width, uint32_t native, LastPoint last);

// Fills the pixels whose centres lie inside the polygon.
void fillPolygon(const Target& target, std::span<const Point64> points, FillRule rule, uint32_t native);

// The ellipse inscribed in box: the outline ring of `penWidth` pixels in
// penNative and the inside in fillNative (either may be absent).
void drawEllipse(const Target& target, const Box& box, int penWidth, std::optional<uint32_t> penNative,
                 std::optional<uint32_t> fillNative);

// Ternary raster operations: bit i of rop3 is the result for pattern, source and
// destination bits (P << 2 | S << 1 | D).
bool ropUsesSource(uint8_t rop3);
bool ropUsesPattern(uint8_t rop3);
bool ropUsesDestination(uint8_t rop3);

// Applies rop3 to the box with a solid pattern (no source).
void patternBox(const Target& target, const Box& box, uint8_t rop3, uint32_t patternNative);

// Copies, stretches (nearest pixel) or keys a source rectangle onto a
// destination rectangle. Negative sizes mirror. Source pixels outside the source
// surface leave their destination pixels alone. With a key (in the source's
// native format) those source pixels are skipped.
struct BlitRequest {
  int64_t destX = 0, destY = 0, destWidth = 0, destHeight = 0;  // device coordinates
  const Surface* source = nullptr;
  int64_t sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;
  uint8_t rop3 = 0xCC;
  uint32_t patternNative = 0;  // destination format
  std::optional<uint32_t> key;
};
void blit(const Target& target, const BlitRequest& request);

}  // namespace kelo::gdi
