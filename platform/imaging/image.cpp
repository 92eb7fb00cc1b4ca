/*
 * Holds a picture file's bytes and decodes them on demand. create accepts the file by its header
 * alone, so damage in JPEG pixel data shows only when withPixels decodes. withPixels, decodeStats
 * and flagsChanged share state under mutex_, the last with the lock already taken by
 * SetImageFlags.
 */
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

void Image::flagsChanged() {
  if (!flags_) decoded_.reset();
}

HRESULT Image::withPixels(uint32_t minWidth, uint32_t minHeight,
                          const std::function<void(const PixelBuffer&)>& use) {
  std::lock_guard lock(mutex_);
  uint32_t width = header_.width, height = header_.height;
  if (header_.codec == Codec::Jpeg) jpegDecodeSize(header_.width, header_.height, minWidth, minHeight, width, height);
  // A kept decode at least as large in both directions is reused, so a small request after a large
  // one costs no new decode.
  if (!decoded_ || decoded_->width() < width || decoded_->height() < height) {
    decoded_.reset();
    const HRESULT result = decodePicture(file_, header_, minWidth, minHeight, decoded_);
    if (FAILED(result)) return result;
    ++stats_.decodes;
    stats_.lastWidth = decoded_->width();
    stats_.lastHeight = decoded_->height();
  }
  // mutex_ is held here and is not recursive, so use must not call back into this image's locking
  // methods.
  use(*decoded_);
  if (!(flags_ & ImageFlagsCaching)) decoded_.reset();
  return S_OK;
}

DecodeStats Image::decodeStats() {
  std::lock_guard lock(mutex_);
  return stats_;
}

}  // namespace kelo::imaging
