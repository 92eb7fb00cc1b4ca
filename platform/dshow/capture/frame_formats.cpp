/*
 * Converts camera frames from packed RGB to the layouts the pins deliver. The I420 path walks the
 * picture in row pairs: on x86 with SSSE3 a vector loop takes blocks eight at a time, a scalar
 * loop finishes the rest, and a last step handles an odd column. The vector and scalar steps use
 * the same integer formulas, so a change to one must be made in the other. The RGB24 path only
 * swaps red and blue.
 */
#include "dshow/capture/frame_formats.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kelo::dshow {

namespace {

// The weights add up to 220 of 256, which keeps the result in studio range: white gives (56100 +
// 128) >> 8 = 219, plus 16 is 235, and black gives 16.
inline uint8_t luma(int r, int g, int b) {
  return static_cast<uint8_t>(16 + ((66 * r + 129 * g + 25 * b + 128) >> 8));
}

#if defined(__x86_64__) || defined(__i386__)
// An order byte with its top bit set yields zero, which lets splitRgb join three partial picks
// with OR.
__attribute__((target("ssse3"))) inline __m128i pickBytes(__m128i v, const int8_t (&order)[16]) {
  return _mm_shuffle_epi8(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(order)));
}

// 16 + ((66 r + 129 g + 25 b + 128) >> 8) on eight 16-bit lanes.
__attribute__((target("ssse3"))) inline __m128i lumaHalf(__m128i r, __m128i g, __m128i b) {
  __m128i sum = _mm_add_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(66)), _mm_mullo_epi16(g, _mm_set1_epi16(129)));
  sum = _mm_add_epi16(sum, _mm_add_epi16(_mm_mullo_epi16(b, _mm_set1_epi16(25)), _mm_set1_epi16(128)));
  // The shift must be logical: the sum reaches 56228, which a signed 16-bit lane would take for a
  // negative number.
  return _mm_add_epi16(_mm_srli_epi16(sum, 8), _mm_set1_epi16(16));
}

// The rounded mean of each 2 x 2 block of one channel: (sum of four + 2) / 4.
__attribute__((target("ssse3"))) inline __m128i blockMean(__m128i top, __m128i bottom) {
  const __m128i ones = _mm_set1_epi8(1);
  // Multiplying by one and adding neighbours gives the horizontal pair sums. The pixels must be
  // the first operand, the one read as unsigned. A block of 10, 20 over 30, 41 sums to 101, and
  // (101 + 2) >> 2 is 25.
  const __m128i sum = _mm_add_epi16(_mm_maddubs_epi16(top, ones), _mm_maddubs_epi16(bottom, ones));
  return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(2)), 2);
}

// 128 + ((cr r + cg g + cb b + 128) >> 8) on eight 16-bit lanes (the sum fits).
__attribute__((target("ssse3"))) inline __m128i chroma(__m128i r, __m128i g, __m128i b, short cr, short cg, short cb) {
  const __m128i k128 = _mm_set1_epi16(128);
  const __m128i sum =
      _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(cr)), _mm_mullo_epi16(g, _mm_set1_epi16(cg))),
                    _mm_add_epi16(_mm_mullo_epi16(b, _mm_set1_epi16(cb)), k128));
  // Here the shift is arithmetic, since the sum can be negative: for U, pure yellow gives -28560 +
  // 128, shifted to -112, so the sample is 16.
  return _mm_add_epi16(_mm_srai_epi16(sum, 8), k128);
}

// Sixteen pixels of one row split into their red, green and blue bytes.
__attribute__((target("ssse3"))) inline void splitRgb(const uint8_t* p, __m128i& r, __m128i& g, __m128i& b) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
  constexpr int8_t x = -128;
  // Each mask gathers one channel from one 16-byte load and leaves zeros where the other loads
  // supply bytes. Red number six is byte 18 of the row, so it is index 2 of the second load and
  // goes to position 6.
  static constexpr int8_t rA[16] = {0, 3, 6, 9, 12, 15, x, x, x, x, x, x, x, x, x, x};
  static constexpr int8_t rM[16] = {x, x, x, x, x, x, 2, 5, 8, 11, 14, x, x, x, x, x};
  static constexpr int8_t rZ[16] = {x, x, x, x, x, x, x, x, x, x, x, 1, 4, 7, 10, 13};
  static constexpr int8_t gA[16] = {1, 4, 7, 10, 13, x, x, x, x, x, x, x, x, x, x, x};
  static constexpr int8_t gM[16] = {x, x, x, x, x, 0, 3, 6, 9, 12, 15, x, x, x, x, x};
  static constexpr int8_t gZ[16] = {x, x, x, x, x, x, x, x, x, x, x, 2, 5, 8, 11, 14};
  static constexpr int8_t bA[16] = {2, 5, 8, 11, 14, x, x, x, x, x, x, x, x, x, x, x};
  static constexpr int8_t bM[16] = {x, x, x, x, x, 1, 4, 7, 10, 13, x, x, x, x, x, x};
  static constexpr int8_t bZ[16] = {x, x, x, x, x, x, x, x, x, x, 0, 3, 6, 9, 12, 15};
  r = _mm_or_si128(_mm_or_si128(pickBytes(a, rA), pickBytes(m, rM)), pickBytes(z, rZ));
  g = _mm_or_si128(_mm_or_si128(pickBytes(a, gA), pickBytes(m, gM)), pickBytes(z, gZ));
  b = _mm_or_si128(_mm_or_si128(pickBytes(a, bA), pickBytes(m, bM)), pickBytes(z, bZ));
}

// 16 + ((66 r + 129 g + 25 b + 128) >> 8) for sixteen pixels; the sum stays
// below 2^16, so 16-bit lanes hold it exactly.
__attribute__((target("ssse3"))) inline __m128i lumaOf(__m128i r, __m128i g, __m128i b) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = lumaHalf(_mm_unpacklo_epi8(r, zero), _mm_unpacklo_epi8(g, zero), _mm_unpacklo_epi8(b, zero));
  const __m128i hi = lumaHalf(_mm_unpackhi_epi8(r, zero), _mm_unpackhi_epi8(g, zero), _mm_unpackhi_epi8(b, zero));
  // The low and high halves go back in the order they were unpacked, so luma stays in pixel order.
  return _mm_packus_epi16(lo, hi);
}

// Whole 2 x 2 blocks of a row pair, sixteen columns at a time, exact to the
// scalar formulas; returns the blocks done.
__attribute__((target("ssse3"))) int pairsSsse3(const uint8_t* top, const uint8_t* bottom, uint8_t* yTop,
                                                uint8_t* yBottom, uint8_t* u, uint8_t* v, int pairs) {
  int pair = 0;
  // A turn needs eight whole blocks, 48 bytes of each row, so the loads stay within the pixels. Of
  // 20 blocks, 16 are done here and 4 are left to the caller.
  for (; pair + 8 <= pairs; pair += 8) {
    __m128i rt, gt, bt, rb, gb, bb;
    splitRgb(top + pair * 6, rt, gt, bt);
    splitRgb(bottom + pair * 6, rb, gb, bb);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(yBottom + 2 * pair), lumaOf(rb, gb, bb));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(yTop + 2 * pair), lumaOf(rt, gt, bt));
    const __m128i r = blockMean(rt, rb), g = blockMean(gt, gb), b = blockMean(bt, bb);
    const __m128i us = chroma(r, g, b, -38, -74, 112);
    const __m128i vs = chroma(r, g, b, 112, -94, -18);
    // Only the low eight bytes are stored, one per block, so nothing past this group's chroma is
    // overwritten.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(u + pair), _mm_packus_epi16(us, us));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(v + pair), _mm_packus_epi16(vs, vs));
  }
  return pair;
}
#endif

}  // namespace

void toI420(const hw::Frame& frame, std::vector<uint8_t>& out) {
  const int w = frame.width, h = frame.height;
  const size_t lumaBytes = static_cast<size_t>(w) * static_cast<size_t>(h);
  // An odd row or column gets a chroma sample of its own.
  const size_t chromaBytes = static_cast<size_t>((w + 1) / 2) * static_cast<size_t>((h + 1) / 2);
  // A 5 x 3 picture takes 15 luma bytes and 3 x 2 samples in each chroma plane, 27 bytes in all.
  out.resize(lumaBytes + 2 * chromaBytes);
  uint8_t* y = out.data();
  uint8_t* u = y + lumaBytes;
  uint8_t* v = u + chromaBytes;
  // Whole 2 x 2 blocks first, then an odd last column.
  const int pairs = w / 2;
  for (int row = 0; row < h; row += 2) {
    const uint8_t* top = frame.pixel(0, row);
    // An odd last row stands in for its missing partner, so its pixels count twice in the chroma
    // mean.
    const uint8_t* bottom = frame.pixel(0, row + 1 < h ? row + 1 : row);
    uint8_t* yTop = y + static_cast<size_t>(row) * w;
    uint8_t* yBottom = row + 1 < h ? yTop + w : yTop;  // an odd last row writes its luma twice
    int pair = 0;
#if defined(__x86_64__) || defined(__i386__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) pair = pairsSsse3(top, bottom, yTop, yBottom, u, v, pairs);
    // The vector routine received copies of these pointers, so they move past its blocks here;
    // without SSSE3 they move by zero.
    u += pair, v += pair;
#endif
    for (; pair < pairs; ++pair) {
      const uint8_t* p = top + pair * 6;
      const uint8_t* q = bottom + pair * 6;
      yBottom[2 * pair] = luma(q[0], q[1], q[2]);
      yBottom[2 * pair + 1] = luma(q[3], q[4], q[5]);
      yTop[2 * pair] = luma(p[0], p[1], p[2]);
      yTop[2 * pair + 1] = luma(p[3], p[4], p[5]);
      const int r = (p[0] + q[0] + p[3] + q[3] + 2) / 4;
      const int g = (p[1] + q[1] + p[4] + q[4] + 2) / 4;
      const int b = (p[2] + q[2] + p[5] + q[5] + 2) / 4;
      *u++ = static_cast<uint8_t>(128 + ((-38 * r - 74 * g + 112 * b + 128) >> 8));
      *v++ = static_cast<uint8_t>(128 + ((112 * r - 94 * g - 18 * b + 128) >> 8));
    }
    if (w % 2 == 0) continue;
    // Runs once, for the last column. The second step of dx is clamped back to that column, so the
    // sum still has four terms and the division by four holds.
    for (int column = w - 1; column < w; column += 2) {
      int r = 0, g = 0, b = 0;
      for (int dx = 0; dx < 2; ++dx) {
        const int x = column + dx < w ? column + dx : column;
        const uint8_t* p = top + x * 3;
        const uint8_t* q = bottom + x * 3;
        yBottom[x] = luma(q[0], q[1], q[2]);
        yTop[x] = luma(p[0], p[1], p[2]);
        r += p[0] + q[0], g += p[1] + q[1], b += p[2] + q[2];
      }
      r = (r + 2) / 4, g = (g + 2) / 4, b = (b + 2) / 4;
      *u++ = static_cast<uint8_t>(128 + ((-38 * r - 74 * g + 112 * b + 128) >> 8));
      *v++ = static_cast<uint8_t>(128 + ((112 * r - 94 * g - 18 * b + 128) >> 8));
    }
  }
}

void toBgr24(const hw::Frame& frame, std::vector<uint8_t>& out) {
  out.resize(frame.rgb.size());
  const uint8_t* p = frame.rgb.data();
  uint8_t* q = out.data();
  // Steps by whole pixels, so the frame must hold a multiple of three bytes. out must not be the
  // frame's own buffer: the first store would destroy red before it is read.
  for (size_t i = 0; i < frame.rgb.size(); i += 3) {
    q[i] = p[i + 2];
    q[i + 1] = p[i + 1];
    q[i + 2] = p[i];
  }
}

}  // namespace kelo::dshow
