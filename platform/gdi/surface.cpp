/*
 * Stores pixels in several formats and converts colours to and from each format's encoding.
 * toNative turns a COLORREF into the value that setPixel and fillSpan take, and fromNative turns
 * what pixel returns back into a COLORREF. Both constructors reduce the memory layout to the
 * address of row 0 and a signed pitch, so the pixel methods go through row() and never look at the
 * row order. They neither lock the mutex nor bump the version; both are left to the caller.
 */
#include "gdi/surface.h"

#include <algorithm>
#include <cstring>

#include "gdi/text_record.h"

namespace kelo::gdi {

int bytesPerPixel(PixelFormat format) {
  switch (format) {
    case PixelFormat::Rgb565:
    case PixelFormat::Rgb555:
      return 2;
    case PixelFormat::Bgr888:
      return 3;
    case PixelFormat::Bgrx8888:
      return 4;
  }
  return 2;
}

int bitsPerPixel(PixelFormat format) { return bytesPerPixel(format) * 8; }

uint32_t toNative(PixelFormat format, COLORREF colour) {
  const uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
  switch (format) {
    case PixelFormat::Rgb565:
      // Drops the low bits of each channel: white gives 31 << 11 | 63 << 5 | 31 = 0xFFFF and pure
      // red gives 0xF800.
      return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    case PixelFormat::Rgb555:
      return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    case PixelFormat::Bgr888:
    case PixelFormat::Bgrx8888:
      // Swaps red and blue, since COLORREF keeps red in its low byte: pure red 0x0000FF becomes
      // 0xFF0000.
      return (r << 16) | (g << 8) | b;
  }
  return 0;
}

COLORREF fromNative(PixelFormat format, uint32_t native) {
  uint32_t r, g, b;
  switch (format) {
    case PixelFormat::Rgb565:
      r = (native >> 11) & 0x1F;
      g = (native >> 5) & 0x3F;
      b = native & 0x1F;
      // Five bits 16 expand to 128 | 4 = 132, and 31 to 248 | 7 = 255.
      r = (r << 3) | (r >> 2);
      g = (g << 2) | (g >> 4);
      b = (b << 3) | (b >> 2);
      break;
    case PixelFormat::Rgb555:
      r = (native >> 10) & 0x1F;
      g = (native >> 5) & 0x1F;
      b = native & 0x1F;
      r = (r << 3) | (r >> 2);
      g = (g << 3) | (g >> 2);
      b = (b << 3) | (b >> 2);
      break;
    default:
      r = (native >> 16) & 0xFF;
      g = (native >> 8) & 0xFF;
      b = native & 0xFF;
      break;
  }
  return r | (g << 8) | (b << 16);
}

Surface::Surface(int width, int height, PixelFormat format, int pitchBytes, RowOrder order)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), format_(format) {
  // A pitch too small for a row is raised to the packed size: 10 pixels of Bgr888 with pitch 0
  // take 30 bytes, while a pitch of 32 is kept.
  const ptrdiff_t stride = std::max<ptrdiff_t>(pitchBytes, static_cast<ptrdiff_t>(width_) * bytesPerPixel(format));
  const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(height_);
  owned_ = std::make_unique<uint8_t[]>(std::max<size_t>(bytes, 1));  // value-initialised: zero
  if (order == RowOrder::BottomUp && height_ > 0) {
    // With 4 rows of 32 bytes, row 0 starts at offset 96 and row 3 at offset 0.
    top_ = owned_.get() + (height_ - 1) * stride;
    pitch_ = -stride;
  } else {
    top_ = owned_.get();
    pitch_ = stride;
  }
}

Surface::Surface(void* topRow, int width, int height, ptrdiff_t pitchBytes, PixelFormat format)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      format_(format),
      pitch_(pitchBytes),
      top_(static_cast<uint8_t*>(topRow)) {}

// Defined here because the header only forward-declares TextRecords, and unique_ptr needs the
// complete type to delete it.
Surface::~Surface() = default;

TextRecords& Surface::texts() const {
  if (!texts_) texts_ = std::make_unique<TextRecords>();
  return *texts_;
}

uint32_t Surface::pixel(int x, int y) const {
  const uint8_t* p = row(y);
  switch (format_) {
    case PixelFormat::Rgb565:
    case PixelFormat::Rgb555:
      return reinterpret_cast<const uint16_t*>(p)[x];
    case PixelFormat::Bgr888:
      p += x * 3;
      return p[0] | (p[1] << 8) | (p[2] << 16);
    case PixelFormat::Bgrx8888:
      // Masks the unused byte, so that its contents cannot make equal colours compare unequal.
      return reinterpret_cast<const uint32_t*>(p)[x] & 0xFFFFFF;
  }
  return 0;
}

void Surface::setPixel(int x, int y, uint32_t native) {
  uint8_t* p = row(y);
  switch (format_) {
    case PixelFormat::Rgb565:
    case PixelFormat::Rgb555:
      reinterpret_cast<uint16_t*>(p)[x] = static_cast<uint16_t>(native);
      break;
    case PixelFormat::Bgr888:
      p += x * 3;
      p[0] = native & 0xFF;
      p[1] = (native >> 8) & 0xFF;
      p[2] = (native >> 16) & 0xFF;
      break;
    case PixelFormat::Bgrx8888:
      reinterpret_cast<uint32_t*>(p)[x] = native;
      break;
  }
}

void Surface::fillSpan(int x0, int x1, int y, uint32_t native) {
  if (x1 <= x0) return;
  uint8_t* p = row(y);
  switch (format_) {
    case PixelFormat::Rgb565:
    case PixelFormat::Rgb555:
      std::fill(reinterpret_cast<uint16_t*>(p) + x0, reinterpret_cast<uint16_t*>(p) + x1,
                static_cast<uint16_t>(native));
      break;
    case PixelFormat::Bgr888:
      for (int x = x0; x < x1; ++x) setPixel(x, y, native);
      break;
    case PixelFormat::Bgrx8888:
      std::fill(reinterpret_cast<uint32_t*>(p) + x0, reinterpret_cast<uint32_t*>(p) + x1, native);
      break;
  }
}

}  // namespace kelo::gdi
