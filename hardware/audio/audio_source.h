// What the phone's microphone hears: mono 16-bit PCM at the rate the capture
// asks for.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kelo::hw {

class AudioSource {
 public:
  virtual ~AudioSource() = default;

  // "tone", "host", for messages.
  virtual std::string description() const = 0;

  // Fills out with the samples firstSample .. firstSample + out.size() - 1 of
  // the stream at sampleRate samples a second. Sources that follow the phone's
  // clock (the tone) give the same samples for the same positions on every
  // call; a host microphone gives what it heard since the last read, padded
  // with silence when it heard less. False when the source cannot deliver at
  // that rate. Thread-safe.
  virtual bool read(uint64_t firstSample, uint32_t sampleRate, std::span<int16_t> out) = 0;
};

}  // namespace kelo::hw
