// The video encoder of a clip: I420 frames with their stream times in, MPEG-4
// part 2 (mp4) or H.263 (3gp) packets out, at the "VOPRate" frame rate. Not
// thread-safe; one streaming thread feeds it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "dshow/mux/clip_format.h"

namespace kelo::dshow {

// The lowest level a stream of this size, frame rate and peak bit rate keeps
// to: for MPEG-4 part 2 the Simple profile's profile_and_level_indication
// (0x01 L1, 0x02 L2, 0x03 L3, 0x04 L4a, 0x05 L5, 0x06 L6), for H.263 the
// baseline profile's level number (10, 20, 30, 40, 45, 50, 60, 70).
int videoLevelFor(Codec codec, int width, int height, uint32_t fps, uint32_t peakBitRate);

class VideoEncoder {
 public:
  // Fails with E_INVALIDARG for a size the container is not recorded in or a
  // frame rate outside 1..60, E_FAIL when the codec cannot be opened.
  static std::unique_ptr<VideoEncoder> create(Container container, const VideoSettings& settings, ClipStatus& status);
  ~VideoEncoder();
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  // Valid from creation on (the decoder configuration is known up front).
  const EncodedFormat& format() const;
  size_t frameBytes() const;  // width * height * 3 / 2

  // A frame that starts at time (100 ns since the clip's start). Output frames
  // fall every 1/VOPRate seconds; each shows the newest input frame that had
  // started by then, so input frames are dropped or repeated as the rates
  // differ. Frames whose time goes back are treated as arriving now.
  // E_INVALIDARG for a frame of the wrong size.
  ClipStatus encode(std::span<const uint8_t> i420, int64_t time, std::vector<EncodedPacket>& out);
  // Ends the stream at endTime: the last frame fills the output frames up to
  // it, then the encoder is drained. Nothing more may be encoded afterwards.
  ClipStatus finish(int64_t endTime, std::vector<EncodedPacket>& out);

  // Output frames emitted so far.
  int64_t framesOut() const;

 private:
  struct State;
  explicit VideoEncoder(std::unique_ptr<State> state);
  ClipStatus emitUntil(int64_t time, std::vector<EncodedPacket>& out);
  std::unique_ptr<State> state_;
};

}  // namespace kelo::dshow
