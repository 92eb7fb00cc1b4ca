// The audio encoder of a clip: mono 16-bit PCM buffers with their stream times
// in, AAC 22050 Hz (mp4) or AMR-NB 8000 Hz at 12.2 kbit/s (3gp) packets out.
// Input at another sample rate is resampled. Not thread-safe; one streaming
// thread feeds it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "dshow/mux/clip_format.h"

namespace kelo::dshow {

class AudioEncoder {
 public:
  // Fails with E_INVALIDARG for an input rate outside 4000..192000, E_FAIL
  // when the codec cannot be opened.
  static std::unique_ptr<AudioEncoder> create(Container container, const AudioSettings& settings, ClipStatus& status);
  ~AudioEncoder();
  AudioEncoder(const AudioEncoder&) = delete;
  AudioEncoder& operator=(const AudioEncoder&) = delete;

  const EncodedFormat& format() const;
  int inputSampleRate() const;

  // Samples that start at time (100 ns since the clip's start). The stream is
  // kept continuous: a gap of more than 20 ms before a buffer is filled with
  // silence, samples overlapping what was already taken (or lying before the
  // clip's start) are dropped.
  ClipStatus encode(std::span<const int16_t> samples, int64_t time, std::vector<EncodedPacket>& out);
  // Encodes what is left (the last packet padded) and drains the encoder.
  ClipStatus finish(std::vector<EncodedPacket>& out);

  // Input samples taken so far, silence included.
  int64_t samplesIn() const;

 private:
  struct State;
  explicit AudioEncoder(std::unique_ptr<State> state);
  ClipStatus push(std::span<const int16_t> samples, std::vector<EncodedPacket>& out);
  ClipStatus encodeFrames(bool flush, std::vector<EncodedPacket>& out);
  std::unique_ptr<State> state_;
};

}  // namespace kelo::dshow
