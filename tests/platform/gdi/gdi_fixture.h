// Shared pieces of the GDI tests: a phone the test thread is attached to, and a
// canvas (a memory DC over a top-down RGB565 DIB section) whose pixels a test
// reads directly.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <thread>
#include <utility>

#include "kernel/thread_context.h"
#include "support/temp_phone.h"
#include "wingdi.h"

namespace kelo::test {

inline constexpr uint16_t kKey = 0xF81F;  // the canvas's transparent key colour

// Makes sure the calling thread belongs to the phone for the length of a test.
class PhoneAttachment {
 public:
  explicit PhoneAttachment(Phone& phone) {
    if (!currentPhone()) {
      threadContext().phone = &phone;
      attached_ = true;
    }
  }
  ~PhoneAttachment() {
    if (attached_) threadContext().phone = nullptr;
  }
  PhoneAttachment(const PhoneAttachment&) = delete;
  PhoneAttachment& operator=(const PhoneAttachment&) = delete;

 private:
  bool attached_ = false;
};

// Runs body on a host thread that belongs to the phone.
inline std::thread onPhone(Phone& phone, std::function<void()> body) {
  return std::thread([&phone, body = std::move(body)] {
    threadContext().phone = &phone;
    body();
    threadContext().phone = nullptr;
  });
}

class Canvas {
 public:
  explicit Canvas(int width = 320, int height = 240, uint16_t fill = kKey) : width_(width), height_(height) {
    struct {
      BITMAPINFOHEADER header;
      DWORD masks[3];
    } info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = width;
    info.header.biHeight = -height;
    info.header.biPlanes = 1;
    info.header.biBitCount = 16;
    info.header.biCompression = BI_BITFIELDS;
    info.masks[0] = 0xF800;
    info.masks[1] = 0x07E0;
    info.masks[2] = 0x001F;
    dc_ = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(dc_, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    pixels_ = static_cast<uint16_t*>(bits);
    previous_ = SelectObject(dc_, bitmap_);
    pitch_ = (width * 2 + 3) / 4 * 2;  // in pixels
    this->fill(fill);
  }
  ~Canvas() {
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  bool valid() const { return dc_ && bitmap_ && pixels_; }
  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bitmap_; }
  int width() const { return width_; }
  int height() const { return height_; }
  uint16_t at(int x, int y) const { return pixels_[y * pitch_ + x]; }
  void set(int x, int y, uint16_t value) { pixels_[y * pitch_ + x] = value; }
  void fill(uint16_t value) {
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) set(x, y, value);
  }

  // The bounding box of every pixel that is not `background` ({0,0,0,0}: none).
  RECT boundsOfOthers(uint16_t background = kKey) const {
    RECT box{width_, height_, 0, 0};
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x)
        if (at(x, y) != background) {
          box.left = std::min<LONG>(box.left, x);
          box.top = std::min<LONG>(box.top, y);
          box.right = std::max<LONG>(box.right, x + 1);
          box.bottom = std::max<LONG>(box.bottom, y + 1);
        }
    if (box.right == 0) box = RECT{0, 0, 0, 0};
    return box;
  }
  std::set<uint16_t> colours() const {
    std::set<uint16_t> seen;
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) seen.insert(at(x, y));
    return seen;
  }
  int count(uint16_t value) const {
    int n = 0;
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) n += at(x, y) == value;
    return n;
  }

 private:
  int width_, height_, pitch_ = 0;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  uint16_t* pixels_ = nullptr;
};

class GdiTest : public ::testing::Test {
 protected:
  TempPhone phone_;
  PhoneAttachment attachment_{phone_.phone()};
};

}  // namespace kelo::test
