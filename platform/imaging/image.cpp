#include "imaging/image.h"

#include <new>

namespace kelo::imaging {

HRESULT Image::create(std::vector<uint8_t> file, IImage** image) {
  *image = nullptr;
  ImageHeader header;
  const HRESULT result = readHeader(file, header);
  if (FAILED(result)) return result;
  try {
    *image = new Image(std::move(file), header);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT Image::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IImage) {
    *object = static_cast<IImage*>(this);
  } else if (iid == IID_KeloImageSource) {
    *object = static_cast<ImageSource*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG Image::AddRef() { return ++references_; }

ULONG Image::Release() {
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT Image::GetPhysicalDimension(SIZE* size) {
  if (!size) return E_POINTER;
  *size = physicalDimension(header_);
  return S_OK;
}

HRESULT Image::GetImageInfo(ImageInfo* info) {
  if (!info) return E_POINTER;
  std::lock_guard lock(mutex_);
  fillImageInfo(header_, flags_, *info);
  return S_OK;
}

HRESULT Image::SetImageFlags(UINT flags) {
  // Only caching can be asked for; the other flags describe the picture and may
  // be handed back as GetImageInfo gave them.
  if (flags & ~(header_.flags | ImageFlagsCaching)) return E_INVALIDARG;
  std::lock_guard lock(mutex_);
  flags_ = flags & ImageFlagsCaching;
  if (!flags_) decoded_.reset();
  return S_OK;
}

HRESULT Image::Draw(HDC dc, const RECT* destination, const RECT* source) {
  return drawImage(*this, dc, destination, source);
}

HRESULT Image::PushIntoSink(IUnknown*) {
  logNotImplemented("IImage::PushIntoSink");
  return E_NOTIMPL;
}

HRESULT Image::GetThumbnail(UINT width, UINT height, IImage** thumbnail) {
  if (!thumbnail) return E_POINTER;
  *thumbnail = nullptr;
  if (width == 0 && height == 0) width = height = 120;
  IBitmapImage* bitmap = nullptr;
  HRESULT result = createBitmapFrom(*this, width, height, PixelFormatDontCare, InterpolationHintDefault, &bitmap);
  if (FAILED(result)) return result;
  result = bitmap->QueryInterface(IID_IImage, reinterpret_cast<void**>(thumbnail));
  bitmap->Release();
  return result;
}

HRESULT Image::withPixels(uint32_t minWidth, uint32_t minHeight,
                          const std::function<void(const PixelBuffer&)>& use) {
  std::lock_guard lock(mutex_);
  uint32_t width = header_.width, height = header_.height;
  if (header_.codec == Codec::Jpeg) jpegDecodeSize(header_.width, header_.height, minWidth, minHeight, width, height);
  if (!decoded_ || decoded_->width() < width || decoded_->height() < height) {
    decoded_.reset();
    const HRESULT result = decodePicture(file_, header_, minWidth, minHeight, decoded_);
    if (FAILED(result)) return result;
    ++stats_.decodes;
    stats_.lastWidth = decoded_->width();
    stats_.lastHeight = decoded_->height();
  }
  use(*decoded_);
  if (!(flags_ & ImageFlagsCaching)) decoded_.reset();
  return S_OK;
}

DecodeStats Image::decodeStats() {
  std::lock_guard lock(mutex_);
  return stats_;
}

}  // namespace kelo::imaging
