// Owning handles and small conversions for the FFmpeg objects of the clip
// components. Only the .cpp files of this folder include it.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <memory>
#include <mutex>
#include <string>

#include "dshow/mux/clip_format.h"

namespace kelo::dshow::ff {

struct CodecContextDeleter {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ResamplerDeleter {
  void operator()(SwrContext* context) const { swr_free(&context); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using Resampler = std::unique_ptr<SwrContext, ResamplerDeleter>;

// The libraries' own chatter (encoder statistics, clipping notes) would flood
// the host's error output; only their errors are shown.
inline void quietLogs() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

inline std::string errorText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

inline ClipStatus failure(const std::string& what, int error) {
  return ClipStatus::fail(error == AVERROR(ENOMEM) ? E_OUTOFMEMORY : E_FAIL, what + ": " + errorText(error));
}

inline AVCodecID codecId(Codec codec) {
  switch (codec) {
    case Codec::Mpeg4: return AV_CODEC_ID_MPEG4;
    case Codec::H263: return AV_CODEC_ID_H263;
    case Codec::Aac: return AV_CODEC_ID_AAC;
    case Codec::AmrNb: return AV_CODEC_ID_AMR_NB;
  }
  return AV_CODEC_ID_NONE;
}

// The stream record of an opened encoder.
inline EncodedFormat formatOf(Codec codec, const AVCodecContext& context) {
  EncodedFormat format;
  format.codec = codec;
  format.width = context.width;
  format.height = context.height;
  format.sampleRate = context.sample_rate;
  format.channels = context.ch_layout.nb_channels;
  format.frameSize = context.frame_size;
  format.initialPadding = context.initial_padding;
  format.bitRate = context.bit_rate;
  if (context.codec_type == AVMEDIA_TYPE_VIDEO && context.level != FF_LEVEL_UNKNOWN) format.level = context.level;
  format.timeBaseNum = context.time_base.num;
  format.timeBaseDen = context.time_base.den;
  if (context.extradata && context.extradata_size > 0) {
    format.extradata.assign(context.extradata, context.extradata + context.extradata_size);
  }
  return format;
}

// Drains every packet the encoder has ready into out. AVERROR(EAGAIN) and
// AVERROR_EOF end the drain normally. Packets the encoder leaves without a
// duration get defaultDuration, so the last one still counts in the track.
template <class Out>
int drainPackets(AVCodecContext& context, AVPacket& packet, Out& out, int64_t defaultDuration = 0) {
  for (;;) {
    const int result = avcodec_receive_packet(&context, &packet);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return 0;
    if (result < 0) return result;
    EncodedPacket encoded;
    encoded.data.assign(packet.data, packet.data + packet.size);
    encoded.pts = packet.pts;
    encoded.dts = packet.dts;
    encoded.duration = packet.duration > 0 ? packet.duration : defaultDuration;
    encoded.keyFrame = (packet.flags & AV_PKT_FLAG_KEY) != 0;
    out.push_back(std::move(encoded));
    av_packet_unref(&packet);
  }
}

}  // namespace kelo::dshow::ff
