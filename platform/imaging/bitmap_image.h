// An in-memory bitmap image: pixels of one of the supported formats that a
// caller may lock, read and write, and that draws like any image (it answers
// IImage too). One LockBits at a time; while it is held, drawing or scaling
// from the bitmap fails with kBitmapBusy. Thread-safe.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "imaging/image_source.h"
#include "imaging/pixel_buffer.h"

namespace kelo::imaging {

inline constexpr HRESULT kBitmapBusy = HRESULT_FROM_WIN32(ERROR_BUSY);

class BitmapImage final : public IBitmapImage, public IImage, public ImageSource {
 public:
  // Takes the pixels; the new bitmap has one reference.
  static IBitmapImage* create(std::unique_ptr<PixelBuffer> pixels);

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // IBitmapImage. LockBits: rect null for the whole bitmap, else inside it and
  // not empty; flags Read and/or Write, with UserInputBuf when data brings the
  // caller's Scan0 and Stride; format the bitmap's own (or PixelFormatDontCare)
  // or another supported one, converted on the way in and out.
  HRESULT GetSize(SIZE* size) override;
  HRESULT GetPixelFormatID(PixelFormatID* format) override;
  HRESULT LockBits(const RECT* rect, UINT flags, PixelFormatID format, BitmapData* data) override;
  HRESULT UnlockBits(const BitmapData* data) override;

  // IImage.
  HRESULT GetPhysicalDimension(SIZE* size) override;
  HRESULT GetImageInfo(ImageInfo* info) override;
  HRESULT SetImageFlags(UINT flags) override;
  HRESULT Draw(HDC dc, const RECT* destination, const RECT* source) override;
  HRESULT PushIntoSink(IUnknown* sink) override;
  HRESULT GetThumbnail(UINT width, UINT height, IImage** thumbnail) override;

  ImageHeader describe() override { return header_; }
  HRESULT withPixels(uint32_t minWidth, uint32_t minHeight,
                     const std::function<void(const PixelBuffer&)>& use) override;
  DecodeStats decodeStats() override { return {}; }

 private:
  explicit BitmapImage(std::unique_ptr<PixelBuffer> pixels);
  ~BitmapImage() = default;

  struct Lock {
    RECT rect{};
    UINT flags = 0;
    PixelFormatID format = 0;
    void* scan0 = nullptr;
    LONG stride = 0;
    std::vector<uint8_t> converted;  // when the format differs and no buffer was given
  };

  const ImageHeader header_;
  std::atomic<ULONG> references_{1};
  std::mutex mutex_;  // guards the members below
  std::unique_ptr<PixelBuffer> pixels_;
  std::unique_ptr<Lock> lock_;
  UINT flags_ = 0;
};

}  // namespace kelo::imaging
