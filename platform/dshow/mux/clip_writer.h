// A whole clip recorder without a graph: the encoders of a container, the
// working file and the finalising, for callers that hold raw frames and PCM
// (the benchmarks, tools). The filters use the pieces separately. Thread-safe:
// video and audio may come from different threads.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "dshow/mux/audio_encoder.h"
#include "dshow/mux/clip_finaliser.h"
#include "dshow/mux/clip_format.h"
#include "dshow/mux/clip_muxer.h"
#include "dshow/mux/video_encoder.h"

namespace kelo {
class FileSystem;
}

namespace kelo::dshow {

struct ClipWriterConfig {
  Container container = Container::Mp4;
  std::optional<VideoSettings> video;  // required
  std::optional<AudioSettings> audio;  // none: a clip without sound
  std::u16string workingPath{kWorkingClipPath};
  MuxOptions mux;
};

class ClipWriter {
 public:
  // E_INVALIDARG without video (audio-only clips are not recorded) or with
  // settings the encoders refuse.
  static std::unique_ptr<ClipWriter> create(FileSystem& files, const ClipWriterConfig& config, ClipStatus& status);
  ~ClipWriter();
  ClipWriter(const ClipWriter&) = delete;
  ClipWriter& operator=(const ClipWriter&) = delete;

  // Samples with their start times in stream time (100 ns); the first sample
  // of either stream marks the clip's start. The working file is created with
  // the first encoded packet, so a writer that got nothing writes nothing.
  ClipStatus addVideo(std::span<const uint8_t> i420, int64_t start);
  ClipStatus addAudio(std::span<const int16_t> pcm, int64_t start);
  // Ends both streams at endTime (stream time) and completes the working
  // file. S_FALSE when no sample ever came (no file).
  ClipStatus finish(int64_t endTime);
  // finish, then the clip at finalPath (see finaliseClip).
  ClipStatus finalise(int64_t endTime, std::u16string_view finalPath, const FinaliseOptions& options = {});

 private:
  ClipWriter(FileSystem& files, ClipWriterConfig config);
  ClipStatus writePackets(size_t stream, std::vector<EncodedPacket>& packets);  // mutex_ held
  int64_t clipTime(int64_t start);                                             // mutex_ held

  FileSystem& files_;
  const ClipWriterConfig config_;
  std::mutex mutex_;
  std::unique_ptr<VideoEncoder> video_;
  std::unique_ptr<AudioEncoder> audio_;
  ClipMuxer muxer_;
  std::optional<int64_t> origin_;
  ClipStatus failed_;  // the first failure; every later call repeats it
  bool finished_ = false;
};

}  // namespace kelo::dshow
