/*
 * Turns I420 frames arriving at irregular times into MPEG-4 part 2 or H.263 packets at a fixed
 * frame rate, using FFmpeg. create checks the settings, opens the codec and records the stream's
 * format. encode holds back the newest frame; emitUntil writes it into the output slots that begin
 * before the next frame starts, and finish fills the slots up to the end and drains the codec. The
 * held frame, its start time and the next slot index in State link these calls, so frames must
 * come in order, with finish last.
 */
#include "dshow/mux/video_encoder.h"

#include <cstring>

#include "dshow/mux/ffmpeg_support.h"

namespace kelo::dshow {

int videoLevelFor(Codec codec, int width, int height, uint32_t fps, uint32_t peakBitRate) {
  // Rounds up, so a rate just over a limit does not pass for it: 64000 bits/s gives 64, 64001
  // gives 65.
  const uint32_t kbits = (peakBitRate + 999) / 1000;
  // Partly covered macroblocks count whole: 176x144 is 11 x 9 = 99, 320x240 is 20 x 15 = 300.
  const int macroblocks = ((width + 15) / 16) * ((height + 15) / 16);
  if (codec == Codec::H263) {
    // Picture formats up to QCIF; rates by level (Annex X).
    const bool upToQcif = width <= 176 && height <= 144;
    // The first match wins, so 45, bound to 15 frames/s, must be tried before 20. At 176x144 and
    // 80 kbit/s, 15 frames/s gives 45 and 20 frames/s gives 20.
    if (upToQcif && fps <= 15 && kbits <= 64) return 10;
    if (upToQcif && fps <= 15 && kbits <= 128) return 45;
    if (upToQcif && fps <= 30 && kbits <= 128) return 20;
    if (fps <= 30 && kbits <= 384) return 30;
    if (fps <= 30 && kbits <= 2048) return 40;
    if (kbits <= 4096) return 50;
    return kbits <= 8192 ? 60 : 70;
  }
  struct Level {
    int indication, macroblocks, macroblocksPerSecond;
    uint32_t kbits;
  };
  static constexpr Level kSimple[] = {{0x01, 99, 1485, 64},      {0x02, 396, 5940, 128},    {0x03, 396, 11880, 384},
                                      {0x04, 1200, 36000, 4000}, {0x05, 1620, 40500, 8000}, {0x06, 3600, 108000, 12000}};
  // The rows ascend, so the first that fits is the lowest. 320x240 at 20 frames/s and 320 kbit/s
  // needs 300 * 20 = 6000 macroblocks/s, just over the second row's 5940, and gets 0x03.
  for (const Level& level : kSimple) {
    if (macroblocks <= level.macroblocks && macroblocks * static_cast<int>(fps) <= level.macroblocksPerSecond &&
        kbits <= level.kbits) {
      return level.indication;
    }
  }
  return 0x06;
}

struct VideoEncoder::State {
  Codec codec = Codec::Mpeg4;
  ff::CodecContext context;
  ff::Packet packet;
  ff::Frame frame;  // the picture handed to the encoder
  EncodedFormat format;
  uint32_t vopRate = 20;
  std::vector<uint8_t> held;  // the newest input frame, shown until a newer one starts
  // Stays false until a frame arrives, so finishing an empty stream encodes no picture.
  bool hasHeld = false;
  // Start of the held frame after clamping; it never decreases.
  int64_t lastTime = 0;
  int64_t nextSlot = 0;  // index of the next output frame
  bool finished = false;
};

VideoEncoder::VideoEncoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here because unique_ptr can destroy State only where the type is complete.
VideoEncoder::~VideoEncoder() = default;

std::unique_ptr<VideoEncoder> VideoEncoder::create(Container container, const VideoSettings& settings,
                                                   ClipStatus& status) {
  if (!isSupportedVideoSize(container, settings.width, settings.height)) {
    status = ClipStatus::fail(E_INVALIDARG, "video size " + std::to_string(settings.width) + "x" +
                                                std::to_string(settings.height) + " is not recorded in this container");
    return nullptr;
  }
  if (settings.vopRate < 1 || settings.vopRate > 60) {
    status = ClipStatus::fail(E_INVALIDARG, "VOPRate " + std::to_string(settings.vopRate) + " is outside 1..60");
    return nullptr;
  }
  ff::quietLogs();
  auto state = std::make_unique<State>();
  state->codec = container == Container::Mp4 ? Codec::Mpeg4 : Codec::H263;
  state->vopRate = settings.vopRate;
  const AVCodec* codec = avcodec_find_encoder(ff::codecId(state->codec));
  if (!codec) {
    status = ClipStatus::fail(E_FAIL, "no video encoder for the container");
    return nullptr;
  }
  state->context.reset(avcodec_alloc_context3(codec));
  state->packet.reset(av_packet_alloc());
  if (!state->context || !state->packet) {
    status = ClipStatus::fail(E_OUTOFMEMORY, "video encoder");
    return nullptr;
  }
  AVCodecContext& context = *state->context;
  const uint32_t bitRate = settings.bitRate ? settings.bitRate
                           : container == Container::Mp4 ? kDefaultMp4VideoBitRate
                                                         : kDefault3gpVideoBitRate;
  context.width = settings.width;
  context.height = settings.height;
  context.pix_fmt = AV_PIX_FMT_YUV420P;
  // One tick is one output slot, which lets emitUntil use the slot index as the pts and 1 as the
  // default duration.
  context.time_base = AVRational{1, static_cast<int>(settings.vopRate)};
  context.framerate = AVRational{static_cast<int>(settings.vopRate), 1};
  context.bit_rate = bitRate;
  // The rate holds within a second's worth of bits; the library's default
  // tolerance (4 Mbit) lets a short clip run far over the rate asked for.
  context.bit_rate_tolerance = static_cast<int>(bitRate);
  context.gop_size = static_cast<int>(settings.vopRate);  // a key frame every second
  // Without B-frames no picture refers to a later one, so packets keep the order of the frames.
  context.max_b_frames = 0;
  context.thread_count = 1;
  // The container keeps the decoder configuration in its index.
  context.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (settings.rateControl == RateControl::Constant) {
    // Equal minimum and maximum pin the rate; a buffer of bitRate bits holds one second of it.
    context.rc_min_rate = bitRate;
    context.rc_max_rate = bitRate;
    context.rc_buffer_size = static_cast<int>(bitRate);
  }
  // A varying rate runs over the average by up to about a fifth.
  const uint32_t peak = settings.rateControl == RateControl::Constant ? bitRate : bitRate / 4 * 5;
  context.profile = state->codec == Codec::Mpeg4 ? FF_PROFILE_MPEG4_SIMPLE : 0;
  context.level = videoLevelFor(state->codec, settings.width, settings.height, settings.vopRate, peak);
  if (const int result = avcodec_open2(&context, codec, nullptr); result < 0) {
    status = ff::failure("opening the video encoder", result);
    return nullptr;
  }
  // Must follow avcodec_open2, which produces the global header that formatOf copies as extradata.
  state->format = ff::formatOf(state->codec, context);
  status = ClipStatus::ok();
  return std::unique_ptr<VideoEncoder>(new VideoEncoder(std::move(state)));
}

const EncodedFormat& VideoEncoder::format() const { return state_->format; }

size_t VideoEncoder::frameBytes() const {
  return static_cast<size_t>(state_->format.width) * static_cast<size_t>(state_->format.height) * 3 / 2;
}

int64_t VideoEncoder::framesOut() const { return state_->nextSlot; }

// Encodes the held frame for every output slot that starts before time.
ClipStatus VideoEncoder::emitUntil(int64_t time, std::vector<EncodedPacket>& out) {
  State& state = *state_;
  AVCodecContext& context = *state.context;
  // Computed from the index instead of adding a rounded step, so truncation does not build up: at
  // 30 frames/s slot 1 starts at 333333 and slot 3 at exactly 1000000.
  auto slotTime = [&](int64_t slot) { return slot * kUnitsPerSecond / state.vopRate; };
  const int width = context.width, height = context.height;
  // A slot starting exactly at time is left for the newer frame. At 20 frames/s, with frames at 0
  // and 500000, the second call emits slot 0 only and slot 1 shows the second frame.
  while (slotTime(state.nextSlot) < time) {
    // One frame serves every slot; the encoder copies what it keeps.
    if (!state.frame) {
      state.frame.reset(av_frame_alloc());
      if (!state.frame) return ClipStatus::fail(E_OUTOFMEMORY, "video frame");
      state.frame->format = AV_PIX_FMT_YUV420P;
      state.frame->width = width;
      state.frame->height = height;
      if (const int result = av_frame_get_buffer(state.frame.get(), 0); result < 0) return ff::failure("video frame", result);
    } else if (const int result = av_frame_make_writable(state.frame.get()); result < 0) {
      return ff::failure("video frame", result);
    }
    AVFrame* frame = state.frame.get();
    const uint8_t* source = state.held.data();
    for (int plane = 0; plane < 3; ++plane) {
      const int planeWidth = plane == 0 ? width : width / 2;
      const int planeHeight = plane == 0 ? height : height / 2;
      // Copied row by row because linesize may include padding, while the held planes are packed
      // tightly. The size check in encode guarantees that source stays within held.
      for (int row = 0; row < planeHeight; ++row) {
        std::memcpy(frame->data[plane] + static_cast<ptrdiff_t>(row) * frame->linesize[plane], source,
                    static_cast<size_t>(planeWidth));
        source += planeWidth;
      }
    }
    frame->pts = state.nextSlot;
    if (const int result = avcodec_send_frame(&context, frame); result < 0) {
      return ff::failure("encoding a video frame", result);
    }
    // Draining after each frame keeps the encoder ready to accept the next one.
    if (const int result = ff::drainPackets(context, *state.packet, out, 1); result < 0) {
      return ff::failure("encoding a video frame", result);
    }
    ++state.nextSlot;
  }
  return ClipStatus::ok();
}

ClipStatus VideoEncoder::encode(std::span<const uint8_t> i420, int64_t time, std::vector<EncodedPacket>& out) {
  State& state = *state_;
  if (state.finished) return ClipStatus::fail(E_UNEXPECTED, "video frame after the end of the stream");
  if (i420.size() != frameBytes()) {
    return ClipStatus::fail(E_INVALIDARG, "video frame of " + std::to_string(i420.size()) + " bytes, expected " +
                                              std::to_string(frameBytes()));
  }
  if (time < state.lastTime) time = state.lastTime;
  if (state.hasHeld) {
    // Must run before held is overwritten, since these slots belong to the previous frame. If no
    // slot starts between two frames, the earlier one is dropped.
    if (ClipStatus status = emitUntil(time, out); !status) return status;
  }
  // The first frame also stands for the slots before it.
  state.held.assign(i420.begin(), i420.end());
  // Nothing is emitted yet and nextSlot is still 0, so a first frame at 1200000 later fills slots
  // 0, 1 and 2 at 20 frames/s.
  state.hasHeld = true;
  state.lastTime = time;
  return ClipStatus::ok();
}

ClipStatus VideoEncoder::finish(int64_t endTime, std::vector<EncodedPacket>& out) {
  State& state = *state_;
  if (state.finished) return ClipStatus::ok();
  // Set before the work, so a repeated call returns ok without flushing again, even after a
  // failure here.
  state.finished = true;
  if (state.hasHeld) {
    // At least the last frame itself, even when the end comes with it.
    const int64_t end = std::max(endTime, state.lastTime + 1);
    if (ClipStatus status = emitUntil(end, out); !status) return status;
  }
  // A null frame tells the encoder that input is over, so the drain below also returns packets it
  // was holding back.
  if (const int result = avcodec_send_frame(state.context.get(), nullptr); result < 0 && result != AVERROR_EOF) {
    return ff::failure("ending the video stream", result);
  }
  if (const int result = ff::drainPackets(*state.context, *state.packet, out, 1); result < 0) {
    return ff::failure("ending the video stream", result);
  }
  return ClipStatus::ok();
}

}  // namespace kelo::dshow
