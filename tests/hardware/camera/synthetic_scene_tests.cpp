// The synthetic scene: a pure function of time, viewport and size, showing the
// chart it documents, and moving with the phone's clock.
#include "hardware/camera/synthetic_scene.h"

#include <gtest/gtest.h>

#include <chrono>

#include "frame_probe.h"

namespace kelo::hw {
namespace {

using namespace std::chrono_literals;
using test::at;
using test::Colour;

Frame render(PhoneTime t, int w = 320, int h = 240, Viewport view = {}) {
  SyntheticScene scene;
  Frame frame;
  EXPECT_TRUE(scene.render(t, view, w, h, frame));
  return frame;
}

// The clock's box in a full-view frame of w x h.
Frame clockRegion(const Frame& frame) {
  const int x0 = static_cast<int>(SyntheticScene::kClockLeft * frame.width);
  const int x1 = static_cast<int>(SyntheticScene::kClockRight * frame.width);
  const int y0 = static_cast<int>(SyntheticScene::kClockTop * frame.height);
  const int y1 = static_cast<int>(SyntheticScene::kClockBottom * frame.height);
  Frame region(x1 - x0, y1 - y0);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      for (int c = 0; c < 3; ++c) region.pixel(x - x0, y - y0)[c] = frame.pixel(x, y)[c];
  return region;
}

TEST(SyntheticSceneTest, TheSameTimeGivesTheSameBytesOnEveryCallAndEveryObject) {
  const Frame first = render(1234567ms);
  EXPECT_EQ(render(1234567ms), first);
  SyntheticScene other;
  Frame again;
  ASSERT_TRUE(other.render(1234567ms, {}, 320, 240, again));
  EXPECT_EQ(again, first);
}

TEST(SyntheticSceneTest, TheBarsRampAndStripesSitWhereTheChartPutsThem) {
  const Frame frame = render(0ms, 320, 240);
  for (int bar = 0; bar < 8; ++bar) {
    const uint8_t* c = SyntheticScene::kBars[bar];
    EXPECT_EQ(at(frame, bar * 40 + 20, 20), (Colour{c[0], c[1], c[2]})) << "bar " << bar;
  }
  const Colour rampLeft = at(frame, 2, 160), rampRight = at(frame, 317, 160);
  EXPECT_LT(rampLeft.r, 10);
  EXPECT_GT(rampRight.r, 245);
  const Colour stripe = at(frame, 10, 230);
  EXPECT_TRUE(stripe.r == 0 || stripe.r == 255);
}

TEST(SyntheticSceneTest, TheClockShowsTheTimeToTheHundredth) {
  const Frame at0 = clockRegion(render(0ms));
  EXPECT_EQ(clockRegion(render(9ms)), at0) << "the same hundredth";
  EXPECT_NE(clockRegion(render(10ms)), at0);
  EXPECT_NE(clockRegion(render(33ms)), clockRegion(render(66ms))) << "consecutive frames at 30 fps";
  EXPECT_NE(clockRegion(render(3600s)), at0);
}

TEST(SyntheticSceneTest, TheDiscMovesAndComesBackEveryPeriod) {
  const Frame start = render(0ms);
  EXPECT_NE(render(1s), start);
  // Above the clock the frame a period later equals the first.
  const Frame later = render(SyntheticScene::kDiscPeriod);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 320; ++x) ASSERT_EQ(at(later, x, y), at(start, x, y)) << x << "," << y;
}

TEST(SyntheticSceneTest, AViewportShowsItsPartOfTheChart) {
  // The right half of the top shows bars 4..7 across the whole frame.
  const Frame frame = render(0ms, 160, 120, {0.5, 0.0, 0.5, 0.3});
  const uint8_t* magenta = SyntheticScene::kBars[4];
  EXPECT_EQ(at(frame, 5, 5), (Colour{magenta[0], magenta[1], magenta[2]}));
  EXPECT_EQ(at(frame, 155, 5), (Colour{0, 0, 0}));
}

TEST(SyntheticSceneTest, AStillOfFullSizeRenders) {
  const Frame frame = render(500ms, 1600, 1200);
  EXPECT_EQ(frame.width, 1600);
  EXPECT_EQ(frame.rgb.size(), 1600u * 1200u * 3u);
  // At full size every stripe of the finest zone is resolved: 2 pixels a period.
  EXPECT_NE(at(frame, 1598, 1190), at(frame, 1599, 1190));
}

// The chart's bytes pinned as digests (FNV-1a) of frames drawn pixel by pixel:
// the disc at both ends and in the middle of the bars, the clock, a zoomed and
// an offset viewport, and sizes the preview and the stills use.
TEST(SyntheticSceneTest, FramesKeepTheirPinnedBytes) {
  const auto digest = [](const Frame& frame) {
    uint64_t hash = 1469598103934665603ull;
    for (uint8_t byte : frame.rgb) hash = (hash ^ byte) * 1099511628211ull;
    return hash;
  };
  const struct {
    int64_t t;
    int w, h;
    Viewport view;
    uint64_t expected;
  } cases[] = {
      {0, 320, 240, {}, 11428296251227505316ull},
      {12'345'678, 176, 144, {}, 377553094008088253ull},
      {20'000'000, 320, 240, {0.25, 0.3, 0.5, 0.5}, 1582162889079162863ull},
      {41'234'567, 1600, 1200, {}, 14552636299231465360ull},
      {61'000'000, 79, 61, {0.1, 0.05, 0.8, 0.9}, 12109965662034053112ull},
  };
  for (const auto& c : cases)
    EXPECT_EQ(digest(render(PhoneTime(c.t), c.w, c.h, c.view)), c.expected) << c.t << " " << c.w << " x " << c.h;
}

TEST(SyntheticSceneTest, AnEmptySizeIsRefused) {
  SyntheticScene scene;
  Frame frame;
  EXPECT_FALSE(scene.render(0ms, {}, 0, 240, frame));
  EXPECT_FALSE(scene.render(0ms, {}, 320, -1, frame));
}

}  // namespace
}  // namespace kelo::hw
