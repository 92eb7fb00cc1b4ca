// A rectangle of pixels that device contexts draw into: bitmaps, DIB sections, the
// panel's frame buffer, DirectDraw surfaces. Pixels are addressed top row first;
// bottom-up memory (a DIB with a positive height) has a negative pitch.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "windef.h"

namespace kelo::gdi {

class TextRecords;

enum class PixelFormat : uint8_t {
  Rgb565,    // the display's format: red 15..11, green 10..5, blue 4..0
  Rgb555,    // 16-bit BI_RGB DIBs: red 14..10, green 9..5, blue 4..0
  Bgr888,    // 24-bit DIBs: bytes blue, green, red
  Bgrx8888,  // 32-bit DIBs: bytes blue, green, red, unused
};

int bytesPerPixel(PixelFormat format);
int bitsPerPixel(PixelFormat format);

// A colour in a format's own encoding ("native"): the 16-bit word, or 0x00RRGGBB
// for the 24- and 32-bit formats.
uint32_t toNative(PixelFormat format, COLORREF colour);
// Expands a native value to COLORREF, repeating the high bits into the low ones so
// that white stays 0x00FFFFFF.
COLORREF fromNative(PixelFormat format, uint32_t native);

inline uint16_t rgb565(COLORREF colour) { return static_cast<uint16_t>(toNative(PixelFormat::Rgb565, colour)); }
inline COLORREF colorFromRgb565(uint16_t pixel) { return fromNative(PixelFormat::Rgb565, pixel); }

class Surface {
 public:
  enum class RowOrder { TopDown, BottomUp };

  // Owned, zero-filled memory. pitchBytes 0 packs the rows tightly; BottomUp stores
  // the last row first (as a DIB with a positive height does).
  Surface(int width, int height, PixelFormat format = PixelFormat::Rgb565, int pitchBytes = 0,
          RowOrder order = RowOrder::TopDown);
  // Borrowed memory: topRow is the first byte of row 0 and rows are pitchBytes
  // apart (negative for bottom-up memory). The memory must outlive the surface.
  Surface(void* topRow, int width, int height, ptrdiff_t pitchBytes, PixelFormat format);

  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  PixelFormat format() const { return format_; }
  ptrdiff_t pitch() const { return pitch_; }
  RECT bounds() const { return RECT{0, 0, width_, height_}; }

  uint8_t* row(int y) const { return top_ + y * pitch_; }
  uint16_t* row16(int y) const { return reinterpret_cast<uint16_t*>(row(y)); }
  // The lowest address of the pixel memory (what a DIB section hands out).
  uint8_t* memory() const { return pitch_ < 0 ? top_ + (height_ - 1) * pitch_ : top_; }
  size_t memoryBytes() const {
    return static_cast<size_t>(height_) * static_cast<size_t>(pitch_ < 0 ? -pitch_ : pitch_);
  }

  // Unchecked: the caller keeps x and y inside the bounds.
  uint32_t pixel(int x, int y) const;
  void setPixel(int x, int y, uint32_t native);
  // Writes native into the pixels [x0, x1) of row y.
  void fillSpan(int x0, int x1, int y, uint32_t native);

  // Held by every writer and by readers on other threads (the compositor) for the
  // whole of one operation. Recursive, so a DirectDraw lock can span GDI calls on
  // the same thread.
  std::recursive_mutex& mutex() const { return mutex_; }

  // Bumped after every change, so that readers can skip unchanged surfaces.
  uint64_t version() const { return version_.load(std::memory_order_acquire); }
  void markChanged() { version_.fetch_add(1, std::memory_order_acq_rel); }

  // The texts drawn here (gdi/text_record.h), guarded by mutex().
  TextRecords& texts() const;

 private:
  int width_;
  int height_;
  PixelFormat format_;
  ptrdiff_t pitch_;
  std::unique_ptr<uint8_t[]> owned_;
  uint8_t* top_;
  mutable std::recursive_mutex mutex_;
  std::atomic<uint64_t> version_{0};
  mutable std::unique_ptr<TextRecords> texts_;  // made on first use
};

}  // namespace kelo::gdi
