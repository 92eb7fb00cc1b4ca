// The phone's microphone: a replaceable audio source, or none (a phone without
// an audio capture device), and the sample rates the driver offers.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "hardware/audio/audio_source.h"

namespace kelo::hw {

// Thread-safe. Starts with the tone and both rates.
class Microphone {
 public:
  // The rates the driver offers, in the order its capabilities list them.
  static const std::vector<uint32_t>& defaultSampleRates();

  Microphone();

  // Null: no microphone.
  std::shared_ptr<AudioSource> source() const;
  void setSource(std::shared_ptr<AudioSource> source);
  bool present() const;

  std::vector<uint32_t> sampleRates() const;
  // For tests: a driver that offers fewer rates (e.g. no 8000 Hz).
  void setSampleRates(std::vector<uint32_t> rates);

  // The source's samples (see AudioSource::read); false without a source or
  // at a rate the driver does not offer.
  bool read(uint64_t firstSample, uint32_t sampleRate, std::span<int16_t> out) const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<AudioSource> source_;
  std::vector<uint32_t> rates_;
};

}  // namespace kelo::hw
