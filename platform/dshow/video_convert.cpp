/*
 * Converts captured frames to RGB565 pictures, turns them and lays them out as bitmap files in
 * memory. i420ToRgb565 and copyRgb565 check the size and the length before they touch the output,
 * so a false return leaves the caller's picture as it was. rotate and bitmapFile trust their input
 * to hold width * height pixels, which those two guarantee. No state is shared between calls.
 */
#include "dshow/video_convert.h"

#include <algorithm>
#include <cstring>

#include "wingdi.h"

namespace kelo::dshow {

namespace {

inline int clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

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

bool i420ToRgb565(const uint8_t* frame, size_t bytes, int width, int height, Picture565& out) {
  if (width <= 0 || height <= 0 || !frame) return false;
  const size_t luma = size_t(width) * size_t(height);
  // Odd sizes round up, so the last column or row still has a colour sample: 5 x 3 pixels use 3 x
  // 2 samples in each chroma plane.
  const int chromaWidth = (width + 1) / 2;
  const int chromaHeight = (height + 1) / 2;
  const size_t chroma = size_t(chromaWidth) * size_t(chromaHeight);
  // A 320 x 240 frame needs 76800 + 2 * 19200 = 115200 bytes; extra bytes are ignored.
  if (bytes < luma + 2 * chroma) return false;
  const uint8_t* yPlane = frame;
  const uint8_t* uPlane = frame + luma;
  const uint8_t* vPlane = uPlane + chroma;
  out.width = width;
  out.height = height;
  out.pixels.resize(luma);
  for (int y = 0; y < height; ++y) {
    const uint8_t* yRow = yPlane + size_t(y) * size_t(width);
    // Halving the row here and the column below makes each chroma sample serve a block of 2 x 2
    // pixels.
    const uint8_t* uRow = uPlane + size_t(y / 2) * size_t(chromaWidth);
    const uint8_t* vRow = vPlane + size_t(y / 2) * size_t(chromaWidth);
    uint16_t* row = out.pixels.data() + size_t(y) * size_t(width);
    for (int x = 0; x < width; ++x) {
      // BT.601 video range in 8.8 fixed point.
      const int c = (int(yRow[x]) - 16) * 298;
      const int d = int(uRow[x / 2]) - 128;
      const int e = int(vRow[x / 2]) - 128;
      // Adding 128, half of 256, rounds before the shift. With neutral chroma, luma 16 gives 0 and
      // luma 235 gives 65390 >> 8 = 255; values beyond that range are clamped.
      const int r = clamp255((c + 409 * e + 128) >> 8);
      const int g = clamp255((c - 100 * d - 208 * e + 128) >> 8);
      const int b = clamp255((c + 516 * d + 128) >> 8);
      row[x] = pack565(r, g, b);
    }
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
