/*
 * Encodes raw I420 frames and PCM and passes the packets to the muxer, all under one mutex, so
 * calls for picture and sound may come from different threads. The working file is opened by the
 * first packets of either stream. Ending the clip drains the encoders before the muxer writes its
 * index, and finalising hands the closed file to finaliseClip.
 */
#include "dshow/mux/clip_writer.h"

#include "files/file_system.h"

namespace kelo::dshow {

// The muxer takes its path from config_, since config has been moved from by then; config_ must
// therefore stay declared before muxer_.
ClipWriter::ClipWriter(FileSystem& files, ClipWriterConfig config)
    : files_(files), config_(std::move(config)), muxer_(files, config_.workingPath) {}

ClipWriter::~ClipWriter() = default;

std::unique_ptr<ClipWriter> ClipWriter::create(FileSystem& files, const ClipWriterConfig& config, ClipStatus& status) {
  if (!config.video) {
    status = ClipStatus::fail(E_INVALIDARG, "a clip needs a video stream");
    return nullptr;
  }
  std::unique_ptr<ClipWriter> writer(new ClipWriter(files, config));
  writer->video_ = VideoEncoder::create(config.container, *config.video, status);
  if (!writer->video_) return nullptr;
  if (config.audio) {
    writer->audio_ = AudioEncoder::create(config.container, *config.audio, status);
    if (!writer->audio_) return nullptr;
  }
  status = ClipStatus::ok();
  return writer;
}

// The first start becomes the origin: after 5,000,000, a start of 7,000,000 gives 2,000,000. A
// later call from the other stream with an earlier start gives a negative time.
int64_t ClipWriter::clipTime(int64_t start) {
  if (!origin_) origin_ = start;
  return start - *origin_;
}

// Stream numbers follow the order of formats below: 0 is video, 1 is audio. The vector is emptied
// on success, which lets finish reuse it for the second stream.
ClipStatus ClipWriter::writePackets(size_t stream, std::vector<EncodedPacket>& packets) {
  if (packets.empty()) return ClipStatus::ok();
  if (!muxer_.isOpen()) {
    std::vector<EncodedFormat> formats{video_->format()};
    if (audio_) formats.push_back(audio_->format());
    if (ClipStatus status = muxer_.open(config_.container, formats, config_.mux); !status) return status;
  }
  for (const EncodedPacket& packet : packets) {
    if (ClipStatus status = muxer_.write(stream, packet); !status) return status;
  }
  packets.clear();
  return ClipStatus::ok();
}

ClipStatus ClipWriter::addVideo(std::span<const uint8_t> i420, int64_t start) {
  std::lock_guard lock(mutex_);
  if (!failed_) return failed_;
  if (finished_) return ClipStatus::fail(E_UNEXPECTED, "the clip has ended");
  std::vector<EncodedPacket> packets;
  ClipStatus status = video_->encode(i420, clipTime(start), packets);
  if (status) status = writePackets(0, packets);
  // A wrong frame size is the caller's mistake and spoils nothing written.
  if (!status && status.code != E_INVALIDARG) failed_ = status;
  return status;
}

ClipStatus ClipWriter::addAudio(std::span<const int16_t> pcm, int64_t start) {
  std::lock_guard lock(mutex_);
  if (!failed_) return failed_;
  if (finished_) return ClipStatus::fail(E_UNEXPECTED, "the clip has ended");
  if (!audio_) return ClipStatus::fail(E_UNEXPECTED, "the clip has no sound");
  std::vector<EncodedPacket> packets;
  ClipStatus status = audio_->encode(pcm, clipTime(start), packets);
  if (status) status = writePackets(1, packets);
  // Unlike addVideo, this keeps E_INVALIDARG too, so any failed audio call ends the recording.
  if (!status) failed_ = status;
  return status;
}

ClipStatus ClipWriter::finish(int64_t endTime) {
  std::lock_guard lock(mutex_);
  // A repeated call returns the first call's outcome and leaves the muxer alone.
  if (finished_) return failed_;
  finished_ = true;
  if (!failed_) return failed_;
  if (!origin_) {
    failed_ = ClipStatus{S_FALSE, "no samples were recorded"};
    return failed_;
  }
  std::vector<EncodedPacket> packets;
  ClipStatus status = video_->finish(endTime - *origin_, packets);
  if (status) status = writePackets(0, packets);
  if (status && audio_) {
    status = audio_->finish(packets);
    if (status) status = writePackets(1, packets);
  }
  if (status) {
    // If neither encoder gave a packet, the muxer was never opened and this returns E_UNEXPECTED.
    status = muxer_.finish();
  } else if (muxer_.isOpen()) {
    (void)muxer_.finish();
  }
  failed_ = status;
  return status;
}

ClipStatus ClipWriter::finalise(int64_t endTime, std::u16string_view finalPath, const FinaliseOptions& options) {
  ClipStatus status = finish(endTime);
  // No sample came, so this writer created no file and whatever lies at the working path is kept.
  if (status.code == S_FALSE) return status;
  if (!status) {
    (void)files_.deleteFile(config_.workingPath);
    return status;
  }
  return finaliseClip(files_, config_.workingPath, finalPath, options);
}

}  // namespace kelo::dshow
