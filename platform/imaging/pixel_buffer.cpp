/*
 * Allocates pixel memory and converts rows between the supported formats. A conversion between two
 * different formats widens a row to 32-bit blue, green, red, alpha and narrows it again, so a new
 * format needs one case in each direction rather than one for each pair. The size and format
 * checks stand apart from the code that relies on them: the constructor and the converters do not
 * repeat them, so callers must check first.
 */
#include "imaging/pixel_buffer.h"

#include <cstring>
#include <vector>

namespace kelo::imaging {

// The converters treat a format they do not list as PixelFormat32bppARGB, so this list and their
// cases must change together.
bool supportedFormat(PixelFormatID format) {
  switch (format) {
    case PixelFormat16bppRGB555:
    case PixelFormat16bppRGB565:
    case PixelFormat24bppRGB:
    case PixelFormat32bppRGB:
    case PixelFormat32bppARGB:
      return true;
    default:
      return false;
  }
}

size_t strideOf(uint32_t width, PixelFormatID format) {
  // Rounds the bits of a row up to whole 32-bit words, then counts four bytes for each word. Five
  // pixels of 24 bits are 120 bits, which take 4 words or 16 bytes.
  return (static_cast<size_t>(width) * GetPixelFormatSize(format) + 31) / 32 * 4;
}

bool sizeAllowed(uint64_t width, uint64_t height) {
  // The sides are tested before the product, so the multiplication cannot overflow. Both limits
  // matter: 8192 x 8192 is exactly kMaxPixels, while 32768 x 32768 passes the side test and fails
  // on area.
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

// stride_ is declared before data_ and so is initialised first, which the allocation size depends
// on.
PixelBuffer::PixelBuffer(uint32_t width, uint32_t height, PixelFormatID format)
    : width_(width), height_(height), format_(format), stride_(strideOf(width, format)),
      data_(new uint8_t[stride_ * height]()) {}

namespace {

// Maps 31 to 255, 16 to 132 and 0 to 0; a plain shift would leave white at 248.
uint8_t widen5(uint32_t v) { return static_cast<uint8_t>(v << 3 | v >> 2); }
uint8_t widen6(uint32_t v) { return static_cast<uint8_t>(v << 2 | v >> 4); }

}  // namespace

void toBgra(const uint8_t* from, PixelFormatID format, uint8_t* bgra, size_t count) {
  for (size_t i = 0; i < count; ++i, bgra += 4) {
    switch (format) {
      case PixelFormat16bppRGB555:
      case PixelFormat16bppRGB565: {
        // The low byte comes first: 0x00 0xF8 is the word 0xF800, pure red in RGB565.
        const uint32_t word = from[2 * i] | from[2 * i + 1] << 8;
        if (format == PixelFormat16bppRGB565) {
          bgra[0] = widen5(word & 0x1F);
          bgra[1] = widen6(word >> 5 & 0x3F);
          bgra[2] = widen5(word >> 11 & 0x1F);
        } else {
          bgra[0] = widen5(word & 0x1F);
          bgra[1] = widen5(word >> 5 & 0x1F);
          bgra[2] = widen5(word >> 10 & 0x1F);
        }
        bgra[3] = 255;
        break;
      }
      case PixelFormat24bppRGB:
        std::memcpy(bgra, from + 3 * i, 3);
        bgra[3] = 255;
        break;
      case PixelFormat32bppRGB:
        std::memcpy(bgra, from + 4 * i, 3);
        bgra[3] = 255;
        break;
      default:  // PixelFormat32bppARGB
        std::memcpy(bgra, from + 4 * i, 4);
        break;
    }
  }
}

void fromBgra(const uint8_t* bgra, uint8_t* to, PixelFormatID format, size_t count) {
  for (size_t i = 0; i < count; ++i, bgra += 4) {
    switch (format) {
      case PixelFormat16bppRGB555:
      case PixelFormat16bppRGB565: {
        // Blue 0, green 128 and red 255 become 0xFC00 in RGB565. Narrowing a widened value gives
        // back the same bits, so a 16-bit pixel survives the trip through toBgra.
        const uint32_t word = format == PixelFormat16bppRGB565
                                  ? (bgra[2] >> 3) << 11 | (bgra[1] >> 2) << 5 | bgra[0] >> 3
                                  : (bgra[2] >> 3) << 10 | (bgra[1] >> 3) << 5 | bgra[0] >> 3;
        to[2 * i] = static_cast<uint8_t>(word);
        to[2 * i + 1] = static_cast<uint8_t>(word >> 8);
        break;
      }
      case PixelFormat24bppRGB:
        std::memcpy(to + 3 * i, bgra, 3);
        break;
      case PixelFormat32bppRGB:
        std::memcpy(to + 4 * i, bgra, 3);
        // The fourth byte carries no alpha in this format, so it is written as zero instead of
        // leaving old memory there.
        to[4 * i + 3] = 0;
        break;
      default:  // PixelFormat32bppARGB
        std::memcpy(to + 4 * i, bgra, 4);
        break;
    }
  }
}

void convertRect(const uint8_t* from, ptrdiff_t fromStride, PixelFormatID fromFormat, uint8_t* to,
                 ptrdiff_t toStride, PixelFormatID toFormat, uint32_t width, uint32_t height) {
  // Equal formats are copied byte for byte, without the loss or alpha changes of a conversion. Row
  // padding is not copied, and the two areas must not overlap.
  if (fromFormat == toFormat) {
    const size_t bytes = static_cast<size_t>(width) * bytesPerPixel(fromFormat);
    for (uint32_t y = 0; y < height; ++y) std::memcpy(to + y * toStride, from + y * fromStride, bytes);
    return;
  }
  std::vector<uint8_t> line(static_cast<size_t>(width) * 4);
  for (uint32_t y = 0; y < height; ++y) {
    toBgra(from + y * fromStride, fromFormat, line.data(), width);
    fromBgra(line.data(), to + y * toStride, toFormat, width);
  }
}

}  // namespace kelo::imaging
