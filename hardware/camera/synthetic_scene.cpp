/*
 * Draws the test chart by point sampling: each output pixel is mapped to a sensor pixel and
 * coloured by where that falls. Columns are mapped once per frame, and the rows that repeat are
 * prepared once and copied. Over the bars the disc is painted first and the clock after it. No
 * state is kept between calls, so a frame can be rendered for any time in any order.
 */
#include "hardware/camera/synthetic_scene.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

namespace kelo::hw {

namespace {

// 3 x 5 glyphs, one row a byte, bit 2 the leftmost column.
constexpr std::array<std::array<uint8_t, 5>, 12> kGlyphs = {{
    {7, 5, 5, 5, 7},  // 0
    {2, 6, 2, 2, 7},  // 1
    {7, 1, 7, 4, 7},  // 2
    {7, 1, 7, 1, 7},  // 3
    {5, 5, 7, 1, 1},  // 4
    {7, 4, 7, 1, 7},  // 5
    {7, 4, 7, 5, 7},  // 6
    {7, 1, 2, 2, 2},  // 7
    {7, 5, 7, 5, 7},  // 8
    {7, 5, 7, 1, 7},  // 9
    {0, 2, 0, 2, 0},  // :
    {0, 0, 0, 0, 2},  // .
}};
// Digits index kGlyphs by their own value, so the two signs follow at 10 and 11.
constexpr int kColon = 10;
constexpr int kDot = 11;
constexpr int kClockGlyphs = 11;  // HH:MM:SS.hh
// One blank cell around the text and between glyphs.
constexpr int kClockColumns = kClockGlyphs * 4 + 1;
// Five glyph rows with a blank one above and below.
constexpr int kClockRows = 7;

constexpr int kBarsBottom = SyntheticScene::kSensorHeight * 60 / 100;
constexpr int kRampBottom = SyntheticScene::kSensorHeight * 75 / 100;
constexpr int kClockLeftPx = static_cast<int>(SyntheticScene::kClockLeft * SyntheticScene::kSensorWidth);
constexpr int kClockRightPx = static_cast<int>(SyntheticScene::kClockRight * SyntheticScene::kSensorWidth);
constexpr int kClockTopPx = static_cast<int>(SyntheticScene::kClockTop * SyntheticScene::kSensorHeight);
constexpr int kClockBottomPx = static_cast<int>(SyntheticScene::kClockBottom * SyntheticScene::kSensorHeight);
constexpr int kDiscRadius = 90;
// Sensor row 216; with a radius of 90 the disc covers rows 126 to 306, inside the bars and above
// the clock.
constexpr int kDiscCentreY = SyntheticScene::kSensorHeight * 18 / 100;
constexpr int kDiscCheck = 30;  // the disc's checker squares, for detail

// Splits the time into indices into kGlyphs. A count of 36'125'600'000 is 361256 hundredths, shown
// as 01:00:12.56. Negative times show as zero, and hours wrap at 100 to stay within two digits.
std::array<int, kClockGlyphs> clockGlyphs(PhoneTime t) {
  const int64_t hundredths = (t.count() < 0 ? 0 : t.count()) / 100'000;
  const int64_t seconds = hundredths / 100;
  const int hours = static_cast<int>((seconds / 3600) % 100);
  const int minutes = static_cast<int>((seconds / 60) % 60);
  const int secs = static_cast<int>(seconds % 60);
  const int hund = static_cast<int>(hundredths % 100);
  return {hours / 10, hours % 10, kColon, minutes / 10, minutes % 10, kColon,
          secs / 10,  secs % 10,  kDot,   hund / 10,    hund % 10};
}

// Sensor pixel coordinate of output sample i of n over [start, start + span).
int sensorCoordinate(int i, int n, double start, double span, int size) {
  // The + 0.5 samples the middle of each output pixel: with 320 samples over the full 1600
  // columns, samples 0 and 1 land at 2.5 and 7.5, so on columns 2 and 7. The clamp below repeats
  // the edge pixel for a viewport that reaches past the sensor.
  const double position = (start + (i + 0.5) * span / n) * size;
  int value = static_cast<int>(position);
  if (value < 0) value = 0;
  if (value >= size) value = size - 1;
  return value;
}

}  // namespace

bool SyntheticScene::render(PhoneTime t, const Viewport& view, int width, int height, Frame& out) {
  if (width < 1 || height < 1) return false;
  out.reshape(width, height);

  std::vector<int> columns(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) columns[x] = sensorCoordinate(x, width, view.x, view.width, kSensorWidth);

  const int64_t period = kDiscPeriod.count();
  // The second remainder brings negative times into [0, period) too.
  const int64_t phase = ((t.count() % period) + period) % period;
  const int64_t half = period / 2;
  // Rises to half and falls back, so the disc's centre runs from column 160 to 1440 and returns.
  // Two seconds into the eight, travel is half / 2 and discX is 800.
  const int64_t travel = phase < half ? phase : period - phase;
  const int discX = static_cast<int>(kSensorWidth / 10 + (kSensorWidth * 8 / 10) * travel / half);
  const auto glyphs = clockGlyphs(t);

  // The ramp and the stripes depend on the column only, and so do the bars
  // outside the disc and the clock: those rows are made once and copied.
  const size_t rowBytes = out.stride();
  std::vector<uint8_t> bars(rowBytes), ramp(rowBytes), stripes(rowBytes);
  for (int x = 0; x < width; ++x) {
    const int sx = columns[x];
    const uint8_t* bar = kBars[sx * 8 / kSensorWidth];
    std::memcpy(&bars[size_t(x) * 3], bar, 3);
    // Dividing by kSensorWidth - 1 lets the last column, 1599, reach exactly 255.
    const uint8_t grey = static_cast<uint8_t>(sx * 255 / (kSensorWidth - 1));
    const int zone = sx * 4 / kSensorWidth;
    // The width of one stripe, half of the period: 8, 4, 2 and 1 sensor columns in zones 0 to 3.
    const int halfPeriod = 8 >> zone;  // 16, 8, 4, 2 pixels a period
    const uint8_t stripe = ((sx / halfPeriod) & 1) ? 255 : 0;
    for (int k = 0; k < 3; ++k) ramp[size_t(x) * 3 + k] = grey, stripes[size_t(x) * 3 + k] = stripe;
  }
  // The frame columns whose sensor columns fall in [from, to) (columns rise with x).
  const auto span = [&](int from, int to) {
    // The binary search relies on columns being in ascending order. A range outside the viewport
    // gives first == last, and the loops over it do nothing.
    const auto first = std::lower_bound(columns.begin(), columns.end(), from);
    const auto last = std::lower_bound(first, columns.end(), to);
    return std::pair<int, int>(int(first - columns.begin()), int(last - columns.begin()));
  };
  // The end is exclusive, so + 1 keeps the disc's rightmost column.
  const auto [discLeft, discRight] = span(discX - kDiscRadius, discX + kDiscRadius + 1);
  const auto [clockLeft, clockRight] = span(kClockLeftPx, kClockRightPx);

  for (int y = 0; y < height; ++y) {
    const int sy = sensorCoordinate(y, height, view.y, view.height, kSensorHeight);
    uint8_t* row = out.pixel(0, y);
    // The bands are tested from the bottom up, and each one ends the row, so only rows of the bars
    // reach the disc and the clock.
    if (sy >= kRampBottom) {
      std::memcpy(row, stripes.data(), rowBytes);
      continue;
    }
    if (sy >= kBarsBottom) {
      std::memcpy(row, ramp.data(), rowBytes);
      continue;
    }
    std::memcpy(row, bars.data(), rowBytes);
    const int dy = sy - kDiscCentreY;
    if (dy * dy <= kDiscRadius * kDiscRadius) {
      for (int x = discLeft; x < discRight; ++x) {
        const int sx = columns[x];
        const int dx = sx - discX;
        if (dx * dx + dy * dy > kDiscRadius * kDiscRadius) continue;
        // The checker is tied to sensor coordinates, not to the disc's centre, so the squares stay
        // in place while the disc slides over them.
        const bool dark = (((sx + kSensorWidth) / kDiscCheck + sy / kDiscCheck) & 1) != 0;
        uint8_t* p = row + size_t(x) * 3;
        p[0] = dark ? kDisc[0] / 2 : kDisc[0];
        p[1] = dark ? kDisc[1] / 2 : kDisc[1];
        p[2] = dark ? kDisc[2] / 2 : kDisc[2];
      }
    }
    if (sy >= kClockTopPx && sy < kClockBottomPx) {
      // Scales the box to a grid of 7 rows, and below to 45 columns, of cells; row 0, row 6 and
      // column 0 are the blank margin.
      const int cy = (sy - kClockTopPx) * kClockRows / (kClockBottomPx - kClockTopPx);
      for (int x = clockLeft; x < clockRight; ++x) {
        const int sx = columns[x];
        const int cx = (sx - kClockLeftPx) * kClockColumns / (kClockRightPx - kClockLeftPx);
        bool lit = false;
        if (cy >= 1 && cy <= 5 && cx >= 1) {
          // Each glyph takes four cells, the last one blank. cx = 6 is glyph 1, column 1, which
          // tests bit 1 of the glyph's row byte.
          const int glyph = (cx - 1) / 4, column = (cx - 1) % 4;
          if (glyph < kClockGlyphs && column < 3) lit = (kGlyphs[glyphs[glyph]][cy - 1] >> (2 - column)) & 1;
        }
        uint8_t* p = row + size_t(x) * 3;
        p[0] = p[1] = p[2] = lit ? 255 : 0;
      }
    }
  }
  return true;
}

}  // namespace kelo::hw
