// The host's microphone through SDL2's audio capture. SDL converts whatever
// the device records to mono 16-bit at the rate asked; a change of rate
// reopens the device. What the device heard is kept for at most kBacklog, so a
// reader that falls behind hears the present, not an ever-growing delay. It
// follows the host's clock: use it with the real clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "hardware/audio/audio_source.h"

namespace kelo::hw {

class HostMicrophone final : public AudioSource {
 public:
  static constexpr std::chrono::milliseconds kBacklog{500};

  struct Opened {
    std::shared_ptr<HostMicrophone> microphone;
    std::string error;  // set when microphone is null
  };
  // Fails with SDL's reason when there is no audio capture device.
  static Opened open(uint32_t sampleRate = 22050);
  ~HostMicrophone() override;

  std::string description() const override { return "host"; }
  bool read(uint64_t firstSample, uint32_t sampleRate, std::span<int16_t> out) override;

 private:
  HostMicrophone() = default;
  // With mutex_ held. Empty on success, else SDL's reason.
  std::string openDevice(uint32_t sampleRate);

  std::mutex mutex_;
  uint32_t device_ = 0;
  uint32_t sampleRate_ = 0;
  bool subsystem_ = false;
};

}  // namespace kelo::hw
