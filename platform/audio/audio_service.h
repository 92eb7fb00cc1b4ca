// The sounds of one phone: what PlaySoundW played (a record tests read) and the
// audio output a front end plugs in to make them heard.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/wave_file.h"
#include "kernel/clock.h"
#include "windef.h"

namespace kelo {

class Phone;

// A sound handed to the output: its format and its sample bytes.
struct SoundClip {
  WaveFormat format;
  std::shared_ptr<const std::vector<uint8_t>> samples;
  Duration length{0};
};

// Where the sounds go. Called on the thread of the PlaySoundW call, never with a
// lock of the platform held; neither call may wait for the sound to play.
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // Starts a clip, cutting off the one playing; loop repeats it until stop().
  virtual void play(const SoundClip& clip, bool loop) = 0;
  virtual void stop() = 0;
};

// One PlaySoundW that played something.
struct SoundPlay {
  std::u16string path;   // as the caller gave it; empty for a sound in memory
  DWORD flags = 0;       // the caller's SND_* flags
  Duration at{0};        // phone time since boot when it started
  bool defaultSound = false;  // the sound asked for could not be played
  WaveFormat format;
  Duration length{0};
};

class AudioService {
 public:
  static AudioService& of(Phone& phone);
  // Null when the phone has none yet.
  static AudioService* find(Phone* phone);

  explicit AudioService(Phone& phone);
  AudioService(const AudioService&) = delete;
  AudioService& operator=(const AudioService&) = delete;

  // Every play so far, oldest first.
  std::vector<SoundPlay> plays() const;
  void clearPlays();

  // Null leaves the sounds recorded only (the default).
  void setOutput(std::shared_ptr<AudioOutput> output);

  // The work of PlaySoundW on the calling platform thread. sound is a file name
  // or, with SND_MEMORY, a WAV image. ERROR_SUCCESS, or the error PlaySoundW
  // reports with FALSE.
  DWORD play(const void* sound, DWORD flags);

  // The sound played in place of one that cannot be: a short tone.
  static SoundClip defaultClip();

 private:
  struct Loaded {
    SoundClip clip;
    DWORD error = 0;
  };
  Loaded loadFile(const char16_t* path);
  Loaded loadMemory(const uint8_t* image);
  void stopPlaying();

  Phone& phone_;
  mutable std::mutex mutex_;
  std::vector<SoundPlay> plays_;
  std::shared_ptr<AudioOutput> output_;
  // Phone time at which the sound playing ends (a looping one never does); nothing
  // while none plays.
  std::optional<Duration> playingUntil_;
};

}  // namespace kelo
