// Scaling pixels: a separable filter that maps a region of a source picture onto
// a destination size and produces any window of that destination, so a drawing
// clipped to a small part of a large destination costs only the visible part.
#pragma once

#include <cstdint>

#include "imaging.h"
#include "imaging/pixel_buffer.h"

namespace kelo::imaging {

// A part of the source in source pixels; fractions are allowed (a picture
// decoded at a reduced scale maps a whole-pixel region to a fractional one).
struct SourceRegion {
  double x = 0, y = 0, width = 0, height = 0;
};

// A window of the destination: columns [x, x + width), rows [y, y + height).
struct DestWindow {
  int64_t x = 0, y = 0;
  uint32_t width = 0, height = 0;
};

// The filter a hint selects. Default and Averaging average the covered source
// pixels when reducing and interpolate bilinearly when enlarging; Bilinear
// always interpolates between the two nearest pixels; Bicubic uses the
// Catmull-Rom cubic, widened when reducing; NearestNeighbor picks one pixel.
//
// Writes window.width x window.height pixels of blue, green, red, alpha bytes,
// rows packed, into out. The region must lie inside the source and not be
// empty; destWidth and destHeight are at least 1 and the window inside them.
void resample(const PixelBuffer& source, const SourceRegion& region, int64_t destWidth, int64_t destHeight,
              const DestWindow& window, InterpolationHint hint, uint8_t* out);

// The whole of a 24-bit source reduced to the whole of a 24-bit destination
// with the averaging filter of resample (Default and Averaging), in integer
// arithmetic on the three channels: the same picture to within one level.
// False when the source is not 24-bit, not at least as large as the
// destination in both directions, or the hint is another filter; then nothing
// is written.
bool reduce24(const PixelBuffer& source, PixelBuffer& dest, InterpolationHint hint);

}  // namespace kelo::imaging
