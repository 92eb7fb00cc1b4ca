// The resampler on its own: any window of a destination is the same as that
// part of the whole destination, for every filter, enlarging and reducing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/pixel_buffer.h"
#include "imaging/resample.h"

namespace kelo::imaging {
namespace {

// Builds a source whose neighbours differ sharply: each channel depends on x and y differently,
// and the casts wrap at 256, so at width 23 the first byte climbs to 247 at x = 19, y = 0 and
// drops to 4 at x = 20. A sample taken one pixel off therefore tends to change the result.
PixelBuffer gradientBuffer(uint32_t width, uint32_t height) {
  PixelBuffer buffer(width, height, PixelFormat24bppRGB);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = buffer.row(y) + 3 * x;
      p[0] = static_cast<uint8_t>(x * 13 + y);
      p[1] = static_cast<uint8_t>(y * 17);
      p[2] = static_cast<uint8_t>((x ^ y) * 29);
    }
  return buffer;
}

TEST(ResampleTest, WindowsMatchTheWholeDestination) {
  const PixelBuffer source = gradientBuffer(23, 17);
  // Left, top, width and height in source pixels. The fractional edges, 1.5 to 20.5 across and
  // 2.25 to 15.75 down, lie within the 23 x 17 source but off the pixel grid.
  const SourceRegion region{1.5, 2.25, 19.0, 13.5};
  struct Size {
    int64_t width, height;
  };
  // From a 19 x 13.5 region, 61 x 40 enlarges both ways, 7 x 5 reduces both ways, and 23 x 3
  // enlarges across while reducing down.
  for (const Size dest : {Size{61, 40}, Size{7, 5}, Size{23, 3}}) {
    for (const InterpolationHint hint :
         {InterpolationHintDefault, InterpolationHintNearestNeighbor, InterpolationHintBilinear,
          InterpolationHintAveraging, InterpolationHintBicubic}) {
      SCOPED_TRACE(::testing::Message() << dest.width << "x" << dest.height << " hint " << hint);
      std::vector<uint8_t> whole(static_cast<size_t>(dest.width * dest.height * 4));
      resample(source, region, dest.width, dest.height,
               DestWindow{0, 0, static_cast<uint32_t>(dest.width), static_cast<uint32_t>(dest.height)}, hint,
               whole.data());
      // The window starts off the origin and reaches the right edge. For 61 x 40 it is x 20, y 20,
      // 41 wide and 21 - 10 = 10 high; for 23 x 3 it still has 2 rows, so the comparison is never
      // empty.
      const DestWindow window{dest.width / 3, dest.height / 2, static_cast<uint32_t>(dest.width - dest.width / 3),
                              static_cast<uint32_t>((dest.height + 1) / 2 - dest.height / 4)};
      std::vector<uint8_t> part(static_cast<size_t>(window.width) * window.height * 4);
      // Region and full destination size stay the same as in the first call; only the window
      // differs, so it must not alter the scale or the sampling positions.
      resample(source, region, dest.width, dest.height, window, hint, part.data());
      // Rows of the part are packed at the window's width, those of the whole at the
      // destination's. For 61 x 40, row 0 of the part is matched with the whole from pixel 20 * 61
      // + 20 = 1240.
      for (uint32_t y = 0; y < window.height; ++y)
        ASSERT_EQ(
            std::memcmp(&part[static_cast<size_t>(y) * window.width * 4],
                        &whole[(static_cast<size_t>(window.y + y) * dest.width + window.x) * 4], window.width * 4),
            0)
            << "row " << y;
    }
  }
}

// Pixels outside the region never bleed into the result at its edges.
TEST(ResampleTest, NothingOutsideTheRegionShows) {
  PixelBuffer source(6, 1, PixelFormat24bppRGB);
  std::memset(source.data(), 255, source.stride());
  for (int x = 2; x < 4; ++x) std::memset(source.row(0) + 3 * x, 40, 3);  // the region: two dark pixels
  for (const InterpolationHint hint :
       {InterpolationHintDefault, InterpolationHintBilinear, InterpolationHintBicubic, InterpolationHintAveraging}) {
    std::vector<uint8_t> out(9 * 4);
    // Two pixels become nine, so the first output centre falls at 0.5 * 2 / 9 = 0.11 into the
    // region, left of the first dark pixel's centre at 0.5. A filter that reached for the
    // neighbour there would mix in 255.
    resample(source, SourceRegion{2, 0, 2, 1}, 9, 1, DestWindow{0, 0, 9, 1}, hint, out.data());
    for (int x = 0; x < 9; ++x) EXPECT_EQ(out[4 * x], 40) << "hint " << hint << " x " << x;
  }
}

// The integer three-channel reduction gives the averaging filter's picture to
// within one level: reductions by a fraction (the review's 400 x 300), by a
// whole factor, by many pixels a tap, and by nothing.
TEST(ResampleTest, IntegerReductionMatchesTheAveragingFilter) {
  const struct {
    uint32_t fromWidth, fromHeight, width, height;
  } cases[] = {{400, 300, 320, 240}, {640, 480, 320, 240}, {1000, 700, 37, 23}, {33, 21, 33, 21}, {9, 9, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.fromWidth << "x" << c.fromHeight << " to " << c.width << "x" << c.height);
    PixelBuffer source(c.fromWidth, c.fromHeight, PixelFormat24bppRGB);
    // Seeding from the width gives the same noise on every run. The unsigned arithmetic wraps by
    // definition, and the shift skips the generator's low bits, which repeat quickly.
    uint32_t seed = c.fromWidth;
    for (uint32_t y = 0; y < c.fromHeight; ++y)
      for (uint32_t x = 0; x < 3 * c.fromWidth; ++x)
        source.row(y)[x] = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
    PixelBuffer reduced(c.width, c.height, PixelFormat24bppRGB);
    ASSERT_TRUE(reduce24(source, reduced, InterpolationHintDefault));
    std::vector<uint8_t> bgra(size_t(c.width) * c.height * 4);
    resample(source, SourceRegion{0, 0, double(c.fromWidth), double(c.fromHeight)}, c.width, c.height,
             DestWindow{0, 0, c.width, c.height}, InterpolationHintAveraging, bgra.data());
    // Keeps the largest difference over the three colour channels; the fourth byte of each
    // resampled pixel has no counterpart in the 24-bit result.
    int furthest = 0;
    for (uint32_t y = 0; y < c.height; ++y)
      for (uint32_t x = 0; x < c.width; ++x)
        for (int k = 0; k < 3; ++k)
          furthest = std::max(furthest,
                              std::abs(int(reduced.row(y)[3 * x + k]) - int(bgra[(size_t(y) * c.width + x) * 4 + k])));
    EXPECT_LE(furthest, 1);
  }
  PixelBuffer small(10, 10, PixelFormat24bppRGB), large(20, 20, PixelFormat24bppRGB);
  EXPECT_FALSE(reduce24(small, large, InterpolationHintDefault)) << "enlarging is the other filter's";
  // This one is a true reduction, 20 to 10, so the refusal comes from the bicubic hint alone.
  EXPECT_FALSE(reduce24(large, small, InterpolationHintBicubic));
}

}  // namespace
}  // namespace kelo::imaging
