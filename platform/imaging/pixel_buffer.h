// Pixels in memory for the imaging objects: decoded pictures and bitmap images,
// always stored top row first, in one of the pixel formats the imaging API
// knows. Conversions go through 32-bit blue, green, red, alpha bytes (the
// layout of PixelFormat32bppARGB), which the resampler works on too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "imaging.h"

namespace kelo::imaging {

// The largest picture the imaging objects hold in memory, in pixels and along
// either side; larger sizes fail with E_OUTOFMEMORY before anything is allocated.
inline constexpr uint64_t kMaxPixels = 64ull * 1024 * 1024;
inline constexpr uint32_t kMaxSide = 32768;

// Whether this area can hold and convert pixels of the format.
bool supportedFormat(PixelFormatID format);
inline int bytesPerPixel(PixelFormatID format) { return static_cast<int>(GetPixelFormatSize(format) / 8); }
// Rows are padded to four bytes, as in a DIB.
size_t strideOf(uint32_t width, PixelFormatID format);
// Whether width x height may be allocated (kMaxPixels, kMaxSide).
bool sizeAllowed(uint64_t width, uint64_t height);

class PixelBuffer {
 public:
  // Zero-filled. Throws std::bad_alloc when the memory cannot be had; callers
  // check sizeAllowed first.
  PixelBuffer(uint32_t width, uint32_t height, PixelFormatID format);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  PixelFormatID format() const { return format_; }
  size_t stride() const { return stride_; }
  uint8_t* row(uint32_t y) { return data_.get() + y * stride_; }
  const uint8_t* row(uint32_t y) const { return data_.get() + y * stride_; }
  uint8_t* data() { return data_.get(); }
  const uint8_t* data() const { return data_.get(); }

 private:
  uint32_t width_;
  uint32_t height_;
  PixelFormatID format_;
  size_t stride_;
  std::unique_ptr<uint8_t[]> data_;
};

// Converts count pixels of a supported format to blue, green, red, alpha bytes
// (alpha 255 for formats without one) and back. 16-bit channels widen by
// repeating their high bits, so white stays white; they narrow by truncation.
void toBgra(const uint8_t* from, PixelFormatID format, uint8_t* bgra, size_t count);
void fromBgra(const uint8_t* bgra, uint8_t* to, PixelFormatID format, size_t count);

// Copies a rectangle between two pixel rows layouts of possibly different
// supported formats. Strides may be negative (bottom-up memory).
void convertRect(const uint8_t* from, ptrdiff_t fromStride, PixelFormatID fromFormat, uint8_t* to,
                 ptrdiff_t toStride, PixelFormatID toFormat, uint32_t width, uint32_t height);

}  // namespace kelo::imaging
