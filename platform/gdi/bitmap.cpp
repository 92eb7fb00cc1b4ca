// Bitmaps, DIB sections and the blits between DCs.
#include <algorithm>
#include <cstring>
#include <new>

#include "gdi/device_context.h"
#include "gdi/gdi_log.h"
#include "winerror.h"

using namespace kelo::gdi;

namespace {

// Larger requests fail with ERROR_NOT_ENOUGH_MEMORY instead of exhausting the host.
constexpr int64_t kMaxDimension = 32768;
// 256 MiB. The dimension limit alone is not enough: 32768 x 32768 pixels of 2 bytes would take 2
// GiB.
constexpr int64_t kMaxBytes = int64_t{256} << 20;

// Sets the last error itself, so callers just return null. The 64-bit arguments matter: a stride
// of 131072 bytes (32768 pixels of 4 bytes) times 32768 rows is 2^32, which would overflow 32
// bits.
bool sizeAcceptable(int64_t width, int64_t height, int64_t stride) {
  if (width <= 0 || height <= 0) {
    setLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (width > kMaxDimension || height > kMaxDimension || stride * height > kMaxBytes) {
    setLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  return true;
}

HBITMAP insertBitmap(std::unique_ptr<Surface> surface, const BITMAPINFOHEADER* header = nullptr,
                     const DWORD* bitfields = nullptr) {
  return static_cast<HBITMAP>(insertObject(std::make_shared<Bitmap>(std::move(surface), header, bitfields)));
}

// Two DCs (possibly the same one) held locked for one blit.
class LockedPair {
 public:
  // Any failure leaves dest_ empty, which is what the bool conversion tests; dest() and source()
  // may be used only after that test succeeds.
  LockedPair(HDC dest, HDC source) : dest_(findDC(dest)) {
    if (!dest_) return;
    source_ = source == dest ? dest_ : findDC(source);
    if (!source_) {
      dest_.reset();
      return;
    }
    // A std::mutex may not be locked twice by one thread, so a blit within one DC takes destLock_
    // alone and sourceLock_ stays empty.
    if (source_ == dest_) {
      destLock_ = std::unique_lock(dest_->mutex);
    } else {
      destLock_ = std::unique_lock(dest_->mutex, std::defer_lock);
      sourceLock_ = std::unique_lock(source_->mutex, std::defer_lock);
      std::lock(destLock_, sourceLock_);
    }
    // Another thread can delete a DC between its lookup and its locking, so the flags are read
    // again once both are locked.
    if (dest_->deleted || source_->deleted) {
      setLastErrorInvalidHandle();
      dest_.reset();
    }
  }
  explicit operator bool() const { return dest_ != nullptr; }
  DeviceContext& dest() const { return *dest_; }
  DeviceContext& source() const { return *source_; }

 private:
  std::shared_ptr<DeviceContext> dest_, source_;
  std::unique_lock<std::mutex> destLock_, sourceLock_;
};

// Locks the destination and source surfaces (once when they are the same) and
// records the destination's change.
class BlitLock {
 public:
  BlitLock(Surface& dest, const Surface* source) : dest_(dest) {
    if (source && source != &dest) {
      // std::lock, so that two blits in opposite directions cannot deadlock.
      std::lock(dest.mutex(), source->mutex());
      // Set only when a second mutex was taken. For a null source or one equal to the destination
      // it stays null, and the destructor unlocks just the destination.
      source_ = source;
    } else {
      dest.mutex().lock();
    }
  }
  ~BlitLock() {
    if (source_) source_->mutex().unlock();
    dest_.mutex().unlock();
    // Recorded after the mutexes are released, and on every exit from the scope, whether or not
    // pixels changed.
    dest_.markChanged();
  }
  BlitLock(const BlitLock&) = delete;
  BlitLock& operator=(const BlitLock&) = delete;

 private:
  Surface& dest_;
  const Surface* source_ = nullptr;
};

BOOL blitBetween(HDC destDC, int x, int y, int width, int height, HDC sourceDC, int sourceX, int sourceY,
                 int sourceWidth, int sourceHeight, DWORD rop, std::optional<COLORREF> key) {
  // The ternary operation index is in bits 16 to 23: SRCCOPY, 0x00CC0020, gives 0xCC.
  const auto rop3 = static_cast<uint8_t>((rop >> 16) & 0xFF);
  // Leaves before sourceDC is looked up, so operations such as PATCOPY work with a null source DC.
  if (!ropUsesSource(rop3)) {
    // The source plays no part: a pattern blit on the destination alone.
    if (!PatBlt(destDC, x, y, width, height, rop)) return FALSE;
    return TRUE;
  }
  LockedPair pair(destDC, sourceDC);
  if (!pair) return FALSE;
  DeviceContext& dest = pair.dest();
  DeviceContext& source = pair.source();
  const Brush& brush = dest.currentBrush();
  // A null brush has no pattern to combine, so nothing is drawn and the call still succeeds.
  if (ropUsesPattern(rop3) && brush.isNull()) return TRUE;

  const Target target = dest.target();
  const Surface* from = source.surface();
  BlitRequest request;
  request.destX = dest.deviceX(x);
  request.destY = dest.deviceY(y);
  request.destWidth = width;
  request.destHeight = height;
  request.source = from;
  request.sourceX = source.deviceX(sourceX);
  request.sourceY = source.deviceY(sourceY);
  request.sourceWidth = sourceWidth;
  request.sourceHeight = sourceHeight;
  request.rop3 = rop3;
  // The 0 for a null brush is never used as a colour: operations that need the pattern have
  // already returned.
  request.patternNative = brush.isNull() ? 0 : dest.native(brush.colour());
  // The key is converted to the source's pixel format, not the destination's, because it selects
  // source pixels.
  if (key) request.key = toNative(from->format(), *key);
  // Surfaces are locked after the DCs. Being declared later, this lock is also released first;
  // keep that order in any new blit path.
  BlitLock lock(*target.surface, from);
  blit(target, request);
  return TRUE;
}

}  // namespace

HBITMAP WINAPI CreateCompatibleBitmap(HDC dc, int width, int height) {
  // The DC is only checked for being a live handle; none of its properties affect the bitmap.
  if (!findDC(dc)) return nullptr;
  // Always the display's format, whatever the DC holds: the phone's screen is the
  // only device.
  if (!sizeAcceptable(width, height, int64_t{width} * 2)) return nullptr;
  // Turns a failed allocation into a null result with an error code, so no exception leaves the
  // API call.
  try {
    return insertBitmap(std::make_unique<Surface>(width, height, PixelFormat::Rgb565));
  } catch (const std::bad_alloc&) {
    setLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

HBITMAP WINAPI CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  PixelFormat format;
  switch (bitsPerPixel) {
    case 16:
      format = PixelFormat::Rgb565;
      break;
    case 24:
      format = PixelFormat::Bgr888;
      break;
    case 32:
      format = PixelFormat::Bgrx8888;
      break;
    default:
      logMessage("CreateBitmap: " + std::to_string(bitsPerPixel) + " bits per pixel are not supported");
      setLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
  if (planes != 1) {
    setLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The caller's rows are padded to 16 bits.
  const int64_t sourceStride = (int64_t{width} * bitsPerPixel + 15) / 16 * 2;
  if (!sizeAcceptable(width, height, sourceStride)) return nullptr;
  try {
    auto surface = std::make_unique<Surface>(width, height, format);
    if (bits) {
      const auto* source = static_cast<const uint8_t*>(bits);
      // Only pixel bytes are copied. A 24-bit row of 5 pixels holds 15, while the caller's rows
      // advance by (120 + 15) / 16 * 2 = 16; the destination address comes from row(y), which
      // knows the surface's own layout.
      const size_t rowBytes = static_cast<size_t>(width) * bytesPerPixel(format);
      for (int y = 0; y < height; ++y) std::memcpy(surface->row(y), source + y * sourceStride, rowBytes);
    }
    return insertBitmap(std::move(surface));
  } catch (const std::bad_alloc&) {
    setLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

HBITMAP WINAPI CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                                DWORD offset) {
  (void)offset;
  // Cleared before any check, so every failure leaves the caller with a null pointer.
  if (bits) *bits = nullptr;
  // A null DC is accepted, but a non-null one must name a live DC.
  if (dc && !findDC(dc)) return nullptr;
  if (!info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) || usage != DIB_RGB_COLORS) {
    setLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (section) {
    logMessage("CreateDIBSection: DIB sections over file mappings are not implemented");
    setLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  const BITMAPINFOHEADER& header = info->bmiHeader;
  // The three masks follow a 40-byte header; larger headers hold them at the same place.
  DWORD masks[3] = {};
  if (header.biCompression == BI_BITFIELDS)
    std::memcpy(masks, reinterpret_cast<const uint8_t*>(info) + sizeof(BITMAPINFOHEADER), sizeof masks);
  std::optional<PixelFormat> format;
  // Without masks, 16 bits mean 5-5-5 here, unlike CreateBitmap, where they mean 5-6-5. A DIB
  // section gets 5-6-5 only by giving its masks.
  if (header.biPlanes == 1 && header.biCompression == BI_RGB) {
    if (header.biBitCount == 16) format = PixelFormat::Rgb555;
    if (header.biBitCount == 24) format = PixelFormat::Bgr888;
    if (header.biBitCount == 32) format = PixelFormat::Bgrx8888;
  } else if (header.biPlanes == 1 && header.biCompression == BI_BITFIELDS) {
    // The masks must match exactly: 0xF800, 0x07E0 and 0x001F are 5, 6 and 5 bits. Any other set
    // leaves format empty and the call fails below.
    if (header.biBitCount == 16 && masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x001F)
      format = PixelFormat::Rgb565;
    if (header.biBitCount == 16 && masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F)
      format = PixelFormat::Rgb555;
    if (header.biBitCount == 32 && masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF)
      format = PixelFormat::Bgrx8888;
  }
  if (!format) {
    logMessage("CreateDIBSection: " + std::to_string(header.biBitCount) + " bits per pixel with compression " +
               std::to_string(header.biCompression) + " are not supported");
    setLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const int64_t width = header.biWidth;
  // Widened before negating, since the lowest int has no positive counterpart: -2147483648 becomes
  // 2147483648 and is then refused as too large.
  const int64_t height = header.biHeight < 0 ? -int64_t{header.biHeight} : int64_t{header.biHeight};
  // DIB rows are padded to 32 bits: 3 pixels of 16 bits need 6 bytes, and (48 + 31) / 32 * 4 gives
  // 8.
  const int64_t stride = (width * header.biBitCount + 31) / 32 * 4;
  if (!sizeAcceptable(width, height, stride)) return nullptr;
  try {
    // The surface takes the DIB's stride and row order because the caller addresses this memory
    // directly. A positive height means bottom-up and a negative one top-down; zero was refused
    // above.
    auto surface = std::make_unique<Surface>(
        static_cast<int>(width), static_cast<int>(height), *format, static_cast<int>(stride),
        header.biHeight > 0 ? Surface::RowOrder::BottomUp : Surface::RowOrder::TopDown);
    // Read before the move below empties the pointer. The memory belongs to the surface, which the
    // bitmap then owns.
    void* memory = surface->memory();
    HBITMAP bitmap = insertBitmap(std::move(surface), &header, masks);
    if (bitmap && bits) *bits = memory;
    return bitmap;
  } catch (const std::bad_alloc&) {
    setLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

BOOL WINAPI BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop) {
  // The destination size doubles as the source size, so nothing is scaled.
  return blitBetween(dest, x, y, width, height, source, sourceX, sourceY, width, height, rop, std::nullopt);
}

BOOL WINAPI StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                       int sourceWidth, int sourceHeight, DWORD rop) {
  return blitBetween(dest, x, y, width, height, source, sourceX, sourceY, sourceWidth, sourceHeight, rop,
                     std::nullopt);
}

BOOL WINAPI TransparentBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                           int sourceWidth, int sourceHeight, UINT key) {
  if (width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0) {
    setLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The mask drops the top byte of the colour, so 0x02FFFFFF is keyed as plain white, 0xFFFFFF.
  return blitBetween(dest, x, y, width, height, source, sourceX, sourceY, sourceWidth, sourceHeight, SRCCOPY,
                     COLORREF{key & 0xFFFFFF});
}

BOOL WINAPI TransparentImage(HDC dest, int x, int y, int width, int height, HANDLE source, int sourceX,
                             int sourceY, int sourceWidth, int sourceHeight, COLORREF key) {
  auto object = findObject(source);
  if (!object) {
    setLastErrorInvalidHandle();
    return FALSE;
  }
  // The source handle may be a DC or a bitmap. A DC takes the common path, which checks the sizes
  // itself; the code below handles bitmaps alone.
  if (std::dynamic_pointer_cast<DeviceContext>(object)) {
    return TransparentBlt(dest, x, y, width, height, static_cast<HDC>(source), sourceX, sourceY, sourceWidth,
                          sourceHeight, key);
  }
  auto bitmap = std::dynamic_pointer_cast<Bitmap>(object);
  if (!bitmap) {
    setLastErrorInvalidHandle();
    return FALSE;
  }
  if (width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0) {
    setLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // With no source DC, only the destination DC needs locking. The shared pointer keeps the bitmap
  // alive through the blit, even if its handle is deleted meanwhile.
  LockedDC locked(static_cast<HDC>(dest));
  if (!locked) return FALSE;
  const Surface* from = bitmap->surface();
  if (!from) return TRUE;  // the stock 1 x 1 bitmap holds nothing to copy
  const Target target = locked->target();
  BlitRequest request;
  request.destX = locked->deviceX(x);
  request.destY = locked->deviceY(y);
  request.destWidth = width;
  request.destHeight = height;
  request.source = from;
  // Source coordinates are used as given, since a bare bitmap has no DC origin to map them
  // through.
  request.sourceX = sourceX;
  request.sourceY = sourceY;
  request.sourceWidth = sourceWidth;
  request.sourceHeight = sourceHeight;
  request.key = toNative(from->format(), key & 0xFFFFFF);
  // If the bitmap's surface is also the target, BlitLock sees one surface and locks it once.
  BlitLock lock(*target.surface, from);
  blit(target, request);
  return TRUE;
}
