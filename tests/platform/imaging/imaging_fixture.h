// Shared pieces of the imaging tests: a phone with the imaging factory, test
// pictures made on the spot (JPEGs through TurboJPEG, BMPs written byte by
// byte) and reading a bitmap's pixels back.
#pragma once

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "gdi/surface.h"
#include "imaging.h"
#include "imaging/image_source.h"
#include "imaging/imaging_factory.h"
#include "objbase.h"
#include "platform/gdi/gdi_fixture.h"

namespace kelo::test {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};
// The channels are widened to int because a stream would print a uint8_t as a character.
inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ")";
}
// Each channel is judged by itself and the tolerance is inclusive: with 12, a red of 243 still
// passes for 255 and 242 does not.
inline bool near(const Rgb& a, const Rgb& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

using Pattern = std::function<Rgb(int x, int y, int width, int height)>;

// Four quadrants: red, green / blue, white.
inline Rgb quadrants(int x, int y, int width, int height) {
  // With an odd size the middle column and row go to the right and bottom: a width of 33 gives 16
  // columns on the left and 17 on the right.
  const bool right = x >= width / 2, bottom = y >= height / 2;
  if (!bottom) return right ? Rgb{0, 255, 0} : Rgb{255, 0, 0};
  return right ? Rgb{255, 255, 255} : Rgb{0, 0, 255};
}

// A colour of its own for every pixel, so a misplaced row or column shows.
inline Rgb gradient(int x, int y, int, int) {
  // The values wrap at 256 (x = 37 gives a red of 3), but the factors 7 and 11 are odd, so colours
  // stay distinct up to 256 x 256. Stored with 5 bits a channel, neighbours can coincide: (0, 0)
  // and (1, 0) both become black.
  return Rgb{static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 11), static_cast<uint8_t>(x * 3 + y * 5)};
}

// The defaults, full colour resolution and high quality, keep the decoded colours close to the
// pattern. The pixel format must be TJPF_BGR or TJPF_GRAY, as the loop writes only those two
// layouts.
inline std::vector<uint8_t> makeJpeg(int width, int height, const Pattern& pattern, int subsampling = TJSAMP_444,
                                     int quality = 95, int pixelFormat = TJPF_BGR) {
  const int channels = tjPixelSize[pixelFormat];
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * channels);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgb c = pattern(x, y, width, height);
      uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * channels];
      if (pixelFormat == TJPF_GRAY) {
        // The weights add up to 256, so white stays 255 after the shift.
        p[0] = static_cast<uint8_t>((c.r * 77 + c.g * 150 + c.b * 29) >> 8);
      } else {
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
      }
    }
  tjhandle handle = tjInitCompress();
  // A null pointer makes TurboJPEG allocate the output, which is why it is copied out and then
  // given back with tjFree.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // The 0 after the width is the pitch and means that rows follow each other without padding, as
  // the vector above is laid out.
  const int failed = tjCompress2(handle, pixels.data(), width, 0, height, pixelFormat, &jpeg, &size, subsampling,
                                 quality, 0);
  // EXPECT is used because ASSERT cannot return from a function that has a result.
  EXPECT_EQ(failed, 0) << tjGetErrorStr2(handle);
  std::vector<uint8_t> bytes(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(handle);
  return bytes;
}

// The JPEG with its JFIF header giving dots per inch (TurboJPEG writes none).
inline std::vector<uint8_t> withDensity(std::vector<uint8_t> jpeg, uint16_t dpi) {
  // SOI, APP0 marker and length, "JFIF\0", version: the units byte follows.
  EXPECT_EQ(jpeg.at(6), 'J');
  // Units of 1 mean dots per inch. The horizontal and vertical densities follow at 14 and 16, high
  // byte first, so 254 is written as 00 FE.
  jpeg.at(13) = 1;
  for (size_t at : {size_t{14}, size_t{16}}) {
    jpeg.at(at) = static_cast<uint8_t>(dpi >> 8);
    jpeg.at(at + 1) = static_cast<uint8_t>(dpi);
  }
  return jpeg;
}

enum class BmpKind { Rgb24, Rgb555, Rgb565, Rgb32 };
enum class RowOrder { BottomUp, TopDown };

// BMP fields are little-endian, unlike those of a JPEG: 0xF800 is written as 00 F8.
inline void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// The pixel as the BMP stores it, widened back to 8 bits a channel as a reader
// should: what decoding the file must give.
inline Rgb bmpRoundTrip(BmpKind kind, Rgb c) {
  // The top bits are repeated in the low ones so that the range stays full: 31 gives 248 | 7 =
  // 255, where a plain shift would stop at 248.
  auto w5 = [](uint32_t v) { return static_cast<uint8_t>(v << 3 | v >> 2); };
  auto w6 = [](uint32_t v) { return static_cast<uint8_t>(v << 2 | v >> 4); };
  if (kind == BmpKind::Rgb555) return Rgb{w5(c.r >> 3), w5(c.g >> 3), w5(c.b >> 3)};
  if (kind == BmpKind::Rgb565) return Rgb{w5(c.r >> 3), w6(c.g >> 2), w5(c.b >> 3)};
  return c;
}

inline std::vector<uint8_t> makeBmp(int width, int height, BmpKind kind, RowOrder order, const Pattern& pattern,
                                    int pelsPerMetre = 0) {
  const int bits = kind == BmpKind::Rgb24 ? 24 : kind == BmpKind::Rgb32 ? 32 : 16;
  const bool fields = kind == BmpKind::Rgb565;
  // Rows are rounded up to whole 4-byte units: 7 pixels of 24 bits are 168 bits, which makes 6
  // units or 24 bytes.
  const uint32_t stride = (static_cast<uint32_t>(width) * bits + 31) / 32 * 4;
  // The pixels start behind a 14-byte file header and a 40-byte info header, and for Rgb565 also
  // behind three 4-byte masks: at 54 or 66.
  const uint32_t offset = 14 + 40 + (fields ? 12 : 0);
  std::vector<uint8_t> out;
  // The damage tests patch these fields by their offsets, so their order and widths must not
  // change.
  out.push_back('B');
  out.push_back('M');
  put32(out, offset + stride * height);
  put32(out, 0);
  put32(out, offset);
  put32(out, 40);
  put32(out, static_cast<uint32_t>(width));
  // A negative height marks the rows as stored from the top down.
  put32(out, static_cast<uint32_t>(order == RowOrder::TopDown ? -height : height));
  put16(out, 1);
  put16(out, static_cast<uint32_t>(bits));
  // 3 says that channel masks follow the header. With 0 a 16-bit file is read as 555, so only
  // Rgb565 needs them.
  put32(out, fields ? 3 : 0);
  put32(out, stride * height);
  put32(out, static_cast<uint32_t>(pelsPerMetre));
  put32(out, static_cast<uint32_t>(pelsPerMetre));
  put32(out, 0);
  put32(out, 0);
  if (fields) {
    put32(out, 0xF800);
    put32(out, 0x07E0);
    put32(out, 0x001F);
  }
  for (int row = 0; row < height; ++row) {
    // The pattern is always asked in picture coordinates, counted from the top; in a bottom-up
    // file of 6 rows the first one written is y = 5.
    const int y = order == RowOrder::TopDown ? row : height - 1 - row;
    const size_t start = out.size();
    for (int x = 0; x < width; ++x) {
      const Rgb c = pattern(x, y, width, height);
      switch (kind) {
        case BmpKind::Rgb24:
          out.insert(out.end(), {c.b, c.g, c.r});
          break;
        case BmpKind::Rgb32:
          out.insert(out.end(), {c.b, c.g, c.r, 0});
          break;
        case BmpKind::Rgb555:
          put16(out, static_cast<uint32_t>((c.r >> 3) << 10 | (c.g >> 3) << 5 | c.b >> 3));
          break;
        case BmpKind::Rgb565:
          put16(out, static_cast<uint32_t>((c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3));
          break;
      }
    }
    // Fills the row with zeros up to the stride, measured from where this row began.
    out.resize(start + stride, 0);
  }
  return out;
}

// Releases a COM pointer at the end of a scope.
template <class T>
class Ref {
 public:
  Ref() = default;
  ~Ref() { reset(); }
  // A copy would release the same reference twice, as nothing here calls AddRef.
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  // Lets go of the old object first, so one Ref can take the results of several calls without
  // leaking. The call it is passed to must store a pointer that carries its own reference, or
  // null.
  T** out() {
    reset();
    return &p_;
  }
  void** outVoid() { return reinterpret_cast<void**>(out()); }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

// The pixels of a bitmap image, read through LockBits as 24-bit colour.
class BitmapPixels {
 public:
  // Copies everything and unlocks again at once, so later changes to the bitmap do not show. When
  // the lock fails there are no pixels, so check result() before calling at(), which does no range
  // check.
  explicit BitmapPixels(IBitmapImage* bitmap) {
    BitmapData data{};
    result_ = bitmap->LockBits(nullptr, ImageLockModeRead, PixelFormat24bppRGB, &data);
    if (FAILED(result_)) return;
    width_ = static_cast<int>(data.Width);
    height_ = static_cast<int>(data.Height);
    for (int y = 0; y < height_; ++y) {
      const auto* row = static_cast<const uint8_t*>(data.Scan0) + static_cast<ptrdiff_t>(y) * data.Stride;
      // The locked rows hold blue, green, red.
      for (int x = 0; x < width_; ++x) pixels_.push_back(Rgb{row[3 * x + 2], row[3 * x + 1], row[3 * x]});
    }
    result_ = bitmap->UnlockBits(&data);
  }
  HRESULT result() const { return result_; }
  int width() const { return width_; }
  int height() const { return height_; }
  Rgb at(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }

 private:
  HRESULT result_ = E_FAIL;
  int width_ = 0, height_ = 0;
  std::vector<Rgb> pixels_;
};

inline Rgb fromRgb565(uint16_t p) {
  const COLORREF c = gdi::colorFromRgb565(p);
  return Rgb{GetRValue(c), GetGValue(c), GetBValue(c)};
}

class ImagingTest : public ::testing::Test {
 protected:
  ImagingTest() {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                               factory_.outVoid()),
              S_OK);
  }
  ~ImagingTest() override {
    // Must come before CoUninitialize: left to its own destructor, the member would release the
    // factory only after COM had been shut down.
    factory_.reset();
    CoUninitialize();
  }

  // Writes a file into the device root; name is relative to "\".
  void writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(phone_.root() / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // An image of the bytes, through a file of the phone.
  HRESULT load(const std::vector<uint8_t>& bytes, Ref<IImage>& image, const std::string& name = "picture") {
    // The stream closes when writeFile returns, so the file is complete and no longer held before
    // it is opened. Loads under the same name overwrite each other's file.
    writeFile(name, bytes);
    // Widens character by character, which is right for ASCII names only.
    const std::u16string path = u"\\" + std::u16string(name.begin(), name.end());
    return factory_->CreateImageFromFile(path.c_str(), image.out());
  }

  static imaging::DecodeStats statsOf(IImage* image) {
    // The source comes with a reference that is released below; an image without one yields
    // default statistics.
    imaging::ImageSource* source = imaging::imageSourceOf(image);
    if (!source) return {};
    const imaging::DecodeStats stats = source->decodeStats();
    source->Release();
    return stats;
  }

  // The order matters: the phone exists before this thread is attached to it, and both are in
  // place before the constructor body makes its COM calls.
  TempPhone phone_;
  PhoneAttachment attachment_{phone_.phone()};
  Ref<IImagingFactory> factory_;
};

}  // namespace kelo::test
