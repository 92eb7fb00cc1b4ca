// The sensor's RGB frames in the pins' sample formats.
#include "dshow/capture/frame_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace kelo::dshow {
namespace {

// Converts small frames of known RGB bytes to I420 or BGR24 and compares the output buffer with
// values worked out by hand or by the integer formulas written out in the test. Frames hold three
// bytes per pixel, red first. The I420 buffer is read as one luma plane, then all of U, then all
// of V.
hw::Frame solid(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  hw::Frame frame(w, h);
  for (size_t i = 0; i < frame.rgb.size(); i += 3) frame.rgb[i] = r, frame.rgb[i + 1] = g, frame.rgb[i + 2] = b;
  return frame;
}

TEST(FrameFormatTest, I420HoldsStudioRangeLumaThenQuarterSizeChromaPlanes) {
  const struct {
    uint8_t r, g, b;
    uint8_t y, u, v;
  } cases[] = {
      {0, 0, 0, 16, 128, 128},
      {255, 255, 255, 235, 128, 128},
      {255, 0, 0, 82, 90, 240},
      {0, 0, 255, 41, 240, 110},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> out;
    toI420(solid(4, 2, c.r, c.g, c.b), out);
    // A 4 x 2 frame gives 8 luma bytes, then 2 of U and 2 of V, 12 in all, which sets the bounds
    // of the loops below.
    ASSERT_EQ(out.size(), 4u * 2u * 3u / 2u);
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(out[i], c.y, 1) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    for (int i = 8; i < 10; ++i) EXPECT_NEAR(out[i], c.u, 1);
    for (int i = 10; i < 12; ++i) EXPECT_NEAR(out[i], c.v, 1);
  }
}

TEST(FrameFormatTest, ChromaIsTheMeanOfEachTwoByTwoBlock) {
  hw::Frame frame = solid(2, 2, 0, 0, 0);
  frame.pixel(1, 1)[2] = 255;  // one blue pixel of four
  std::vector<uint8_t> out;
  toI420(frame, out);
  // Luma is not averaged: the blue pixel alone gives 16 + 25 = 41.
  EXPECT_EQ(out[3], 16 + ((25 * 255 + 128) >> 8));
  EXPECT_NEAR(out[4], 128 + 112 * 64 / 256, 1);  // U of the mean (0, 0, 64)
}

TEST(FrameFormatTest, AnOddSizeGetsChromaForItsLastRowAndColumn) {
  std::vector<uint8_t> out;
  toI420(solid(3, 3, 255, 255, 255), out);
  ASSERT_EQ(out.size(), 9u + 2u * 4u);
  // The weights of each chroma formula add up to zero, so any grey gives exactly 128 and no
  // tolerance is needed.
  for (size_t i = 9; i < out.size(); ++i) EXPECT_EQ(out[i], 128) << i;
}

// Every sample of a noisy frame, odd sizes included, as the formulas give it:
// luma per pixel, chroma from the rounded mean of each 2 x 2 block (an edge
// block repeats its last row or column).
TEST(FrameFormatTest, NoisyFramesFollowTheFormulasSampleBySample) {
  const auto luma = [](const uint8_t* p) { return 16 + ((66 * p[0] + 129 * p[1] + 25 * p[2] + 128) >> 8); };
  // The odd sizes leave edge blocks short of a column, a row or both: 7 x 5 has 4 x 3 blocks, so
  // 35 + 2 * 12 = 59 bytes.
  for (const auto& [w, h] : {std::pair{320, 240}, std::pair{7, 5}, std::pair{2, 1}, std::pair{1, 3}}) {
    hw::Frame frame(w, h);
    uint32_t seed = uint32_t(w * 31 + h);
    // The seed depends only on the size, so a failure repeats. Bits 16 to 23 are taken because the
    // low bits of such a generator repeat after few steps.
    for (uint8_t& byte : frame.rgb) byte = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
    std::vector<uint8_t> out;
    toI420(frame, out);
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    ASSERT_EQ(out.size(), size_t(w) * h + 2 * size_t(cw) * ch);
    // Mismatches are counted so that a broken formula gives one failure per size, not thousands.
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) wrong += out[size_t(y) * w + x] != luma(frame.pixel(x, y));
    for (int cy = 0; cy < ch; ++cy)
      for (int cx = 0; cx < cw; ++cx) {
        int r = 0, g = 0, b = 0;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx) {
            // At width 7 the last block starts at column 6, and its second column, 7, is clamped
            // back to 6.
            const uint8_t* p = frame.pixel(std::min(2 * cx + dx, w - 1), std::min(2 * cy + dy, h - 1));
            r += p[0], g += p[1], b += p[2];
          }
        // Adding 2 rounds to nearest: a sum of 255 gives 64, where plain division gives 63.
        r = (r + 2) / 4, g = (g + 2) / 4, b = (b + 2) / 4;
        const size_t at = size_t(w) * h + size_t(cy) * cw + cx;
        // The shift rounds negative sums down, which division would not: pure red gives -9562 >> 8
        // = -38, so U is 90.
        wrong += out[at] != 128 + ((-38 * r - 74 * g + 112 * b + 128) >> 8);
        wrong += out[at + size_t(cw) * ch] != 128 + ((112 * r - 94 * g - 18 * b + 128) >> 8);
      }
    EXPECT_EQ(wrong, 0) << w << " x " << h;
  }
}

TEST(FrameFormatTest, Bgr24SwapsRedAndBlueAndKeepsTheRows) {
  hw::Frame frame(2, 2);
  frame.rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::vector<uint8_t> out;
  toBgr24(frame, out);
  // Rows are 6 bytes each, top row first, without padding to a multiple of four.
  EXPECT_EQ(out, (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));
}

}  // namespace
}  // namespace kelo::dshow
