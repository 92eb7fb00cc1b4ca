/*
 * Implements the IImage calls that picture files and bitmaps share, leaving the pixels to the
 * derived class. Draw and GetThumbnail pass the object on as an ImageSource, whose withPixels
 * supplies them. The header is const and read without a lock; flags_ changes under mutex_.
 */
#include "imaging/image_base.h"

namespace kelo::imaging {

ULONG ImageBase::AddRef() { return ++references_; }

ULONG ImageBase::Release() {
  // The count is kept in a local because the object may be gone by the time it is returned.
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT ImageBase::GetPhysicalDimension(SIZE* size) {
  if (!size) return E_POINTER;
  *size = physicalDimension(header_);
  return S_OK;
}

HRESULT ImageBase::GetImageInfo(ImageInfo* info) {
  if (!info) return E_POINTER;
  std::lock_guard lock(mutex_);
  fillImageInfo(header_, flags_, *info);
  return S_OK;
}

HRESULT ImageBase::SetImageFlags(UINT flags) {
  if (flags & ~(header_.flags | ImageFlagsCaching)) return E_INVALIDARG;
  std::lock_guard lock(mutex_);
  flags_ = flags & ImageFlagsCaching;
  flagsChanged();
  return S_OK;
}

HRESULT ImageBase::Draw(HDC dc, const RECT* destination, const RECT* source) {
  return drawImage(*this, dc, destination, source);
}

HRESULT ImageBase::PushIntoSink(IUnknown*) {
  logNotImplemented("IImage::PushIntoSink");
  return E_NOTIMPL;
}

HRESULT ImageBase::GetThumbnail(UINT width, UINT height, IImage** thumbnail) {
  if (!thumbnail) return E_POINTER;
  *thumbnail = nullptr;
  // Only 0 x 0 selects the default; 0 x 50 goes on and createBitmapFrom rejects it with
  // E_INVALIDARG.
  if (width == 0 && height == 0) width = height = 120;
  IBitmapImage* bitmap = nullptr;
  HRESULT result = createBitmapFrom(*this, width, height, PixelFormatDontCare, InterpolationHintDefault, &bitmap);
  if (FAILED(result)) return result;
  result = bitmap->QueryInterface(IID_IImage, reinterpret_cast<void**>(thumbnail));
  // Drops the creation reference, so the one QueryInterface added is the caller's.
  bitmap->Release();
  return result;
}

}  // namespace kelo::imaging
