// The picture work: quarter turns, the rotation codes, the photo frame's mask
// order and the date stamp's place and size.
#include <gtest/gtest.h>

#include <array>

#include "dshow/still/still_image.h"
#include "still_test_support.h"

namespace kelo::test {
namespace {

using dshow::BgrImage;

// A 3 x 2 picture whose pixel (x, y) holds the byte 10 * y + x in every channel.
BgrImage numbered() {
  BgrImage image;
  image.width = 3;
  image.height = 2;
  image.pixels.resize(18);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < 3; ++c) image.at(x, y)[c] = static_cast<uint8_t>(10 * y + x);
  return image;
}

TEST(StillImage, QuarterTurnsMoveEveryPixel) {
  struct Case {
    int turns;
    int width, height;
    std::vector<int> rows;  // the numbers row by row after turning
  };
  const Case cases[] = {
      {0, 3, 2, {0, 1, 2, 10, 11, 12}},
      {1, 2, 3, {10, 0, 11, 1, 12, 2}},  // clockwise: the left column becomes the top row
      {2, 3, 2, {12, 11, 10, 2, 1, 0}},
      {3, 2, 3, {2, 12, 1, 11, 0, 10}},
      {-1, 2, 3, {2, 12, 1, 11, 0, 10}},
      {5, 2, 3, {10, 0, 11, 1, 12, 2}},
  };
  const BgrImage source = numbered();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.turns);
    const BgrImage turned = dshow::turnClockwise(dshow::viewOf(source), c.turns);
    ASSERT_EQ(turned.width, c.width);
    ASSERT_EQ(turned.height, c.height);
    std::vector<int> values;
    for (int y = 0; y < turned.height; ++y)
      for (int x = 0; x < turned.width; ++x) values.push_back(turned.at(x, y)[0]);
    EXPECT_EQ(values, c.rows);
  }
}

TEST(StillImage, OnlyTheUpsideDownCodeTurnsTheStill) {
  const std::array<std::pair<int, int>, 6> cases{{{0, 0}, {1, 0}, {2, 0}, {3, 2}, {-1, 0}, {4, 0}}};
  for (auto [code, turns] : cases) EXPECT_EQ(dshow::stillQuarterTurnsForRotation(code), turns) << code;
}

TEST(StillImage, FrameMaskBitSevenIsTheLeftmostPixel) {
  BgrImage image = solidFrame(320, 240, 0, 0, 0);
  std::vector<uint16_t> frame(dshow::kFramePixelCount, 0xF800);  // red
  std::vector<uint8_t> mask(dshow::kFrameMaskBytes, 0);
  mask[0] = 0x81;           // pixels 0 and 7 of row 0
  mask[40 * 239 + 39] = 1;  // the last pixel of the last row
  frame[7] = 0x001F;        // blue
  frame[dshow::kFramePixelCount - 1] = 0xFFFF;
  ASSERT_TRUE(dshow::applyPhotoFrame(image, frame.data(), mask.data()));

  auto bgr = [&](int x, int y) {
    const uint8_t* p = image.at(x, y);
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(bgr(0, 0), (std::array<int, 3>{0, 0, 255}));
  EXPECT_EQ(bgr(7, 0), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(bgr(319, 239), (std::array<int, 3>{255, 255, 255}));
  for (int x = 1; x < 7; ++x) EXPECT_EQ(bgr(x, 0), (std::array<int, 3>{0, 0, 0})) << x;
  EXPECT_EQ(bgr(8, 0), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(bgr(0, 1), (std::array<int, 3>{0, 0, 0}));
}

TEST(StillImage, FrameNeedsBothBuffersAndTheFrameSize) {
  std::vector<uint16_t> frame(dshow::kFramePixelCount, 0xFFFF);
  std::vector<uint8_t> mask(dshow::kFrameMaskBytes, 0xFF);
  BgrImage other = solidFrame(640, 480, 1, 2, 3);
  const std::vector<uint8_t> before = other.pixels;
  EXPECT_FALSE(dshow::applyPhotoFrame(other, frame.data(), mask.data()));
  EXPECT_EQ(other.pixels, before);
  BgrImage small = solidFrame(320, 240, 1, 2, 3);
  EXPECT_FALSE(dshow::applyPhotoFrame(small, nullptr, mask.data()));
  EXPECT_FALSE(dshow::applyPhotoFrame(small, frame.data(), nullptr));
  EXPECT_EQ(small.at(0, 0)[0], 1);
}

SYSTEMTIME shotTime() {
  SYSTEMTIME t{};
  t.wYear = 2026;
  t.wMonth = 6;
  t.wDay = 1;
  t.wHour = 9;
  t.wMinute = 5;
  t.wSecond = 30;
  return t;
}

TEST(StillImage, StampTextShortensForNarrowPictures) {
  EXPECT_EQ(dshow::stampText(shotTime(), 1600), "2026-06-01 09:05");
  EXPECT_EQ(dshow::stampText(shotTime(), 160), "2026-06-01 09:05");
  EXPECT_EQ(dshow::stampText(shotTime(), 80), "06-01 09:05");
}

// For every still size: the stamp sits in the bottom right corner, inside the
// picture, grows with the picture, and only its box changes.
TEST(StillImage, StampFitsTheBottomRightCornerAtEveryStillSize) {
  const std::array<std::pair<int, int>, 6> sizes{{{1600, 1200}, {1280, 960}, {640, 480}, {320, 240}, {160, 120}, {80, 60}}};
  int lastHeight = 1 << 20;
  for (auto [w, h] : sizes) {
    SCOPED_TRACE(w);
    const dshow::StampBox box = dshow::dateStampBox(w, h, shotTime());
    EXPECT_GE(box.left, 0);
    EXPECT_GE(box.top, h / 2);
    EXPECT_LE(box.right, w);
    EXPECT_LE(box.bottom, h);
    EXPECT_GE(box.left, w / 10);  // right-aligned with a small margin
    EXPECT_GE(w - box.right, 1);
    EXPECT_LE(w - box.right, w / 40 + 2);
    EXPECT_GE(h - box.bottom, 1);
    EXPECT_LE(h - box.bottom, h / 40 + 2);
    const int height = box.bottom - box.top;
    EXPECT_GE(height, 9);  // 7 rows of glyph and the outline at least
    EXPECT_LE(height, lastHeight);
    lastHeight = height;
    if (h >= 960) {
      EXPECT_GE(height, h / 30);  // legible on the big pictures
    }

    BgrImage image = solidFrame(w, h, 200, 200, 200);
    dshow::drawDateStamp(image, shotTime());
    int changed = 0, inked = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = image.at(x, y);
        if (p[0] == 200 && p[1] == 200 && p[2] == 200) continue;
        ++changed;
        ASSERT_TRUE(x >= box.left && x < box.right && y >= box.top && y < box.bottom) << x << "," << y;
        if (p[2] == 0xFF) ++inked;
      }
    EXPECT_GT(inked, 0);
    EXPECT_GT(changed, inked);  // the outline
  }
}

}  // namespace
}  // namespace kelo::test
