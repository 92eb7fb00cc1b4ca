/*
 * Captures the microphone as mono 16-bit PCM and streams it through one output pin. The pin
 * settles the sample rate, by SetFormat() or by connecting, and keeps it in chosen_. Load() must
 * succeed before the filter can leave the stopped state; onRun() then fixes the rate for the run
 * and starts a periodic callback, streamBuffer(), which turns each due time into a range of
 * samples, reads them and delivers them. Pausing, stopping and destruction all end that callback.
 */
#include "dshow/capture/audio_capture.h"

#include <algorithm>
#include <cstring>

#include "phone/phone.h"
#include "power/device_services.h"

namespace kelo::dshow {

// ---- MicrophonePin -------------------------------------------------------------------

MicrophonePin::MicrophonePin(AudioCaptureFilter& filter)
    : OutputPin(filter, u"Capture", &PIN_CATEGORY_CAPTURE), microphone_(filter) {}

// Returns the rate of an acceptable type, or nothing. The length and null checks come before the
// copy out of pbFormat, and the rate must be one the microphone offers.
std::optional<uint32_t> MicrophonePin::parse(const AM_MEDIA_TYPE& type) const {
  if (type.majortype != MEDIATYPE_Audio || type.subtype != MEDIASUBTYPE_PCM || type.formattype != FORMAT_WaveFormatEx ||
      type.cbFormat < sizeof(WAVEFORMATEX) || type.pbFormat == nullptr)
    return std::nullopt;
  WAVEFORMATEX wave;
  std::memcpy(&wave, type.pbFormat, sizeof(wave));
  if (wave.wFormatTag != WAVE_FORMAT_PCM || wave.nChannels != 1 || wave.wBitsPerSample != 16) return std::nullopt;
  const auto rates = microphone_.microphone().sampleRates();
  if (std::find(rates.begin(), rates.end(), wave.nSamplesPerSec) == rates.end()) return std::nullopt;
  return wave.nSamplesPerSec;
}

// The chosen rate, else the microphone's first, else 0 when it offers none; GetFormat() and
// onRun() turn 0 into an error. The lock is dropped before the microphone is asked.
uint32_t MicrophonePin::sampleRate() const {
  {
    std::lock_guard lock(mutex_);
    if (chosen_) return *chosen_;
  }
  const auto rates = microphone_.microphone().sampleRates();
  return rates.empty() ? 0 : rates.front();
}

std::vector<MediaType> MicrophonePin::mediaTypes() const {
  std::vector<MediaType> types;
  {
    std::lock_guard lock(mutex_);
    // Once a rate is chosen it is the only type offered, matching what checkMediaType() accepts.
    if (chosen_) {
      types.push_back(MediaType::audioPcm(*chosen_));
      return types;
    }
  }
  for (uint32_t rate : microphone_.microphone().sampleRates()) types.push_back(MediaType::audioPcm(rate));
  return types;
}

HRESULT MicrophonePin::checkMediaType(const AM_MEDIA_TYPE& type) const {
  const auto rate = parse(type);
  if (!rate) return VFW_E_TYPE_NOT_ACCEPTED;
  std::lock_guard lock(mutex_);
  if (chosen_ && *chosen_ != *rate) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT MicrophonePin::onConnect(const AM_MEDIA_TYPE& type) {
  const auto rate = parse(type);
  if (!rate) return VFW_E_TYPE_NOT_ACCEPTED;
  std::lock_guard lock(mutex_);
  // Connecting fixes the rate just as SetFormat() does, so a pin that was never configured takes
  // the rate of the agreed type.
  chosen_ = rate;
  return S_OK;
}

void* MicrophonePin::findInterface(REFIID iid) {
  if (iid == IID_IAMStreamConfig) return static_cast<IAMStreamConfig*>(this);
  return OutputPin::findInterface(iid);
}

HRESULT MicrophonePin::SetFormat(AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  if (filter().state() != State_Stopped) return VFW_E_NOT_STOPPED;
  const auto rate = parse(*type);
  if (!rate) return VFW_E_INVALIDMEDIATYPE;
  // A connected pin accepts only the rate it already has. sampleRate() locks mutex_ itself, so
  // this check stays ahead of the lock below.
  if (isConnected()) return sampleRate() == *rate ? S_OK : VFW_E_ALREADY_CONNECTED;
  std::lock_guard lock(mutex_);
  chosen_ = rate;
  return S_OK;
}

HRESULT MicrophonePin::GetFormat(AM_MEDIA_TYPE** type) {
  if (!type) return E_POINTER;
  const uint32_t rate = sampleRate();
  if (rate == 0) return VFW_E_NOT_CONNECTED;
  *type = MediaType::audioPcm(rate).createCopy();
  return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT MicrophonePin::GetNumberOfCapabilities(int* count, int* size) {
  if (!count || !size) return E_POINTER;
  *count = static_cast<int>(microphone_.microphone().sampleRates().size());
  *size = sizeof(AUDIO_STREAM_CONFIG_CAPS);
  return S_OK;
}

// Each index stands for one fixed rate, so minimum and maximum are equal. An index past the end
// gives S_FALSE, which ends a caller's enumeration. caps must have room for the size that
// GetNumberOfCapabilities() reports.
HRESULT MicrophonePin::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) {
  if (!type || !caps) return E_POINTER;
  const auto rates = microphone_.microphone().sampleRates();
  if (index < 0) return E_INVALIDARG;
  if (static_cast<size_t>(index) >= rates.size()) return S_FALSE;
  const uint32_t rate = rates[static_cast<size_t>(index)];
  AUDIO_STREAM_CONFIG_CAPS config{};
  config.guid = MEDIATYPE_Audio;
  config.MinimumChannels = config.MaximumChannels = config.ChannelsGranularity = 1;
  config.MinimumBitsPerSample = config.MaximumBitsPerSample = 16;
  config.BitsPerSampleGranularity = 1;
  config.MinimumSampleFrequency = config.MaximumSampleFrequency = rate;
  config.SampleFrequencyGranularity = 1;
  std::memcpy(caps, &config, sizeof(config));
  *type = MediaType::audioPcm(rate).createCopy();
  return *type ? S_OK : E_OUTOFMEMORY;
}

// ---- AudioCaptureFilter ----------------------------------------------------------------

AudioCaptureFilter::AudioCaptureFilter(Phone& phone)
    : BaseFilter(phone, CLSID_AudioRecord),
      microphone_(DeviceServices::of(phone).hardware().microphone()),
      streaming_(phone) {
  pin_ = addPin<MicrophonePin>(*this);
}

// The callback captures this and uses the pin and the microphone, so streaming is stopped before
// the members are destroyed.
AudioCaptureFilter::~AudioCaptureFilter() { streaming_.stop(); }

void* AudioCaptureFilter::findInterface(REFIID iid) {
  if (iid == IID_IPersistPropertyBag) return static_cast<IPersistPropertyBag*>(this);
  return BaseFilter::findInterface(iid);
}

// Load() ignores both of its arguments, so initialising without a property bag is the same
// operation.
HRESULT AudioCaptureFilter::InitNew() { return Load(nullptr, nullptr); }

HRESULT AudioCaptureFilter::Load(IPropertyBag*, IErrorLog*) {
  // Without a microphone opened_ is not set, and onPause() then refuses to leave the stopped
  // state.
  if (!microphone_.present()) return HRESULT_FROM_WIN32(ERROR_DEV_NOT_EXIST);
  opened_.store(true, std::memory_order_release);
  return S_OK;
}

HRESULT AudioCaptureFilter::Save(IPropertyBag*, BOOL, BOOL) { return E_NOTIMPL; }

HRESULT AudioCaptureFilter::onPause(FILTER_STATE from) {
  if (from == State_Stopped && !opened_.load(std::memory_order_acquire)) return E_UNEXPECTED;  // Load first
  if (from == State_Running) streaming_.stop();
  return S_OK;
}

HRESULT AudioCaptureFilter::onRun(REFERENCE_TIME start) {
  // An unconnected pin does not fail the run; the filter just streams nothing.
  if (!pin_->isConnected()) return S_OK;
  // Fixed here so that every buffer of the run converts time to samples with the same rate.
  runRate_ = pin_->sampleRate();
  if (runRate_ == 0) return VFW_E_NOT_CONNECTED;
  firstBuffer_ = true;
  // Buffer k holds stream time [k, k + 1) x kAudioBufferTime, samples
  // k * rate / 10 onwards, and is due when its span has passed: the first one
  // period into the run (or the next whole period for a run whose start has
  // passed).
  const REFERENCE_TIME now = clockTime();
  REFERENCE_TIME firstDue = start + kAudioBufferTime;
  // Rounds up to a whole number of periods, keeping the buffers on the run's grid. With a period
  // of 1,000,000 units, start 0 and now 2,500,000, the due time moves from 1,000,000 to 3,000,000.
  if (now > firstDue) firstDue += (now - firstDue + kAudioBufferTime - 1) / kAudioBufferTime * kAudioBufferTime;
  if (!streaming_.start(Duration(firstDue), Duration(kAudioBufferTime), [this](Duration due) { return streamBuffer(due); }))
    return E_FAIL;
  return S_OK;
}

void AudioCaptureFilter::onStop() { streaming_.stop(); }

bool AudioCaptureFilter::streamBuffer(Duration due) {
  if (state() != State_Running) return false;
  // The buffer ending at `due` holds the sound of the last kAudioBufferTime.
  const REFERENCE_TIME end = due.count() - runStart();
  const REFERENCE_TIME begin = end - kAudioBufferTime;
  // A span that begins before the run's start is skipped, which also keeps the unsigned casts
  // below valid.
  if (begin < 0) return true;
  // Both ends are computed from the run's start, so neighbouring buffers meet without gaps or
  // drift. At 11,025 Hz and 100 ms, the first buffer holds samples 0 to 1101 and the second 1102
  // to 2204: 1,102 samples, then 1,103.
  const uint64_t first = static_cast<uint64_t>(begin) * runRate_ / 10'000'000;
  const uint64_t last = static_cast<uint64_t>(end) * runRate_ / 10'000'000;
  std::vector<int16_t> samples(static_cast<size_t>(last - first));
  // A failed read becomes silence of the same length, so the stream's timing carries on.
  if (!microphone_.read(first, runRate_, samples)) std::fill(samples.begin(), samples.end(), int16_t{0});
  MediaSample sample;
  sample.data.resize(samples.size() * sizeof(int16_t));
  // PCM is little endian, as the host is.
  std::memcpy(sample.data.data(), samples.data(), sample.data.size());
  // Times come from the rounded sample positions, not from due: sample 1102 at 11,025 Hz starts at
  // 999,546, not 1,000,000. One buffer's stop therefore equals the next one's start.
  sample.start = static_cast<REFERENCE_TIME>(first * 10'000'000 / runRate_);
  sample.stop = static_cast<REFERENCE_TIME>(last * 10'000'000 / runRate_);
  // Only the first buffer delivered after onRun() is marked as a discontinuity.
  sample.flags = MediaSample::kSyncPoint | (firstBuffer_ ? MediaSample::kDiscontinuity : 0u);
  firstBuffer_ = false;
  pin_->deliver(sample);
  return true;
}

}  // namespace kelo::dshow
