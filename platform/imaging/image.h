// The image of a picture file or buffer: its header is read at creation, its
// pixels only when they are needed (a Draw, a bitmap or a thumbnail made from
// it), at the reduced JPEG scale that still covers the size asked. Decoded
// pixels are kept between calls only with ImageFlagsCaching. Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "imaging/decoders.h"
#include "imaging/image_source.h"

namespace kelo::imaging {

class Image final : public IImage, public ImageSource {
 public:
  // Reads the header of file; on success *image holds a new image with one
  // reference.
  static HRESULT create(std::vector<uint8_t> file, IImage** image);

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT GetPhysicalDimension(SIZE* size) override;
  HRESULT GetImageInfo(ImageInfo* info) override;
  HRESULT SetImageFlags(UINT flags) override;
  HRESULT Draw(HDC dc, const RECT* destination, const RECT* source) override;
  HRESULT PushIntoSink(IUnknown* sink) override;
  HRESULT GetThumbnail(UINT width, UINT height, IImage** thumbnail) override;

  ImageHeader describe() override { return header_; }
  HRESULT withPixels(uint32_t minWidth, uint32_t minHeight,
                     const std::function<void(const PixelBuffer&)>& use) override;
  DecodeStats decodeStats() override;

 private:
  Image(std::vector<uint8_t> file, const ImageHeader& header) : file_(std::move(file)), header_(header) {}
  ~Image() = default;

  const std::vector<uint8_t> file_;
  const ImageHeader header_;
  std::atomic<ULONG> references_{1};

  std::mutex mutex_;  // guards the members below
  UINT flags_ = 0;    // ImageFlagsCaching when set by SetImageFlags
  std::unique_ptr<PixelBuffer> decoded_;
  DecodeStats stats_;
};

}  // namespace kelo::imaging
