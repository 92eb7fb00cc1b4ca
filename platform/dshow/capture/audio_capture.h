// The microphone's capture filter (CLSID_AudioRecord) over the phone's
// microphone.
//
//   IPersistPropertyBag::Load (any bag, or none) opens the microphone; it fails
//   with HRESULT_FROM_WIN32(ERROR_DEV_NOT_EXIST) when the phone has none.
//   One output pin "Capture" (PIN_CATEGORY_CAPTURE) with IAMStreamConfig
//   (52-byte AUDIO_STREAM_CONFIG_CAPS): mono 16-bit PCM at each rate the
//   microphone offers (22050 and 8000 Hz), and IAMStreamControl.
//
// While running, the pin delivers a buffer of kBufferTime of sound every
// kBufferTime of the phone's clock, stamped with the stream time of its first
// sample. Sample n of a run is the microphone's sample n at that rate, so a run
// on the virtual clock records the same sound every time. A read the
// microphone cannot serve (a host device that went away) is delivered as
// silence, keeping the stream's timing whole.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "dshow/filter_base.h"
#include "hardware/audio/microphone.h"

namespace kelo::dshow {

inline constexpr REFERENCE_TIME kAudioBufferTime = 1'000'000;  // 100 ms

class AudioCaptureFilter;

class MicrophonePin final : public OutputPin, public IAMStreamConfig {
 public:
  explicit MicrophonePin(AudioCaptureFilter& filter);

  KELO_DSHOW_FORWARD_IUNKNOWN(OutputPin)

  // IAMStreamConfig. SetFormat takes PCM, mono, 16-bit at an offered rate
  // (VFW_E_INVALIDMEDIATYPE otherwise; VFW_E_ALREADY_CONNECTED for another
  // format while connected). GetStreamCaps: S_FALSE past the list.
  HRESULT SetFormat(AM_MEDIA_TYPE* type) override;
  HRESULT GetFormat(AM_MEDIA_TYPE** type) override;
  HRESULT GetNumberOfCapabilities(int* count, int* size) override;
  HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;

  // The rate samples are made at (0 when the microphone offers none).
  uint32_t sampleRate() const;

 protected:
  std::vector<MediaType> mediaTypes() const override;
  HRESULT checkMediaType(const AM_MEDIA_TYPE& type) const override;
  HRESULT onConnect(const AM_MEDIA_TYPE& type) override;
  void* findInterface(REFIID iid) override;

 private:
  std::optional<uint32_t> parse(const AM_MEDIA_TYPE& type) const;

  AudioCaptureFilter& microphone_;
  mutable std::mutex mutex_;
  std::optional<uint32_t> chosen_;
};

class AudioCaptureFilter final : public BaseFilter, public IPersistPropertyBag {
 public:
  explicit AudioCaptureFilter(Phone& phone);

  KELO_DSHOW_FORWARD_IUNKNOWN(BaseFilter)
  HRESULT GetClassID(CLSID* classId) override { return BaseFilter::GetClassID(classId); }

  // IPersistPropertyBag (see above). InitNew opens the microphone as Load does;
  // Save: E_NOTIMPL.
  HRESULT InitNew() override;
  HRESULT Load(IPropertyBag* bag, IErrorLog* errorLog) override;
  HRESULT Save(IPropertyBag* bag, BOOL clearDirty, BOOL saveAllProperties) override;

  hw::Microphone& microphone() const { return microphone_; }
  MicrophonePin& capturePin() const { return *pin_; }

 protected:
  ~AudioCaptureFilter() override;
  HRESULT onPause(FILTER_STATE from) override;
  HRESULT onRun(REFERENCE_TIME start) override;
  void onStop() override;
  void* findInterface(REFIID iid) override;

 private:
  bool streamBuffer(Duration due);

  hw::Microphone& microphone_;
  MicrophonePin* pin_ = nullptr;
  std::atomic<bool> opened_{false};
  StreamingThread streaming_;
  uint32_t runRate_ = 0;  // the streaming thread's own
  bool firstBuffer_ = true;
};

}  // namespace kelo::dshow
