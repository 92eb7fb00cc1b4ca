#include "hardware/audio/tone_source.h"

#include <cmath>
#include <numbers>

namespace kelo::hw {

bool ToneSource::read(uint64_t firstSample, uint32_t sampleRate, std::span<int16_t> out) {
  if (sampleRate == 0) return false;
  // The phase in whole cycles' fractions, computed in integers so that it
  // stays exact however far the stream has run.
  uint64_t phase = (firstSample % sampleRate) * kFrequency % sampleRate;
  for (int16_t& sample : out) {
    const double angle = 2.0 * std::numbers::pi * static_cast<double>(phase) / sampleRate;
    sample = static_cast<int16_t>(std::lround(kAmplitude * std::sin(angle)));
    phase = (phase + kFrequency) % sampleRate;
  }
  return true;
}

}  // namespace kelo::hw
