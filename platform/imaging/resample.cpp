/*
 * Scales pixels by weighted sums, one axis at a time: axisTaps works out which source indices feed
 * each destination coordinate and with what share, and a horizontal pass then feeds a vertical
 * one. resample handles a region, a window and the choice of hint, keeps floats between the passes
 * and writes BGRA. reduce24 is the integer route for shrinking a whole 24-bit picture: it turns
 * averaging taps into 14-bit weights and builds each reduced row on first use. It declines by
 * returning false before it touches dest, so a caller can go on to resample.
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
  std::vector<size_t> offsets;
  std::vector<Tap> taps;
  // Both ends are inclusive; resample sizes its intermediate buffers from them.
  int lowest = 0, highest = 0;  // the range of source indices used
};

// The Catmull-Rom kernel: 1 at distance 0, zero at 1 and from 2 on, negative between 1 and 2.
// Halfway between pixels the four weights are -0.0625, 0.5625, 0.5625 and -0.0625, which add up to
// 1. The negative lobes can push a sum outside 0..255, hence the clamp in toByte.
float cubic(double t) {
  t = std::fabs(t);
  if (t < 1) return static_cast<float>(1.5 * t * t * t - 2.5 * t * t + 1);
  if (t < 2) return static_cast<float>(-0.5 * t * t * t + 2.5 * t * t - 4 * t + 2);
  return 0;
}

// Computes taps for count destination pixels starting at first, while the scale comes from the
// full destSize, so a clipped window gets the same weights as the whole picture would. destSize
// must not be zero. Averaging 3 source pixels into 2 has scale 1.5: destination pixel 0 covers all
// of source pixel 0 and half of pixel 1, giving weights 2/3 and 1/3.
AxisTaps axisTaps(int sourceSize, double start, double extent, int64_t destSize, int64_t first, uint32_t count,
                  InterpolationHint hint) {
  AxisTaps axis;
  axis.offsets.reserve(count + 1);
  const double scale = extent / static_cast<double>(destSize);  // source pixels per destination pixel
  // Taps are clamped to the pixels whose centres lie inside the region, so
  // nothing outside it bleeds in at its edges (a region of a reduced decode
  // may end a hair past a pixel boundary).
  const int lo = std::clamp(static_cast<int>(std::floor(start + 0.5)), 0, sourceSize - 1);
  // hi is exclusive and at least lo + 1, so one pixel remains even for a sliver of a region. With
  // start 0 and extent 4.3 it is floor(4.8) = 4: pixel 4 has its centre at 4.5, outside the
  // region, and is left out.
  const int hi = std::clamp(static_cast<int>(std::floor(start + extent + 0.5)), lo + 1, sourceSize);
  auto clampIndex = [&](int64_t i) { return static_cast<int>(std::clamp<int64_t>(i, lo, hi - 1)); };
  // The range starts inverted so that the first tap sets both ends.
  axis.lowest = hi;
  axis.highest = lo;

  const bool reducing = scale > 1;
  for (uint32_t n = 0; n < count; ++n) {
    axis.offsets.push_back(axis.taps.size());
    const double d = static_cast<double>(first + n);
    // Pixel i spans i to i + 1 with its centre at i + 0.5, on the source and destination side
    // alike.
    const double centre = start + (d + 0.5) * scale;
    const size_t begin = axis.taps.size();
    if (hint == InterpolationHintNearestNeighbor) {
      axis.taps.push_back({clampIndex(static_cast<int64_t>(std::floor(centre))), 1.0f});
    } else if (hint == InterpolationHintBicubic) {
      // When reducing, the kernel is stretched by the scale so that it spans all the source pixels
      // being merged; when enlarging it keeps its natural reach of two pixels either side.
      const double width = std::max(1.0, scale);
      const auto from = static_cast<int64_t>(std::floor(centre - 2 * width));
      const auto to = static_cast<int64_t>(std::ceil(centre + 2 * width));
      for (int64_t k = from; k <= to; ++k) {
        const float w = cubic((static_cast<double>(k) + 0.5 - centre) / width);
        // Taps past the edge are clamped rather than dropped, so one index may occur several times
        // and the edge pixel gathers their weights.
        if (w != 0) axis.taps.push_back({clampIndex(k), w});
      }
    } else if (reducing && hint != InterpolationHintBilinear) {
      // Each source pixel weighs what it covers of the destination pixel's span.
      const double left = start + d * scale, right = left + scale;
      for (auto k = static_cast<int64_t>(std::floor(left)); static_cast<double>(k) < right; ++k) {
        const double cover = std::min(right, static_cast<double>(k + 1)) - std::max(left, static_cast<double>(k));
        if (cover > 0) axis.taps.push_back({clampIndex(k), static_cast<float>(cover)});
      }
    } else {
      // Linear blend of the two pixels whose centres surround this one; the bilinear hint comes
      // here even when reducing. Enlarging 2 pixels to 4, destination pixel 1 has centre 0.75 and
      // t 0.25, so it takes 0.75 of pixel 0 and 0.25 of pixel 1. For pixel 0, t is -0.25 and both
      // taps clamp to pixel 0.
      const double t = centre - 0.5;
      const double base = std::floor(t);
      const auto f = static_cast<float>(t - base);
      axis.taps.push_back({clampIndex(static_cast<int64_t>(base)), 1 - f});
      axis.taps.push_back({clampIndex(static_cast<int64_t>(base) + 1), f});
    }
    // Raw weights need not add up to 1: the covers of the averaging branch add up to scale.
    // Dividing by the total keeps an even colour unchanged.
    float total = 0;
    for (size_t i = begin; i < axis.taps.size(); ++i) total += axis.taps[i].weight;
    if (total == 0) {  // cannot happen for a non-empty region; keep one pixel anyway
      axis.taps.resize(begin);
      axis.taps.push_back({clampIndex(static_cast<int64_t>(centre)), 1.0f});
      total = 1;
    }
    for (size_t i = begin; i < axis.taps.size(); ++i) {
      axis.taps[i].weight /= total;
      axis.lowest = std::min(axis.lowest, axis.taps[i].index);
      axis.highest = std::max(axis.highest, axis.taps[i].index);
    }
  }
  axis.offsets.push_back(axis.taps.size());
  return axis;
}

uint8_t toByte(float v) {
  // The clamp comes before the cast because converting an out-of-range float to uint8_t is
  // undefined.
  return static_cast<uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
}

}  // namespace

// out must hold window.width * window.height * 4 bytes, rows packed without padding. Values are
// rounded only once, after the vertical pass.
void resample(const PixelBuffer& source, const SourceRegion& region, int64_t destWidth, int64_t destHeight,
              const DestWindow& window, InterpolationHint hint, uint8_t* out) {
  if (window.width == 0 || window.height == 0) return;
  const AxisTaps columns =
      axisTaps(static_cast<int>(source.width()), region.x, region.width, destWidth, window.x, window.width, hint);
  const AxisTaps rows =
      axisTaps(static_cast<int>(source.height()), region.y, region.height, destHeight, window.y, window.height, hint);

  // Horizontal pass over the source rows the vertical taps use.
  const int firstRow = rows.lowest, rowCount = rows.highest - rows.lowest + 1;
  // Only the columns some tap reads are converted to BGRA, so line begins at firstColumn and tap
  // indices are shifted by it below.
  const int firstColumn = columns.lowest, columnCount = columns.highest - columns.lowest + 1;
  std::vector<uint8_t> line(static_cast<size_t>(columnCount) * 4);
  std::vector<float> across(static_cast<size_t>(rowCount) * window.width * 4);
  const size_t pixelBytes = static_cast<size_t>(bytesPerPixel(source.format()));
  for (int r = 0; r < rowCount; ++r) {
    const uint8_t* from = source.row(static_cast<uint32_t>(firstRow + r)) + firstColumn * pixelBytes;
    toBgra(from, source.format(), line.data(), static_cast<size_t>(columnCount));
    float* to = &across[static_cast<size_t>(r) * window.width * 4];
    for (uint32_t x = 0; x < window.width; ++x, to += 4) {
      float sum[4] = {0, 0, 0, 0};
      for (size_t t = columns.offsets[x]; t < columns.offsets[x + 1]; ++t) {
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
        const float* p = &across[(static_cast<size_t>(rows.taps[t].index - firstRow) * window.width + x) * 4];
        const float w = rows.taps[t].weight;
        for (int c = 0; c < 4; ++c) sum[c] += w * p[c];
      }
      for (int c = 0; c < 4; ++c) to[c] = toByte(sum[c]);
    }
  }
}

namespace {

// The taps of one axis in fixed point: weights in 1/2^14 that add up to 2^14
// for every destination pixel.
struct FixedTaps {
  std::vector<uint32_t> offsets;
  std::vector<int32_t> index;
  std::vector<uint32_t> weight;
};

constexpr int kWeightBits = 14;

// Three equal taps of 1/3 each round to 5461, 16383 together, so the first is raised to 5462. Six
// taps of 1/6 round to 2731 and total 16386; the unsigned difference then wraps and still
// subtracts 2. Weights are stored unsigned, which works for averaging, whose weights are not
// negative, but would not for the cubic's.
FixedTaps fixedTaps(const AxisTaps& axis) {
  FixedTaps fixed;
  fixed.offsets.reserve(axis.offsets.size());
  fixed.index.reserve(axis.taps.size());
  fixed.weight.reserve(axis.taps.size());
  for (size_t n = 0; n + 1 < axis.offsets.size(); ++n) {
    fixed.offsets.push_back(static_cast<uint32_t>(fixed.index.size()));
    uint32_t total = 0;
    // This is the position the first tap is about to take, so the size test in the loop keeps it
    // from being read before it exists. Among equal weights the first stays the largest.
    size_t largest = fixed.weight.size();
    for (size_t t = axis.offsets[n]; t < axis.offsets[n + 1]; ++t) {
      const auto w = static_cast<uint32_t>(std::lround(axis.taps[t].weight * (1 << kWeightBits)));
      if (fixed.weight.size() > largest && w > fixed.weight[largest]) largest = fixed.weight.size();
      fixed.index.push_back(axis.taps[t].index);
      fixed.weight.push_back(w);
      total += w;
    }
    // Rounding leaves the sum a little off: the largest tap takes the rest.
    if (fixed.weight.size() > largest) fixed.weight[largest] += (1u << kWeightBits) - total;
  }
  fixed.offsets.push_back(static_cast<uint32_t>(fixed.index.size()));
  return fixed;
}

}  // namespace

namespace {

// The taps of every destination pixel padded to the same count (weight 0 on
// the padding), so that the inner loops have a fixed length.
struct PaddedTaps {
  int count = 1;
  std::vector<int32_t> index;
  std::vector<uint32_t> weight;
};

// Reducing 5 pixels to 3 gives 2, 3 and 2 taps, so count becomes 3 and the outer two pixels get
// one padding tap each. Taps of pixel i then start at i * count, without an offsets table.
PaddedTaps padded(const FixedTaps& fixed) {
  PaddedTaps out;
  const size_t n = fixed.offsets.size() - 1;
  for (size_t i = 0; i < n; ++i) out.count = std::max<int>(out.count, int(fixed.offsets[i + 1] - fixed.offsets[i]));
  out.index.assign(n * size_t(out.count), 0);
  out.weight.assign(n * size_t(out.count), 0);
  for (size_t i = 0; i < n; ++i)
    for (uint32_t t = fixed.offsets[i], k = 0; t < fixed.offsets[i + 1]; ++t, ++k) {
      out.index[i * size_t(out.count) + k] = fixed.index[t];
      out.weight[i * size_t(out.count) + k] = fixed.weight[t];
    }
  for (size_t i = 0; i < n; ++i)  // padding reads a pixel the taps read anyway
    for (int k = int(fixed.offsets[i + 1] - fixed.offsets[i]); k < out.count; ++k)
      out.index[i * size_t(out.count) + size_t(k)] = out.index[i * size_t(out.count)];
  return out;
}

// One source row reduced across: three channels, 8 fraction bits each.
template <int kTaps>
void across24(const uint8_t* from, const PaddedTaps& columns, uint32_t width, uint16_t* line) {
  // Half of the 6-bit shift below, for rounding. An 8-bit value times a 14-bit weight has 14
  // fraction bits, and the shift leaves 8. Full white gives (255 * 16384 + 32) >> 6 = 65280, which
  // fits uint16_t because the weights add up to exactly 2^14.
  constexpr uint32_t kHalf = 1u << (kWeightBits - 9);
  for (uint32_t x = 0; x < width; ++x) {
    uint32_t b = kHalf, g = kHalf, r = kHalf;
    // kTaps must equal columns.count, or x * kTaps would land on another pixel's taps.
    const int32_t* index = &columns.index[size_t(x) * kTaps];
    const uint32_t* weight = &columns.weight[size_t(x) * kTaps];
    for (int k = 0; k < kTaps; ++k) {
      const uint8_t* p = from + size_t(index[k]) * 3;
      b += weight[k] * p[0], g += weight[k] * p[1], r += weight[k] * p[2];
    }
    line[3 * x] = uint16_t(b >> (kWeightBits - 8));
    line[3 * x + 1] = uint16_t(g >> (kWeightBits - 8));
    line[3 * x + 2] = uint16_t(r >> (kWeightBits - 8));
  }
}

// The arithmetic of across24 with the count read at run time; both have to round alike, since
// reduce24 picks between them by tap count alone.
void acrossAny(const uint8_t* from, const PaddedTaps& columns, uint32_t width, uint16_t* line) {
  constexpr uint32_t kHalf = 1u << (kWeightBits - 9);
  for (uint32_t x = 0; x < width; ++x) {
    uint32_t b = kHalf, g = kHalf, r = kHalf;
    for (int k = 0; k < columns.count; ++k) {
      const size_t t = size_t(x) * size_t(columns.count) + size_t(k);
      const uint8_t* p = from + size_t(columns.index[t]) * 3;
      b += columns.weight[t] * p[0], g += columns.weight[t] * p[1], r += columns.weight[t] * p[2];
    }
    line[3 * x] = uint16_t(b >> (kWeightBits - 8));
    line[3 * x + 1] = uint16_t(g >> (kWeightBits - 8));
    line[3 * x + 2] = uint16_t(r >> (kWeightBits - 8));
  }
}

}  // namespace

// The default hint is accepted because axisTaps averages for it when reducing. A side that keeps
// its size gets taps of weight 1 and 0, so it passes through unchanged.
bool reduce24(const PixelBuffer& source, PixelBuffer& dest, InterpolationHint hint) {
  if (source.format() != PixelFormat24bppRGB || dest.format() != PixelFormat24bppRGB) return false;
  if (hint != InterpolationHintDefault && hint != InterpolationHintAveraging) return false;
  const uint32_t width = dest.width(), height = dest.height();
  if (width == 0 || height == 0 || source.width() < width || source.height() < height) return false;
  const PaddedTaps columns = padded(fixedTaps(
      axisTaps(static_cast<int>(source.width()), 0, source.width(), width, 0, width, InterpolationHintAveraging)));
  const FixedTaps rows = fixedTaps(
      axisTaps(static_cast<int>(source.height()), 0, source.height(), height, 0, height, InterpolationHintAveraging));
  // Source rows reduced across, 8 fraction bits a channel (at most 255 * 256),
  // each made once, when the first destination row takes it.
  const size_t lineValues = static_cast<size_t>(width) * 3;
  std::vector<uint16_t> across(static_cast<size_t>(source.height()) * lineValues);
  std::vector<uint8_t> made(source.height(), 0);
  // Returns the reduced form of source row r, making it if needed. across is never resized, so
  // earlier pointers stay valid while another row is made.
  const auto line = [&](uint32_t r) {
    uint16_t* at = &across[static_cast<size_t>(r) * lineValues];
    if (!made[r]) {
      switch (columns.count) {
        case 1:
          across24<1>(source.row(r), columns, width, at);
          break;
        case 2:
          across24<2>(source.row(r), columns, width, at);
          break;
        case 3:
          across24<3>(source.row(r), columns, width, at);
          break;
        default:
          acrossAny(source.row(r), columns, width, at);
      }
      made[r] = 1;
    }
    return static_cast<const uint16_t*>(at);
  };
  // Line values carry 8 fraction bits and the row weights add 14, so the result is shifted by 22
  // and this is half of that unit. The largest sum, 65280 * 16384 plus the rounding, stays below
  // 2^31.
  constexpr uint32_t kRound = 1u << (kWeightBits + 8 - 1);
  constexpr int kShift = kWeightBits + 8;
  std::vector<uint32_t> sums(lineValues);
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* to = dest.row(y);
    const uint32_t first = rows.offsets[y], taps = rows.offsets[y + 1] - first;
    // Two rows are blended in one go, without the sums buffer. Their weights add up to 2^14, so
    // the result cannot pass 255.
    if (taps == 2) {
      const uint16_t* a = line(uint32_t(rows.index[first]));
      const uint16_t* b = line(uint32_t(rows.index[first + 1]));
      const uint32_t wa = rows.weight[first], wb = rows.weight[first + 1];
      for (size_t i = 0; i < lineValues; ++i) to[i] = uint8_t((wa * a[i] + wb * b[i] + kRound) >> kShift);
      continue;
    }
    // Starting from kRound puts the rounding in once, however many rows are added.
    std::fill(sums.begin(), sums.end(), kRound);
    for (uint32_t t = first; t < first + taps; ++t) {
      const uint16_t* a = line(uint32_t(rows.index[t]));
      const uint32_t w = rows.weight[t];
      for (size_t i = 0; i < lineValues; ++i) sums[i] += w * a[i];
    }
    for (size_t i = 0; i < lineValues; ++i) to[i] = uint8_t(std::min<uint32_t>(sums[i] >> kShift, 255));
  }
  return true;
}

}  // namespace kelo::imaging
