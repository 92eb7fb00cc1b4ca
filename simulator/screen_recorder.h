// A video of the phone as the user sees it: the composed panel, turned as it is
// held, and the phone's sounds, written through FFmpeg's libraries (H.264 when
// the encoder is there, else MPEG-4; AAC sound) into a file whose container
// follows its name (.mp4, .mkv, .mov, ...). A frame is written whenever the
// panel has changed, looked at every 20 ms of the phone's clock, with the
// phone's time as its time, so a visit scripted on the virtual clock gives the
// same video every run.
#pragma once

#include <atomic>
#include <future>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_service.h"
#include "outcome.h"

namespace kelo::sim {

class Device;

class ScreenRecorder {
 public:
  static constexpr uint32_t kLookMs = 20;
  static constexpr int kSampleRate = 22050;

  // Starts recording; null with the reason when the file or the encoder cannot
  // be opened. quarterTurns: counter-clockwise turns of the panel, as shown.
  static std::unique_ptr<ScreenRecorder> start(Device& device, const std::filesystem::path& file, int quarterTurns,
                                               std::string& error);
  // Stops (when stop() was not called) and closes the file.
  ~ScreenRecorder();
  ScreenRecorder(const ScreenRecorder&) = delete;
  ScreenRecorder& operator=(const ScreenRecorder&) = delete;

  // Writes the last picture at the phone's time now and closes the file. From
  // any thread; the phone must still run.
  Outcome stop();

  const std::filesystem::path& file() const { return file_; }

  // What the phone plays, at its time since boot (called by the sound tee).
  void soundStarted(const SoundClip& clip, bool loop, Duration at);
  void soundStopped(Duration at);

 private:
  struct Codec;
  ScreenRecorder(Device& device, std::filesystem::path file, int quarterTurns);
  // attached is set once the thread is a platform thread of the phone (or cannot be).
  void run(std::promise<void>& attached);
  bool takeFrame(Duration now, bool force);
  void writeSound(Duration upTo);
  bool writePicture(int64_t ms);

  Device& device_;
  const std::filesystem::path file_;
  const int turns_;
  std::unique_ptr<Codec> codec_;
  Duration startedAt_{0};
  uint64_t shownChange_ = 0;
  bool haveFrame_ = false;
  int64_t lastPts_ = -1;
  std::thread thread_;
  bool stopping_ = false;  // guarded by the phone's scheduler lock
  bool stopped_ = false;
  std::string failure_;  // the first write that failed

  // The sound: what plays, from which sample of the recording.
  std::mutex soundMutex_;
  struct Playing {
    SoundClip clip;
    bool loop = false;
    int64_t startSample = 0;
    int64_t endSample = INT64_MAX;
  };
  std::vector<Playing> sounds_;  // in order; a later one cuts the earlier off
  int64_t samplesWritten_ = 0;
  std::vector<float> pendingSamples_;
};

// The phone's sound output the simulator plugs in: what the phone plays goes on
// to the front end's output (the window's loudspeaker, when there is one) and
// to a screen recording while one runs.
class SoundTee final : public AudioOutput {
 public:
  explicit SoundTee(Device& device) : device_(device) {}
  void setOutput(std::shared_ptr<AudioOutput> output);
  void setRecorder(ScreenRecorder* recorder);

  void play(const SoundClip& clip, bool loop) override;
  void stop() override;

 private:
  Device& device_;
  std::mutex mutex_;
  std::shared_ptr<AudioOutput> output_;
  ScreenRecorder* recorder_ = nullptr;
};

}  // namespace kelo::sim
