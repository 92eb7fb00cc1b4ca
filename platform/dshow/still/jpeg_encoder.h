// Baseline JPEG from BGR24 through TurboJPEG, 4:2:0. Large pictures are encoded
// in horizontal bands on several threads and joined into one stream with
// restart markers between the bands (each band is a whole number of MCU rows,
// and a restart resets the DC prediction exactly as a fresh encoder starts), so
// the picture decodes to the same pixels as one encoded in a single pass.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "dshow/still/still_image.h"
#include "files/file_result.h"

namespace kelo::dshow {

// Compressors and their output buffers, kept from picture to picture. Not
// thread-safe: one encoder per streaming thread.
class JpegEncoder {
 public:
  // bands: the most bands a picture is split into (1: always one pass). The
  // default uses two where the host has two cores or more.
  explicit JpegEncoder(int bands = defaultBands());
  ~JpegEncoder();
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;

  // Compresses at a TurboJPEG quality (1..100). The bytes stay valid until the
  // next call. ERROR_INVALID_PARAMETER for an empty frame or a bad quality,
  // ERROR_NOT_ENOUGH_MEMORY when the library fails.
  FileResult<std::span<const uint8_t>> compress(const BgrView& frame, int quality);

  static int defaultBands();

  // Pictures with fewer pixels than this are encoded in one pass: below it the
  // second thread costs more than it saves.
  static constexpr int64_t kMinPixelsToSplit = 640 * 480;

 private:
  struct Band;
  FileResult<std::span<const uint8_t>> joinBands(size_t count, int height);

  std::vector<std::unique_ptr<Band>> bands_;
  std::vector<uint8_t> joined_;
};

// Where the encoder's stream continues after its start of image and its JFIF
// header (if any): a still's EXIF segment goes in between, since EXIF wants to
// be the first segment. 0 for a stream without a start of image.
size_t jpegHeaderEnd(std::span<const uint8_t> jpeg);

}  // namespace kelo::dshow
