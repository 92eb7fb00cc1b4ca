/*
 * Records the phone's panel and sounds into a video file through FFmpeg. start opens the encoders,
 * writes the header and a first picture, and starts a thread that looks at the panel every kLookMs
 * of phone time. The sound callbacks only note where a clip starts and ends; writeSound later
 * turns those notes into samples, so picture and sound are both measured from startedAt_. The
 * encoders have no lock: start uses them before the thread exists, then the thread does, and stop
 * only after joining it. SoundTee hands each sound to the real output and to the recorder.
 */
#include "screen_recorder.h"

#include <algorithm>
#include <cstring>
#include <future>

#include "device.h"
#include "display/display.h"
#include "display/panel.h"
#include "kernel/kernel.h"
#include "kernel/scheduler.h"
#include "phone_frame.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace kelo::sim {

namespace fs = std::filesystem;

namespace {

std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Cuts off the fraction: 1.9 ms counts as 1.
int64_t milliseconds(Duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

}  // namespace

// Owns the FFmpeg objects of one recording. The pointers start as null, so start can give up at
// any step and the destructor frees what exists by then. The two streams belong to the format
// context and go with it.
struct ScreenRecorder::Codec {
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  AVFrame* picture = nullptr;
  AVFrame* sound = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* converter = nullptr;
  bool headerWritten = false;
  int width = 0;
  int height = 0;

  ~Codec() {
    if (converter) sws_freeContext(converter);
    av_packet_free(&packet);
    av_frame_free(&picture);
    av_frame_free(&sound);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    if (format) {
      // Freeing the format context does not close its file, so that comes first.
      if (format->pb) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }

  // Sends a frame (null: the end) and writes what comes out. An error text, or empty.
  std::string encode(AVCodecContext* context, AVStream* stream, AVFrame* frame) {
    // One frame may give no packet or several. Taking packets until the encoder asks for more
    // input (EAGAIN) or has ended (EOF) leaves room in it for the next frame.
    int code = avcodec_send_frame(context, frame);
    if (code < 0) return "cannot encode: " + avError(code);
    for (;;) {
      code = avcodec_receive_packet(context, packet);
      if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return {};
      if (code < 0) return "cannot encode: " + avError(code);
      // Writing the header may have changed the stream's time base. A picture at 500 in
      // thousandths of a second becomes 8000 in a stream that counts in 1/16000.
      av_packet_rescale_ts(packet, context->time_base, stream->time_base);
      packet->stream_index = stream->index;
      code = av_interleaved_write_frame(format, packet);
      if (code < 0) return "cannot write: " + avError(code);
    }
  }
};

// Brings any number of turns into 0..3; -1 becomes 3.
ScreenRecorder::ScreenRecorder(Device& device, fs::path file, int quarterTurns)
    : device_(device), file_(std::move(file)), turns_(((quarterTurns % 4) + 4) % 4) {}

// Returns null with error set when a step fails. Until all is ready the codec belongs to a local
// pointer, so an early return frees it, and the recorder's destructor finds codec_ null and has
// nothing to finish.
std::unique_ptr<ScreenRecorder> ScreenRecorder::start(Device& device, const fs::path& file, int quarterTurns,
                                                      std::string& error) {
  // The encoders' notes are not the user's business; their errors are.
  av_log_set_level(AV_LOG_ERROR);
  std::unique_ptr<ScreenRecorder> recorder(new ScreenRecorder(device, file, quarterTurns));
  auto codec = std::make_unique<Codec>();
  const std::string name = file.string();
  if (avformat_alloc_output_context2(&codec->format, nullptr, nullptr, name.c_str()) < 0 || !codec->format) {
    error = "cannot tell a video format from the name " + name + " (use .mp4, .mkv, .mov, ...)";
    return nullptr;
  }
  // An odd number of turns lays the panel on its side, so width and height change places.
  const bool odd = recorder->turns_ % 2 == 1;
  codec->width = odd ? kPanelHeight : kPanelWidth;
  codec->height = odd ? kPanelWidth : kPanelHeight;

  // Video: H.264 when this FFmpeg has an encoder for it, else MPEG-4 part 2.
  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_H264);
  if (!encoder) encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  if (!encoder) {
    error = "FFmpeg has neither an H.264 nor an MPEG-4 encoder";
    return nullptr;
  }
  codec->video = avcodec_alloc_context3(encoder);
  codec->videoStream = avformat_new_stream(codec->format, nullptr);
  codec->packet = av_packet_alloc();
  codec->picture = av_frame_alloc();
  if (!codec->video || !codec->videoStream || !codec->packet || !codec->picture) {
    error = "out of memory";
    return nullptr;
  }
  AVCodecContext* v = codec->video;
  v->width = codec->width;
  v->height = codec->height;
  v->pix_fmt = AV_PIX_FMT_YUV420P;
  v->time_base = AVRational{1, 1000};  // milliseconds of the phone's time
  // Only a hint to the encoder. Pictures are written when the panel changes, so their real spacing
  // varies and comes from each picture's pts.
  v->framerate = AVRational{1000 / static_cast<int>(kLookMs), 1};
  v->gop_size = 50;
  v->bit_rate = 1000000;
  // One thread: the same frames give the same bytes on every run.
  v->thread_count = 1;
  // Such containers keep the encoder's parameters in the file header instead of in the stream. The
  // encoder has to know this before it is opened.
  if (codec->format->oformat->flags & AVFMT_GLOBALHEADER) v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  if (encoder->id == AV_CODEC_ID_H264) {
    av_dict_set(&options, "preset", "veryfast", 0);
    av_dict_set(&options, "crf", "20", 0);
  } else {
    // Limits the quantizer to a low range, which favours quality over size.
    v->qmin = 2;
    v->qmax = 6;
  }
  int code = avcodec_open2(v, encoder, &options);
  // The encoder leaves the options it did not use in the dictionary, so it is freed whether or not
  // opening worked.
  av_dict_free(&options);
  if (code < 0) {
    error = std::string("cannot open the ") + encoder->name + " encoder: " + avError(code);
    return nullptr;
  }
  // Copied after opening, since the encoder fills in its extra data only then.
  avcodec_parameters_from_context(codec->videoStream->codecpar, v);
  codec->videoStream->time_base = v->time_base;
  codec->picture->format = v->pix_fmt;
  codec->picture->width = v->width;
  codec->picture->height = v->height;
  // The buffer is sized from the format, width and height set just above.
  if (av_frame_get_buffer(codec->picture, 0) < 0) {
    error = "out of memory";
    return nullptr;
  }

  // Sound: AAC, mono.
  if (const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC)) {
    // Without an AAC encoder this block is skipped and audio stays null. writeSound and stop test
    // for that, and the file has pictures only.
    codec->audio = avcodec_alloc_context3(aac);
    codec->audioStream = avformat_new_stream(codec->format, nullptr);
    codec->sound = av_frame_alloc();
    if (!codec->audio || !codec->audioStream || !codec->sound) {
      error = "out of memory";
      return nullptr;
    }
    AVCodecContext* a = codec->audio;
    // Planar floats: with one channel all the samples lie in data[0], where writeSound copies
    // them.
    a->sample_fmt = AV_SAMPLE_FMT_FLTP;
    a->sample_rate = kSampleRate;
    av_channel_layout_default(&a->ch_layout, 1);
    a->bit_rate = 64000;
    a->time_base = AVRational{1, kSampleRate};
    a->thread_count = 1;
    if (codec->format->oformat->flags & AVFMT_GLOBALHEADER) a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((code = avcodec_open2(a, aac, nullptr)) < 0) {
      error = "cannot open the AAC encoder: " + avError(code);
      return nullptr;
    }
    avcodec_parameters_from_context(codec->audioStream->codecpar, a);
    codec->audioStream->time_base = a->time_base;
    codec->sound->format = a->sample_fmt;
    codec->sound->sample_rate = a->sample_rate;
    av_channel_layout_copy(&codec->sound->ch_layout, &a->ch_layout);
    // A frame size of 0 means the encoder takes any length; 1024 is used then.
    codec->sound->nb_samples = a->frame_size > 0 ? a->frame_size : 1024;
    if (av_frame_get_buffer(codec->sound, 0) < 0) {
      error = "out of memory";
      return nullptr;
    }
  }

  // Formats with this flag do their own output and have no file to open here.
  if (!(codec->format->oformat->flags & AVFMT_NOFILE)) {
    if ((code = avio_open(&codec->format->pb, name.c_str(), AVIO_FLAG_WRITE)) < 0) {
      error = "cannot write " + name + ": " + avError(code);
      return nullptr;
    }
  }
  if ((code = avformat_write_header(codec->format, nullptr)) < 0) {
    error = "cannot write " + name + ": " + avError(code);
    // Opening has already created the file, so it is closed and removed rather than left behind
    // without a header.
    avio_closep(&codec->format->pb);
    std::error_code ec;
    fs::remove(file, ec);
    return nullptr;
  }
  codec->headerWritten = true;
  // The size is the same on both sides; only the colours are converted.
  codec->converter = sws_getContext(codec->width, codec->height, AV_PIX_FMT_RGB24, codec->width, codec->height,
                                    AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!codec->converter) {
    error = "cannot convert the panel's picture";
    return nullptr;
  }
  // From here on the recorder owns the codec, and stop has a recording to finish.
  recorder->codec_ = std::move(codec);
  recorder->startedAt_ = device.phone().kernel().clock().sinceBoot();
  // The first picture now, then the looks on the recorder's own thread.
  recorder->takeFrame(recorder->startedAt_, true);
  // The looks are timed on the phone's clock: the thread counts on it before
  // start returns, or the phone's time could run on without it.
  std::promise<void> attached;
  std::future<void> counted = attached.get_future();
  recorder->thread_ = std::thread([r = recorder.get(), &attached] { r->run(attached); });
  // Also released when the thread could not attach, because run sets the promise before it checks.
  // The recording then has only its first and last pictures.
  counted.wait();
  return recorder;
}

ScreenRecorder::~ScreenRecorder() {
  (void)stop();
}

// Each picture needs a later time than the one before; both callers compare ms with lastPts_
// first.
bool ScreenRecorder::writePicture(int64_t ms) {
  const RgbImage panel = device_.phone().display().panel().composeRgb();
  const RgbImage shown = PhoneFrame(turns_).turnedPanel(panel);
  // The encoder may still refer to the last picture's buffer; this gives the frame a new one in
  // that case.
  if (av_frame_make_writable(codec_->picture) < 0) return false;
  const uint8_t* planes[1] = {shown.pixels.data()};
  // Three bytes to a pixel and no padding between rows: 240 pixels make 720 bytes.
  const int strides[1] = {shown.width * 3};
  sws_scale(codec_->converter, planes, strides, 0, shown.height, codec_->picture->data, codec_->picture->linesize);
  codec_->picture->pts = ms;
  const std::string failed = codec_->encode(codec_->video, codec_->videoStream, codec_->picture);
  // Only the first failure is kept, and stop reports it.
  if (!failed.empty() && failure_.empty()) failure_ = failed;
  lastPts_ = ms;
  return failed.empty();
}

bool ScreenRecorder::takeFrame(Duration now, bool force) {
  Panel& panel = device_.phone().display().panel();
  // Read before the picture is composed, so a change that falls in between is still counted as new
  // at the next look.
  const uint64_t change = panel.changeCount();
  const int64_t ms = milliseconds(now - startedAt_);
  // Comes before the early returns, so the sound goes on while the picture stands still.
  writeSound(now);
  if (!force && haveFrame_ && change == shownChange_) return true;
  // A second picture within the same millisecond is dropped. shownChange_ is not updated yet, so
  // the next look still sees the change.
  if (ms <= lastPts_) return true;
  shownChange_ = change;
  haveFrame_ = true;
  return writePicture(ms);
}

void ScreenRecorder::writeSound(Duration upTo) {
  if (!codec_->audio) return;
  // The position the sound must reach: at a rate of 48000, 40 ms would give 1920 samples.
  const int64_t target = milliseconds(upTo - startedAt_) * kSampleRate / 1000;
  std::vector<Playing> sounds;
  {
    std::lock_guard lock(soundMutex_);
    // Works on a copy, so the phone's sound calls do not wait while samples are made and encoded.
    sounds = sounds_;
  }
  auto sampleAt = [&](int64_t n) -> float {
    // The latest sound that has started plays; it is cut off by its end.
    for (auto it = sounds.rbegin(); it != sounds.rend(); ++it) {
      if (n < it->startSample) continue;
      if (n >= it->endSample) return 0.0f;
      const WaveFormat& f = it->clip.format;
      const std::vector<uint8_t>& bytes = *it->clip.samples;
      // A block size of 0 would divide by zero below, so it counts as 1.
      const size_t frameBytes = f.blockAlign ? f.blockAlign : 1;
      const size_t frames = bytes.size() / frameBytes;
      if (frames == 0 || f.samplesPerSec == 0) return 0.0f;
      // Picks the clip's frame at or before this moment, without smoothing. With a clip at 8000 Hz
      // and output at 48000, sample 60 after the start reads frame 10.
      int64_t index = (n - it->startSample) * static_cast<int64_t>(f.samplesPerSec) / kSampleRate;
      if (index >= static_cast<int64_t>(frames)) {
        if (!it->loop) return 0.0f;
        // Wraps a looping clip: with 10 frames, index 23 reads frame 3.
        index %= static_cast<int64_t>(frames);
      }
      const uint8_t* p = bytes.data() + static_cast<size_t>(index) * frameBytes;
      float sum = 0;
      for (int c = 0; c < std::max<int>(1, f.channels); ++c) {
        if (f.bitsPerSample == 8) {
          // 8-bit samples are unsigned with silence at 128, so 0 becomes -1 and 128 becomes 0.
          sum += (p[c] - 128) / 128.0f;
        } else if (f.bitsPerSample == 16) {
          int16_t s;
          // Copied because the byte buffer need not be aligned for the wider type.
          std::memcpy(&s, p + c * 2, 2);
          sum += s / 32768.0f;
        } else if (f.bitsPerSample == 32 && f.formatTag == 3) {
          // Taken as it is, without scaling. Sample layouts that match none of the three branches
          // add nothing and come out as silence.
          float s;
          std::memcpy(&s, p + c * 4, 4);
          sum += s;
        }
      }
      // The channels are averaged into the one that is recorded.
      return sum / std::max<int>(1, f.channels);
    }
    return 0.0f;
  };
  // New samples continue after those written and those pending: with 2048 written and 300 pending
  // the next is number 2348, so none is made twice.
  const int frameSize = codec_->sound->nb_samples;
  for (int64_t n = samplesWritten_ + static_cast<int64_t>(pendingSamples_.size()); n < target; ++n)
    pendingSamples_.push_back(sampleAt(n));
  size_t used = 0;
  // Only full frames go to the encoder; the rest waits for the next call. With frames of 1024 and
  // 2500 samples pending, two frames go out and 452 samples stay.
  while (pendingSamples_.size() - used >= static_cast<size_t>(frameSize)) {
    if (av_frame_make_writable(codec_->sound) < 0) break;
    std::memcpy(codec_->sound->data[0], pendingSamples_.data() + used, sizeof(float) * static_cast<size_t>(frameSize));
    codec_->sound->pts = samplesWritten_;
    const std::string failed = codec_->encode(codec_->audio, codec_->audioStream, codec_->sound);
    if (!failed.empty() && failure_.empty()) failure_ = failed;
    samplesWritten_ += frameSize;
    used += static_cast<size_t>(frameSize);
  }
  pendingSamples_.erase(pendingSamples_.begin(), pendingSamples_.begin() + static_cast<std::ptrdiff_t>(used));
}

// The attachment lives as long as this function, so the phone counts the thread until it returns.
void ScreenRecorder::run(std::promise<void>& attached) {
  Kernel::Attachment attachment = device_.attachThread();
  attached.set_value();
  if (!attachment) return;
  Scheduler& scheduler = device_.phone().kernel().scheduler();
  const bool virtualClock = device_.phone().kernel().clock().mode() == ClockMode::Virtual;
  for (;;) {
    {
      auto lock = scheduler.lock();
      // A timeout means that a look is due. The wait is on the scheduler's deadline, so the looks
      // follow the phone's clock and not the host's.
      const WaitStatus status = scheduler.waitUntil(
          lock, [this] { return stopping_; }, scheduler.deadlineAfterMilliseconds(kLookMs));
      if (status != WaitStatus::TimedOut) return;  // stopping, or the phone is
    }
    // On the virtual clock the phone's other threads due now run first, so the
    // picture of a moment is the same on every run.
    if (virtualClock) {
      for (;;) {
        {
          auto lock = scheduler.lock();
          if (stopping_) return;
          // The one thread that remains is this one. The lock is let go before each yield so that
          // the others can get on.
          if (scheduler.runnableCount(lock) <= 1) break;
        }
        std::this_thread::yield();
      }
    }
    // Called without the scheduler's lock, so composing and encoding do not hold up the phone's
    // threads.
    takeFrame(device_.phone().kernel().clock().sinceBoot(), false);
  }
}

// A later call does no work and repeats the first result, so the destructor can call it after an
// explicit stop.
Outcome ScreenRecorder::stop() {
  if (!codec_) return Outcome::failed("the recording never started");
  if (stopped_) return failure_.empty() ? Outcome::done() : Outcome::failed(file_.string() + ": " + failure_);
  stopped_ = true;
  {
    Scheduler& scheduler = device_.phone().kernel().scheduler();
    auto lock = scheduler.lock();
    // Set under the lock the recorder thread waits with and then signalled, so the thread wakes
    // now and not at its next look. The lock is released before the join, since the thread needs
    // it to finish.
    stopping_ = true;
    scheduler.signalChanged(lock);
  }
  if (thread_.joinable()) thread_.join();
  // The last picture lasts until now.
  const Duration now = device_.phone().kernel().clock().sinceBoot();
  writeSound(now);
  const int64_t ms = milliseconds(now - startedAt_);
  // Written even if the panel has not changed: when the last change was at 2000 ms and the stop
  // comes at 5000, this picture makes the video run the full five seconds.
  if (ms > lastPts_) writePicture(ms);
  // A null frame makes the encoder hand out the packets it still holds; that has to happen before
  // the trailer.
  std::string failed = codec_->encode(codec_->video, codec_->videoStream, nullptr);
  if (codec_->audio) {
    if (!pendingSamples_.empty() && av_frame_make_writable(codec_->sound) >= 0) {
      // Fills the last frame up with silence: 452 samples left of a 1024 frame are followed by 572
      // zeros.
      std::fill_n(reinterpret_cast<float*>(codec_->sound->data[0]), codec_->sound->nb_samples, 0.0f);
      std::copy(pendingSamples_.begin(), pendingSamples_.end(), reinterpret_cast<float*>(codec_->sound->data[0]));
      codec_->sound->pts = samplesWritten_;
      const std::string f = codec_->encode(codec_->audio, codec_->audioStream, codec_->sound);
      if (failed.empty()) failed = f;
      pendingSamples_.clear();
    }
    const std::string f = codec_->encode(codec_->audio, codec_->audioStream, nullptr);
    if (failed.empty()) failed = f;
  }
  // An error from the recording itself goes before one from finishing it. The trailer is written
  // in either case.
  if (failure_.empty()) failure_ = failed;
  if (const int code = av_write_trailer(codec_->format); code < 0 && failure_.empty())
    failure_ = "cannot finish: " + avError(code);
  if (codec_->format->pb) avio_closep(&codec_->format->pb);
  return failure_.empty() ? Outcome::done() : Outcome::failed(file_.string() + ": " + failure_);
}

// Starting a clip ends the ones before it, as only one sounds at a time. The new clip goes to the
// back of the list, where writeSound looks first. Its end stays open at INT64_MAX until a later
// start or stop sets it.
void ScreenRecorder::soundStarted(const SoundClip& clip, bool loop, Duration at) {
  if (!clip.samples) return;
  std::lock_guard lock(soundMutex_);
  // A time before the recording began counts as its first sample.
  const int64_t sample = std::max<int64_t>(0, milliseconds(at - startedAt_) * kSampleRate / 1000);
  for (Playing& p : sounds_) p.endSample = std::min(p.endSample, sample);
  sounds_.push_back(Playing{clip, loop, sample, INT64_MAX});
}

void ScreenRecorder::soundStopped(Duration at) {
  std::lock_guard lock(soundMutex_);
  const int64_t sample = std::max<int64_t>(0, milliseconds(at - startedAt_) * kSampleRate / 1000);
  // The minimum leaves clips that ended earlier at their own end.
  for (Playing& p : sounds_) p.endSample = std::min(p.endSample, sample);
}

void SoundTee::setOutput(std::shared_ptr<AudioOutput> output) {
  std::lock_guard lock(mutex_);
  output_ = std::move(output);
}

// The recorder is not owned. play and stop call it with the mutex held, so once this returns no
// call into the previous recorder is still running, and it may be destroyed.
void SoundTee::setRecorder(ScreenRecorder* recorder) {
  std::lock_guard lock(mutex_);
  recorder_ = recorder;
}

void SoundTee::play(const SoundClip& clip, bool loop) {
  std::shared_ptr<AudioOutput> output;
  {
    std::lock_guard lock(mutex_);
    // The copy keeps the output alive if setOutput replaces it meanwhile, and lets it play without
    // the mutex.
    output = output_;
    if (recorder_) recorder_->soundStarted(clip, loop, device_.phone().kernel().clock().sinceBoot());
  }
  if (output) output->play(clip, loop);
}

void SoundTee::stop() {
  std::shared_ptr<AudioOutput> output;
  {
    std::lock_guard lock(mutex_);
    output = output_;
    // The end is noted with the phone's time, the same clock the pictures use.
    if (recorder_) recorder_->soundStopped(device_.phone().kernel().clock().sinceBoot());
  }
  if (output) output->stop();
}

}  // namespace kelo::sim
