/*
 * Builds a new bitmap of a requested size and format from an image's pixels, next to small helpers
 * that recognise this area's images and derive size and info from a header. createBitmapFrom
 * checks its arguments and allocates the result first, then fills it in a callback that withPixels
 * runs under the source's lock. The callback converts directly when the sizes match, tries
 * reduce24 next, and otherwise goes through BGRA with resample.
 */
#include "imaging/image_source.h"

#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "debug/debug_log.h"
#include "imaging/bitmap_image.h"
#include "imaging/resample.h"
#include "kernel/thread_context.h"
#include "phone/phone.h"

namespace kelo::imaging {

ImageSource* imageSourceOf(IUnknown* image) {
  void* source = nullptr;
  if (!image || FAILED(image->QueryInterface(IID_KeloImageSource, &source))) return nullptr;
  // A cast from void* adjusts no address, so QueryInterface has to answer this IID with the
  // object's ImageSource base, not with another of its bases.
  return static_cast<ImageSource*>(source);
}

void logNotImplemented(const char* call) {
  if (Phone* phone = currentPhone()) phone->debug().write(std::string(call) + " is not implemented");
}

void fillImageInfo(const ImageHeader& header, UINT extraFlags, ImageInfo& info) {
  info = ImageInfo{};
  info.RawDataFormat = header.rawFormat;
  info.PixelFormat = header.format;
  info.Width = header.width;
  info.Height = header.height;
  info.TileWidth = header.width;
  info.TileHeight = header.height;
  info.Xdpi = header.xdpi;
  info.Ydpi = header.ydpi;
  info.Flags = header.flags | extraFlags;
}

// For example, 640 pixels at 96 dpi give 640 * 2540 / 96 = 16933.33, rounded to 16933.
SIZE physicalDimension(const ImageHeader& header) {
  // 0.01 mm: 2540 to the inch.
  return SIZE{static_cast<LONG>(std::lround(header.width * 2540.0 / header.xdpi)),
              static_cast<LONG>(std::lround(header.height * 2540.0 / header.ydpi))};
}

HRESULT createBitmapFrom(ImageSource& source, UINT width, UINT height, PixelFormatID format,
                         InterpolationHint hint, IBitmapImage** bitmap) {
  *bitmap = nullptr;
  const ImageHeader header = source.describe();
  if (format == PixelFormatDontCare) format = header.format;
  // The cast to unsigned makes a negative hint fail here too. PixelFormatDontCare has to be
  // resolved before this test.
  if (width == 0 || height == 0 || !supportedFormat(format) || static_cast<unsigned>(hint) > InterpolationHintBicubic)
    return E_INVALIDARG;
  if (!sizeAllowed(width, height)) return E_OUTOFMEMORY;
  std::unique_ptr<PixelBuffer> pixels;
  std::vector<uint8_t> bgra;
  try {
    pixels = std::make_unique<PixelBuffer>(width, height, format);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // The callback returns nothing, so a failed allocation inside it is reported through this flag.
  bool outOfMemory = false;
  const HRESULT result = source.withPixels(width, height, [&](const PixelBuffer& from) {
    if (from.width() == width && from.height() == height) {
      convertRect(from.data(), static_cast<ptrdiff_t>(from.stride()), from.format(), pixels->data(),
                  static_cast<ptrdiff_t>(pixels->stride()), format, width, height);
      return;
    }
    if (reduce24(from, *pixels, hint)) return;
    try {
      bgra.resize(static_cast<size_t>(width) * height * 4);
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
      return;
    }
    // Measured in the decoded pixels, not the header's size, since a JPEG may arrive reduced.
    const SourceRegion whole{0, 0, static_cast<double>(from.width()), static_cast<double>(from.height())};
    resample(from, whole, width, height, DestWindow{0, 0, width, height}, hint, bgra.data());
    for (uint32_t y = 0; y < height; ++y) fromBgra(&bgra[static_cast<size_t>(y) * width * 4], pixels->row(y), format, width);
  });
  if (FAILED(result)) return result;
  if (outOfMemory) return E_OUTOFMEMORY;
  *bitmap = BitmapImage::create(std::move(pixels));
  return *bitmap ? S_OK : E_OUTOFMEMORY;
}

}  // namespace kelo::imaging
