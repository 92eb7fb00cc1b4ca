// The default microphone: a steady sine tone, a pure function of the sample
// position, so a recording on the virtual clock is the same on every run.
#pragma once

#include "hardware/audio/audio_source.h"

namespace kelo::hw {

class ToneSource final : public AudioSource {
 public:
  static constexpr uint32_t kFrequency = 440;  // Hz
  static constexpr int16_t kAmplitude = 8192;  // a quarter of full scale

  std::string description() const override { return "tone"; }
  bool read(uint64_t firstSample, uint32_t sampleRate, std::span<int16_t> out) override;
};

}  // namespace kelo::hw
