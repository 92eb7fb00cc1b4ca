// What this area's image classes share on their IImage side: the reference
// count, the header, the flags a caller set, drawing and thumbnails. Each class
// adds its own QueryInterface and pixels.
#pragma once

#include <atomic>
#include <mutex>

#include "imaging.h"
#include "imaging/image_source.h"

namespace kelo::imaging {

class ImageBase : public IImage, public ImageSource {
 public:
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT GetPhysicalDimension(SIZE* size) override;
  HRESULT GetImageInfo(ImageInfo* info) override;
  // Only caching can be asked for; the other flags describe the picture and may
  // be handed back as GetImageInfo gave them.
  HRESULT SetImageFlags(UINT flags) override;
  HRESULT Draw(HDC dc, const RECT* destination, const RECT* source) override;
  HRESULT PushIntoSink(IUnknown* sink) override;
  HRESULT GetThumbnail(UINT width, UINT height, IImage** thumbnail) override;

  ImageHeader describe() override { return header_; }

 protected:
  explicit ImageBase(const ImageHeader& header) : header_(header) {}
  virtual ~ImageBase() = default;

  // Called by SetImageFlags with mutex_ held once flags_ has its new value.
  virtual void flagsChanged() {}

  const ImageHeader header_;
  std::mutex mutex_;  // guards flags_ and the derived class's state
  UINT flags_ = 0;    // ImageFlagsCaching when set by SetImageFlags

 private:
  std::atomic<ULONG> references_{1};
};

}  // namespace kelo::imaging
