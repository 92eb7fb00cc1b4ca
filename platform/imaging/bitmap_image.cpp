/*
 * Presents a PixelBuffer as a COM image whose pixels are reached by locking a rectangle or through
 * a callback. LockBits points straight into the buffer when the format matches and the caller
 * brings no memory; otherwise it works through a converted copy or the caller's buffer, and
 * UnlockBits writes the pixels back. lock_ records the one open lock, and while it is set LockBits
 * and withPixels answer kBitmapBusy. mutex_ is held only within a call, so between LockBits and
 * UnlockBits it is lock_ that keeps others out.
 */
#include "imaging/bitmap_image.h"

#include <cstdlib>
#include <new>

namespace kelo::imaging {

namespace {

ImageHeader headerOf(const PixelBuffer& pixels) {
  ImageHeader header;
  header.width = pixels.width();
  header.height = pixels.height();
  header.format = pixels.format();
  header.rawFormat = ImageFormatMemoryBMP;
  header.flags = ImageFlagsColorSpaceRGB | (IsAlphaPixelFormat(pixels.format()) ? ImageFlagsHasAlpha : 0);
  return header;
}

}  // namespace

// The base is initialised before the member, so headerOf reads the buffer before it is moved away.
// pixels must not be null.
BitmapImage::BitmapImage(std::unique_ptr<PixelBuffer> pixels) : ImageBase(headerOf(*pixels)), pixels_(std::move(pixels)) {}

IBitmapImage* BitmapImage::create(std::unique_ptr<PixelBuffer> pixels) {
  return new (std::nothrow) BitmapImage(std::move(pixels));
}

// Each cast selects the matching base, whose address may differ. IUnknown takes the same path as
// IBitmapImage, because COM compares objects by that pointer.
HRESULT BitmapImage::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IBitmapImage) {
    *object = static_cast<IBitmapImage*>(this);
  } else if (iid == IID_IImage) {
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

HRESULT BitmapImage::GetSize(SIZE* size) {
  if (!size) return E_POINTER;
  *size = SIZE{static_cast<LONG>(header_.width), static_cast<LONG>(header_.height)};
  return S_OK;
}

HRESULT BitmapImage::GetPixelFormatID(PixelFormatID* format) {
  if (!format) return E_POINTER;
  *format = header_.format;
  return S_OK;
}

HRESULT BitmapImage::LockBits(const RECT* rect, UINT flags, PixelFormatID format, BitmapData* data) {
  if (!data) return E_POINTER;
  // Resolved before the checks, which need a real format for supportedFormat and the row size.
  if (format == PixelFormatDontCare) format = header_.format;
  const RECT whole{0, 0, static_cast<LONG>(header_.width), static_cast<LONG>(header_.height)};
  const RECT area = rect ? *rect : whole;
  const UINT known = ImageLockModeRead | ImageLockModeWrite | ImageLockModeUserInputBuf;
  if ((flags & ~known) || !(flags & (ImageLockModeRead | ImageLockModeWrite)) || !supportedFormat(format) ||
      area.left < 0 || area.top < 0 || area.right > whole.right || area.bottom > whole.bottom ||
      area.left >= area.right || area.top >= area.bottom)
    return E_INVALIDARG;
  const bool userBuffer = flags & ImageLockModeUserInputBuf;
  const auto rowBytes = static_cast<int64_t>(area.right - area.left) * bytesPerPixel(format);
  // A negative stride is accepted for bottom-up buffers, so only its magnitude has to cover a row.
  if (userBuffer && (!data->Scan0 || std::llabs(static_cast<int64_t>(data->Stride)) < rowBytes)) return E_INVALIDARG;

  std::lock_guard guard(mutex_);
  if (lock_) return kBitmapBusy;
  // Built aside and stored in lock_ only at the end, so running out of memory leaves the bitmap
  // unlocked.
  auto lock = std::make_unique<Lock>();
  lock->rect = area;
  lock->flags = flags;
  lock->format = format;
  const auto width = static_cast<uint32_t>(area.right - area.left);
  const auto height = static_cast<uint32_t>(area.bottom - area.top);
  // The rectangle's first pixel in the image itself. Comparing scan0 with it tells whether a copy
  // is needed.
  uint8_t* own = pixels_->row(static_cast<uint32_t>(area.top)) +
                 static_cast<size_t>(area.left) * bytesPerPixel(header_.format);
  if (userBuffer) {
    lock->scan0 = data->Scan0;
    lock->stride = data->Stride;
  } else if (format == header_.format) {
    lock->scan0 = own;
    lock->stride = static_cast<LONG>(pixels_->stride());
  } else {
    const size_t stride = strideOf(width, format);
    try {
      lock->converted.resize(stride * height);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    lock->scan0 = lock->converted.data();
    lock->stride = static_cast<LONG>(stride);
  }
  // A write-only lock is not filled with the image's pixels, yet UnlockBits copies the whole
  // rectangle back, so the caller has to write all of it.
  if ((flags & ImageLockModeRead) && lock->scan0 != own)
    convertRect(own, static_cast<ptrdiff_t>(pixels_->stride()), header_.format, static_cast<uint8_t*>(lock->scan0),
                lock->stride, format, width, height);
  data->Width = width;
  data->Height = height;
  data->Stride = lock->stride;
  data->PixelFormat = format;
  data->Scan0 = lock->scan0;
  data->Reserved = 0;
  lock_ = std::move(lock);
  return S_OK;
}

HRESULT BitmapImage::UnlockBits(const BitmapData* data) {
  if (!data) return E_POINTER;
  std::lock_guard guard(mutex_);
  // Scan0 identifies the lock; a different pointer is refused and the lock stays open.
  if (!lock_ || data->Scan0 != lock_->scan0) return E_INVALIDARG;
  const Lock& lock = *lock_;
  uint8_t* own = pixels_->row(static_cast<uint32_t>(lock.rect.top)) +
                 static_cast<size_t>(lock.rect.left) * bytesPerPixel(header_.format);
  // Stride, format and rectangle come from the stored lock, so changes the caller made to those
  // fields of data have no effect.
  if ((lock.flags & ImageLockModeWrite) && lock.scan0 != own)
    convertRect(static_cast<const uint8_t*>(lock.scan0), lock.stride, lock.format, own,
                static_cast<ptrdiff_t>(pixels_->stride()), header_.format,
                static_cast<uint32_t>(lock.rect.right - lock.rect.left),
                static_cast<uint32_t>(lock.rect.bottom - lock.rect.top));
  lock_.reset();
  return S_OK;
}

HRESULT BitmapImage::withPixels(uint32_t, uint32_t, const std::function<void(const PixelBuffer&)>& use) {
  std::lock_guard guard(mutex_);
  if (lock_) return kBitmapBusy;
  // Runs with mutex_ held, so a LockBits on another thread waits until the callback returns.
  use(*pixels_);
  return S_OK;
}

}  // namespace kelo::imaging
