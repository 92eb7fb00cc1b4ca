// What the imaging objects of this area have in common behind their COM
// interfaces: a header and pixels to draw or scale from. Found by
// QueryInterface with IID_KeloImageSource, so the factory and the drawing code
// recognise this area's images among any IImage a caller hands in.
#pragma once

#include <cstdint>
#include <functional>

#include "imaging.h"
#include "imaging/decoders.h"
#include "imaging/pixel_buffer.h"

namespace kelo::imaging {

inline constexpr IID IID_KeloImageSource = {
    0x6B1D4C70, 0x52A1, 0x4E8B, {0x8F, 0x3D, 0x21, 0x7C, 0x90, 0x4A, 0x5E, 0x13}};

// How often a picture was decoded and at what size the last time.
struct DecodeStats {
  uint32_t decodes = 0;
  uint32_t lastWidth = 0;
  uint32_t lastHeight = 0;
};

struct ImageSource : IUnknown {
  // Size, pixel format (of the full picture), resolution and flags.
  virtual ImageHeader describe() = 0;
  // Calls use with pixels of the whole picture at least minWidth x minHeight
  // large where the picture is that large (a JPEG may be decoded reduced;
  // smaller pictures come at their own size), under the object's lock, so
  // nothing changes them meanwhile. Fails without calling use when the picture
  // cannot be decoded or is locked by LockBits.
  virtual HRESULT withPixels(uint32_t minWidth, uint32_t minHeight,
                             const std::function<void(const PixelBuffer&)>& use) = 0;
  virtual DecodeStats decodeStats() = 0;

 protected:
  ~ImageSource() = default;
};

// A source's interface, or null when the image is not one of this area's.
// The caller releases what it gets.
ImageSource* imageSourceOf(IUnknown* image);

// Writes "<call> is not implemented" to the calling thread's phone's debug output.
void logNotImplemented(const char* call);

// IImage::Draw of this area's images.
HRESULT drawImage(ImageSource& source, HDC dc, const RECT* destination, const RECT* sourceRect);

// A new bitmap image of width x height in format (PixelFormatDontCare: the
// source's own) scaled from the whole of source with the hint.
HRESULT createBitmapFrom(ImageSource& source, UINT width, UINT height, PixelFormatID format,
                         InterpolationHint hint, IBitmapImage** bitmap);

// IImage::GetImageInfo and GetPhysicalDimension from a header.
void fillImageInfo(const ImageHeader& header, UINT extraFlags, ImageInfo& info);
SIZE physicalDimension(const ImageHeader& header);

}  // namespace kelo::imaging
