/*
 * Copies a rectangle of the canvas into the OSD layer a quarter turned, widening each 16-bit pixel
 * to an 18-bit word and putting the caller's key in place of key-coloured pixels. Transfer picks a
 * form through Fastest and hands over to TransferWith, which cuts the rectangle into 8 x 8 blocks
 * for the vector routines or gives it whole to Scalar. Scalar and the vector routines must yield
 * identical words, because overlapping blocks write some words twice. Target and BlockRow define
 * where a pixel lands, so a change of layout starts there. The routines hold no state between
 * calls; just the processor check and the chosen form are remembered.
 */
#include "osd_transfer.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define OSD_X86 1
#endif

namespace osd {

namespace {

// Compared with the whole 16-bit pixel before conversion, so a near miss such as 0xF81E is copied
// as an ordinary colour.
constexpr uint16_t kKey = 0xF81F;
constexpr int kOsdWidth = 240;
constexpr int kOsdHeight = 320;

// Red moves from bits 11..15 to 13..17, green and blue together from bits 0..10 to 1..11. Each
// colour then fills a 6-bit field, with the lowest bit of red and blue left 0: 0xFFFF gives
// 0x3E000 | 0xFFE = 0x3EFFE. The vector routines repeat this arithmetic and must change with it.
inline uint32_t Word(uint16_t c, uint32_t key) {
  const uint32_t w = (c & 0xF800u) << 2 | (c & 0x07FFu) << 1;
  return c == kKey ? key : w;
}

// Word index of canvas pixel (i, j) and the step between neighbouring rows i.
inline uint32_t* Target(uint32_t* osd, Turn turn, int i, int j) {
  // Pixel (0, 0) lands at 319 * 240 + 0 = 76560 in layout A and at 239 in layout B. Moving one
  // canvas column moves a whole OSD row of 240 words, up in A and down in B.
  return turn == Turn::A ? osd + (kOsdHeight - 1 - j) * kOsdWidth + i : osd + j * kOsdWidth + (kOsdWidth - 1 - i);
}

// Reference form, without a size limit: it takes rectangles too small for a block and those of
// builds without vectors. Each canvas column of a tile becomes a run of neighbouring words, so the
// inner loop steps the source by a whole pitch and the target by one word.
void Scalar(const uint16_t* canvas, int pitch, uint32_t* osd, Turn turn, int top, int bottom, int left, int right,
            uint32_t key) {
  // Tiles keep both the column reads and the row writes in cache.
  constexpr int kTile = 16;
  // The next canvas row is the next word in layout A and the previous one in layout B, matching
  // the sign of i in Target.
  const int step = turn == Turn::A ? 1 : -1;
  for (int j0 = left; j0 < right; j0 += kTile) {
    // The last tile is cut at the edge: columns 0 to 20 give tiles [0, 16) and [16, 20).
    const int j1 = j0 + kTile < right ? j0 + kTile : right;
    for (int i0 = top; i0 < bottom; i0 += kTile) {
      const int i1 = i0 + kTile < bottom ? i0 + kTile : bottom;
      for (int j = j0; j < j1; ++j) {
        uint32_t* out = Target(osd, turn, i0, j);
        const uint16_t* in = canvas + i0 * pitch + j;
        for (int i = i0; i < i1; ++i, in += pitch, out += step) *out = Word(*in, key);
      }
    }
  }
}

#if OSD_X86

// The eight canvas rows of a block turned into its eight columns: t[m] holds
// column m, element k of it row k.
inline void Transpose8(__m128i r[8]) {
  // Three rounds of interleaving, in 16, 32 and 64 bits. b0 pairs rows 0 and 1, c0 holds rows 0..3
  // of column 0 and then of column 1, and c4 holds rows 4..7 of the same two. Joining the low
  // halves of c0 and c4 gives column 0, the high halves column 1.
  const __m128i b0 = _mm_unpacklo_epi16(r[0], r[1]), b1 = _mm_unpackhi_epi16(r[0], r[1]);
  const __m128i b2 = _mm_unpacklo_epi16(r[2], r[3]), b3 = _mm_unpackhi_epi16(r[2], r[3]);
  const __m128i b4 = _mm_unpacklo_epi16(r[4], r[5]), b5 = _mm_unpackhi_epi16(r[4], r[5]);
  const __m128i b6 = _mm_unpacklo_epi16(r[6], r[7]), b7 = _mm_unpackhi_epi16(r[6], r[7]);
  const __m128i c0 = _mm_unpacklo_epi32(b0, b2), c1 = _mm_unpackhi_epi32(b0, b2);
  const __m128i c2 = _mm_unpacklo_epi32(b1, b3), c3 = _mm_unpackhi_epi32(b1, b3);
  const __m128i c4 = _mm_unpacklo_epi32(b4, b6), c5 = _mm_unpackhi_epi32(b4, b6);
  const __m128i c6 = _mm_unpacklo_epi32(b5, b7), c7 = _mm_unpackhi_epi32(b5, b7);
  r[0] = _mm_unpacklo_epi64(c0, c4), r[1] = _mm_unpackhi_epi64(c0, c4);
  r[2] = _mm_unpacklo_epi64(c1, c5), r[3] = _mm_unpackhi_epi64(c1, c5);
  r[4] = _mm_unpacklo_epi64(c2, c6), r[5] = _mm_unpackhi_epi64(c2, c6);
  r[6] = _mm_unpacklo_epi64(c3, c7), r[7] = _mm_unpackhi_epi64(c3, c7);
}

// Loads the block at canvas (i0, j0); for layout B the rows come bottom first,
// so that every turned column is already in the order of its OSD row.
inline void LoadBlock(const uint16_t* canvas, int pitch, Turn turn, int i0, int j0, __m128i r[8]) {
  const uint16_t* base = canvas + i0 * pitch + j0;
#pragma GCC unroll 16
  for (int k = 0; k < 8; ++k) {
    // In layout B a higher canvas row has a lower address, so register 0 takes row 7 of the block.
    // After the transpose element k belongs to row i0 + 7 - k, which is k words past the block's
    // lowest address.
    const int row = turn == Turn::A ? k : 7 - k;
    r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + row * pitch));
  }
}

// The OSD words of eight columns of the block start at Target(i0 (A) or i0 + 7 (B), j0 + m).
inline uint32_t* BlockRow(uint32_t* osd, Turn turn, int i0, int j) {
  // Gives the lowest address of the eight words, since the stores run upwards. With i0 = 0 and j =
  // 0 layout B starts at word 232 and ends at 239, the place of row 0.
  return turn == Turn::A ? Target(osd, turn, i0, j) : Target(osd, turn, i0 + 7, j);
}

// Vector form of Word for four pixels already widened to 32 bits. SSE2 has no blend instruction,
// so the key is merged with and, andnot and or; this needs mask lanes that are all ones or all
// zeros.
inline __m128i Words4(__m128i c32, __m128i key32, __m128i mask32) {
  const __m128i w = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(c32, _mm_set1_epi32(0xF800)), 2),
                                 _mm_slli_epi32(_mm_and_si128(c32, _mm_set1_epi32(0x07FF)), 1));
  return _mm_or_si128(_mm_andnot_si128(mask32, w), _mm_and_si128(mask32, key32));
}

// Covers whole blocks and leaves any remainder untouched, so the caller passes sides that are
// multiples of 8. Loads and stores are the unaligned kind because the rectangle may start at any
// pixel.
void Sse2Blocks(const uint16_t* canvas, int pitch, uint32_t* osd, Turn turn, int top, int bottom, int left, int right,
                uint32_t key) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i key16 = _mm_set1_epi16(static_cast<short>(kKey));
  const __m128i key32 = _mm_set1_epi32(static_cast<int>(key));
  for (int j0 = left; j0 + 8 <= right; j0 += 8) {
    for (int i0 = top; i0 + 8 <= bottom; i0 += 8) {
      __m128i r[8];
      LoadBlock(canvas, pitch, turn, i0, j0, r);
      Transpose8(r);
#pragma GCC unroll 16
      for (int m = 0; m < 8; ++m) {
        const __m128i mask = _mm_cmpeq_epi16(r[m], key16);
        // Interleaving with zero widens the pixels without a sign, while interleaving the mask
        // with itself doubles each 16-bit result into a full 32-bit mask.
        const __m128i lo = Words4(_mm_unpacklo_epi16(r[m], zero), key32, _mm_unpacklo_epi16(mask, mask));
        const __m128i hi = Words4(_mm_unpackhi_epi16(r[m], zero), key32, _mm_unpackhi_epi16(mask, mask));
        uint32_t* out = BlockRow(osd, turn, i0, j0 + m);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), hi);
      }
    }
  }
}

// The target attribute lets this function use AVX2 while the rest is built for a plainer
// processor, so it may be called only where Runs(Form::Avx2) holds. It takes the 8-column
// remainder that Avx2DoubleBlocks cannot.
__attribute__((target("avx2"))) void Avx2Blocks(const uint16_t* canvas, int pitch, uint32_t* osd, Turn turn, int top,
                                                int bottom, int left, int right, uint32_t key) {
  // Pixels are widened without a sign before the comparison, so the key colour must be the
  // positive 0x0000F81F in each lane.
  const __m256i keyColour = _mm256_set1_epi32(kKey);
  const __m256i key32 = _mm256_set1_epi32(static_cast<int>(key));
  const __m256i red = _mm256_set1_epi32(0xF800), greenBlue = _mm256_set1_epi32(0x07FF);
  for (int j0 = left; j0 + 8 <= right; j0 += 8) {
    for (int i0 = top; i0 + 8 <= bottom; i0 += 8) {
      __m128i r[8];
      LoadBlock(canvas, pitch, turn, i0, j0, r);
      Transpose8(r);
#pragma GCC unroll 16
      for (int m = 0; m < 8; ++m) {
        const __m256i c = _mm256_cvtepu16_epi32(r[m]);
        const __m256i w = _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(c, red), 2),
                                          _mm256_slli_epi32(_mm256_and_si256(c, greenBlue), 1));
        // The comparison gives whole lanes of ones, so the bytewise blend replaces complete words.
        const __m256i words = _mm256_blendv_epi8(w, key32, _mm256_cmpeq_epi32(c, keyColour));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(BlockRow(osd, turn, i0, j0 + m)), words);
      }
    }
  }
}

// Two 8 x 8 blocks side by side, one in each 128-bit lane: the words are made
// in 16-bit halves (the low 16 bits and bits 16..17 of each) before they are
// widened, so that every step works on 16 pixels.
__attribute__((target("avx2"))) void Avx2DoubleBlocks(const uint16_t* canvas, int pitch, uint32_t* osd, Turn turn,
                                                      int top, int bottom, int left, int right, uint32_t key) {
  const __m256i keyColour = _mm256_set1_epi16(static_cast<short>(kKey));
  const __m256i keyLow = _mm256_set1_epi16(static_cast<short>(key & 0xFFFF));
  // The upper half of the key is kept in full, so a key with bits above 17 comes out the same as
  // in the other forms.
  const __m256i keyHigh = _mm256_set1_epi16(static_cast<short>(key >> 16));
  // These masks pick the parts of the low half: bits 1..11 from the pixel shifted by 1, and bits
  // 13..15, the three lower red bits, from the pixel shifted by 2. The two upper red bits fall out
  // of the 16-bit lane and are recovered below by shifting right by 14.
  const __m256i lowBits = _mm256_set1_epi16(0x0FFE), redBits = _mm256_set1_epi16(static_cast<short>(0xE000));
  for (int j0 = left; j0 + 16 <= right; j0 += 16) {
    for (int i0 = top; i0 + 8 <= bottom; i0 += 8) {
      const uint16_t* base = canvas + i0 * pitch + j0;
      __m256i r[8];
#pragma GCC unroll 16
      for (int k = 0; k < 8; ++k) {
        const int row = turn == Turn::A ? k : 7 - k;
        r[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + row * pitch));
      }
      // AVX2 unpacks work inside each 128-bit lane, so this is Transpose8 done twice at once: r[m]
      // ends with column m in the low lane and column m + 8 in the high one.
      const __m256i b0 = _mm256_unpacklo_epi16(r[0], r[1]), b1 = _mm256_unpackhi_epi16(r[0], r[1]);
      const __m256i b2 = _mm256_unpacklo_epi16(r[2], r[3]), b3 = _mm256_unpackhi_epi16(r[2], r[3]);
      const __m256i b4 = _mm256_unpacklo_epi16(r[4], r[5]), b5 = _mm256_unpackhi_epi16(r[4], r[5]);
      const __m256i b6 = _mm256_unpacklo_epi16(r[6], r[7]), b7 = _mm256_unpackhi_epi16(r[6], r[7]);
      const __m256i c0 = _mm256_unpacklo_epi32(b0, b2), c1 = _mm256_unpackhi_epi32(b0, b2);
      const __m256i c2 = _mm256_unpacklo_epi32(b1, b3), c3 = _mm256_unpackhi_epi32(b1, b3);
      const __m256i c4 = _mm256_unpacklo_epi32(b4, b6), c5 = _mm256_unpackhi_epi32(b4, b6);
      const __m256i c6 = _mm256_unpacklo_epi32(b5, b7), c7 = _mm256_unpackhi_epi32(b5, b7);
      r[0] = _mm256_unpacklo_epi64(c0, c4), r[1] = _mm256_unpackhi_epi64(c0, c4);
      r[2] = _mm256_unpacklo_epi64(c1, c5), r[3] = _mm256_unpackhi_epi64(c1, c5);
      r[4] = _mm256_unpacklo_epi64(c2, c6), r[5] = _mm256_unpackhi_epi64(c2, c6);
      r[6] = _mm256_unpacklo_epi64(c3, c7), r[7] = _mm256_unpackhi_epi64(c3, c7);
      // Blocks all of the key colour (most of an OSD) are stored as the key;
      // blocks with none skip the blend.
      __m256i isKey[8];
      __m256i all = _mm256_set1_epi32(-1), any = _mm256_setzero_si256();
#pragma GCC unroll 16
      for (int m = 0; m < 8; ++m) {
        isKey[m] = _mm256_cmpeq_epi16(r[m], keyColour);
        all = _mm256_and_si256(all, isKey[m]);
        any = _mm256_or_si256(any, isKey[m]);
      }
      // The byte mask is -1 only when all 32 bytes are set in each of the eight registers, which
      // means 128 key pixels.
      if (_mm256_movemask_epi8(all) == -1) {
        // Low and high halves interleave into the full 32-bit key, the same in each lane, so no
        // lane permute is needed here.
        const __m256i key32 = _mm256_unpacklo_epi16(keyLow, keyHigh);
#pragma GCC unroll 16
        // Sixteen rows, because the two blocks side by side become sixteen OSD rows of eight
        // words.
        for (int m = 0; m < 16; ++m)
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(BlockRow(osd, turn, i0, j0 + m)), key32);
        continue;
      }
      const bool blend = !_mm256_testz_si256(any, any);
#pragma GCC unroll 16
      for (int m = 0; m < 8; ++m) {
        const __m256i v = r[m];  // column m in the low lane, column m + 8 in the high one
        // For 0xFFFF this gives 0x0FFE | 0xE000 = 0xEFFE, and the high half below is 3; together
        // they are 0x3EFFE, as in Word.
        __m256i lo = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(v, 1), lowBits),
                                     _mm256_and_si256(_mm256_slli_epi16(v, 2), redBits));
        __m256i hi = _mm256_srli_epi16(v, 14);
        if (blend) {
          lo = _mm256_blendv_epi8(lo, keyLow, isKey[m]);
          hi = _mm256_blendv_epi8(hi, keyHigh, isKey[m]);
        }
        // The unpacks again stay in their lanes: first holds words 0..3 of column m and of column
        // m + 8, second words 4..7. Permute 0x20 joins the low lanes into column m, 0x31 the high
        // lanes into column m + 8.
        const __m256i first = _mm256_unpacklo_epi16(lo, hi), second = _mm256_unpackhi_epi16(lo, hi);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(BlockRow(osd, turn, i0, j0 + m)),
                            _mm256_permute2x128_si256(first, second, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(BlockRow(osd, turn, i0, j0 + m + 8)),
                            _mm256_permute2x128_si256(first, second, 0x31));
      }
    }
  }
}

#endif

}  // namespace

// SSE2 is taken as given in an x86 build, so only AVX2 asks the processor, once. Elsewhere the
// scalar form alone is accepted.
bool Runs(Form form) {
#if OSD_X86
  if (form == Form::Avx2) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
  }
  return true;
#else
  return form == Form::Scalar;
#endif
}

Form Fastest() {
  // Tried from fastest to slowest and kept for the life of the process.
  static const Form fastest = Runs(Form::Avx2) ? Form::Avx2 : Runs(Form::Sse2) ? Form::Sse2 : Form::Scalar;
  return fastest;
}

const char* Name(Form form) {
  switch (form) {
    case Form::Avx2:
      return "avx2";
    case Form::Sse2:
      return "sse2";
    default:
      return "scalar";
  }
}

// An empty or reversed rectangle writes nothing. A vector form still falls back to Scalar when
// either side is under 8 pixels, since no block fits inside.
void TransferWith(Form form, const uint16_t* canvas, int pitchWords, uint32_t* osd, Turn turn, int top, int bottom,
                  int left, int right, uint32_t key) {
  if (top >= bottom || left >= right) return;
#if OSD_X86
  if (form != Form::Scalar && right - left >= 8 && bottom - top >= 8) {
    // Whole 8 x 8 blocks with vectors (rows [t, b), columns [l, r), both
    // multiples of 8 long).
    const auto blocks = [&](int t, int b, int l, int r) {
      int blocksLeft = l;
      if (form == Form::Avx2) {
        // A width of 24 gives 16 columns to the double blocks and 8 to Avx2Blocks; a width of 8
        // gives the double blocks an empty range.
        blocksLeft = l + (r - l) / 16 * 16;
        Avx2DoubleBlocks(canvas, pitchWords, osd, turn, t, b, l, blocksLeft, key);
      }
      (form == Form::Avx2 ? Avx2Blocks : Sse2Blocks)(canvas, pitchWords, osd, turn, t, b, blocksLeft, r, key);
    };
    // For columns 3 to 30 the blocks end at 3 + 27 / 8 * 8 = 27. The last three columns are
    // covered by a strip from 22 to 30, which writes columns 22..26 again.
    const int blockRight = left + (right - left) / 8 * 8;
    const int blockBottom = top + (bottom - top) / 8 * 8;
    blocks(top, blockBottom, left, blockRight);
    // The strips right of and below them: one more row or column of blocks
    // ending at the rectangle's edge, overlapping words already written with
    // the same values.
    if (blockRight < right) blocks(top, blockBottom, right - 8, right);
    // The bottom strip is cut like the right one, and the corner where both remainders meet needs
    // a block of its own.
    if (blockBottom < bottom) {
      blocks(bottom - 8, bottom, left, blockRight);
      if (blockRight < right) blocks(bottom - 8, bottom, right - 8, right);
    }
    return;
  }
#endif
  Scalar(canvas, pitchWords, osd, turn, top, bottom, left, right, key);
}

void Transfer(const uint16_t* canvas, int pitchWords, uint32_t* osd, Turn turn, int top, int bottom, int left,
              int right, uint32_t key) {
  TransferWith(Fastest(), canvas, pitchWords, osd, turn, top, bottom, left, right, key);
}

}  // namespace osd
