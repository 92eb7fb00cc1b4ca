/*
 * Finds the format and the samples of a WAV image in one forward walk over its chunks. The walk
 * starts after the 12-byte header that waveImageSize checks, skips chunks it does not know and
 * returns at the first "data" chunk. The samples are not copied, so the caller's bytes must
 * outlive the result.
 */
#include "audio/wave_file.h"

#include <cstring>

#include "winerror.h"

namespace kelo {

namespace {

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The derived fields must agree with the basic ones: 16-bit stereo at 44100 Hz needs a blockAlign
// of 4 and 176400 bytes per second. Passing also means that neither is zero, so parseWave can
// divide by them.
bool validFormat(const WaveFormat& f) {
  if (f.channels == 0 || f.channels > 8 || f.samplesPerSec == 0 || f.samplesPerSec > 384000) return false;
  if (f.bitsPerSample == 0 || f.bitsPerSample % 8 != 0 || f.bitsPerSample > 64) return false;
  if (f.blockAlign != f.channels * (f.bitsPerSample / 8)) return false;
  if (f.avgBytesPerSec != f.samplesPerSec * f.blockAlign) return false;
  switch (f.formatTag) {
    case kWaveFormatPcm: return f.bitsPerSample <= 32;
    case kWaveFormatFloat: return f.bitsPerSample == 32 || f.bitsPerSample == 64;
    case kWaveFormatExtensible: return true;
    default: return false;
  }
}

}  // namespace

size_t waveImageSize(const uint8_t* header) {
  if (!header || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0) return 0;
  return size_t{u32(header + 4)} + 8;
}

FileResult<WaveImage> parseWave(std::span<const uint8_t> bytes) {
  if (bytes.size() < 12 || waveImageSize(bytes.data()) == 0) return FileError{ERROR_BAD_FORMAT};
  // Bytes beyond the size claimed in the header are ignored, and a claim beyond the real bytes is
  // cut back.
  const size_t end = std::min(bytes.size(), waveImageSize(bytes.data()));
  bool haveFormat = false;
  WaveImage image;
  size_t at = 12;
  // Requires room for a whole 8-byte chunk header, which also keeps the subtraction for available
  // from going below zero.
  while (at + 8 <= end) {
    const uint8_t* chunk = bytes.data() + at;
    const size_t size = u32(chunk + 4);
    const size_t bodyStart = at + 8;
    const size_t available = end - bodyStart;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || size > available) return FileError{ERROR_BAD_FORMAT};
      const uint8_t* f = chunk + 8;
      image.format = {u16(f), u16(f + 2), u32(f + 4), u32(f + 8), u16(f + 12), u16(f + 14)};
      if (!validFormat(image.format)) return FileError{ERROR_BAD_FORMAT};
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) return FileError{ERROR_BAD_FORMAT};
      size_t length = std::min(size, available);
      // With a blockAlign of 4, 1003 bytes become 1000.
      length -= length % image.format.blockAlign;  // whole sample frames only
      image.samples = bytes.subspan(bodyStart, length);
      image.length = Duration(static_cast<int64_t>(length * 10'000'000ull / image.format.avgBytesPerSec));
      return image;
    }
    if (size > available) break;
    // A chunk of 5 bytes takes up 6, so the next header starts at an even offset.
    at = bodyStart + size + (size & 1);  // chunks are padded to even sizes
  }
  return FileError{ERROR_BAD_FORMAT};
}

}  // namespace kelo
