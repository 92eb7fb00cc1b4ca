/*
 * Carries out PlaySoundW for one phone: it loads a sound from a file or from memory into a clip,
 * records the play and hands the clip to the output, if one is set. The checks and the loading
 * come first, so a refused call neither adds a record nor disturbs the sound now playing. mutex_
 * guards the record, the output and playingUntil_; the output pointer is copied under it and
 * called after unlocking. Whether a sound is still playing is judged by the phone's clock, not by
 * the output.
 */
#include "audio/audio_service.h"

#include <cmath>
#include <numbers>

#include "debug/debug_log.h"
#include "fileapi.h"
#include "files/file_object.h"
#include "files/file_system.h"
#include "kernel/kernel.h"
#include "mmsystem.h"
#include "phone/phone.h"
#include "power/phone_directory.h"
#include "strings/unicode.h"

namespace kelo {

namespace {

PhoneDirectory<AudioService>& directory() {
  static PhoneDirectory<AudioService> instance;
  return instance;
}

// Sounds are short cues; a larger file is refused rather than read into memory.
constexpr size_t kMaxSoundBytes = 64u << 20;

SoundClip clipOf(const WaveImage& image) {
  SoundClip clip;
  clip.format = image.format;
  // The samples are copied because the image only points into the parsed bytes, which for a file
  // are gone once loadFile returns.
  clip.samples = std::make_shared<const std::vector<uint8_t>>(image.samples.begin(), image.samples.end());
  clip.length = image.length;
  return clip;
}

}  // namespace

AudioService& AudioService::of(Phone& phone) {
  return directory().of(phone, [](Phone& owner) { return std::make_unique<AudioService>(owner); });
}

AudioService* AudioService::find(Phone* phone) { return directory().find(phone); }

AudioService::AudioService(Phone& phone) : phone_(phone) {}

std::vector<SoundPlay> AudioService::plays() const {
  std::lock_guard lock(mutex_);
  return plays_;
}

void AudioService::clearPlays() {
  std::lock_guard lock(mutex_);
  plays_.clear();
}

void AudioService::setOutput(std::shared_ptr<AudioOutput> output) {
  std::lock_guard lock(mutex_);
  output_ = std::move(output);
}

SoundClip AudioService::defaultClip() {
  // 150 ms of 880 Hz, 16-bit mono at 22050 Hz.
  static const SoundClip clip = [] {
    constexpr uint32_t kRate = 22050;
    // 22050 * 150 / 1000 rounds down to 3307 frames.
    constexpr size_t kFrames = kRate * 150 / 1000;
    std::vector<uint8_t> samples(kFrames * 2);
    for (size_t i = 0; i < kFrames; ++i) {
      const double t = static_cast<double>(i) / kRate;
      const auto value = static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 880 * t));
      // Low byte first, the byte order of 16-bit WAV samples.
      samples[2 * i] = static_cast<uint8_t>(value & 0xFF);
      samples[2 * i + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
    }
    SoundClip made;
    made.format = {kWaveFormatPcm, 1, kRate, kRate * 2, 2, 16};
    made.samples = std::make_shared<const std::vector<uint8_t>>(std::move(samples));
    // Durations count 100 ns units, ten million to the second: 3307 frames come to 1499773 units,
    // just under 150 ms.
    made.length = Duration(static_cast<int64_t>(kFrames) * 10'000'000 / kRate);
    return made;
  }();
  return clip;
}

AudioService::Loaded AudioService::loadFile(const char16_t* path) {
  Loaded loaded;
  OpenRequest request;
  request.access = GENERIC_READ;
  request.share = FILE_SHARE_READ;
  request.disposition = OPEN_EXISTING;
  auto opened = phone_.files().openFile(path, request);
  if (!opened) {
    loaded.error = opened.error();
    return loaded;
  }
  FileObject& file = *opened->file;
  auto size = file.size();
  if (!size) {
    loaded.error = size.error();
    return loaded;
  }
  // Checked before the buffer is allocated; the limit also keeps the size within the DWORD that
  // read takes.
  if (*size > kMaxSoundBytes) {
    loaded.error = ERROR_BAD_FORMAT;
    return loaded;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(*size));
  DWORD done = 0;
  if (DWORD error = file.read(bytes.data(), static_cast<DWORD>(bytes.size()), done); error != ERROR_SUCCESS) {
    loaded.error = error;
    return loaded;
  }
  // A read may deliver fewer bytes than asked for; only those are parsed.
  bytes.resize(done);
  auto image = parseWave(bytes);
  if (!image) {
    loaded.error = image.error();
    return loaded;
  }
  loaded.clip = clipOf(*image);
  return loaded;
}

AudioService::Loaded AudioService::loadMemory(const uint8_t* image) {
  Loaded loaded;
  // The caller gives no length, so the image's own RIFF header supplies it, and the memory must
  // really hold that many bytes.
  const size_t size = waveImageSize(image);
  if (size == 0 || size > kMaxSoundBytes) {
    loaded.error = ERROR_BAD_FORMAT;
    return loaded;
  }
  auto parsed = parseWave(std::span<const uint8_t>(image, size));
  if (!parsed) {
    loaded.error = parsed.error();
    return loaded;
  }
  loaded.clip = clipOf(*parsed);
  return loaded;
}

void AudioService::stopPlaying() {
  std::shared_ptr<AudioOutput> output;
  {
    std::lock_guard lock(mutex_);
    playingUntil_.reset();
    output = output_;
  }
  if (output) output->stop();
}

DWORD AudioService::play(const void* sound, DWORD flags) {
  // A null sound means stop, whatever the flags say.
  if (!sound) {
    stopPlaying();
    return ERROR_SUCCESS;
  }
  // A looping sound has no end, so a synchronous call could not tell when to return.
  if ((flags & SND_LOOP) && !(flags & SND_ASYNC)) return ERROR_INVALID_PARAMETER;
  // SND_RESOURCE shares a bit with SND_MEMORY, so the whole mask has to match; testing for any bit
  // would turn away sounds in memory too.
  if ((flags & SND_RESOURCE) == SND_RESOURCE || ((flags & SND_ALIAS) && !(flags & SND_FILENAME))) {
    phone_.debug().write(std::string_view("PlaySoundW: system sounds and resources are not implemented"));
    return ERROR_CALL_NOT_IMPLEMENTED;
  }

  Clock& clock = phone_.kernel().clock();
  if (flags & SND_NOSTOP) {
    std::lock_guard lock(mutex_);
    // The end time itself no longer counts as busy: a sound started at 2 s and lasting 1 s blocks
    // until just before 3 s.
    if (playingUntil_ && clock.sinceBoot() < *playingUntil_) return ERROR_BUSY;
  }

  const bool inMemory = flags & SND_MEMORY;
  Loaded loaded = inMemory ? loadMemory(static_cast<const uint8_t*>(sound))
                           : loadFile(static_cast<const char16_t*>(sound));
  // Any loading error, from a missing file to a bad format, leads to the default tone unless
  // SND_NODEFAULT asks for the error instead.
  const bool useDefault = loaded.error != ERROR_SUCCESS;
  if (useDefault) {
    if (flags & SND_NODEFAULT) return loaded.error;
    loaded.clip = defaultClip();
  }
  // The default tone sounds once, even when the caller asked for a loop.
  const bool loop = (flags & SND_LOOP) && !useDefault;

  SoundPlay record;
  if (!inMemory) record.path = static_cast<const char16_t*>(sound);
  record.flags = flags;
  record.at = clock.sinceBoot();
  record.defaultSound = useDefault;
  record.format = loaded.clip.format;
  record.length = loaded.clip.length;

  std::shared_ptr<AudioOutput> output;
  {
    std::lock_guard lock(mutex_);
    plays_.push_back(record);
    output = output_;
    // The largest duration keeps a loop busy for SND_NOSTOP until a stop or another play replaces
    // it.
    playingUntil_ = loop ? Duration::max() : record.at + record.length;
  }
  if (output) output->play(loaded.clip, loop);

  // A synchronous sound holds the caller for its length on the phone's clock.
  if (!(flags & SND_ASYNC) && loaded.clip.length > Duration::zero()) {
    // No lock is held during the sleep, so other threads can still use the service.
    phone_.kernel().scheduler().sleepFor(loaded.clip.length);
    std::lock_guard lock(mutex_);
    playingUntil_.reset();
  }
  return ERROR_SUCCESS;
}

}  // namespace kelo
