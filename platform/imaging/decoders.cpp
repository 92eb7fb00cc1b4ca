/*
 * Picks the decoder for a picture held in memory. readHeader tells JPEG from BMP by the leading
 * bytes and has the matching reader fill an ImageHeader. decodePicture later follows the codec
 * noted there and does not test the leading bytes again.
 */
#include "imaging/decoders.h"

namespace kelo::imaging {

// In jpeg_decoder.cpp and bmp_decoder.cpp.
HRESULT readJpegHeader(std::span<const uint8_t> file, ImageHeader& header);
HRESULT decodeJpeg(std::span<const uint8_t> file, const ImageHeader& header, uint32_t minWidth, uint32_t minHeight,
                   std::unique_ptr<PixelBuffer>& pixels);
HRESULT readBmpHeader(std::span<const uint8_t> file, ImageHeader& header);
HRESULT decodeBmp(std::span<const uint8_t> file, std::unique_ptr<PixelBuffer>& pixels);

HRESULT readHeader(std::span<const uint8_t> file, ImageHeader& header) {
  // The content decides, never the name: "\temp.bmp" is a BMP because it says so.
  if (file.size() >= 3 && file[0] == 0xFF && file[1] == 0xD8 && file[2] == 0xFF) return readJpegHeader(file, header);
  if (file.size() >= 2 && file[0] == 'B' && file[1] == 'M') return readBmpHeader(file, header);
  return kNotAPicture;
}

HRESULT decodePicture(std::span<const uint8_t> file, const ImageHeader& header, uint32_t minWidth,
                      uint32_t minHeight, std::unique_ptr<PixelBuffer>& pixels) {
  // header must come from readHeader on the same file, since its codec alone selects the decoder.
  return header.codec == Codec::Jpeg ? decodeJpeg(file, header, minWidth, minHeight, pixels) : decodeBmp(file, pixels);
}

}  // namespace kelo::imaging
