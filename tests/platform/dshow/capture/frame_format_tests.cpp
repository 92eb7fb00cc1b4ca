// The sensor's RGB frames in the pins' sample formats.
#include "dshow/capture/frame_formats.h"

#include <gtest/gtest.h>

namespace kelo::dshow {
namespace {

// Fills small RGB frames, three bytes a pixel, and checks the bytes toI420 and toBgr24 write for
// them. A frame of one colour has equal luma samples and flat chroma planes, so one Y, U, V triple
// describes the whole output; frames with differing pixels check averaging and byte order.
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
    ASSERT_EQ(out.size(), 4u * 2u * 3u / 2u);
    // A 4 x 2 frame gives 8 luma bytes, then 2 U and 2 V; the tolerance of 1 leaves room for
    // rounding.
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
  // Luma is not averaged: only the blue pixel, index 3, rises, to 16 + 25 = 41.
  EXPECT_EQ(out[3], 16 + ((25 * 255 + 128) >> 8));
  EXPECT_NEAR(out[4], 128 + 112 * 64 / 256, 1);  // U of the mean (0, 0, 64)
}

TEST(FrameFormatTest, AnOddSizeGetsChromaForItsLastRowAndColumn) {
  std::vector<uint8_t> out;
  toI420(solid(3, 3, 255, 255, 255), out);
  // Chroma sides round up: (3 + 1) / 2 = 2, so 9 + 2 * 4 = 17 bytes.
  ASSERT_EQ(out.size(), 9u + 2u * 4u);
  for (size_t i = 9; i < out.size(); ++i) EXPECT_EQ(out[i], 128) << i;
}

TEST(FrameFormatTest, Bgr24SwapsRedAndBlueAndKeepsTheRows) {
  hw::Frame frame(2, 2);
  frame.rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::vector<uint8_t> out;
  toBgr24(frame, out);
  EXPECT_EQ(out, (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));
}

}  // namespace
}  // namespace kelo::dshow
