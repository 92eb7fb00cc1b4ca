#include "dshow/video_convert.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "wingdi.h"

namespace kelo::dshow {

namespace {

inline int clamp255(int v) {
  return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// Expects channels within 0..255, which clamp255 ensures; a larger value would spill into its
// neighbour's bits.
inline uint16_t pack565(int r, int g, int b) {
  return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// Writes the low byte first whatever the host's byte order, as bitmap headers require. The vector
// must already be long enough.
void put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = uint8_t(v);
  out[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

}  // namespace

namespace {

// BT.601 video range in 8.8 fixed point.
inline uint16_t pixel565(int y, int u, int v) {
  const int c = (y - 16) * 298;
  const int d = u - 128;
  const int e = v - 128;
  const int r = clamp255((c + 409 * e + 128) >> 8);
  const int g = clamp255((c - 100 * d - 208 * e + 128) >> 8);
  const int b = clamp255((c + 516 * d + 128) >> 8);
  return pack565(r, g, b);
}

// Two pixels of one chroma sample at a time.
void i420RowScalar(const uint8_t* yRow, const uint8_t* uRow, const uint8_t* vRow, uint16_t* row, int from, int width) {
  for (int x = from; x < width; ++x) row[x] = pixel565(yRow[x], uRow[x / 2], vRow[x / 2]);
}

// Pixels with a chroma sample each.
void yuvRowScalar(const uint8_t* ys, const uint8_t* us, const uint8_t* vs, uint16_t* row, int from, int count) {
  for (int x = from; x < count; ++x) row[x] = pixel565(ys[x], us[x], vs[x]);
}

#if defined(__x86_64__) || defined(__i386__)
// Sixteen pixels at a time in 16-bit lanes, exact to pixel565. With A = 149y,
// each channel's sum halved is A + H, H from the chroma alone:
//   red   (298(y-16) + 409e + 128) / 2, rounded down: H = 204e + (e >> 1) - 2320
//   green (298(y-16) - 100d - 208e + 128) / 2:         H = -50d - 104e - 2320
//   blue  (298(y-16) + 516d + 128) / 2:                H = 2(129d - 1160)
// and the 565 fields are that sum, held to [0, 32767], shifted right by 10
// (red, blue) or 9 (green): the clamp to [0, 255] and the shift to five or
// six bits in one. H is kept as its positive and negative parts, added and
// taken away with unsigned saturation, so that nothing wraps.
struct Chroma16 {
  __m256i redUp, redDown, greenUp, greenDown, blueUp, blueDown;
};
__attribute__((target("avx2"))) inline Chroma16 chroma16(__m256i u, __m256i v) {
  const __m256i zero = _mm256_setzero_si256(), k128 = _mm256_set1_epi16(128), k2320 = _mm256_set1_epi16(2320);
  const __m256i d = _mm256_sub_epi16(u, k128), e = _mm256_sub_epi16(v, k128);
  const __m256i red =
      _mm256_sub_epi16(_mm256_add_epi16(_mm256_mullo_epi16(e, _mm256_set1_epi16(204)), _mm256_srai_epi16(e, 1)), k2320);
  const __m256i green = _mm256_sub_epi16(
      _mm256_sub_epi16(_mm256_sub_epi16(zero, _mm256_mullo_epi16(d, _mm256_set1_epi16(50))),
                       _mm256_mullo_epi16(e, _mm256_set1_epi16(104))),
      k2320);
  const __m256i blue = _mm256_sub_epi16(_mm256_mullo_epi16(d, _mm256_set1_epi16(129)), _mm256_set1_epi16(1160));
  return Chroma16{_mm256_max_epi16(red, zero),
                  _mm256_max_epi16(_mm256_sub_epi16(zero, red), zero),
                  _mm256_max_epi16(green, zero),
                  _mm256_max_epi16(_mm256_sub_epi16(zero, green), zero),
                  _mm256_slli_epi16(_mm256_max_epi16(blue, zero), 1),
                  _mm256_slli_epi16(_mm256_max_epi16(_mm256_sub_epi16(zero, blue), zero), 1)};
}

// Sixteen RGB565 words from sixteen luma samples (16-bit lanes) and their chroma.
__attribute__((target("avx2"))) inline __m256i luma16(__m256i y, const Chroma16& c) {
  const __m256i a = _mm256_mullo_epi16(y, _mm256_set1_epi16(149));
  const __m256i top = _mm256_set1_epi16(0x7FFF);
  const __m256i r = _mm256_min_epu16(_mm256_subs_epu16(_mm256_adds_epu16(a, c.redUp), c.redDown), top);
  const __m256i g = _mm256_min_epu16(_mm256_subs_epu16(_mm256_adds_epu16(a, c.greenUp), c.greenDown), top);
  const __m256i b = _mm256_min_epu16(_mm256_subs_epu16(_mm256_adds_epu16(a, c.blueUp), c.blueDown), top);
  return _mm256_or_si256(
      _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(r, 1), _mm256_set1_epi16(int16_t(0xF800))),
                      _mm256_and_si256(_mm256_srli_epi16(g, 4), _mm256_set1_epi16(0x07E0))),
      _mm256_srli_epi16(b, 10));
}

__attribute__((target("avx2"))) inline __m256i load16(const uint8_t* bytes) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
}

// Eight chroma samples, each for two neighbouring pixels.
__attribute__((target("avx2"))) inline Chroma16 chromaPairs16(const uint8_t* uRow, const uint8_t* vRow) {
  const __m128i u = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(uRow));
  const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(vRow));
  return chroma16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(u, u)), _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(v, v)));
}

// i420RowScalar sixteen pixels at a time; returns the pixels done.
__attribute__((target("avx2"))) int i420RowAvx2(const uint8_t* yRow, const uint8_t* uRow, const uint8_t* vRow,
                                                uint16_t* row, int width) {
  int x = 0;
  for (; x + 16 <= width; x += 16)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x),
                        luma16(load16(yRow + x), chromaPairs16(uRow + x / 2, vRow + x / 2)));
  return x;
}

// yuvRowScalar sixteen pixels at a time; returns the pixels done.
__attribute__((target("avx2"))) int yuvRowAvx2(const uint8_t* ys, const uint8_t* us, const uint8_t* vs, uint16_t* row,
                                               int count) {
  int x = 0;
  for (; x + 16 <= count; x += 16)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x),
                        luma16(load16(ys + x), chroma16(load16(us + x), load16(vs + x))));
  return x;
}

bool hasAvx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}
#endif

}  // namespace

bool i420ToRgb565(const uint8_t* frame, size_t bytes, int width, int height, Picture565& out) {
  if (width <= 0 || height <= 0 || !frame) return false;
  const size_t luma = size_t(width) * size_t(height);
  const int chromaWidth = (width + 1) / 2;
  const int chromaHeight = (height + 1) / 2;
  const size_t chroma = size_t(chromaWidth) * size_t(chromaHeight);
  if (bytes < luma + 2 * chroma) return false;
  const uint8_t* yPlane = frame;
  const uint8_t* uPlane = frame + luma;
  const uint8_t* vPlane = uPlane + chroma;
  out.width = width;
  out.height = height;
  out.pixels.resize(luma);
  for (int y = 0; y < height; ++y) {
    const uint8_t* yRow = yPlane + size_t(y) * size_t(width);
    const uint8_t* uRow = uPlane + size_t(y / 2) * size_t(chromaWidth);
    const uint8_t* vRow = vPlane + size_t(y / 2) * size_t(chromaWidth);
    uint16_t* row = out.pixels.data() + size_t(y) * size_t(width);
    int done = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (hasAvx2()) done = i420RowAvx2(yRow, uRow, vRow, row, width);
#endif
    i420RowScalar(yRow, uRow, vRow, row, done, width);
  }
  return true;
}

bool copyRgb565(const uint8_t* frame, size_t bytes, int width, int height, Picture565& out) {
  if (width <= 0 || height <= 0 || !frame) return false;
  const size_t pixels = size_t(width) * size_t(height);
  if (bytes < pixels * 2) return false;
  out.width = width;
  out.height = height;
  out.pixels.resize(pixels);
  std::memcpy(out.pixels.data(), frame, pixels * 2);
  return true;
}

Picture565 rotate(const Picture565& picture, int quarterTurns) {
  // Brings negative counts into 0..3 as well: -1 becomes 3, a counter-clockwise quarter.
  const int turns = ((quarterTurns % 4) + 4) % 4;
  if (turns == 0) return picture;
  const int w = picture.width;
  const int h = picture.height;
  Picture565 out;
  out.width = turns == 2 ? w : h;
  out.height = turns == 2 ? h : w;
  out.pixels.resize(picture.pixels.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int nx = 0;
      int ny = 0;
      switch (turns) {
        case 1:  // clockwise: the left column becomes the top row
          nx = h - 1 - y;
          ny = x;
          break;
        case 2:
          nx = w - 1 - x;
          ny = h - 1 - y;
          break;
        default:  // three quarters clockwise: the top row becomes the left column
          nx = y;
          ny = w - 1 - x;
          break;
      }
      out.pixels[size_t(ny) * size_t(out.width) + size_t(nx)] = picture.pixels[size_t(y) * size_t(w) + size_t(x)];
    }
  }
  return out;
}

void TurnMap::prepare(int w, int h, int quarterTurns, int targetWidth, int targetHeight) {
  const int t = ((quarterTurns % 4) + 4) % 4;
  if (w == pictureWidth && h == pictureHeight && t == turns && targetWidth == width && targetHeight == height) return;
  pictureWidth = w, pictureHeight = h, turns = t, width = targetWidth, height = targetHeight;
  const int cw = (w + 1) / 2;
  // The turned picture's size; target pixel (x, y) shows its pixel (tx, ty).
  const int turnedWidth = t % 2 ? h : w, turnedHeight = t % 2 ? w : h;
  column.resize(size_t(std::max(targetWidth, 0)));
  chromaColumn.resize(column.size());
  along.resize(column.size());
  row.resize(size_t(std::max(targetHeight, 0)));
  chromaRow.resize(row.size());
  for (int x = 0; x < targetWidth; ++x) {
    const int tx = int(int64_t(x) * turnedWidth / targetWidth);
    // Turned column tx is picture column tx (no turn), w-1-tx (half), or
    // picture row h-1-tx (clockwise) or tx (anticlockwise).
    const int source = t == 0 ? tx : t == 2 ? w - 1 - tx : t == 1 ? h - 1 - tx : tx;
    along[size_t(x)] = source;
    column[size_t(x)] = t % 2 ? source * w : source;
    chromaColumn[size_t(x)] = t % 2 ? source / 2 * cw : source / 2;
  }
  for (int y = 0; y < targetHeight; ++y) {
    const int ty = int(int64_t(y) * turnedHeight / targetHeight);
    // Turned row ty is picture row ty (no turn), h-1-ty (half), or picture
    // column ty (clockwise) or w-1-ty (anticlockwise).
    const int source = t == 0 ? ty : t == 2 ? h - 1 - ty : t == 1 ? ty : w - 1 - ty;
    row[size_t(y)] = t % 2 ? source : source * w;
    chromaRow[size_t(y)] = t % 2 ? source / 2 : source / 2 * cw;
  }
  plainTurn = targetWidth == turnedWidth && targetHeight == turnedHeight;
  // A picture row, or a strip of sixteen picture columns.
  const size_t lineLength = size_t(t % 2 ? h : w);
  line.resize(t % 2 ? 16 * lineLength : lineLength);
  gathered.resize(3 * column.size());
}

namespace {
#if defined(__x86_64__) || defined(__i386__)

// An 8 x 8 block of words, transposed in registers: t[m] holds word m of each r[k].
__attribute__((always_inline)) inline void transpose8x8(const __m128i r[8], __m128i t[8]) {
  const __m128i b0 = _mm_unpacklo_epi16(r[0], r[1]), b1 = _mm_unpackhi_epi16(r[0], r[1]);
  const __m128i b2 = _mm_unpacklo_epi16(r[2], r[3]), b3 = _mm_unpackhi_epi16(r[2], r[3]);
  const __m128i b4 = _mm_unpacklo_epi16(r[4], r[5]), b5 = _mm_unpackhi_epi16(r[4], r[5]);
  const __m128i b6 = _mm_unpacklo_epi16(r[6], r[7]), b7 = _mm_unpackhi_epi16(r[6], r[7]);
  const __m128i c0 = _mm_unpacklo_epi32(b0, b2), c1 = _mm_unpackhi_epi32(b0, b2);
  const __m128i c2 = _mm_unpacklo_epi32(b1, b3), c3 = _mm_unpackhi_epi32(b1, b3);
  const __m128i c4 = _mm_unpacklo_epi32(b4, b6), c5 = _mm_unpackhi_epi32(b4, b6);
  const __m128i c6 = _mm_unpacklo_epi32(b5, b7), c7 = _mm_unpackhi_epi32(b5, b7);
  t[0] = _mm_unpacklo_epi64(c0, c4), t[1] = _mm_unpackhi_epi64(c0, c4);
  t[2] = _mm_unpacklo_epi64(c1, c5), t[3] = _mm_unpackhi_epi64(c1, c5);
  t[4] = _mm_unpacklo_epi64(c2, c6), t[5] = _mm_unpackhi_epi64(c2, c6);
  t[6] = _mm_unpacklo_epi64(c3, c7), t[7] = _mm_unpackhi_epi64(c3, c7);
}

// Stores the transposed block of picture rows i0.. and columns j0.. turned a
// quarter: picture column j becomes target row (clockwise) j or
// (anticlockwise) w-1-j. Clockwise, r holds the rows bottom first.
__attribute__((always_inline)) inline void storeTurned(const __m128i r[8], int w, int h, int i0, int j0,
                                                       bool clockwise, uint16_t* target, ptrdiff_t stride) {
  __m128i t[8];
  transpose8x8(r, t);
#pragma GCC unroll 16
  for (int m = 0; m < 8; ++m) {
    const int j = j0 + m;
    uint16_t* out =
        clockwise ? target + ptrdiff_t(j) * stride + (h - 8 - i0) : target + ptrdiff_t(w - 1 - j) * stride + i0;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), t[m]);
  }
}

// 8 x 8 blocks of the picture turned a quarter into the target.
void quarterTurnBlocks(const uint16_t* picture, int w, int h, bool clockwise, uint16_t* target, ptrdiff_t stride,
                       int& doneColumns, int& doneRows) {
  doneColumns = w / 8 * 8;  // picture columns handled
  doneRows = h / 8 * 8;     // picture rows handled
  for (int j0 = 0; j0 < doneColumns; j0 += 8) {
    for (int i0 = 0; i0 < doneRows; i0 += 8) {
      __m128i r[8];
#pragma GCC unroll 16
      for (int k = 0; k < 8; ++k)
        r[k] = _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(picture + size_t(clockwise ? i0 + 7 - k : i0 + k) * size_t(w) + j0));
      storeTurned(r, w, h, i0, j0, clockwise, target, stride);
    }
  }
}

// 8 x 8 blocks of words in both 128-bit lanes, transposed in registers.
__attribute__((target("avx2"), always_inline)) inline void transpose8x8Lanes(const __m256i r[8], __m256i t[8]) {
  const __m256i b0 = _mm256_unpacklo_epi16(r[0], r[1]), b1 = _mm256_unpackhi_epi16(r[0], r[1]);
  const __m256i b2 = _mm256_unpacklo_epi16(r[2], r[3]), b3 = _mm256_unpackhi_epi16(r[2], r[3]);
  const __m256i b4 = _mm256_unpacklo_epi16(r[4], r[5]), b5 = _mm256_unpackhi_epi16(r[4], r[5]);
  const __m256i b6 = _mm256_unpacklo_epi16(r[6], r[7]), b7 = _mm256_unpackhi_epi16(r[6], r[7]);
  const __m256i c0 = _mm256_unpacklo_epi32(b0, b2), c1 = _mm256_unpackhi_epi32(b0, b2);
  const __m256i c2 = _mm256_unpacklo_epi32(b1, b3), c3 = _mm256_unpackhi_epi32(b1, b3);
  const __m256i c4 = _mm256_unpacklo_epi32(b4, b6), c5 = _mm256_unpackhi_epi32(b4, b6);
  const __m256i c6 = _mm256_unpacklo_epi32(b5, b7), c7 = _mm256_unpackhi_epi32(b5, b7);
  t[0] = _mm256_unpacklo_epi64(c0, c4), t[1] = _mm256_unpackhi_epi64(c0, c4);
  t[2] = _mm256_unpacklo_epi64(c1, c5), t[3] = _mm256_unpackhi_epi64(c1, c5);
  t[4] = _mm256_unpacklo_epi64(c2, c6), t[5] = _mm256_unpackhi_epi64(c2, c6);
  t[6] = _mm256_unpacklo_epi64(c3, c7), t[7] = _mm256_unpackhi_epi64(c3, c7);
}

// The 8-row, 16-column block of an I420 frame at picture row i0 and column
// j0, converted in registers (the rows in pairs that share their chroma) and
// transposed as two 8 x 8 blocks side by side: the low lane of t[m] holds
// column j0+m, the high lane column j0+8+m, rows top first or, reversed,
// bottom first.
struct I420Planes {
  const uint8_t* y;
  const uint8_t* u;
  const uint8_t* v;
  size_t width, chromaWidth;
};
__attribute__((target("avx2"), always_inline)) inline void turnedBlock(const I420Planes& p, int i0, int j0,
                                                                      bool reversed, __m256i t[8]) {
  __m256i r[8];
#pragma GCC unroll 16
  for (int k = 0; k < 4; ++k) {
    const size_t i = size_t(i0 + 2 * k);
    const size_t chroma = i / 2 * p.chromaWidth + size_t(j0 / 2);
    const Chroma16 c = chromaPairs16(p.u + chroma, p.v + chroma);
    const uint8_t* y = p.y + i * p.width + size_t(j0);
    r[reversed ? 7 - 2 * k : 2 * k] = luma16(load16(y), c);
    r[reversed ? 6 - 2 * k : 2 * k + 1] = luma16(load16(y + p.width), c);
  }
  transpose8x8Lanes(r, t);
}

__attribute__((target("avx2"), always_inline)) inline __m128i turnedColumn(const __m256i t[8], int m) {
  return m < 8 ? _mm256_castsi256_si128(t[m]) : _mm256_extracti128_si256(t[m - 8], 1);
}

// The quarter turn from an I420 frame, block by block.
__attribute__((target("avx2"))) void quarterTurnI420Blocks(const I420Planes& planes, int w, int h, bool clockwise,
                                                           uint16_t* target, ptrdiff_t stride, int& doneColumns,
                                                           int& doneRows) {
  doneColumns = w / 16 * 16;
  doneRows = h / 8 * 8;
  for (int j0 = 0; j0 < doneColumns; j0 += 16) {
    for (int i0 = 0; i0 < doneRows; i0 += 8) {
      __m256i t[8];
      // Clockwise, target column h-1-i: the rows come bottom first.
      turnedBlock(planes, i0, j0, clockwise, t);
#pragma GCC unroll 16
      for (int m = 0; m < 16; ++m) {
        // Picture column j becomes target row (clockwise) j or (anticlockwise) w-1-j.
        const int j = j0 + m;
        uint16_t* out =
            clockwise ? target + ptrdiff_t(j) * stride + (h - 8 - i0) : target + ptrdiff_t(w - 1 - j) * stride + i0;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), turnedColumn(t, m));
      }
    }
  }
}

// Picture columns [j0, j0 + 16), all rows a whole number of blocks covers,
// converted into strip rows of h words: strip row m holds column j0+m top to
// bottom. Returns the rows done.
__attribute__((target("avx2"))) int i420ColumnsAvx2(const I420Planes& planes, int h, int j0, uint16_t* strip) {
  const int rows = h / 8 * 8;
  for (int i0 = 0; i0 < rows; i0 += 8) {
    __m256i t[8];
    turnedBlock(planes, i0, j0, false, t);
#pragma GCC unroll 16
    for (int m = 0; m < 16; ++m)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(strip + size_t(m) * size_t(h) + size_t(i0)), turnedColumn(t, m));
  }
  return rows;
}
#endif

bool wholeTarget(const TurnMap& map, const TargetPart& part) {
  return part.left == 0 && part.top == 0 && part.right == map.width && part.bottom == map.height;
}

// The target rows and columns the quarter-turn blocks left: the rows of the
// picture's last columns, and the columns of its last rows.
template <class Draw>
void drawStrips(const TurnMap& map, int columns, int rows, Draw&& draw) {
  const int w = map.pictureWidth, h = map.pictureHeight;
  for (int y = 0; y < map.height; ++y) {
    const int pictureColumn = map.turns == 1 ? y : w - 1 - y;
    const int from = pictureColumn >= columns ? 0 : (map.turns == 1 ? 0 : rows);
    const int to = pictureColumn >= columns ? map.width : (map.turns == 1 ? h - rows : map.width);
    draw(y, from, to);
  }
}

}  // namespace

void turnInto(const uint16_t* source, const TurnMap& map, uint16_t* target, ptrdiff_t stride,
              const TargetPart& part) {
  if (wholeTarget(map, part)) {
    const int w = map.pictureWidth, h = map.pictureHeight;
    if (map.plainTurn && map.turns == 0) {
      for (int y = 0; y < h; ++y)
        std::memcpy(target + ptrdiff_t(y) * stride, source + size_t(y) * size_t(w), size_t(w) * 2);
      return;
    }
#if defined(__x86_64__) || defined(__i386__)
    if (map.plainTurn && map.turns % 2 == 1) {
      int columns = 0, rows = 0;
      quarterTurnBlocks(source, w, h, map.turns == 1, target, stride, columns, rows);
      drawStrips(map, columns, rows, [&](int y, int from, int to) {
        uint16_t* out = target + ptrdiff_t(y) * stride;
        for (int x = from; x < to; ++x) out[x] = source[map.column[size_t(x)] + map.row[size_t(y)]];
      });
      return;
    }
#endif
  }
  for (int y = part.top; y < part.bottom; ++y) {
    uint16_t* out = target + ptrdiff_t(y) * stride;
    const uint16_t* base = source + map.row[size_t(y)];
    for (int x = part.left; x < part.right; ++x) out[x] = base[map.column[size_t(x)]];
  }
}

void turnInto(const uint16_t* source, const TurnMap& map, uint16_t* target, ptrdiff_t stride) {
  turnInto(source, map, target, stride, TargetPart{0, 0, map.width, map.height});
}

void turnI420Into(const uint8_t* frame, TurnMap& map, uint16_t* target, ptrdiff_t stride, const TargetPart& part) {
  const int w = map.pictureWidth, h = map.pictureHeight;
  const size_t cw = size_t(w + 1) / 2, ch = size_t(h + 1) / 2;
  const uint8_t* yPlane = frame;
  const uint8_t* uPlane = frame + size_t(w) * size_t(h);
  const uint8_t* vPlane = uPlane + cw * ch;
#if defined(__x86_64__) || defined(__i386__)
  const I420Planes planes{yPlane, uPlane, vPlane, size_t(w), cw};
  if (hasAvx2() && wholeTarget(map, part) && map.plainTurn) {
    if (map.turns == 0) {
      for (int y = 0; y < h; ++y) {
        const uint8_t* yRow = yPlane + size_t(y) * size_t(w);
        const uint8_t* uRow = uPlane + size_t(y / 2) * cw;
        const uint8_t* vRow = vPlane + size_t(y / 2) * cw;
        uint16_t* out = target + ptrdiff_t(y) * stride;
        i420RowScalar(yRow, uRow, vRow, out, i420RowAvx2(yRow, uRow, vRow, out, w), w);
      }
      return;
    }
    if (map.turns % 2 == 1) {
      int columns = 0, rows = 0;
      quarterTurnI420Blocks(planes, w, h, map.turns == 1, target, stride, columns, rows);
      drawStrips(map, columns, rows, [&](int y, int from, int to) {
        uint16_t* out = target + ptrdiff_t(y) * stride;
        const int luma = map.row[size_t(y)], chroma = map.chromaRow[size_t(y)];
        for (int x = from; x < to; ++x)
          out[x] = pixel565(yPlane[map.column[size_t(x)] + luma], uPlane[map.chromaColumn[size_t(x)] + chroma],
                            vPlane[map.chromaColumn[size_t(x)] + chroma]);
      });
      return;
    }
  }
#endif
  // Any other turn or scale, row by row; an enlarged row that shows the same
  // picture line as the one above it is a copy of that one.
  const int count = part.right - part.left;
  if (count <= 0) return;
  const int lineLength = map.turns % 2 ? h : w;
  // Enlarged: each row's picture line is converted whole and its pixels
  // picked; reduced: only the samples the row shows are gathered and converted.
  const bool wholeLines = count >= lineLength;
  int stripStart = -1;  // the first picture column of the strip in map.line
  uint8_t* ys = map.gathered.data();
  uint8_t* us = ys + map.gathered.size() / 3;
  uint8_t* vs = us + map.gathered.size() / 3;
  const int* column = map.column.data() + part.left;
  const int* chromaColumn = map.chromaColumn.data() + part.left;
  const auto convert = [&](uint16_t* out, int n) {
    int done = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (hasAvx2()) done = yuvRowAvx2(ys, us, vs, out, n);
#endif
    yuvRowScalar(ys, us, vs, out, done, n);
  };
  for (int y = part.top; y < part.bottom; ++y) {
    uint16_t* out = target + ptrdiff_t(y) * stride + part.left;
    if (y > part.top && map.row[size_t(y)] == map.row[size_t(y - 1)]) {
      std::memcpy(out, out - stride, size_t(count) * 2);
      continue;
    }
    const uint8_t* yBase = yPlane + map.row[size_t(y)];
    const uint8_t* uBase = uPlane + map.chromaRow[size_t(y)];
    const uint8_t* vBase = vPlane + map.chromaRow[size_t(y)];
    if (!wholeLines) {
      for (int x = 0; x < count; ++x) {
        ys[x] = yBase[column[x]];
        us[x] = uBase[chromaColumn[x]];
        vs[x] = vBase[chromaColumn[x]];
      }
      convert(out, count);
      continue;
    }
    uint16_t* line = map.line.data();
    if (map.turns % 2 == 1) {
      // The line is picture column row[y], taken from a strip of sixteen
      // columns converted together; the rows visit the columns in order, so
      // each strip is converted once.
      const int pictureColumn = map.row[size_t(y)];
      const int first = pictureColumn / 16 * 16, n = std::min(16, w - first);
      if (first != stripStart) {
        stripStart = first;
        int done = 0;
#if defined(__x86_64__) || defined(__i386__)
        if (n == 16 && hasAvx2()) done = i420ColumnsAvx2(planes, h, first, map.line.data());
#endif
        for (int m = 0; m < n; ++m) {
          const int j = first + m;
          uint16_t* stripRow = map.line.data() + size_t(m) * size_t(h);
          for (int i = done; i < h; ++i)
            stripRow[i] = pixel565(yPlane[size_t(i) * size_t(w) + size_t(j)], uPlane[size_t(i / 2) * cw + size_t(j / 2)],
                                   vPlane[size_t(i / 2) * cw + size_t(j / 2)]);
        }
      }
      line = map.line.data() + size_t(pictureColumn - first) * size_t(h);
    } else {
      // The line is picture row row[y] / w, its chroma at chromaRow[y].
      int done = 0;
#if defined(__x86_64__) || defined(__i386__)
      if (hasAvx2()) done = i420RowAvx2(yBase, uBase, vBase, line, lineLength);
#endif
      i420RowScalar(yBase, uBase, vBase, line, done, lineLength);
    }
    const int* along = map.along.data() + part.left;
    for (int x = 0; x < count; ++x) out[x] = line[along[x]];
  }
}

void turnI420Into(const uint8_t* frame, TurnMap& map, uint16_t* target, ptrdiff_t stride) {
  turnI420Into(frame, map, target, stride, TargetPart{0, 0, map.width, map.height});
}

std::vector<uint8_t> bitmapFile(const Picture565& picture) {
  // Rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and occupy 16.
  const size_t stride = (size_t(picture.width) * 3 + 3) & ~size_t(3);
  const size_t headers = 14 + 40;
  const size_t image = stride * size_t(picture.height);
  // The zero fill also supplies the row padding and the header fields not set below.
  std::vector<uint8_t> out(headers + image, 0);
  out[0] = 'B';
  out[1] = 'M';
  put32(out, 2, uint32_t(out.size()));
  put32(out, 10, uint32_t(headers));
  put32(out, 14, 40);
  put32(out, 18, uint32_t(picture.width));
  put32(out, 22, uint32_t(picture.height));  // positive: rows bottom-up
  put16(out, 26, 1);
  put16(out, 28, 24);
  put32(out, 30, BI_RGB);
  put32(out, 34, uint32_t(image));
  put32(out, 38, 2835);  // 72 dpi
  put32(out, 42, 2835);
  for (int y = 0; y < picture.height; ++y) {
    // The first picture row goes to the end of the file, matching the positive height in the
    // header.
    uint8_t* row = out.data() + headers + size_t(picture.height - 1 - y) * stride;
    const uint16_t* source = picture.pixels.data() + size_t(y) * size_t(picture.width);
    for (int x = 0; x < picture.width; ++x) {
      const uint16_t p = source[x];
      const int r = (p >> 11) & 0x1F;
      const int g = (p >> 5) & 0x3F;
      const int b = p & 0x1F;
      // Repeating the top bits spreads the values over the full range: 31 becomes 255 and 16
      // becomes 132.
      row[x * 3 + 0] = uint8_t((b << 3) | (b >> 2));
      row[x * 3 + 1] = uint8_t((g << 2) | (g >> 4));
      row[x * 3 + 2] = uint8_t((r << 3) | (r >> 2));
    }
  }
  return out;
}

}  // namespace kelo::dshow
