// An in-memory bitmap image: pixels of one of the supported formats that a
// caller may lock, read and write, and that draws like any image (it answers
// IImage too). One LockBits at a time; while it is held, drawing or scaling
// from the bitmap fails with kBitmapBusy. Thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "imaging/image_base.h"
#include "imaging/pixel_buffer.h"

namespace kelo::imaging {

inline constexpr HRESULT kBitmapBusy = HRESULT_FROM_WIN32(ERROR_BUSY);

class BitmapImage final : public IBitmapImage, public ImageBase {
 public:
  // Takes the pixels; the new bitmap has one reference.
  static IBitmapImage* create(std::unique_ptr<PixelBuffer> pixels);

  HRESULT QueryInterface(REFIID iid, void** object) override;
  // IBitmapImage's own IUnknown counts with the image's.
  ULONG AddRef() override { return ImageBase::AddRef(); }
  ULONG Release() override { return ImageBase::Release(); }

  // IBitmapImage. LockBits: rect null for the whole bitmap, else inside it and
  // not empty; flags Read and/or Write, with UserInputBuf when data brings the
  // caller's Scan0 and Stride; format the bitmap's own (or PixelFormatDontCare)
  // or another supported one, converted on the way in and out.
  HRESULT GetSize(SIZE* size) override;
  HRESULT GetPixelFormatID(PixelFormatID* format) override;
  HRESULT LockBits(const RECT* rect, UINT flags, PixelFormatID format, BitmapData* data) override;
  HRESULT UnlockBits(const BitmapData* data) override;

  // IImage: ImageBase's; a bitmap is its own cache, so caching may be asked
  // for and changes nothing.
  HRESULT withPixels(uint32_t minWidth, uint32_t minHeight,
                     const std::function<void(const PixelBuffer&)>& use) override;
  DecodeStats decodeStats() override { return {}; }

 private:
  explicit BitmapImage(std::unique_ptr<PixelBuffer> pixels);
  ~BitmapImage() override = default;

  struct Lock {
    RECT rect{};
    UINT flags = 0;
    PixelFormatID format = 0;
    void* scan0 = nullptr;
    LONG stride = 0;
    std::vector<uint8_t> converted;  // when the format differs and no buffer was given
  };

  // Guarded by mutex_.
  std::unique_ptr<PixelBuffer> pixels_;
  std::unique_ptr<Lock> lock_;
};

}  // namespace kelo::imaging
