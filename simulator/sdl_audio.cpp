#include "sdl_audio.h"

#include <SDL.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <vector>

namespace kelo::sim {

namespace {

// Frames decoded into the converter at a time: enough for one device period at
// any rate the platform accepts, small enough to keep the audio thread quick.
constexpr size_t kChunkFrames = 4096;

enum class SampleKind { Unsigned8, Signed, Float32, Float64 };

// WAV's 8-bit samples are unsigned, wider integers signed; an extensible format
// names its sample type in a sub-format the platform does not keep, so it is
// taken as integer PCM up to 32 bits, the common case.
SampleKind kindOf(const WaveFormat& format) {
  if (format.formatTag == kWaveFormatFloat) return format.bitsPerSample == 64 ? SampleKind::Float64 : SampleKind::Float32;
  if (format.bitsPerSample == 64) return SampleKind::Float64;
  return format.bitsPerSample == 8 ? SampleKind::Unsigned8 : SampleKind::Signed;
}

uint64_t littleEndian(const uint8_t* p, size_t bytes) {
  uint64_t value = 0;
  for (size_t i = 0; i < bytes; ++i) value |= uint64_t{p[i]} << (8 * i);
  return value;
}

float clampSample(double value) {
  if (std::isnan(value)) return 0.0f;
  return static_cast<float>(std::clamp(value, -1.0, 1.0));
}

float decodeSample(const uint8_t* p, SampleKind kind, size_t bytes) {
  switch (kind) {
    case SampleKind::Unsigned8:
      return (static_cast<float>(p[0]) - 128.0f) / 128.0f;
    case SampleKind::Signed: {
      // The sample's top byte lands in the top byte of 32 bits, keeping its sign.
      const auto value = static_cast<int32_t>(static_cast<uint32_t>(littleEndian(p, bytes) << (8 * (4 - bytes))));
      return static_cast<float>(value / 2147483648.0);
    }
    case SampleKind::Float32:
      return clampSample(std::bit_cast<float>(static_cast<uint32_t>(littleEndian(p, 4))));
    case SampleKind::Float64:
      return clampSample(std::bit_cast<double>(littleEndian(p, 8)));
  }
  return 0.0f;
}

}  // namespace

class ClipStream {
 public:
  // Null, with the reason, when SDL cannot convert the clip's format.
  static std::unique_ptr<ClipStream> make(const SoundClip& clip, bool loop, const DeviceFormat& device,
                                          std::string& error) {
    std::unique_ptr<ClipStream> made(new ClipStream(clip, loop, device));
    const int channels = clip.format.channels;
    const int rate = static_cast<int>(clip.format.samplesPerSec);
    made->stream_ = SDL_NewAudioStream(AUDIO_F32SYS, static_cast<Uint8>(channels), rate, AUDIO_F32SYS,
                                       static_cast<Uint8>(device.channels), device.rate);
    if (!made->stream_ && channels > 1) {
      // A channel layout SDL cannot map: heard as the mix of its channels.
      made->downmix_ = true;
      made->stream_ = SDL_NewAudioStream(AUDIO_F32SYS, 1, rate, AUDIO_F32SYS, static_cast<Uint8>(device.channels),
                                         device.rate);
    }
    if (!made->stream_) {
      error = std::string("cannot convert a sound of ") + std::to_string(channels) + " channels at " +
              std::to_string(rate) + " Hz: " + SDL_GetError();
      return nullptr;
    }
    return made;
  }

  ~ClipStream() {
    if (stream_) SDL_FreeAudioStream(stream_);
  }
  ClipStream(const ClipStream&) = delete;
  ClipStream& operator=(const ClipStream&) = delete;

  // Reads up to out.size() samples in whole device frames; fewer once the clip
  // has ended (a looping clip never does).
  size_t read(std::span<float> out) {
    const size_t frameBytes = sizeof(float) * static_cast<size_t>(outChannels_);
    size_t wanted = out.size() / static_cast<size_t>(outChannels_) * frameBytes;
    if (!loop_) wanted = std::min(wanted, (outFrames_ - framesOut_) * frameBytes);
    size_t done = 0;
    while (done < wanted) {
      const auto available = static_cast<size_t>(std::max(SDL_AudioStreamAvailable(stream_), 0));
      if (available < wanted - done && !flushed_) {
        feed();
        continue;
      }
      const size_t take = std::min(available, wanted - done) / frameBytes * frameBytes;
      if (take == 0) break;
      const int got =
          SDL_AudioStreamGet(stream_, reinterpret_cast<uint8_t*>(out.data()) + done, static_cast<int>(take));
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    framesOut_ += done / frameBytes;
    return done / sizeof(float);
  }

 private:
  ClipStream(const SoundClip& clip, bool loop, const DeviceFormat& device)
      : clip_(clip),
        loop_(loop),
        outChannels_(device.channels),
        outRate_(device.rate),
        kind_(kindOf(clip.format)),
        sampleBytes_(clip.format.bitsPerSample / 8u),
        frames_(clip.samples && clip.format.blockAlign ? clip.samples->size() / clip.format.blockAlign : 0),
        outFrames_(static_cast<size_t>((uint64_t{frames_} * static_cast<uint64_t>(device.rate) +
                                        clip.format.samplesPerSec / 2) /
                                       clip.format.samplesPerSec)) {}

  // More than the resampler looks ahead (a few hundred frames of the slower
  // rate), at the clip's rate.
  size_t paddingFrames() const {
    const uint64_t ratio = clip_.format.samplesPerSec / static_cast<uint64_t>(outRate_) + 1;
    return static_cast<size_t>(2048 * ratio);
  }

  // Puts the next piece of the clip into the converter, going round again for a
  // loop, and flushes the converter's tail once a clip that does not loop ends.
  void feed() {
    if (nextFrame_ >= frames_) {
      // The flush leaves the resampler's look-ahead behind, the clip's last few
      // milliseconds: silence pushes them out, and read() stops at the clip's
      // length in device frames.
      chunk_.assign(paddingFrames() * (downmix_ ? 1 : clip_.format.channels), 0.0f);
      SDL_AudioStreamPut(stream_, chunk_.data(), static_cast<int>(chunk_.size() * sizeof(float)));
      SDL_AudioStreamFlush(stream_);
      flushed_ = true;
      return;
    }
    const size_t count = std::min(kChunkFrames, frames_ - nextFrame_);
    const size_t channels = clip_.format.channels;
    const uint8_t* frame = clip_.samples->data() + nextFrame_ * clip_.format.blockAlign;
    chunk_.resize(count * (downmix_ ? 1 : channels));
    float* out = chunk_.data();
    for (size_t i = 0; i < count; ++i, frame += clip_.format.blockAlign) {
      if (downmix_) {
        float sum = 0.0f;
        for (size_t c = 0; c < channels; ++c) sum += decodeSample(frame + c * sampleBytes_, kind_, sampleBytes_);
        *out++ = sum / static_cast<float>(channels);
      } else {
        for (size_t c = 0; c < channels; ++c) *out++ = decodeSample(frame + c * sampleBytes_, kind_, sampleBytes_);
      }
    }
    if (SDL_AudioStreamPut(stream_, chunk_.data(), static_cast<int>(chunk_.size() * sizeof(float))) != 0) {
      // The converter is out of memory: end the clip rather than spin.
      nextFrame_ = frames_;
      loop_ = false;
      outFrames_ = framesOut_;
      return;
    }
    nextFrame_ += count;
    if (nextFrame_ == frames_ && loop_) nextFrame_ = 0;
  }

  const SoundClip clip_;  // shares the platform's samples
  bool loop_;
  const int outChannels_;
  const int outRate_;
  const SampleKind kind_;
  const size_t sampleBytes_;
  const size_t frames_;
  size_t outFrames_;      // the clip's length at the device rate
  size_t framesOut_ = 0;  // device frames read so far
  SDL_AudioStream* stream_ = nullptr;
  bool downmix_ = false;
  bool flushed_ = false;
  size_t nextFrame_ = 0;
  std::vector<float> chunk_;
};

SoundPlayer::SoundPlayer(DeviceFormat format) : format_(format) {}

SoundPlayer::~SoundPlayer() = default;

void SoundPlayer::play(const SoundClip& clip, bool loop) {
  std::unique_ptr<ClipStream> next;
  std::string error;
  const bool empty = !clip.samples || clip.samples->empty();
  if (!empty) next = ClipStream::make(clip, loop, format_, error);
  std::unique_ptr<ClipStream> previous;  // freed after the lock is released
  std::lock_guard lock(mutex_);
  if (!empty && !next && !warned_) {
    warned_ = true;
    std::fprintf(stderr, "kelo-phone: warning: a sound is not heard: %s\n", error.c_str());
  }
  previous = std::move(current_);
  current_ = std::move(next);
}

void SoundPlayer::stop() {
  std::unique_ptr<ClipStream> previous;
  std::lock_guard lock(mutex_);
  previous = std::move(current_);
}

bool SoundPlayer::fill(std::span<float> out) {
  std::unique_ptr<ClipStream> ended;
  std::lock_guard lock(mutex_);
  size_t done = 0;
  if (current_) {
    done = current_->read(out);
    if (done < out.size()) ended = std::move(current_);
  }
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(done), out.end(), 0.0f);
  return current_ != nullptr;
}

bool SoundPlayer::playing() const {
  std::lock_guard lock(mutex_);
  return current_ != nullptr;
}

std::unique_ptr<SdlSound> SdlSound::open(std::string& error) {
  std::unique_ptr<SdlSound> sound(new SdlSound());
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error = std::string("no host audio: ") + SDL_GetError();
    return nullptr;
  }
  sound->subsystem_ = true;
  SDL_AudioSpec wanted{};
  wanted.freq = DeviceFormat{}.rate;
  wanted.format = AUDIO_F32SYS;
  wanted.channels = static_cast<Uint8>(DeviceFormat{}.channels);
  wanted.samples = 512;  // about 10 ms: a cue follows its key press closely
  wanted.callback = &SdlSound::callback;
  wanted.userdata = sound.get();
  SDL_AudioSpec obtained{};
  // The sample type stays float (SDL converts it for the hardware); the rate and
  // the channels are the device's own, so the clips are converted only once.
  sound->device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained,
                                       SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
  if (sound->device_ == 0) {
    error = std::string("cannot open the host's audio output: ") + SDL_GetError();
    return nullptr;
  }
  sound->player_ = std::make_shared<SoundPlayer>(DeviceFormat{obtained.freq, obtained.channels});
  // The device opens paused: the callback first runs here, with the player set.
  SDL_PauseAudioDevice(sound->device_, 0);
  return sound;
}

SdlSound::~SdlSound() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlSound::callback(void* self, uint8_t* stream, int length) {
  auto* sound = static_cast<SdlSound*>(self);
  sound->player_->fill(std::span<float>(reinterpret_cast<float*>(stream), static_cast<size_t>(length) / sizeof(float)));
}

}  // namespace kelo::sim
