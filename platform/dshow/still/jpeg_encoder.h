// Baseline JPEG from BGR24 through TurboJPEG, 4:2:0, with the APP1 segment of a
// still put in place of the encoder's JFIF header.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dshow/still/still_image.h"
#include "files/file_result.h"

namespace kelo::dshow {

// One compressor and its output buffer, kept from picture to picture. Not
// thread-safe: one encoder per streaming thread.
class JpegEncoder {
 public:
  JpegEncoder();
  ~JpegEncoder();
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;

  // Compresses at a TurboJPEG quality (1..100). The bytes stay valid until the
  // next call. ERROR_INVALID_PARAMETER for an empty frame or a bad quality,
  // ERROR_NOT_ENOUGH_MEMORY when the library fails.
  FileResult<std::span<const uint8_t>> compress(const BgrView& frame, int quality);

 private:
  void* handle_ = nullptr;  // tjhandle
  unsigned char* buffer_ = nullptr;
  unsigned long capacity_ = 0;
};

// Where the encoder's stream continues after its start of image and its JFIF
// header (if any): a still's EXIF segment goes in between, since EXIF wants to
// be the first segment. 0 for a stream without a start of image.
size_t jpegHeaderEnd(std::span<const uint8_t> jpeg);

}  // namespace kelo::dshow
