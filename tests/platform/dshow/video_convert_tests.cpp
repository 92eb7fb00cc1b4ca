// The preview's pixel conversions against their plain formulas: I420 to RGB565
// (BT.601 video range, 8.8 fixed point) and the turned, scaled drawing of a
// picture into a target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "dshow/video_convert.h"

namespace kelo::dshow {
namespace {

std::vector<uint8_t> noise(size_t bytes, uint32_t seed) {
  std::vector<uint8_t> out(bytes);
  for (uint8_t& b : out) {
    seed = seed * 1103515245 + 12345;
    b = uint8_t(seed >> 16);
  }
  return out;
}

uint16_t formula(const std::vector<uint8_t>& frame, int width, int height, int x, int y) {
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  const uint8_t* u = frame.data() + size_t(width) * height;
  const uint8_t* v = u + size_t(cw) * ch;
  const int c = (frame[size_t(y) * width + x] - 16) * 298;
  const int d = u[(y / 2) * cw + x / 2] - 128, e = v[(y / 2) * cw + x / 2] - 128;
  const auto clamp = [](int value) { return std::clamp(value, 0, 255); };
  const int r = clamp((c + 409 * e + 128) >> 8), g = clamp((c - 100 * d - 208 * e + 128) >> 8),
            b = clamp((c + 516 * d + 128) >> 8);
  return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
}

TEST(VideoConvert, I420ToRgb565FollowsTheFormulaForEveryPixel) {
  // Widths below, at and past the eight pixels a vector step takes; extremes of
  // every plane come up in the noise.
  const struct { int width, height; } sizes[] = {{2, 2}, {6, 4}, {8, 2}, {18, 6}, {320, 240}, {176, 144}};
  for (const auto& size : sizes) {
    const size_t bytes = size_t(size.width) * size.height * 3 / 2;
    const std::vector<uint8_t> frame = noise(bytes, uint32_t(size.width * 7 + size.height));
    Picture565 picture;
    ASSERT_TRUE(i420ToRgb565(frame.data(), bytes, size.width, size.height, picture));
    ASSERT_EQ(picture.pixels.size(), size_t(size.width) * size.height);
    int wrong = 0;
    for (int y = 0; y < size.height; ++y)
      for (int x = 0; x < size.width; ++x)
        wrong += picture.pixels[size_t(y) * size.width + x] != formula(frame, size.width, size.height, x, y);
    EXPECT_EQ(wrong, 0) << size.width << " x " << size.height;
    EXPECT_FALSE(i420ToRgb565(frame.data(), bytes - 1, size.width, size.height, picture)) << "a short frame";
  }
}

TEST(VideoConvert, I420ToRgb565IsExactForEveryValueOfTheSamples) {
  // A 512 x 512 frame holds every (u, v) pair once, each under four luma
  // samples; 64 frames give each pair every luma value.
  const int size = 512, chroma = size / 2;
  std::vector<uint8_t> frame(size_t(size) * size * 3 / 2);
  uint8_t* u = frame.data() + size_t(size) * size;
  uint8_t* v = u + size_t(chroma) * chroma;
  for (int row = 0; row < chroma; ++row)
    for (int column = 0; column < chroma; ++column) {
      u[row * chroma + column] = uint8_t(column);
      v[row * chroma + column] = uint8_t(row);
    }
  Picture565 picture;
  int wrong = 0;
  for (int round = 0; round < 64; ++round) {
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) frame[size_t(y) * size + x] = uint8_t(4 * round + (x & 1) + 2 * (y & 1));
    ASSERT_TRUE(i420ToRgb565(frame.data(), frame.size(), size, size, picture));
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) wrong += picture.pixels[size_t(y) * size + x] != formula(frame, size, size, x, y);
  }
  EXPECT_EQ(wrong, 0);
}

// The target as the straightforward form draws it: the picture turned whole,
// then each target pixel from the turned pixel at x * w / width, y * h / height.
std::vector<uint16_t> reference(const Picture565& picture, int turns, int width, int height) {
  const Picture565 turned = rotate(picture, turns);
  std::vector<uint16_t> out(size_t(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      out[size_t(y) * width + x] = turned.pixels[size_t(int64_t(y) * turned.height / height) * turned.width +
                                                 size_t(int64_t(x) * turned.width / width)];
  return out;
}

TEST(VideoConvert, TurnedAndScaledDrawingMatchesTurningThenScaling) {
  const struct {
    int pictureWidth, pictureHeight, width, height;
  } cases[] = {
      {320, 240, 240, 320},  // the preview turned onto the panel, unscaled
      {320, 240, 320, 240},  // unturned sizes, for the half turn and none
      {20, 12, 12, 20},      // sizes that leave strips beside the 8 x 8 blocks
      {176, 144, 240, 320},  // enlarged
      {320, 240, 100, 70},   // reduced
  };
  for (const auto& c : cases) {
    Picture565 picture;
    picture.width = c.pictureWidth;
    picture.height = c.pictureHeight;
    const std::vector<uint8_t> bytes = noise(size_t(c.pictureWidth) * c.pictureHeight * 2, 99);
    picture.pixels.resize(size_t(c.pictureWidth) * c.pictureHeight);
    for (size_t i = 0; i < picture.pixels.size(); ++i)
      picture.pixels[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    for (int turns = 0; turns < 4; ++turns) {
      TurnMap map;
      map.prepare(picture.width, picture.height, turns, c.width, c.height);
      const ptrdiff_t stride = c.width + 3;  // a target wider than the drawing
      std::vector<uint16_t> target(size_t(stride) * c.height, 0xABCD);
      turnInto(picture, map, target.data(), stride);
      const std::vector<uint16_t> expected = reference(picture, turns, c.width, c.height);
      int wrong = 0, outside = 0;
      for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) wrong += target[size_t(y * stride + x)] != expected[size_t(y) * c.width + x];
        for (int x = c.width; x < stride; ++x) outside += target[size_t(y * stride + x)] != 0xABCD;
      }
      EXPECT_EQ(wrong, 0) << c.pictureWidth << "x" << c.pictureHeight << " -> " << c.width << "x" << c.height
                          << ", turns " << turns;
      EXPECT_EQ(outside, 0) << "nothing drawn beside the target";
    }
  }
}


// The renderer's one pass from I420 gives the same target as converting the
// frame to RGB565 first and then turning and scaling that, for every turn,
// sizes odd and even, below and past the 8 x 8 blocks, scaled and not, and
// for a part of the target.
TEST(VideoConvert, I420DrawnStraightMatchesConvertingThenTurning) {
  const struct {
    int pictureWidth, pictureHeight, width, height;
  } cases[] = {
      {16, 8, 8, 16},      {16, 8, 16, 8},   // plain turns, whole blocks
      {21, 13, 13, 21},    {21, 13, 21, 13},  // odd sizes: strips and odd chroma
      {2, 2, 2, 2},        {1, 1, 3, 5},      // smaller than a block
      {33, 18, 50, 70},    {320, 240, 240, 320},  // enlarged; the preview
      {176, 144, 240, 293}, {35, 27, 11, 9},  // the clip preview enlarged; reduced
  };
  for (const auto& c : cases) {
    const size_t bytes = size_t(c.pictureWidth) * c.pictureHeight +
                         2 * size_t((c.pictureWidth + 1) / 2) * size_t((c.pictureHeight + 1) / 2);
    const std::vector<uint8_t> frame = noise(bytes, uint32_t(c.pictureWidth * 31 + c.pictureHeight));
    Picture565 picture;
    ASSERT_TRUE(i420ToRgb565(frame.data(), bytes, c.pictureWidth, c.pictureHeight, picture));
    for (int turns = 0; turns < 4; ++turns) {
      TurnMap map;
      map.prepare(c.pictureWidth, c.pictureHeight, turns, c.width, c.height);
      const ptrdiff_t stride = c.width + 5;
      std::vector<uint16_t> expected(size_t(stride) * c.height, 0xABCD);
      turnInto(picture, map, expected.data(), stride);
      // The whole target, then a part away from its edges.
      const TargetPart parts[] = {{0, 0, c.width, c.height},
                                  {c.width / 3, c.height / 4, c.width - c.width / 5, c.height - c.height / 3}};
      for (const TargetPart& part : parts) {
        std::vector<uint16_t> target(expected.size(), 0xABCD);
        turnI420Into(frame.data(), map, target.data(), stride, part);
        int wrong = 0;
        for (int y = 0; y < c.height; ++y)
          for (int x = 0; x < stride; ++x) {
            const bool inside = x >= part.left && x < part.right && y >= part.top && y < part.bottom;
            const size_t i = size_t(y * stride + x);
            wrong += target[i] != (inside ? expected[i] : uint16_t{0xABCD});
          }
        EXPECT_EQ(wrong, 0) << c.pictureWidth << "x" << c.pictureHeight << " -> " << c.width << "x" << c.height
                            << ", turns " << turns << ", part " << part.left << "," << part.top << "-" << part.right
                            << "," << part.bottom;
      }
    }
  }
}

}  // namespace
}  // namespace kelo::dshow
