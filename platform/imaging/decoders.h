// The picture decoders: JPEG through TurboJPEG and BMP (16, 24 and 32 bits per
// pixel, uncompressed or with the usual bit fields, either row order). They
// work on the whole file in memory and never read outside it, whatever it holds.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "imaging.h"
#include "imaging/pixel_buffer.h"

namespace kelo::imaging {

// Results of reading a picture.
inline constexpr HRESULT kNotAPicture = HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);  // neither JPEG nor BMP
inline constexpr HRESULT kCorruptPicture = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
inline constexpr HRESULT kUnsupportedPicture = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);  // e.g. a CMYK JPEG

enum class Codec { Jpeg, Bmp };

struct ImageHeader {
  Codec codec = Codec::Bmp;
  uint32_t width = 0;
  uint32_t height = 0;
  PixelFormatID format = PixelFormatUndefined;  // what a full decode gives
  GUID rawFormat{};
  double xdpi = 96;  // 96 where the file gives no resolution
  double ydpi = 96;
  UINT flags = 0;  // ImageFlags
};

// Recognises the picture by its first bytes and checks its header.
HRESULT readHeader(std::span<const uint8_t> file, ImageHeader& header);

// Decodes the picture. A JPEG is decoded at the smallest of TurboJPEG's scales
// whose size still covers minWidth x minHeight (0: that side does not matter),
// never above its own size; a BMP always at its own size. Damage inside JPEG
// data that the decoder can step over (a truncated file, a bad code) decodes
// what is there and fills the rest in grey; other damage fails with
// kCorruptPicture. A decoded size over the limits of sizeAllowed fails with
// E_OUTOFMEMORY.
HRESULT decodePicture(std::span<const uint8_t> file, const ImageHeader& header, uint32_t minWidth,
                      uint32_t minHeight, std::unique_ptr<PixelBuffer>& pixels);

// The size a JPEG of width x height is decoded at for that minimum.
void jpegDecodeSize(uint32_t width, uint32_t height, uint32_t minWidth, uint32_t minHeight, uint32_t& decodedWidth,
                    uint32_t& decodedHeight);

}  // namespace kelo::imaging
