/*
 * Scales pixels in two passes, first across and then down. For each axis a list of weighted source
 * pixels, the taps, is worked out once for the columns or rows of the window. The horizontal pass
 * converts the needed part of each needed source row to four channels and stores filtered rows as
 * floats; the vertical pass blends those rows and rounds to bytes. Both passes index their buffers
 * relative to the lowest tap of the axis, so the tap ranges and the buffer sizes must stay in
 * step.
 */
#include "imaging/resample.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kelo::imaging {

namespace {

struct Tap {
  int index;
  float weight;
};

// The source taps of each destination coordinate along one axis: taps of the
// coordinate i are taps[offsets[i] .. offsets[i + 1]).
struct AxisTaps {
  // Holds one entry more than there are coordinates, so the last coordinate also has an end.
  std::vector<size_t> offsets;
  std::vector<Tap> taps;
  int lowest = 0, highest = 0;  // the range of source indices used
};

// The weight is 1 at distance 0 and 0 at distances 1 and 2. Between 1 and 2 it is negative,
// -0.0625 at 1.5, so results can leave the byte range until toByte clamps them.
float cubic(double t) {
  t = std::fabs(t);
  if (t < 1) return static_cast<float>(1.5 * t * t * t - 2.5 * t * t + 1);
  if (t < 2) return static_cast<float>(-0.5 * t * t * t + 2.5 * t * t - 4 * t + 2);
  return 0;
}

AxisTaps axisTaps(int sourceSize, double start, double extent, int64_t destSize, int64_t first, uint32_t count,
                  InterpolationHint hint) {
  AxisTaps axis;
  axis.offsets.reserve(count + 1);
  const double scale = extent / static_cast<double>(destSize);  // source pixels per destination pixel
  // Taps are clamped to the pixels whose centres lie inside the region, so
  // nothing outside it bleeds in at its edges (a region of a reduced decode
  // may end a hair past a pixel boundary).
  const int lo = std::clamp(static_cast<int>(std::floor(start + 0.5)), 0, sourceSize - 1);
  const int hi = std::clamp(static_cast<int>(std::floor(start + extent + 0.5)), lo + 1, sourceSize);
  auto clampIndex = [&](int64_t i) { return static_cast<int>(std::clamp<int64_t>(i, lo, hi - 1)); };
  // The range starts inverted so that the first tap sets both ends.
  axis.lowest = hi;
  axis.highest = lo;

  const bool reducing = scale > 1;
  for (uint32_t n = 0; n < count; ++n) {
    axis.offsets.push_back(axis.taps.size());
    const double d = static_cast<double>(first + n);
    // Pixel centres are mapped, not corners: when 8 pixels become 4, destination pixel 0 is
    // centred at 1.0 in the source. Adding first keeps a clipped window on the same grid as the
    // whole picture.
    const double centre = start + (d + 0.5) * scale;
    const size_t begin = axis.taps.size();
    if (hint == InterpolationHintNearestNeighbor) {
      axis.taps.push_back({clampIndex(static_cast<int64_t>(std::floor(centre))), 1.0f});
    } else if (hint == InterpolationHintBicubic) {
      // When reducing, the curve is stretched by the scale so that it covers the skipped pixels
      // too; when enlarging it keeps its natural reach of two pixels to either side.
      const double width = std::max(1.0, scale);
      const auto from = static_cast<int64_t>(std::floor(centre - 2 * width));
      const auto to = static_cast<int64_t>(std::ceil(centre + 2 * width));
      for (int64_t k = from; k <= to; ++k) {
        const float w = cubic((static_cast<double>(k) + 0.5 - centre) / width);
        if (w != 0) axis.taps.push_back({clampIndex(k), w});
      }
    } else if (reducing && hint != InterpolationHintBilinear) {
      // Each source pixel weighs what it covers of the destination pixel's span.
      const double left = start + d * scale, right = left + scale;
      for (auto k = static_cast<int64_t>(std::floor(left)); static_cast<double>(k) < right; ++k) {
        // At a scale of 2.5, destination pixel 0 spans 0 to 2.5 and gets covers of 1, 1 and 0.5,
        // which become weights of 0.4, 0.4 and 0.2 below.
        const double cover = std::min(right, static_cast<double>(k + 1)) - std::max(left, static_cast<double>(k));
        if (cover > 0) axis.taps.push_back({clampIndex(k), static_cast<float>(cover)});
      }
    } else {
      // Going from 2 pixels to 4, destination pixel 1 has its centre at 0.75, so t is 0.25 and
      // pixels 0 and 1 weigh 0.75 and 0.25. For destination pixel 0 the base is -1, and clamping
      // puts both taps on pixel 0.
      const double t = centre - 0.5;
      const double base = std::floor(t);
      const auto f = static_cast<float>(t - base);
      axis.taps.push_back({clampIndex(static_cast<int64_t>(base)), 1 - f});
      axis.taps.push_back({clampIndex(static_cast<int64_t>(base) + 1), f});
    }
    float total = 0;
    for (size_t i = begin; i < axis.taps.size(); ++i) total += axis.taps[i].weight;
    if (total == 0) {  // cannot happen for a non-empty region; keep one pixel anyway
      axis.taps.resize(begin);
      axis.taps.push_back({clampIndex(static_cast<int64_t>(centre)), 1.0f});
      total = 1;
    }
    // Dividing by the total makes the weights sum to 1, so an evenly coloured area keeps its
    // colour, also where taps were clamped at an edge.
    for (size_t i = begin; i < axis.taps.size(); ++i) {
      axis.taps[i].weight /= total;
      axis.lowest = std::min(axis.lowest, axis.taps[i].index);
      axis.highest = std::max(axis.highest, axis.taps[i].index);
    }
  }
  axis.offsets.push_back(axis.taps.size());
  return axis;
}

// Adding a half before the cast rounds to the nearest value; the clamp catches the overshoot of
// the bicubic filter.
uint8_t toByte(float v) { return static_cast<uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f)); }

}  // namespace

void resample(const PixelBuffer& source, const SourceRegion& region, int64_t destWidth, int64_t destHeight,
              const DestWindow& window, InterpolationHint hint, uint8_t* out) {
  // An empty window has no taps, which would leave the ranges used for the buffer sizes inverted.
  if (window.width == 0 || window.height == 0) return;
  const AxisTaps columns = axisTaps(static_cast<int>(source.width()), region.x, region.width, destWidth, window.x,
                                    window.width, hint);
  const AxisTaps rows = axisTaps(static_cast<int>(source.height()), region.y, region.height, destHeight, window.y,
                                 window.height, hint);

  // Horizontal pass over the source rows the vertical taps use.
  const int firstRow = rows.lowest, rowCount = rows.highest - rows.lowest + 1;
  const int firstColumn = columns.lowest, columnCount = columns.highest - columns.lowest + 1;
  std::vector<uint8_t> line(static_cast<size_t>(columnCount) * 4);
  // Filtered rows stay as floats so that rounding and clamping happen once, after the second pass.
  // The size grows with the source rows used times the window width.
  std::vector<float> across(static_cast<size_t>(rowCount) * window.width * 4);
  const size_t pixelBytes = static_cast<size_t>(bytesPerPixel(source.format()));
  for (int r = 0; r < rowCount; ++r) {
    const uint8_t* from = source.row(static_cast<uint32_t>(firstRow + r)) + firstColumn * pixelBytes;
    toBgra(from, source.format(), line.data(), static_cast<size_t>(columnCount));
    float* to = &across[static_cast<size_t>(r) * window.width * 4];
    for (uint32_t x = 0; x < window.width; ++x, to += 4) {
      float sum[4] = {0, 0, 0, 0};
      for (size_t t = columns.offsets[x]; t < columns.offsets[x + 1]; ++t) {
        // Tap indices count from the source's left edge, but the line begins at firstColumn.
        const uint8_t* p = &line[static_cast<size_t>(columns.taps[t].index - firstColumn) * 4];
        const float w = columns.taps[t].weight;
        for (int c = 0; c < 4; ++c) sum[c] += w * p[c];
      }
      for (int c = 0; c < 4; ++c) to[c] = sum[c];
    }
  }

  // Vertical pass into the window.
  for (uint32_t y = 0; y < window.height; ++y) {
    uint8_t* to = out + static_cast<size_t>(y) * window.width * 4;
    for (uint32_t x = 0; x < window.width; ++x, to += 4) {
      float sum[4] = {0, 0, 0, 0};
      for (size_t t = rows.offsets[y]; t < rows.offsets[y + 1]; ++t) {
        // Each source row was filtered across once and is reused here by the destination rows that
        // have a tap on it.
        const float* p = &across[(static_cast<size_t>(rows.taps[t].index - firstRow) * window.width + x) * 4];
        const float w = rows.taps[t].weight;
        for (int c = 0; c < 4; ++c) sum[c] += w * p[c];
      }
      for (int c = 0; c < 4; ++c) to[c] = toByte(sum[c]);
    }
  }
}

}  // namespace kelo::imaging
