// Pictures encoded in bands on several threads decode to exactly the pixels of
// the same picture encoded in one pass.
#include <gtest/gtest.h>

#include "dshow/still/jpeg_encoder.h"
#include "still_test_support.h"

namespace kelo::test {
namespace {

std::vector<uint8_t> encoded(dshow::JpegEncoder& encoder, const dshow::BgrImage& frame) {
  auto jpeg = encoder.compress(dshow::viewOf(frame), 75);
  if (!jpeg) return {};
  return std::vector<uint8_t>(jpeg->begin(), jpeg->end());
}

bool hasRestartInterval(const std::vector<uint8_t>& jpeg) {
  for (size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDD) return true;
  return false;
}

TEST(JpegBands, BandsDecodeToTheSinglePassPixels) {
  struct Case {
    int width, height, bands;
  };
  // Heights that are and are not whole MCU rows, widths with a partial MCU.
  const Case cases[] = {{1600, 1200, 2}, {1280, 960, 3}, {640, 480, 2}, {648, 488, 4}, {1000, 1000, 8}};
  dshow::JpegEncoder single(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " in " << c.bands);
    const dshow::BgrImage frame = testFrame(c.width, c.height);
    dshow::JpegEncoder banded(c.bands);
    const auto split = encoded(banded, frame);
    const auto whole = encoded(single, frame);
    ASSERT_FALSE(split.empty());
    EXPECT_TRUE(hasRestartInterval(split));
    EXPECT_FALSE(hasRestartInterval(whole));
    const dshow::BgrImage a = decodeJpeg(split);
    const dshow::BgrImage b = decodeJpeg(whole);
    ASSERT_EQ(a.width, c.width);
    ASSERT_EQ(a.height, c.height);
    EXPECT_TRUE(a.pixels == b.pixels);
    // Only the restart markers and the interval segment make it longer.
    EXPECT_LE(split.size(), whole.size() + 6 + 2 * static_cast<size_t>(c.bands) + 64);
  }
}

TEST(JpegBands, SmallPicturesTakeOnePass) {
  dshow::JpegEncoder banded(4);
  for (auto [w, h] : {std::pair{320, 240}, {160, 120}, {80, 60}}) {
    const auto jpeg = encoded(banded, testFrame(w, h));
    ASSERT_FALSE(jpeg.empty());
    EXPECT_FALSE(hasRestartInterval(jpeg)) << w;
    EXPECT_EQ(decodeJpeg(jpeg).width, w);
  }
}

}  // namespace
}  // namespace kelo::test
