/*
 * Turns image and video files into camera pictures with FFmpeg. A single-use forward decoder
 * yields RGB24 frames, already turned upright by the stream's display matrix, together with their
 * timestamps. The still source takes one frame from it and keeps that for good; the video source
 * runs one full pass to measure the length, then walks further passes as frames are asked for. A
 * pass can't step backwards, so an earlier time means opening the file again. Both sources hold a
 * mutex while rendering, and the scaler cuts the viewport out of the chosen frame.
 */
#include "hardware/camera/file_sources.h"

#include <utility>

#include "hardware/camera/orientation.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace kelo::hw {

namespace {

std::string errorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof(text));
  return text;
}

// One tick of PhoneTime, 1/10,000,000 s. It must match the ratio of PhoneTime, because rescaled
// values are put into that type unchanged.
constexpr AVRational kPhoneTimeBase = {1, 10'000'000};
// The largest picture a file source keeps (three bytes a pixel), so that a
// huge file fails with a message instead of exhausting memory.
constexpr int64_t kMaxPixels = 50'000'000;

}  // namespace

// One pass over a file's best video stream: opened, decoded frame by frame,
// each frame converted to RGB24 at its own size.
class VideoDecoder {
 public:
  struct Opened {
    std::unique_ptr<VideoDecoder> decoder;
    std::string error;
  };
  static Opened open(const std::filesystem::path& file) {
    Opened opened;
    // Owned from the start, so each early return below frees whatever has been set up so far; the
    // free calls in the destructor accept members that are still null.
    std::unique_ptr<VideoDecoder> decoder(new VideoDecoder(file));
    if (int code = avformat_open_input(&decoder->format_, file.c_str(), nullptr, nullptr); code < 0) {
      opened.error = "cannot open " + file.string() + ": " + errorText(code);
      return opened;
    }
    if (int code = avformat_find_stream_info(decoder->format_, nullptr); code < 0) {
      opened.error = "cannot read " + file.string() + ": " + errorText(code);
      return opened;
    }
    const AVCodec* codec = nullptr;
    decoder->stream_ = av_find_best_stream(decoder->format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (decoder->stream_ < 0 || codec == nullptr) {
      opened.error = file.string() + " holds no picture that can be decoded";
      return opened;
    }
    decoder->codec_ = avcodec_alloc_context3(codec);
    decoder->packet_ = av_packet_alloc();
    decoder->frame_ = av_frame_alloc();
    if (decoder->codec_ == nullptr || decoder->packet_ == nullptr || decoder->frame_ == nullptr) {
      opened.error = "out of memory opening " + file.string();
      return opened;
    }
    AVStream* stream = decoder->format_->streams[decoder->stream_];
    avcodec_parameters_to_context(decoder->codec_, stream->codecpar);
    // One decoding thread: the source decodes on the caller's thread only.
    decoder->codec_->thread_count = 1;
    // The thread count above has to be set before this call, since the codec sets up its threading
    // when it is opened.
    if (int code = avcodec_open2(decoder->codec_, codec, nullptr); code < 0) {
      opened.error = "cannot decode " + file.string() + ": " + errorText(code);
      return opened;
    }
    decoder->timeBase_ = stream->time_base;
    // Shown as players show it: turned by the stream's display matrix.
    if (const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr))
      decoder->orientation_ =
          orientationOfClockwiseTurn(-av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix)));
    // The duration of one frame is the inverse of the rate in phone ticks: 30 frames a second
    // gives 1/30 s, or 333,333 ticks. A rate that is unknown or zero can't be inverted and takes
    // the fallback.
    const AVRational rate = av_guess_frame_rate(decoder->format_, stream, nullptr);
    decoder->frameDuration_ = (rate.num > 0 && rate.den > 0) ? PhoneTime(av_rescale_q(1, av_inv_q(rate), kPhoneTimeBase))
                                                             : PhoneTime(400'000);  // 25 frames a second
    opened.decoder = std::move(decoder);
    return opened;
  }

  ~VideoDecoder() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
    sws_freeContext(converter_);
  }
  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;

  const std::filesystem::path& file() const { return file_; }
  PhoneTime frameDuration() const { return frameDuration_; }

  // The next frame in decoding order and its presentation time in the
  // stream's time base (AV_NOPTS_VALUE when the file gives none). False at the
  // end of the stream or on an error (error says which).
  bool next(Frame& out, int64_t& timestamp, std::string& error) {
    // Asks the codec for a frame first and feeds it another packet only when it wants more input,
    // because one packet may yield no frame or several. On a false return an untouched error means
    // a plain end of stream, so callers pass in an empty string and test it afterwards.
    while (true) {
      const int received = avcodec_receive_frame(codec_, frame_);
      if (received == 0) {
        // The product is taken in 64 bits so that large dimensions can't overflow an int. The
        // check comes before convert() allocates the RGB buffer, which at the limit is 150 million
        // bytes.
        if (int64_t{frame_->width} * frame_->height > kMaxPixels) {
          error = file_.string() + ": pictures of " + std::to_string(frame_->width) + " x " +
                  std::to_string(frame_->height) + " are larger than a camera source takes (50 megapixels)";
          av_frame_unref(frame_);
          return false;
        }
        timestamp = frame_->best_effort_timestamp;
        const bool converted = convert(out);
        av_frame_unref(frame_);
        if (!converted) error = "cannot convert the pictures of " + file_.string();
        return converted;
      }
      if (received == AVERROR_EOF) return false;
      if (received != AVERROR(EAGAIN)) {
        error = "cannot decode " + file_.string() + ": " + errorText(received);
        return false;
      }
      // Once draining, no more input can follow, so a codec that still asks for some ends the
      // stream here.
      if (draining_) return false;
      const int read = av_read_frame(format_, packet_);
      if (read < 0) {
        // The null packet tells the codec that the input is over, and it then hands out the frames
        // it was holding back for reordering. Without it the last pictures of many videos would be
        // lost. A read error is treated the same way as the end of the file.
        draining_ = true;
        avcodec_send_packet(codec_, nullptr);
        continue;
      }
      if (packet_->stream_index == stream_) {
        const int sent = avcodec_send_packet(codec_, packet_);
        if (sent < 0 && sent != AVERROR(EAGAIN)) {
          av_packet_unref(packet_);
          error = "cannot decode " + file_.string() + ": " + errorText(sent);
          return false;
        }
      }
      // av_read_frame hands over a reference with each packet, also for audio and other streams
      // that are skipped, so it is released on every round.
      av_packet_unref(packet_);
    }
  }

  // Rounds to the nearest tick: in a time base of 1/90,000, timestamp 3000 becomes 333,333 ticks.
  PhoneTime toPhoneTime(int64_t timestamp) const { return PhoneTime(av_rescale_q(timestamp, timeBase_, kPhoneTimeBase)); }

 private:
  explicit VideoDecoder(std::filesystem::path file) : file_(std::move(file)) {}

  bool convert(Frame& out) {
    const int width = frame_->width, height = frame_->height;
    if (width < 1 || height < 1) return false;
    // Reuses the converter while size and pixel format stay the same and replaces it when they
    // change in mid-stream. The old pointer may be freed by the call, so the result must always be
    // stored back.
    converter_ = sws_getCachedContext(converter_, width, height, static_cast<AVPixelFormat>(frame_->format), width,
                                      height, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (converter_ == nullptr) return false;
    out.reshape(width, height);
    uint8_t* planes[1] = {out.rgb.data()};
    const int strides[1] = {static_cast<int>(out.stride())};
    if (sws_scale(converter_, frame_->data, frame_->linesize, 0, height, planes, strides) != height) return false;
    // Turning comes last, on the packed RGB picture, so callers measure the aspect ratio of the
    // picture as it is shown.
    if (orientation_ != 1) out = oriented(out, orientation_);
    return true;
  }

  const std::filesystem::path file_;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  SwsContext* converter_ = nullptr;
  int stream_ = -1;
  AVRational timeBase_ = {1, 1};
  PhoneTime frameDuration_{0};
  bool draining_ = false;
  int orientation_ = 1;  // how its pictures are turned to be shown (an EXIF orientation code)
};

namespace {

// The aspect ratio of a frame's pixels as stored (square pixels assumed).
double aspectOf(const Frame& frame) {
  // An empty frame counts as 4:3, which avoids a division by zero.
  return frame.height > 0 ? static_cast<double>(frame.width) / frame.height : 4.0 / 3.0;
}

}  // namespace

OpenedSource ImageFileSource::open(const std::filesystem::path& file) {
  OpenedSource result;
  auto opened = VideoDecoder::open(file);
  if (!opened.decoder) {
    result.error = opened.error;
    return result;
  }
  Frame picture;
  int64_t timestamp = 0;
  std::string error;
  // Only the first picture is used; the decoder and its file are closed when this function
  // returns.
  if (!opened.decoder->next(picture, timestamp, error)) {
    result.error = error.empty() ? file.string() + " holds no picture" : error;
    return result;
  }
  // Shown as viewers show it: turned by its EXIF orientation.
  if (const int orientation = exifOrientation(file); orientation != 1) picture = oriented(picture, orientation);
  result.source.reset(new ImageFileSource(file, std::move(picture)));
  return result;
}

double ImageFileSource::aspectRatio() const { return aspectOf(picture_); }

bool ImageFileSource::render(PhoneTime, const Viewport& view, int width, int height, Frame& out) {
  // The lock is for the scaler, which concurrent callers share; the picture itself is const.
  std::lock_guard lock(mutex_);
  return scaler_.scale(picture_, view, width, height, out);
}

// The state of the pass that VideoFileSource walks through.
struct VideoPass {
  std::unique_ptr<VideoDecoder> decoder;
  int64_t firstTimestamp = AV_NOPTS_VALUE;
  int64_t decoded = 0;  // frames so far, for files without timestamps
  Frame current;
  // Negative until the first frame of a pass is decoded, which is how render() knows that it must
  // open the file.
  PhoneTime currentTime{-1};
  // One frame of look-ahead: the current frame is known to be the right one only once the time of
  // its successor is known.
  Frame upcoming;
  PhoneTime upcomingTime{0};
  bool haveUpcoming = false;
  bool ended = false;
};

namespace {

// The frame's time since the first frame of the pass.
PhoneTime passTime(VideoPass& pass, int64_t timestamp) {
  // Counts every frame, even those with a timestamp, so that a frame without one is placed by its
  // true index: at 400,000 ticks a frame, index 3 falls at 1,200,000.
  const int64_t index = pass.decoded++;
  if (timestamp == AV_NOPTS_VALUE) return pass.decoder->frameDuration() * index;
  // Times are relative to the first timestamp, so a file whose timestamps start at 5 s still
  // begins at time 0.
  if (pass.firstTimestamp == AV_NOPTS_VALUE) pass.firstTimestamp = timestamp;
  return pass.decoder->toPhoneTime(timestamp - pass.firstTimestamp);
}

// Leaves time untouched on failure, so a pass whose first frame fails keeps its negative
// currentTime and the next render() starts afresh.
bool advance(VideoPass& pass, Frame& frame, PhoneTime& time, std::string& error) {
  int64_t timestamp = 0;
  if (!pass.decoder->next(frame, timestamp, error)) return false;
  time = passTime(pass, timestamp);
  return true;
}

}  // namespace

OpenedSource VideoFileSource::open(const std::filesystem::path& file) {
  OpenedSource result;
  // A first pass finds the length and proves the file decodes.
  auto scan = VideoDecoder::open(file);
  if (!scan.decoder) {
    result.error = scan.error;
    return result;
  }
  VideoPass pass;
  pass.decoder = std::move(scan.decoder);
  Frame frame;
  PhoneTime time{0}, last{0};
  std::string error;
  int64_t frames = 0;
  double aspect = 4.0 / 3.0;
  while (advance(pass, frame, time, error)) {
    if (frames++ == 0) aspect = aspectOf(frame);
    // Keeps the maximum rather than the latest value, since timestamps need not rise from frame to
    // frame.
    if (time > last) last = time;
  }
  // An error after at least one good frame doesn't reject the file; the video then ends with the
  // last frame that decoded.
  if (!error.empty() && frames == 0) {
    result.error = error;
    return result;
  }
  if (frames == 0) {
    result.error = file.string() + " holds no picture";
    return result;
  }
  std::shared_ptr<VideoFileSource> source(new VideoFileSource(file));
  // The last frame is shown for one frame duration too: 50 frames at 400,000 ticks start at 0 to
  // 19,600,000 and give a length of 20,000,000. Length and aspect are set before the source is
  // handed out and never change, so they are read without the lock.
  source->length_ = last + pass.decoder->frameDuration();
  source->aspect_ = aspect;
  result.source = std::move(source);
  return result;
}

VideoFileSource::VideoFileSource(std::filesystem::path file) : file_(std::move(file)), pass_(std::make_unique<VideoPass>()) {}

// Defined here because destroying the unique_ptr needs the complete VideoPass, which the header
// only declares.
VideoFileSource::~VideoFileSource() = default;

double VideoFileSource::aspectRatio() const { return aspect_; }

PhoneTime VideoFileSource::length() const { return length_; }

bool VideoFileSource::render(PhoneTime t, const Viewport& view, int width, int height, Frame& out) {
  std::lock_guard lock(mutex_);
  // Wraps into 0 to length - 1, for negative times as well: with a length of 10,000,000,
  // 25,000,000 gives 5,000,000 and -1 gives 9,999,999. A zero length always gives 0.
  const int64_t ticks = length_.count() > 0 ? ((t.count() % length_.count()) + length_.count()) % length_.count() : 0;
  const PhoneTime target(ticks);
  std::string error;
  if (pass_->currentTime.count() < 0 || target < pass_->currentTime) {
    // Back to the start: a fresh pass decodes exactly as the first did.
    auto reopened = VideoDecoder::open(file_);
    // Returns before the old pass is replaced, so a failed reopening leaves it intact.
    if (!reopened.decoder) return false;
    *pass_ = VideoPass{};
    pass_->decoder = std::move(reopened.decoder);
    if (!advance(*pass_, pass_->current, pass_->currentTime, error)) return false;
  }
  // With frames at 0, 400,000 and 800,000 and a target of 500,000, this stops with 400,000 as
  // current and 800,000 waiting in upcoming for a later call. After the end, or a decoding error,
  // the last good frame stays on show until the time wraps.
  while (!pass_->ended) {
    if (!pass_->haveUpcoming) {
      if (!advance(*pass_, pass_->upcoming, pass_->upcomingTime, error)) {
        pass_->ended = true;
        break;
      }
      pass_->haveUpcoming = true;
    }
    if (pass_->upcomingTime > target) break;
    // Swapping avoids copying a whole picture and leaves the old buffer for the next decode to
    // reuse.
    std::swap(pass_->current, pass_->upcoming);
    pass_->currentTime = pass_->upcomingTime;
    pass_->haveUpcoming = false;
  }
  return scaler_.scale(pass_->current, view, width, height, out);
}

}  // namespace kelo::hw
