/*
 * Writes encoded streams into the working file with libavformat, whose output goes through the
 * phone's file system by way of two callbacks. open() creates the file, describes the streams and
 * writes the header, write() adds packets, and finish() writes the index and closes, after which
 * open() can be called again. The callbacks record the platform error that libavformat would see
 * only as EIO, and ioFailure() puts it back into the status.
 */
#include "dshow/mux/clip_muxer.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "dshow/mux/ffmpeg_support.h"
#include "fileapi.h"
#include "files/file_object.h"
#include "files/file_system.h"

namespace kelo::dshow {

namespace {
constexpr int kIoBufferSize = 64 * 1024;
}

// The callbacks receive this object's address as opaque, so it must not move while io exists;
// ClipMuxer holds it through a pointer for that.
struct ClipMuxer::State {
  FileSystem& files;
  std::u16string workingPath;
  std::shared_ptr<FileObject> file;
  DWORD ioError = ERROR_SUCCESS;  // the first failed write or seek of the file
  // Counts bytes handed to the file, including those rewritten after a seek back, so it can exceed
  // the file's size.
  uint64_t bytesWritten = 0;
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  // Kept apart from the AVStreams because writing the header may change the time bases there.
  std::vector<AVRational> timeBases;  // of the encoded streams
  bool headerWritten = false;

  State(FileSystem& fileSystem, std::u16string path) : files(fileSystem), workingPath(std::move(path)) {}

  // The order matters: flushing calls writePacket(), which needs the file, so the file goes last.
  // A second call finds nothing left to release.
  void close() {
    if (io) {
      avio_flush(io);
      // Freed through io, since libavformat may have replaced the buffer that open() allocated.
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    if (format) {
      avformat_free_context(format);
      format = nullptr;
    }
    file.reset();
  }

  ClipStatus ioFailure(const std::string& what, int error) const {
    // A recorded file error takes precedence: a full volume is then reported as such and not as
    // libavformat's general I/O error.
    if (ioError != ERROR_SUCCESS) {
      return ClipStatus::fail(HRESULT_FROM_WIN32(ioError), what + ": the working file could not be written");
    }
    return ff::failure(what, error);
  }

  static int writePacket(void* opaque, uint8_t* buffer, int size) {
    auto& state = *static_cast<State*>(opaque);
    DWORD done = 0;
    if (DWORD error = state.file->write(buffer, static_cast<DWORD>(size), done)) {
      // Later errors tend to follow from the first, so only the first is kept.
      if (state.ioError == ERROR_SUCCESS) state.ioError = error;
      return AVERROR(EIO);
    }
    state.bytesWritten += done;
    return static_cast<int>(done);
  }

  static int64_t seek(void* opaque, int64_t offset, int whence) {
    auto& state = *static_cast<State*>(opaque);
    // With AVSEEK_SIZE libavformat asks for the file's size; the position must not move.
    if (whence & AVSEEK_SIZE) {
      auto size = state.file->size();
      return size ? static_cast<int64_t>(*size) : AVERROR(EIO);
    }
    DWORD method = FILE_BEGIN;
    // AVSEEK_FORCE is only a hint added to whence, so it is masked off before the comparison.
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET: method = FILE_BEGIN; break;
      case SEEK_CUR: method = FILE_CURRENT; break;
      case SEEK_END: method = FILE_END; break;
      default: return AVERROR(EINVAL);
    }
    auto position = state.file->seek(offset, method);
    if (!position) {
      if (state.ioError == ERROR_SUCCESS) state.ioError = position.error();
      return AVERROR(EIO);
    }
    return static_cast<int64_t>(*position);
  }
};

ClipMuxer::ClipMuxer(FileSystem& files, std::u16string workingPath)
    : state_(std::make_unique<State>(files, std::move(workingPath))) {}

ClipMuxer::~ClipMuxer() { state_->close(); }

bool ClipMuxer::isOpen() const { return state_->format != nullptr; }
uint64_t ClipMuxer::bytesWritten() const { return state_->bytesWritten; }

ClipStatus ClipMuxer::open(Container container, const std::vector<EncodedFormat>& streams) {
  State& state = *state_;
  // A set format context is the mark of an open file, here and in isOpen(), write() and finish().
  if (state.format) return ClipStatus::fail(E_UNEXPECTED, "the working file is already open");
  if (streams.empty()) return ClipStatus::fail(E_INVALIDARG, "a clip needs at least one stream");
  // Checked before the file is created, because CREATE_ALWAYS would already have emptied an
  // existing working file.
  for (const EncodedFormat& stream : streams) {
    const bool fits = container == Container::Mp4 ? (stream.codec == Codec::Mpeg4 || stream.codec == Codec::Aac)
                                                  : (stream.codec == Codec::H263 || stream.codec == Codec::AmrNb);
    if (!fits) return ClipStatus::fail(E_INVALIDARG, "a stream's codec does not belong in the container");
    if (stream.timeBaseNum <= 0 || stream.timeBaseDen <= 0) return ClipStatus::fail(E_INVALIDARG, "stream time base");
  }

  OpenRequest request;
  request.access = GENERIC_READ | GENERIC_WRITE;
  // The application reads the working file's size while it is written.
  request.share = FILE_SHARE_READ;
  request.disposition = CREATE_ALWAYS;
  auto opened = state.files.openFile(state.workingPath, request);
  if (!opened) {
    return ClipStatus::fail(HRESULT_FROM_WIN32(opened.error()), "the working file cannot be created");
  }
  state.file = std::move(opened->file);
  state.ioError = ERROR_SUCCESS;
  state.bytesWritten = 0;

  // The status is built before close() runs, so the final flush in there cannot change what is
  // reported.
  auto fail = [&](ClipStatus status) {
    state.close();
    return status;
  };
  const char* name = container == Container::Mp4 ? "mp4" : "3gp";
  if (int result = avformat_alloc_output_context2(&state.format, nullptr, name, nullptr); result < 0) {
    return fail(ff::failure("the clip container", result));
  }
  // Has to come from av_malloc, because libavformat may free or reallocate it.
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  if (!buffer) return fail(ClipStatus::fail(E_OUTOFMEMORY, "working file buffer"));
  state.io = avio_alloc_context(buffer, kIoBufferSize, 1, &state, nullptr, &State::writePacket, &State::seek);
  if (!state.io) {
    // Without an io context close() does not know of the buffer, so it is freed here.
    av_free(buffer);
    return fail(ClipStatus::fail(E_OUTOFMEMORY, "working file buffer"));
  }
  state.format->pb = state.io;
  // Tells libavformat that pb belongs to the caller; close() releases it.
  state.format->flags |= AVFMT_FLAG_CUSTOM_IO;

  state.timeBases.clear();
  for (const EncodedFormat& stream : streams) {
    AVStream* avStream = avformat_new_stream(state.format, nullptr);
    if (!avStream) return fail(ClipStatus::fail(E_OUTOFMEMORY, "clip stream"));
    AVCodecParameters& parameters = *avStream->codecpar;
    parameters.codec_id = ff::codecId(stream.codec);
    parameters.bit_rate = stream.bitRate;
    if (isVideoCodec(stream.codec)) {
      parameters.codec_type = AVMEDIA_TYPE_VIDEO;
      parameters.width = stream.width;
      parameters.height = stream.height;
      parameters.format = AV_PIX_FMT_YUV420P;
    } else {
      parameters.codec_type = AVMEDIA_TYPE_AUDIO;
      parameters.sample_rate = stream.sampleRate;
      // A channel count left at 0 is taken as mono.
      av_channel_layout_default(&parameters.ch_layout, std::max(stream.channels, 1));
      parameters.frame_size = stream.frameSize;
      parameters.initial_padding = stream.initialPadding;
    }
    if (!stream.extradata.empty()) {
      // libavformat expects zeroed padding behind the extradata. The block belongs to the stream's
      // parameters and is freed with the format context.
      parameters.extradata =
          static_cast<uint8_t*>(av_mallocz(stream.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
      if (!parameters.extradata) return fail(ClipStatus::fail(E_OUTOFMEMORY, "clip stream"));
      std::memcpy(parameters.extradata, stream.extradata.data(), stream.extradata.size());
      parameters.extradata_size = static_cast<int>(stream.extradata.size());
    }
    const AVRational timeBase{stream.timeBaseNum, stream.timeBaseDen};
    // Only a request: avformat_write_header() may choose another time base, which is why write()
    // rescales.
    avStream->time_base = timeBase;
    state.timeBases.push_back(timeBase);
  }
  if (int result = avformat_write_header(state.format, nullptr); result < 0) {
    return fail(state.ioFailure("writing the clip header", result));
  }
  state.headerWritten = true;
  return ClipStatus::ok();
}

ClipStatus ClipMuxer::write(size_t stream, const EncodedPacket& packet) {
  State& state = *state_;
  if (!state.format) return ClipStatus::fail(E_UNEXPECTED, "the working file is not open");
  if (stream >= state.timeBases.size()) return ClipStatus::fail(E_INVALIDARG, "no such clip stream");
  // The size is passed on as an int and the padding is added to it, so both together must stay
  // within INT_MAX.
  if (packet.data.size() > static_cast<size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
    return ClipStatus::fail(E_INVALIDARG, "packet too large");
  }
  ff::Packet avPacket(av_packet_alloc());
  if (!avPacket || av_new_packet(avPacket.get(), static_cast<int>(packet.data.size())) < 0) {
    return ClipStatus::fail(E_OUTOFMEMORY, "clip packet");
  }
  if (!packet.data.empty()) std::memcpy(avPacket->data, packet.data.data(), packet.data.size());
  avPacket->pts = packet.pts;
  avPacket->dts = packet.dts;
  avPacket->duration = packet.duration;
  avPacket->flags = packet.keyFrame ? AV_PKT_FLAG_KEY : 0;
  avPacket->stream_index = static_cast<int>(stream);
  // Goes from the encoder's ticks to those the container chose: if a 1/20 time base became
  // 1/10240, pts 3 turns into 1536.
  av_packet_rescale_ts(avPacket.get(), state.timeBases[stream], state.format->streams[stream]->time_base);
  // Takes over the packet's data and may hold it back until the other stream catches up, so an
  // error here can come from an earlier packet.
  if (int result = av_interleaved_write_frame(state.format, avPacket.get()); result < 0) {
    return state.ioFailure("writing a clip packet", result);
  }
  return ClipStatus::ok();
}

ClipStatus ClipMuxer::finish() {
  State& state = *state_;
  if (!state.format) return ClipStatus::fail(E_UNEXPECTED, "the working file is not open");
  ClipStatus status;
  if (int result = av_write_trailer(state.format); result < 0) {
    status = state.ioFailure("writing the clip index", result);
  } else {
    // The trailer's last bytes may still sit in the buffer. avio_flush() returns nothing, so a
    // failed write shows only in io->error.
    avio_flush(state.io);
    if (state.io->error < 0) status = state.ioFailure("writing the clip index", state.io->error);
  }
  if (status) {
    // Must come before close(), which lets go of the file.
    if (DWORD error = state.file->flush()) status = ClipStatus::fail(HRESULT_FROM_WIN32(error), "flushing the working file");
  }
  // Reached on success and failure alike, so a second finish() gets E_UNEXPECTED.
  state.close();
  return status;
}

}  // namespace kelo::dshow
