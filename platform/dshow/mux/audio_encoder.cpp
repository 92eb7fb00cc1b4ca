/*
 * Turns timed 16-bit mono buffers into AAC packets for MP4, or AMR-NB packets for any other
 * container. Each buffer is first fitted to the timeline by adding silence or dropping overlap,
 * then resampled into a pending byte queue, from which whole codec frames are cut and encoded. Two
 * counters keep time: input samples taken decide where the next buffer belongs, and codec-rate
 * samples sent give each frame its timestamp. Call encode in time order and finish once at the
 * end, which empties the resampler, the queue and the encoder in that order.
 */
#include "dshow/mux/audio_encoder.h"

#include <algorithm>
#include <cstring>

#include "dshow/mux/ffmpeg_support.h"

namespace kelo::dshow {

// Keeps the FFmpeg objects and the counters together. samplesIn counts at inputRate and samplesOut
// at the codec's rate, so the two cannot be compared directly.
struct AudioEncoder::State {
  Codec codec = Codec::Aac;
  ff::CodecContext context;
  ff::Packet packet;
  ff::Resampler resampler;
  EncodedFormat format;
  int inputRate = 0;
  int64_t samplesIn = 0;   // input samples taken
  int64_t samplesOut = 0;  // codec-rate samples sent to the encoder
  // Codec-rate samples waiting for a whole frame, in the codec's sample format
  // (float for AAC, 16 bit for AMR-NB), mono.
  std::vector<uint8_t> pending;
  int bytesPerSample = 2;
  bool finished = false;
};

AudioEncoder::AudioEncoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
AudioEncoder::~AudioEncoder() = default;

// Returns null with the reason in status if any step fails. What was built up to then is released
// with the local state.
std::unique_ptr<AudioEncoder> AudioEncoder::create(Container container, const AudioSettings& settings,
                                                   ClipStatus& status) {
  ff::quietLogs();
  auto state = std::make_unique<State>();
  state->codec = container == Container::Mp4 ? Codec::Aac : Codec::AmrNb;
  const int codecRate = container == Container::Mp4 ? kAacSampleRate : kAmrNbSampleRate;
  // An input rate of 0 means that the samples already come at the codec's rate.
  state->inputRate = settings.inputSampleRate ? settings.inputSampleRate : codecRate;
  if (state->inputRate < 4000 || state->inputRate > 192000) {
    status = ClipStatus::fail(E_INVALIDARG, "audio input rate " + std::to_string(state->inputRate) + " Hz");
    return nullptr;
  }
  const AVCodec* codec = container == Container::Mp4 ? avcodec_find_encoder(AV_CODEC_ID_AAC)
                                                     : avcodec_find_encoder_by_name("libopencore_amrnb");
  if (!codec) {
    status = ClipStatus::fail(E_FAIL, "no audio encoder for the container");
    return nullptr;
  }
  state->context.reset(avcodec_alloc_context3(codec));
  state->packet.reset(av_packet_alloc());
  if (!state->context || !state->packet) {
    status = ClipStatus::fail(E_OUTOFMEMORY, "audio encoder");
    return nullptr;
  }
  AVCodecContext& context = *state->context;
  const AVSampleFormat sampleFormat = container == Container::Mp4 ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
  context.sample_fmt = sampleFormat;
  context.sample_rate = codecRate;
  av_channel_layout_default(&context.ch_layout, 1);
  // One tick is one codec-rate sample, which is why encodeFrames can use its running sample count
  // as the timestamp.
  context.time_base = AVRational{1, codecRate};
  context.bit_rate = container == Container::Mp4 ? (settings.bitRate ? settings.bitRate : kDefaultAacBitRate)
                                                 : kAmrNbBitRate;
  context.thread_count = 1;
  // The codec's setup data goes into the context instead of the stream. Opening the encoder fills
  // it in, so the format is read only after avcodec_open2.
  context.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (const int result = avcodec_open2(&context, codec, nullptr); result < 0) {
    status = ff::failure("opening the audio encoder", result);
    return nullptr;
  }
  state->bytesPerSample = av_get_bytes_per_sample(sampleFormat);

  AVChannelLayout mono{};
  av_channel_layout_default(&mono, 1);
  SwrContext* resampler = nullptr;
  int result = swr_alloc_set_opts2(&resampler, &mono, sampleFormat, codecRate, &mono, AV_SAMPLE_FMT_S16,
                                   state->inputRate, 0, nullptr);
  // Ownership is taken before the result is checked, so the failure path below also frees the
  // resampler.
  state->resampler.reset(resampler);
  if (result >= 0) result = swr_init(resampler);
  if (result < 0) {
    status = ff::failure("audio conversion", result);
    return nullptr;
  }
  state->format = ff::formatOf(state->codec, context);
  status = ClipStatus::ok();
  return std::unique_ptr<AudioEncoder>(new AudioEncoder(std::move(state)));
}

const EncodedFormat& AudioEncoder::format() const { return state_->format; }
int AudioEncoder::inputSampleRate() const { return state_->inputRate; }
int64_t AudioEncoder::samplesIn() const { return state_->samplesIn; }

ClipStatus AudioEncoder::encode(std::span<const int16_t> samples, int64_t time, std::vector<EncodedPacket>& out) {
  State& state = *state_;
  if (state.finished) return ClipStatus::fail(E_UNEXPECTED, "audio after the end of the stream");
  // Where the buffer starts, in input samples since the clip's start.
  const int64_t start = time >= 0 ? time * state.inputRate / kUnitsPerSecond
                                  : -((-time) * state.inputRate / kUnitsPerSecond);
  // A fiftieth of a second, or 160 samples at 8000 Hz. Smaller differences between the buffer's
  // time and the samples counted are treated as jitter, and the buffer is simply appended.
  const int64_t tolerance = state.inputRate / 50;
  // With 8000 samples taken at 8000 Hz, a buffer that starts at 9000 gets 1000 samples of silence
  // before it, while one that starts at 8100 gets none. The silence goes through push, so
  // samplesIn has reached start when the real samples follow.
  if (start > state.samplesIn + tolerance) {
    std::vector<int16_t> silence(static_cast<size_t>(start - state.samplesIn), 0);
    if (ClipStatus status = push(silence, out); !status) return status;
  }
  // With 8000 samples taken, a buffer of 1600 that starts at 7000 loses its first 1000. One that
  // lies wholly in the past becomes empty, and push accepts it without doing anything.
  if (start < state.samplesIn - tolerance) {
    const auto overlap = static_cast<size_t>(std::min<int64_t>(state.samplesIn - start, static_cast<int64_t>(samples.size())));
    samples = samples.subspan(overlap);
  }
  return push(samples, out);
}

// Counts the samples as taken, appends their converted form to pending and encodes the frames that
// are now complete. A remainder shorter than a frame waits for the next call.
ClipStatus AudioEncoder::push(std::span<const int16_t> samples, std::vector<EncodedPacket>& out) {
  State& state = *state_;
  if (samples.empty()) return ClipStatus::ok();
  state.samplesIn += static_cast<int64_t>(samples.size());
  // This is an upper limit that includes what the resampler holds back. The queue grows by that
  // much, and is cut to the real count after the conversion so that no unwritten bytes get
  // encoded.
  const int room = swr_get_out_samples(state.resampler.get(), static_cast<int>(samples.size()));
  if (room < 0) return ff::failure("audio conversion", room);
  const size_t before = state.pending.size();
  state.pending.resize(before + static_cast<size_t>(room) * static_cast<size_t>(state.bytesPerSample));
  uint8_t* output = state.pending.data() + before;
  const auto* input = reinterpret_cast<const uint8_t*>(samples.data());
  const int converted = swr_convert(state.resampler.get(), &output, room, &input, static_cast<int>(samples.size()));
  if (converted < 0) {
    state.pending.resize(before);
    return ff::failure("audio conversion", converted);
  }
  state.pending.resize(before + static_cast<size_t>(converted) * static_cast<size_t>(state.bytesPerSample));
  return encodeFrames(false, out);
}

// Sends whole frames of the pending samples; with flush also the rest, padded
// with silence to a whole frame.
ClipStatus AudioEncoder::encodeFrames(bool flush, std::vector<EncodedPacket>& out) {
  State& state = *state_;
  AVCodecContext& context = *state.context;
  // frame_size is set when the encoder is opened. For AAC it is 1024 samples of 4 bytes, so a
  // frame takes 4096 bytes. Mono has a single plane, so one block of bytes is enough even for the
  // planar float format.
  const size_t frameBytes = static_cast<size_t>(context.frame_size) * static_cast<size_t>(state.bytesPerSample);
  size_t offset = 0;
  // With 4096-byte frames, 10000 pending bytes give two frames and leave 1808 bytes. Without flush
  // these stay queued. With flush they form a last frame, of 452 samples if the codec takes a
  // short one.
  while (state.pending.size() - offset >= frameBytes || (flush && state.pending.size() > offset)) {
    const size_t available = std::min(frameBytes, state.pending.size() - offset);
    ff::Frame frame(av_frame_alloc());
    if (!frame) return ClipStatus::fail(E_OUTOFMEMORY, "audio frame");
    frame->format = context.sample_fmt;
    frame->sample_rate = context.sample_rate;
    // A short last frame keeps the track as long as what was recorded, where the
    // codec takes one; otherwise it is padded.
    const bool shortFrame = available < frameBytes && (context.codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
    const int samples = shortFrame ? static_cast<int>(available / static_cast<size_t>(state.bytesPerSample))
                                   : context.frame_size;
    frame->nb_samples = samples;
    if (int result = av_channel_layout_copy(&frame->ch_layout, &context.ch_layout); result < 0) {
      return ff::failure("audio frame", result);
    }
    // The buffer's size follows from the format, sample count and channel layout, so all three
    // must be set before this call.
    if (int result = av_frame_get_buffer(frame.get(), 0); result < 0) return ff::failure("audio frame", result);
    std::memcpy(frame->data[0], state.pending.data() + offset, available);
    // Zero bytes are silence in both sample formats. For a full frame the length is 0 and nothing
    // is written.
    if (!shortFrame) std::memset(frame->data[0] + available, 0, frameBytes - available);
    frame->pts = state.samplesOut;
    state.samplesOut += samples;
    offset += available;
    if (int result = avcodec_send_frame(&context, frame.get()); result < 0) {
      return ff::failure("encoding audio", result);
    }
    // Packets are fetched after every frame, because an encoder whose output is left waiting can
    // refuse the next one.
    if (int result = ff::drainPackets(context, *state.packet, out); result < 0) return ff::failure("encoding audio", result);
  }
  // Used bytes are removed once after the loop, not per frame, so the remainder is moved only
  // once.
  state.pending.erase(state.pending.begin(), state.pending.begin() + static_cast<ptrdiff_t>(offset));
  return ClipStatus::ok();
}

// A second call succeeds and adds nothing. The flag is set before the work starts, so encode
// refuses more audio even if finishing fails.
ClipStatus AudioEncoder::finish(std::vector<EncodedPacket>& out) {
  State& state = *state_;
  if (state.finished) return ClipStatus::ok();
  state.finished = true;
  // What the resampler still holds back.
  const int room = swr_get_out_samples(state.resampler.get(), 0);
  if (room > 0) {
    const size_t before = state.pending.size();
    state.pending.resize(before + static_cast<size_t>(room) * static_cast<size_t>(state.bytesPerSample));
    uint8_t* output = state.pending.data() + before;
    // A null input makes the resampler give out its delayed samples. This must come before the
    // flush below, or the end of the recording would miss the last frame.
    const int converted = swr_convert(state.resampler.get(), &output, room, nullptr, 0);
    state.pending.resize(before + static_cast<size_t>(std::max(converted, 0)) * static_cast<size_t>(state.bytesPerSample));
  }
  if (ClipStatus status = encodeFrames(true, out); !status) return status;
  // A null frame tells the encoder that the stream has ended, so that it releases the packets it
  // still holds. AVERROR_EOF means it was told before, which is no failure here.
  if (int result = avcodec_send_frame(state.context.get(), nullptr); result < 0 && result != AVERROR_EOF) {
    return ff::failure("ending the audio stream", result);
  }
  if (int result = ff::drainPackets(*state.context, *state.packet, out); result < 0) {
    return ff::failure("ending the audio stream", result);
  }
  return ClipStatus::ok();
}

}  // namespace kelo::dshow
