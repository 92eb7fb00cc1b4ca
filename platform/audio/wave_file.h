// WAV images: a RIFF "WAVE" file with a "fmt " chunk and a "data" chunk.
#pragma once

#include <cstdint>
#include <span>

#include "files/file_result.h"
#include "kernel/clock.h"

namespace kelo {

struct WaveFormat {
  uint16_t formatTag = 0;  // 1 PCM, 3 IEEE float, 0xFFFE extensible
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  bool operator==(const WaveFormat&) const = default;
};

struct WaveImage {
  WaveFormat format;
  std::span<const uint8_t> samples;  // inside the parsed bytes
  Duration length{0};                // the samples' playing time
};

inline constexpr uint16_t kWaveFormatPcm = 1;
inline constexpr uint16_t kWaveFormatFloat = 3;
inline constexpr uint16_t kWaveFormatExtensible = 0xFFFE;

// Reads a WAV image. ERROR_BAD_FORMAT for anything that is not one the phone
// can play: no RIFF/WAVE header, no "fmt " before "data", a format other than
// PCM or float, or fields that contradict each other. A data chunk that runs past
// the end of the bytes is cut to what is there (a file cut short still plays).
FileResult<WaveImage> parseWave(std::span<const uint8_t> bytes);

// The size a WAV image in memory claims in its RIFF header (8 + the RIFF size),
// or 0 when the first 12 bytes are no RIFF/WAVE header.
size_t waveImageSize(const uint8_t* header);

}  // namespace kelo
