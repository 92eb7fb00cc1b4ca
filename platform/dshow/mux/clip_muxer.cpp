#include "dshow/mux/clip_muxer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>

#include "dshow/mux/ffmpeg_support.h"
#include "fileapi.h"
#include "files/file_object.h"
#include "files/file_system.h"

namespace kelo::dshow {

namespace {
constexpr int kIoBufferSize = 64 * 1024;
constexpr uint32_t kMinIndexRoom = 64 * 1024;
constexpr uint32_t kMaxIndexRoom = 512 * 1024;

uint32_t read32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// ISO 8601 in UTC, as libavformat reads "creation_time".
std::string isoTimeOf(int64_t fileTime) {
  constexpr int64_t kUnixEpoch = 116444736000000000;  // 1970-01-01 as a FILETIME value
  const time_t seconds = static_cast<time_t>((fileTime - kUnixEpoch) / kUnitsPerSecond);
  tm parts{};
  if (fileTime < kUnixEpoch || !gmtime_r(&seconds, &parts)) return {};
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000000Z", &parts);
  return text;
}
}  // namespace

uint32_t indexRoomFor(const std::vector<EncodedFormat>& streams, uint64_t freeBytes) {
  double samplesPerSecond = 0, bytesPerSecond = 0;
  for (const EncodedFormat& stream : streams) {
    if (isVideoCodec(stream.codec)) {
      samplesPerSecond += stream.timeBaseNum > 0 ? static_cast<double>(stream.timeBaseDen) / stream.timeBaseNum : 30;
    } else {
      samplesPerSecond += stream.frameSize > 0 ? static_cast<double>(stream.sampleRate) / stream.frameSize : 50;
    }
    bytesPerSecond += static_cast<double>(std::max<int64_t>(stream.bitRate, 8000)) / 8;
  }
  // The room is charged to the volume while the clip records, so it is kept
  // near what the index needs: the muxer writes 7 to 10 bytes a sample (size,
  // time and chunk entries), and a picture taking half the rate asked for
  // makes the clip twice as long. A longer clip has its index at the end.
  const double seconds = static_cast<double>(freeBytes) / (bytesPerSecond / 2);
  const double room = 4096 + seconds * samplesPerSecond * 10;
  const double limit = std::min<double>(kMaxIndexRoom, static_cast<double>(freeBytes) / 4);
  return static_cast<uint32_t>(std::max<double>(kMinIndexRoom, std::min(room, limit)));
}

struct ClipMuxer::State {
  FileSystem& files;
  std::u16string workingPath;
  std::shared_ptr<FileObject> file;
  DWORD ioError = ERROR_SUCCESS;  // the first failed write or seek of the file
  // From a failed write on, what the library writes is held here (where it
  // goes, its bytes) and written when the clip is finished, so the clip keeps
  // everything taken if the medium recovers. No packet is taken after it.
  bool writeFailed = false;
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> held;
  uint64_t heldEnd = 0;  // the end of the furthest held write
  uint64_t bytesWritten = 0;
  uint64_t position = 0;  // where libavformat writes next
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  std::vector<AVRational> timeBases;  // of the encoded streams
  bool headerWritten = false;
  bool full = false;
  bool indexAtFront = false;
  // The index's room: [roomStart, roomStart + roomSize).
  uint64_t roomStart = 0;
  uint32_t roomSize = 0;
  // While the trailer is written, what goes to the room is kept here and
  // written only once it is known to fit.
  bool trailer = false;
  std::vector<uint8_t> captured;
  int h263Level = -1;  // written into the index's H.263 box

  // The library writes H.263 level 10 whatever the stream; the box is
  // size 15, "d263", vendor, decoder version, level, profile.
  void patchH263Level() {
    if (h263Level < 0) return;
    for (size_t at = 4; at + 11 <= captured.size(); ++at) {
      if (std::memcmp(captured.data() + at, "d263", 4) == 0 && read32(captured.data() + at - 4) == 15) {
        captured[at + 9] = static_cast<uint8_t>(h263Level);
        captured[at + 10] = 0;  // baseline profile
      }
    }
  }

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

  DWORD writeAt(uint64_t at, const uint8_t* data, size_t size) {
    auto moved = file->seek(static_cast<int64_t>(at), FILE_BEGIN);
    if (!moved) return moved.error();
    DWORD done = 0;
    return file->write(data, static_cast<DWORD>(size), done);
  }

  DWORD readAt(uint64_t at, uint8_t* data, DWORD size) {
    auto moved = file->seek(static_cast<int64_t>(at), FILE_BEGIN);
    if (!moved) return moved.error();
    DWORD done = 0;
    if (DWORD error = file->read(data, size, done)) return error;
    return done == size ? ERROR_SUCCESS : ERROR_HANDLE_EOF;
  }

  static int writePacket(void* opaque, uint8_t* buffer, int size) {
    auto& state = *static_cast<State*>(opaque);
    // The index is written from the room's start on, with seeks back to
    // patch its box sizes; it may run past the room's end.
    if (state.trailer && state.position >= state.roomStart &&
        state.position - state.roomStart <= std::max<uint64_t>(state.roomSize - 1, state.captured.size())) {
      const auto at = static_cast<size_t>(state.position - state.roomStart);
      if (at + static_cast<size_t>(size) > state.captured.size()) state.captured.resize(at + static_cast<size_t>(size));
      std::memcpy(state.captured.data() + at, buffer, static_cast<size_t>(size));
      state.position += static_cast<uint64_t>(size);
      return size;
    }
    DWORD error = ERROR_SUCCESS;
    if (state.writeFailed || (error = state.writeAt(state.position, buffer, static_cast<size_t>(size)))) {
      if (!state.headerWritten) {
        if (state.ioError == ERROR_SUCCESS) state.ioError = error;
        return AVERROR(EIO);
      }
      if (!state.writeFailed) state.ioError = error;
      state.writeFailed = true;
      state.held.emplace_back(state.position, std::vector<uint8_t>(buffer, buffer + size));
      state.position += static_cast<uint64_t>(size);
      state.heldEnd = std::max(state.heldEnd, state.position);
      return size;
    }
    state.position += static_cast<uint64_t>(size);
    state.bytesWritten += static_cast<uint64_t>(size);
    return size;
  }

  static int64_t seek(void* opaque, int64_t offset, int whence) {
    auto& state = *static_cast<State*>(opaque);
    auto size = state.file->size();
    if (!size) {
      if (state.ioError == ERROR_SUCCESS) state.ioError = size.error();
      return AVERROR(EIO);
    }
    const uint64_t end = std::max(*size, state.heldEnd);
    if (whence & AVSEEK_SIZE) return static_cast<int64_t>(end);
    int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET: base = 0; break;
      case SEEK_CUR: base = static_cast<int64_t>(state.position); break;
      case SEEK_END: base = static_cast<int64_t>(end); break;
      default: return AVERROR(EINVAL);
    }
    if (offset < -base) return AVERROR(EINVAL);
    state.position = static_cast<uint64_t>(base + offset);
    return static_cast<int64_t>(state.position);
  }

  // Writes what was held since a failed write, in order; the first error.
  DWORD writeHeld() {
    for (const auto& [at, bytes] : held) {
      if (DWORD error = writeAt(at, bytes.data(), bytes.size())) return error;
      bytesWritten += bytes.size();
    }
    held.clear();
    writeFailed = false;
    ioError = ERROR_SUCCESS;
    return ERROR_SUCCESS;
  }

  // After the header: the file is ftyp, the room (skipped by the library),
  // then the media data's header. The room becomes a "free" box.
  ClipStatus markRoom() {
    uint8_t header[8];
    if (readAt(0, header, 8) != ERROR_SUCCESS || std::memcmp(header + 4, "ftyp", 4) != 0) {
      return ClipStatus::fail(E_FAIL, "the working file does not start with its file type");
    }
    roomStart = read32(header);
    if (readAt(roomStart + roomSize, header, 8) != ERROR_SUCCESS ||
        (std::memcmp(header + 4, "wide", 4) != 0 && std::memcmp(header + 4, "free", 4) != 0 &&
         std::memcmp(header + 4, "mdat", 4) != 0)) {
      return ClipStatus::fail(E_FAIL, "the working file has no room for its index");
    }
    const uint8_t free[8] = {static_cast<uint8_t>(roomSize >> 24), static_cast<uint8_t>(roomSize >> 16),
                             static_cast<uint8_t>(roomSize >> 8), static_cast<uint8_t>(roomSize), 'f', 'r', 'e', 'e'};
    if (DWORD error = writeAt(roomStart, free, sizeof free)) {
      return ClipStatus::fail(HRESULT_FROM_WIN32(error), "the working file could not be written");
    }
    return ClipStatus::ok();
  }
};

ClipMuxer::ClipMuxer(FileSystem& files, std::u16string workingPath)
    : state_(std::make_unique<State>(files, std::move(workingPath))) {}

ClipMuxer::~ClipMuxer() { state_->close(); }

bool ClipMuxer::isOpen() const { return state_->format != nullptr; }
uint64_t ClipMuxer::bytesWritten() const { return state_->bytesWritten; }

ClipStatus ClipMuxer::open(Container container, const std::vector<EncodedFormat>& streams, const MuxOptions& options) {
  State& state = *state_;
  if (state.format) return ClipStatus::fail(E_UNEXPECTED, "the working file is already open");
  if (streams.empty()) return ClipStatus::fail(E_INVALIDARG, "a clip needs at least one stream");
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
  state.writeFailed = false;
  state.held.clear();
  state.heldEnd = 0;
  state.headerWritten = false;
  state.bytesWritten = 0;
  state.position = 0;
  state.full = false;
  state.indexAtFront = false;
  state.trailer = false;
  state.captured.clear();
  state.roomSize = options.indexRoom;
  if (state.roomSize == 0) {
    auto space = state.files.freeSpace(state.workingPath);
    state.roomSize = indexRoomFor(streams, space ? space->availableToCaller : 0);
  }

  auto fail = [&](ClipStatus status) {
    state.close();
    return status;
  };
  const char* name = container == Container::Mp4 ? "mp4" : "3gp";
  if (int result = avformat_alloc_output_context2(&state.format, nullptr, name, nullptr); result < 0) {
    return fail(ff::failure("the clip container", result));
  }
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  if (!buffer) return fail(ClipStatus::fail(E_OUTOFMEMORY, "working file buffer"));
  state.io = avio_alloc_context(buffer, kIoBufferSize, 1, &state, nullptr, &State::writePacket, &State::seek);
  if (!state.io) {
    av_free(buffer);
    return fail(ClipStatus::fail(E_OUTOFMEMORY, "working file buffer"));
  }
  state.format->pb = state.io;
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
      av_channel_layout_default(&parameters.ch_layout, std::max(stream.channels, 1));
      parameters.frame_size = stream.frameSize;
      parameters.initial_padding = stream.initialPadding;
    }
    if (!stream.extradata.empty()) {
      parameters.extradata =
          static_cast<uint8_t*>(av_mallocz(stream.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
      if (!parameters.extradata) return fail(ClipStatus::fail(E_OUTOFMEMORY, "clip stream"));
      std::memcpy(parameters.extradata, stream.extradata.data(), stream.extradata.size());
      parameters.extradata_size = static_cast<int>(stream.extradata.size());
    }
    const AVRational timeBase{stream.timeBaseNum, stream.timeBaseDen};
    avStream->time_base = timeBase;
    state.timeBases.push_back(timeBase);
  }
  if (options.creationTime) {
    const std::string when = isoTimeOf(options.creationTime);
    if (!when.empty()) av_dict_set(&state.format->metadata, "creation_time", when.c_str(), 0);
  }
  AVDictionary* settings = nullptr;
  av_dict_set_int(&settings, "moov_size", state.roomSize, 0);
  // The MPEG-4 stream's level is in its own configuration (esds); H.263's
  // goes into the index when the trailer is written.
  for (const EncodedFormat& stream : streams) {
    if (stream.codec == Codec::H263 && stream.level > 0) state.h263Level = stream.level;
  }
  const int result = avformat_write_header(state.format, &settings);
  av_dict_free(&settings);
  if (result < 0) return fail(state.ioFailure("writing the clip header", result));
  avio_flush(state.io);
  if (state.io->error < 0) return fail(state.ioFailure("writing the clip header", state.io->error));
  if (ClipStatus marked = state.markRoom(); !marked) return fail(marked);
  state.headerWritten = true;
  return ClipStatus::ok();
}

ClipStatus ClipMuxer::write(size_t stream, const EncodedPacket& packet) {
  State& state = *state_;
  if (!state.format) return ClipStatus::fail(E_UNEXPECTED, "the working file is not open");
  if (stream >= state.timeBases.size()) return ClipStatus::fail(E_INVALIDARG, "no such clip stream");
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
  av_packet_rescale_ts(avPacket.get(), state.timeBases[stream], state.format->streams[stream]->time_base);
  if (!state.full) {
    auto space = state.files.freeSpace(state.workingPath);
    state.full = space && space->availableToCaller <= kFullHeadroom;
  }
  if (state.full) return ClipStatus{S_FALSE, "the volume is full: the clip ends here"};
  if (state.writeFailed) return ClipStatus{S_FALSE, "the working file could not be written: the clip ends here"};
  if (int result = av_interleaved_write_frame(state.format, avPacket.get()); result < 0) {
    return state.ioFailure("writing a clip packet", result);
  }
  if (state.writeFailed) return ClipStatus{S_FALSE, "the working file could not be written: the clip ends here"};
  return ClipStatus::ok();
}

bool ClipMuxer::full() const { return state_->full || state_->writeFailed; }
bool ClipMuxer::indexAtFront() const { return state_->indexAtFront; }

ClipStatus ClipMuxer::finish() {
  State& state = *state_;
  if (!state.format) return ClipStatus::fail(E_UNEXPECTED, "the working file is not open");
  ClipStatus status;
  // The library writes the index (and a free box filling the rest of the room)
  // to the room; it is kept aside until it is known to fit, so an index larger
  // than its room never runs over the media data.
  state.trailer = true;
  const int result = av_write_trailer(state.format);
  avio_flush(state.io);
  state.trailer = false;
  // What a failed write left is tried once more: a medium that recovered
  // still gets the whole clip.
  if (state.writeFailed && state.ioError == ERROR_SUCCESS) state.ioError = ERROR_GEN_FAILURE;
  if (state.writeFailed) (void)state.writeHeld();
  const bool ioFailed = state.ioError != ERROR_SUCCESS || state.io->error < 0;
  state.patchH263Level();
  if (!ioFailed && result >= 0 && state.captured.size() == state.roomSize) {
    if (DWORD error = state.writeAt(state.roomStart, state.captured.data(), state.captured.size())) {
      status = ClipStatus::fail(HRESULT_FROM_WIN32(error), "writing the clip index: the working file could not be written");
    } else {
      state.indexAtFront = true;
    }
  } else if (!ioFailed && state.captured.size() + 8 > state.roomSize && state.captured.size() >= 8 &&
             std::memcmp(state.captured.data() + 4, "moov", 4) == 0) {
    // The index outgrew its room: it goes after the media data, the room stays
    // a free box.
    auto size = state.file->size();
    DWORD error = size ? ERROR_SUCCESS : size.error();
    if (!error) error = state.writeAt(*size, state.captured.data(), read32(state.captured.data()));
    if (error) status = ClipStatus::fail(HRESULT_FROM_WIN32(error), "writing the clip index: the working file could not be written");
  } else if (result < 0) {
    status = state.ioFailure("writing the clip index", result);
  } else {
    status = state.ioFailure("writing the clip index", state.io->error < 0 ? state.io->error : AVERROR(EIO));
  }
  state.captured.clear();
  if (status) {
    if (DWORD error = state.file->flush()) status = ClipStatus::fail(HRESULT_FROM_WIN32(error), "flushing the working file");
  }
  state.close();
  return status;
}

}  // namespace kelo::dshow
