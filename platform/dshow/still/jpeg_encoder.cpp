#include "dshow/still/jpeg_encoder.h"

#include <turbojpeg.h>

#include <climits>

#include "winerror.h"

namespace kelo::dshow {

JpegEncoder::JpegEncoder() : handle_(tjInitCompress()) {}

JpegEncoder::~JpegEncoder() {
  if (buffer_) tjFree(buffer_);
  if (handle_) tjDestroy(static_cast<tjhandle>(handle_));
}

FileResult<std::span<const uint8_t>> JpegEncoder::compress(const BgrView& frame, int quality) {
  if (!frame.data || frame.width <= 0 || frame.height <= 0 || frame.stride < static_cast<size_t>(frame.width) * 3 ||
      frame.stride > INT_MAX || quality < 1 || quality > 100)
    return FileError{ERROR_INVALID_PARAMETER};
  if (!handle_) return FileError{ERROR_NOT_ENOUGH_MEMORY};
  // The worst case for the size, so the library never reallocates.
  const unsigned long needed = tjBufSize(frame.width, frame.height, TJSAMP_420);
  if (needed == static_cast<unsigned long>(-1)) return FileError{ERROR_INVALID_PARAMETER};
  if (needed > capacity_) {
    if (buffer_) tjFree(buffer_);
    buffer_ = tjAlloc(static_cast<int>(needed));
    capacity_ = buffer_ ? needed : 0;
    if (!buffer_) return FileError{ERROR_NOT_ENOUGH_MEMORY};
  }
  unsigned long size = capacity_;
  unsigned char* out = buffer_;
  if (tjCompress2(static_cast<tjhandle>(handle_), frame.data, frame.width, static_cast<int>(frame.stride),
                  frame.height, TJPF_BGR, &out, &size, TJSAMP_420, quality, TJFLAG_NOREALLOC) != 0)
    return FileError{ERROR_NOT_ENOUGH_MEMORY};
  return std::span<const uint8_t>(out, size);
}

size_t jpegHeaderEnd(std::span<const uint8_t> jpeg) {
  if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return 0;
  if (jpeg.size() >= 6 && jpeg[2] == 0xFF && jpeg[3] == 0xE0) {
    const size_t length = size_t{jpeg[4]} << 8 | jpeg[5];
    if (4 + length <= jpeg.size()) return 2 + 2 + length;
  }
  return 2;
}

}  // namespace kelo::dshow
