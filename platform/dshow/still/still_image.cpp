/*
 * Turns, frames and stamps 24-bit pictures in memory. copyImage and turnClockwise make an owned,
 * tightly packed picture from a borrowed view; applyPhotoFrame and drawDateStamp then change such
 * a picture in place. For the stamp, stampText chooses a wording by the picture's width,
 * dateStampBox chooses scale and place, and drawDateStamp works the scale back out of that box, so
 * the reported rectangle and the drawn one agree. Nothing is kept between calls.
 */
#include "dshow/still/still_image.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

namespace kelo::dshow {

BgrImage copyImage(const BgrView& view) {
  BgrImage image;
  image.width = view.width;
  image.height = view.height;
  image.pixels.resize(image.stride() * static_cast<size_t>(view.height));
  // Copied row by row because the view's stride may exceed width * 3; the bytes after each row's
  // pixels are dropped.
  for (int y = 0; y < view.height; ++y)
    std::memcpy(image.at(0, y), view.data + static_cast<size_t>(y) * view.stride, image.stride());
  return image;
}

BgrImage turnClockwise(const BgrView& view, int quarterTurns) {
  // The remainder of a negative number is negative in C++, hence the second step: -1 gives 3 and 5
  // gives 1.
  const int turns = ((quarterTurns % 4) + 4) % 4;
  if (turns == 0) return copyImage(view);
  BgrImage out;
  // One and three quarter turns swap width and height; a half turn keeps them.
  const bool quarter = turns != 2;
  out.width = quarter ? view.height : view.width;
  out.height = quarter ? view.width : view.height;
  out.pixels.resize(out.stride() * static_cast<size_t>(out.height));
  const int w = view.width;
  const int h = view.height;
  for (int y = 0; y < h; ++y) {
    const uint8_t* source = view.data + static_cast<size_t>(y) * view.stride;
    for (int x = 0; x < w; ++x, source += 3) {
      // In a picture 4 wide and 2 high, the top left pixel goes to (1, 0) for one turn, (3, 1) for
      // two and (0, 3) for three.
      int tx = 0, ty = 0;
      switch (turns) {
        case 1: tx = h - 1 - y; ty = x; break;          // clockwise
        case 2: tx = w - 1 - x; ty = h - 1 - y; break;  // half turn
        default: tx = y; ty = w - 1 - x; break;         // counter-clockwise
      }
      std::memcpy(out.at(tx, ty), source, 3);
    }
  }
  return out;
}

int stillQuarterTurnsForRotation(int rotationCode) { return rotationCode == 3 ? 2 : 0; }

bool applyPhotoFrame(BgrImage& image, const uint16_t* framePixels, const uint8_t* frameMask) {
  if (!framePixels || !frameMask || image.width != kFrameWidth || image.height != kFrameHeight) return false;
  for (int y = 0; y < kFrameHeight; ++y) {
    const size_t rowStart = static_cast<size_t>(y) * kFrameWidth;
    for (int x = 0; x < kFrameWidth; ++x) {
      const size_t p = rowStart + static_cast<size_t>(x);
      // Since 320 divides by 8, mask rows need no padding and p can count straight through the
      // picture. Pixel 10 is bit 0x20 of byte 1.
      if (!(frameMask[p / 8] & (0x80u >> (p % 8)))) continue;
      const uint16_t c = framePixels[p];
      // RGB565 widened with its top bits repeated, so white stays 255.
      const unsigned r5 = (c >> 11) & 0x1F, g6 = (c >> 5) & 0x3F, b5 = c & 0x1F;
      uint8_t* pixel = image.at(x, y);
      pixel[0] = static_cast<uint8_t>((b5 << 3) | (b5 >> 2));
      pixel[1] = static_cast<uint8_t>((g6 << 2) | (g6 >> 4));
      pixel[2] = static_cast<uint8_t>((r5 << 3) | (r5 >> 2));
    }
  }
  return true;
}

namespace {

// 5 x 7 glyphs, one byte a row, bit 4 the leftmost column.
struct Glyph {
  char c;
  std::array<uint8_t, 7> rows;
};
// Holds the characters stampText can produce, so a new separator there needs a glyph here. In '1',
// the row 0x0C lights columns 1 and 2.
constexpr std::array<Glyph, 13> kGlyphs{{
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
}};

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
// One blank column separates neighbouring characters.
constexpr int kAdvance = kGlyphWidth + 1;

// Null for a character without a glyph, which inkAt then leaves blank.
const Glyph* glyphFor(char c) {
  for (const Glyph& glyph : kGlyphs)
    if (glyph.c == c) return &glyph;
  return nullptr;
}

// The height divided by 168, rounded to nearest and at least 1: 240 rows give 1, 252 give 2 and
// 480 give 3.
int stampScale(int imageHeight) { return std::max(1, (imageHeight + 84) / 168); }

// Width of a text in font pixels, with one pixel of outline on either side.
int textWidth(size_t characters) { return static_cast<int>(characters) * kAdvance - 1 + 2; }
constexpr int kTextHeight = kGlyphHeight + 2;

// Light orange, as printed stamps are, on a near-black outline.
constexpr uint8_t kInk[3] = {0x30, 0xA0, 0xFF};  // B, G, R
constexpr uint8_t kOutline[3] = {0x10, 0x10, 0x10};

// Clips the block on all four sides, so a stamp larger than a tiny picture writes nothing outside
// its pixels.
void fillBlock(BgrImage& image, int x, int y, int size, const uint8_t colour[3]) {
  for (int row = std::max(0, y); row < std::min(image.height, y + size); ++row)
    for (int column = std::max(0, x); column < std::min(image.width, x + size); ++column)
      std::memcpy(image.at(column, row), colour, 3);
}

bool inkAt(const std::string& text, int fx, int fy) {
  // fx, fy in font pixels inside the outline margin.
  if (fx < 0 || fy < 0 || fy >= kGlyphHeight) return false;
  // fx must not be negative here: -1 / 6 rounds to 0 and would select the first character with a
  // negative shift. For fx = 13 this gives character 2, column 1.
  const size_t index = static_cast<size_t>(fx / kAdvance);
  const int column = fx % kAdvance;
  if (index >= text.size() || column >= kGlyphWidth) return false;
  const Glyph* glyph = glyphFor(text[index]);
  return glyph && (glyph->rows[static_cast<size_t>(fy)] & (0x10u >> column));
}

}  // namespace

// The remainders cap the digits of each field, so the three texts are 16, 14 and 11 characters
// long whatever the time holds. With outline and margins the first needs 101 columns and the
// second 89; the shortest is returned without a test.
std::string stampText(const SYSTEMTIME& t, int imageWidth) {
  char full[32], shorter[32], shortest[32];
  std::snprintf(full, sizeof full, "%04u-%02u-%02u %02u:%02u", t.wYear % 10000u, t.wMonth % 100u, t.wDay % 100u,
                t.wHour % 100u, t.wMinute % 100u);
  std::snprintf(shorter, sizeof shorter, "%02u-%02u-%02u %02u:%02u", t.wYear % 100u, t.wMonth % 100u,
                t.wDay % 100u, t.wHour % 100u, t.wMinute % 100u);
  std::snprintf(shortest, sizeof shortest, "%02u-%02u %02u:%02u", t.wMonth % 100u, t.wDay % 100u, t.wHour % 100u,
                t.wMinute % 100u);
  for (const char* candidate : {full, shorter}) {
    // At the smallest scale, with a margin of two pixels on either side.
    if (textWidth(std::strlen(candidate)) + 4 <= imageWidth) return candidate;
  }
  return shortest;
}

StampBox dateStampBox(int imageWidth, int imageHeight, const SYSTEMTIME& localTime) {
  const std::string text = stampText(localTime, imageWidth);
  // The height proposes a scale and the width may lower it. At 200 x 480 the full text starts at
  // 3, needs 303 columns, then 202 at scale 2, and ends at 1.
  int scale = stampScale(imageHeight);
  // Never wider than the picture less its margins.
  while (scale > 1 && textWidth(text.size()) * scale + 4 * scale > imageWidth) --scale;
  // The margin grows with the scale. At 320 x 240 the box is left 221, top 229, right 318, bottom
  // 238.
  const int margin = 2 * scale;
  StampBox box;
  box.right = imageWidth - margin;
  box.bottom = imageHeight - margin;
  box.left = box.right - textWidth(text.size()) * scale;
  box.top = box.bottom - kTextHeight * scale;
  return box;
}

void drawDateStamp(BgrImage& image, const SYSTEMTIME& localTime) {
  const std::string text = stampText(localTime, image.width);
  const StampBox box = dateStampBox(image.width, image.height, localTime);
  // Exact, as the box is kTextHeight * scale high: 27 rows give scale 3.
  const int scale = (box.bottom - box.top) / kTextHeight;
  const int columns = textWidth(text.size());
  // Outline first: every font pixel next to ink (eight neighbours) that is not ink.
  for (int fy = -1; fy <= kGlyphHeight; ++fy) {
    // Starts at -1 and ends one past the last glyph column, to give the outline its margin;
    // sixteen characters make 97 steps.
    for (int fx = -1; fx < columns - 1; ++fx) {
      const bool ink = inkAt(text, fx, fy);
      bool edge = false;
      for (int dy = -1; dy <= 1 && !edge && !ink; ++dy)
        for (int dx = -1; dx <= 1 && !edge; ++dx) edge = inkAt(text, fx + dx, fy + dy);
      if (!ink && !edge) continue;
      // The added 1 moves font pixel -1 onto the box's left or top edge. Each font pixel is
      // painted once, as ink or as outline, so the order of painting does not matter.
      fillBlock(image, box.left + (fx + 1) * scale, box.top + (fy + 1) * scale, scale, ink ? kInk : kOutline);
    }
  }
}

}  // namespace kelo::dshow
