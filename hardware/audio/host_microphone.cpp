/*
 * Captures host audio through SDL's queue: open() starts the audio subsystem and the device, SDL
 * collects samples in the background and read() takes them out. The caller's position is ignored,
 * so a read consumes what it returns and two readers would split the stream between them. One
 * mutex guards the device and its rate while reads use or reopen them.
 */
#include "hardware/audio/host_microphone.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace kelo::hw {

HostMicrophone::Opened HostMicrophone::open(uint32_t sampleRate) {
  Opened opened;
  std::shared_ptr<HostMicrophone> microphone(new HostMicrophone());
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    opened.error = std::string("no host audio: ") + SDL_GetError();
    return opened;
  }
  // Set only once SDL_InitSubSystem has succeeded, so the destructor balances exactly that call,
  // also when a later step here fails.
  microphone->subsystem_ = true;
  if (SDL_GetNumAudioDevices(1) <= 0) {
    opened.error = "the host has no audio capture device";
    return opened;
  }
  std::lock_guard lock(microphone->mutex_);
  if (std::string error = microphone->openDevice(sampleRate); !error.empty()) {
    opened.error = error;
    return opened;
  }
  opened.microphone = std::move(microphone);
  return opened;
}

HostMicrophone::~HostMicrophone() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::string HostMicrophone::openDevice(uint32_t sampleRate) {
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);
    device_ = 0;
  }
  // The callback stays null, which makes SDL queue the samples for SDL_DequeueAudio.
  SDL_AudioSpec wanted{};
  wanted.freq = static_cast<int>(sampleRate);
  wanted.format = AUDIO_S16LSB;
  wanted.channels = 1;
  wanted.samples = 1024;
  SDL_AudioSpec obtained{};
  // No allowed changes: SDL converts to exactly what was asked.
  device_ = SDL_OpenAudioDevice(nullptr, 1, &wanted, &obtained, 0);
  if (device_ == 0) return std::string("cannot open the host microphone: ") + SDL_GetError();
  sampleRate_ = sampleRate;
  // SDL opens devices paused; nothing is recorded before this call.
  SDL_PauseAudioDevice(device_, 0);
  return {};
}

bool HostMicrophone::read(uint64_t, uint32_t sampleRate, std::span<int16_t> out) {
  std::lock_guard lock(mutex_);
  if (sampleRate == 0) return false;
  if (sampleRate != sampleRate_ && !openDevice(sampleRate).empty()) return false;
  // In bytes: 22050 Hz gives 11025 samples, so 22050 bytes. With 30000 bytes queued and 2048
  // wanted, 5902 are dropped and a full backlog remains after the read.
  const uint32_t backlog = static_cast<uint32_t>(sampleRate * kBacklog.count() / 1000 * sizeof(int16_t));
  const uint32_t wanted = static_cast<uint32_t>(out.size_bytes());
  const uint32_t queued = SDL_GetQueuedAudioSize(device_);
  if (queued > backlog + wanted) {
    // Drop the oldest, keeping what this read and the backlog need.
    std::vector<uint8_t> discard(queued - backlog - wanted);
    SDL_DequeueAudio(device_, discard.data(), static_cast<uint32_t>(discard.size()));
  }
  const uint32_t got = SDL_DequeueAudio(device_, out.data(), wanted);
  std::memset(reinterpret_cast<uint8_t*>(out.data()) + got, 0, wanted - got);
  return true;
}

}  // namespace kelo::hw
