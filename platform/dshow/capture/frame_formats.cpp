#include "dshow/capture/frame_formats.h"

namespace kelo::dshow {

namespace {

inline uint8_t luma(int r, int g, int b) { return static_cast<uint8_t>(16 + ((66 * r + 129 * g + 25 * b + 128) >> 8)); }

}  // namespace

void toI420(const hw::Frame& frame, std::vector<uint8_t>& out) {
  const int w = frame.width, h = frame.height;
  const size_t lumaBytes = static_cast<size_t>(w) * static_cast<size_t>(h);
  // An odd row or column gets a chroma sample of its own.
  const size_t chromaBytes = static_cast<size_t>((w + 1) / 2) * static_cast<size_t>((h + 1) / 2);
  out.resize(lumaBytes + 2 * chromaBytes);
  uint8_t* y = out.data();
  uint8_t* u = y + lumaBytes;
  uint8_t* v = u + chromaBytes;
  // Whole 2 x 2 blocks first, then an odd last column.
  const int pairs = w / 2;
  for (int row = 0; row < h; row += 2) {
    const uint8_t* top = frame.pixel(0, row);
    const uint8_t* bottom = frame.pixel(0, row + 1 < h ? row + 1 : row);
    uint8_t* yTop = y + static_cast<size_t>(row) * w;
    uint8_t* yBottom = row + 1 < h ? yTop + w : yTop;  // an odd last row writes its luma twice
    for (int pair = 0; pair < pairs; ++pair) {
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
  for (size_t i = 0; i < frame.rgb.size(); i += 3) {
    q[i] = p[i + 2];
    q[i + 1] = p[i + 1];
    q[i + 2] = p[i];
  }
}

}  // namespace kelo::dshow
