// The window front end's sound: the phone's PlaySoundW output heard through the
// host's audio device (SDL2). SoundPlayer is the part that needs no device: it
// turns the clip sounding now into the device's samples as the device asks for
// them, so tests read it directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "audio/audio_service.h"

namespace kelo::sim {

// What the device plays: interleaved 32-bit float samples, native byte order.
struct DeviceFormat {
  int rate = 48000;
  int channels = 2;
};

// One clip on its way to the device format, read a piece at a time so that a
// long sound is never converted whole.
class ClipStream;

// The output PlaySoundW hands its clips to. play() and stop() come from platform
// threads and return at once; fill() comes from the audio thread.
class SoundPlayer : public AudioOutput {
 public:
  explicit SoundPlayer(DeviceFormat format);
  ~SoundPlayer() override;
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  const DeviceFormat& format() const { return format_; }

  // Cuts off the clip sounding and starts this one. A clip the device format
  // cannot be made from is dropped (and logged once to standard error): the
  // play stays recorded by the platform either way.
  void play(const SoundClip& clip, bool loop) override;
  void stop() override;

  // Writes the next samples into out (whole frames of format().channels),
  // silence where nothing sounds. Returns whether a clip is still sounding
  // after this piece.
  bool fill(std::span<float> out);

  // Whether a clip is sounding (not ended, stopped or replaced by nothing).
  bool playing() const;

 private:
  const DeviceFormat format_;
  mutable std::mutex mutex_;
  std::unique_ptr<ClipStream> current_;
  bool warned_ = false;
};

// The host's audio output device, fed by a SoundPlayer.
class SdlSound {
 public:
  // Opens SDL's default output device (SDL_AUDIODRIVER chooses the driver).
  // Null, with the reason, when the host has none or SDL cannot start its audio.
  static std::unique_ptr<SdlSound> open(std::string& error);
  // Closes the device; the audio thread has stopped reading the player when
  // this returns. The player stays usable (it only stops being heard).
  ~SdlSound();
  SdlSound(const SdlSound&) = delete;
  SdlSound& operator=(const SdlSound&) = delete;

  // The output to give the phone's AudioService.
  const std::shared_ptr<SoundPlayer>& player() const { return player_; }

 private:
  SdlSound() = default;
  static void callback(void* self, uint8_t* stream, int length);

  uint32_t device_ = 0;
  bool subsystem_ = false;
  std::shared_ptr<SoundPlayer> player_;
};

}  // namespace kelo::sim
