// The microphone's capture filter: opening the microphone, its formats, and
// 100 ms buffers of the microphone's sound on the phone's clock.
#include "dshow/capture/audio_capture.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <capturefilters.h>
#include <dshow.h>
#include <objbase.h>

#include <cstring>

#include "capture_test_support.h"
#include "hardware/audio/tone_source.h"
#include "power/device_services.h"
#include "support/temp_phone.h"

namespace kelo::test {
namespace {

using dshow::AudioCaptureFilter;
using dshow::MediaType;

// Runs the microphone's capture filter against a recording sink and compares the delivered buffers
// with what a tone source gives for the same positions. The load step opens the microphone, and
// pausing fails until it has succeeded. A test that needs a certain rate sets it before connecting
// the pins. The sink is paused and run ahead of the recorder, so it is ready for the first buffer,
// and both share one start time taken from the phone's clock.
class AudioCaptureTest : public ::testing::Test {
 protected:
  AudioCaptureTest() {
    // COM answers S_FALSE on a thread that is already initialised, which would fail here. The
    // destructor balances this call with one CoUninitialize.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_AudioRecord, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&recorder_)),
              S_OK);
  }
  ~AudioCaptureTest() override {
    // The filter stops before its pins are disconnected, and it is released last because filter()
    // still uses the pointer. The check is needed since a failed EXPECT in the constructor does
    // not prevent the destructor from running.
    if (recorder_) {
      recorder_->Stop();
      disconnectAll(filter());
      recorder_->Release();
    }
    if (sink_) {
      sink_->Stop();
      sink_->Release();
    }
    CoUninitialize();
  }

  // The downcast relies on CLSID_AudioRecord creating an AudioCaptureFilter inside this process.
  AudioCaptureFilter& filter() { return *static_cast<AudioCaptureFilter*>(recorder_); }
  hw::Microphone& microphone() { return DeviceServices::of(phone_.phone()).hardware().microphone(); }
  // The caller owns the returned reference and must release it.
  IAMStreamConfig* config() {
    IAMStreamConfig* config = nullptr;
    EXPECT_EQ(filter().capturePin().QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(&config)), S_OK);
    return config;
  }
  HRESULT load() {
    IPersistPropertyBag* persist = nullptr;
    EXPECT_EQ(recorder_->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&persist)), S_OK);
    const HRESULT result = persist->Load(nullptr, nullptr);
    persist->Release();
    return result;
  }
  // The rates of the capabilities, read as the engine matches them.
  std::vector<DWORD> offeredRates() {
    IAMStreamConfig* streams = config();
    int count = 0, size = 0;
    EXPECT_EQ(streams->GetNumberOfCapabilities(&count, &size), S_OK);
    // AUDIO_STREAM_CONFIG_CAPS is a 16-byte GUID and nine 4-byte fields, 52 bytes in all, the size
    // of the caps array below.
    EXPECT_EQ(size, 52);
    std::vector<DWORD> rates;
    for (int i = 0; i < count; ++i) {
      AM_MEDIA_TYPE* type = nullptr;
      BYTE caps[52];
      EXPECT_EQ(streams->GetStreamCaps(i, &type, caps), S_OK);
      EXPECT_EQ(type->majortype, MEDIATYPE_Audio);
      EXPECT_EQ(type->formattype, FORMAT_WaveFormatEx);
      // WAVEFORMATEX takes 18 bytes, the least the format block must hold for the copy below.
      EXPECT_GE(type->cbFormat, 18u);
      WAVEFORMATEX wave;
      std::memcpy(&wave, type->pbFormat, sizeof(wave));
      EXPECT_EQ(wave.nChannels, 1);
      EXPECT_EQ(wave.wBitsPerSample, 16);
      rates.push_back(wave.nSamplesPerSec);
      AUDIO_STREAM_CONFIG_CAPS record;
      std::memcpy(&record, caps, sizeof(record));
      EXPECT_EQ(record.MinimumSampleFrequency, wave.nSamplesPerSec);
      // Each GetStreamCaps call hands over a newly allocated type, which has to be freed together
      // with its format block.
      DeleteMediaType(type);
    }
    streams->Release();
    return rates;
  }

  TempPhone phone_;
  IBaseFilter* recorder_ = nullptr;
  RecordingSink* sink_ = nullptr;
};

TEST_F(AudioCaptureTest, LoadOpensTheMicrophoneAndFailsWithoutOne) {
  // A null source stands for a phone without a microphone. The same filter must load later, once a
  // source is there, so a failed load may not spoil it.
  microphone().setSource(nullptr);
  EXPECT_EQ(load(), HRESULT_FROM_WIN32(ERROR_DEV_NOT_EXIST));
  EXPECT_EQ(recorder_->Pause(), E_UNEXPECTED) << "nothing opened";
  microphone().setSource(std::make_shared<hw::ToneSource>());
  EXPECT_EQ(load(), S_OK);
}

TEST_F(AudioCaptureTest, TheFormatsAreTheMicrophonesRates) {
  // Comparing whole vectors also fixes the order: 22050 comes first.
  EXPECT_EQ(offeredRates(), (std::vector<DWORD>{22050, 8000}));
  // The filter is neither recreated nor loaded, so the new list must be read when the capabilities
  // are asked for.
  microphone().setSampleRates({22050});
  EXPECT_EQ(offeredRates(), (std::vector<DWORD>{22050}));
  IAMStreamConfig* streams = config();
  AM_MEDIA_TYPE* type = MediaType::audioPcm(8000).createCopy();
  EXPECT_EQ(streams->SetFormat(type), VFW_E_INVALIDMEDIATYPE) << "8000 Hz is no longer offered";
  DeleteMediaType(type);
  // 22050 Hz is still offered, so only the second channel can be the reason for the refusal.
  type = MediaType::audioPcm(22050, 2).createCopy();
  EXPECT_EQ(streams->SetFormat(type), VFW_E_INVALIDMEDIATYPE) << "stereo";
  DeleteMediaType(type);
  type = MediaType::audioPcm(22050).createCopy();
  EXPECT_EQ(streams->SetFormat(type), S_OK);
  DeleteMediaType(type);
  streams->Release();
}

TEST_F(AudioCaptureTest, BuffersOfATenthOfASecondCarryTheMicrophonesSamples) {
  ASSERT_EQ(load(), S_OK);
  IAMStreamConfig* streams = config();
  AM_MEDIA_TYPE* type = MediaType::audioPcm(8000).createCopy();
  ASSERT_EQ(streams->SetFormat(type), S_OK);
  DeleteMediaType(type);
  streams->Release();
  sink_ = new RecordingSink(phone_.phone(), MEDIASUBTYPE_PCM);
  ASSERT_EQ(filter().capturePin().Connect(sink_->in(), nullptr), S_OK);
  ASSERT_EQ(sink_->Pause(), S_OK);
  ASSERT_EQ(recorder_->Pause(), S_OK);
  const REFERENCE_TIME start = clockNow(phone_.phone());
  ASSERT_EQ(sink_->Run(start), S_OK);
  ASSERT_EQ(recorder_->Run(start), S_OK);
  // Ten buffers are complete after 1000 ms and the eleventh would need 1100 ms, so stopping at
  // 1050 leaves 50 ms of slack on either side.
  Sleep(1050);
  ASSERT_EQ(recorder_->Stop(), S_OK);
  const auto samples = sink_->samples();
  ASSERT_EQ(samples.size(), 10u) << "each buffer arrives when its tenth of a second has passed";
  hw::ToneSource tone;
  for (size_t i = 0; i < samples.size(); ++i) {
    EXPECT_EQ(samples[i].start, static_cast<REFERENCE_TIME>(i) * dshow::kAudioBufferTime) << i;
    EXPECT_EQ(samples[i].stop, samples[i].start + dshow::kAudioBufferTime) << i;
    // A tenth of a second at 8000 Hz is 800 samples of two bytes each.
    ASSERT_EQ(samples[i].data.size(), 800u * 2u) << i;
    std::vector<int16_t> expected(800);
    // The tone is read by position, so a separate source gives the same samples: buffer 3 starts
    // at sample 2400. A lost or repeated sample would make the comparison fail.
    tone.read(i * 800, 8000, expected);
    EXPECT_EQ(std::memcmp(samples[i].data.data(), expected.data(), samples[i].data.size()), 0) << i;
  }
}

TEST_F(AudioCaptureTest, AStreamStopEndsTheStreamWithItsCookie) {
  ASSERT_EQ(load(), S_OK);
  sink_ = new RecordingSink(phone_.phone(), MEDIASUBTYPE_PCM);
  ASSERT_EQ(filter().capturePin().Connect(sink_->in(), nullptr), S_OK);
  IAMStreamControl* control = nullptr;
  ASSERT_EQ(filter().capturePin().QueryInterface(IID_IAMStreamControl, reinterpret_cast<void**>(&control)), S_OK);
  ASSERT_EQ(sink_->Pause(), S_OK);
  ASSERT_EQ(recorder_->Pause(), S_OK);
  const REFERENCE_TIME start = clockNow(phone_.phone());
  ASSERT_EQ(sink_->Run(start), S_OK);
  ASSERT_EQ(recorder_->Run(start), S_OK);
  // Reference time counts units of 100 ns, so this is 0.3 s into the stream, the end of the third
  // buffer.
  const REFERENCE_TIME stopAt = 3'000'000;
  ASSERT_EQ(control->StopAt(&stopAt, FALSE, 11), S_OK);
  // Six buffers could arrive in 600 ms, so finding only three shows that the stop took effect.
  Sleep(600);
  const auto samples = sink_->samples();
  ASSERT_EQ(samples.size(), 3u);
  const auto ends = sink_->ends();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].cookie, 11u);
  EXPECT_TRUE(ends[0].byStreamControl);
  control->Release();
}

}  // namespace
}  // namespace kelo::test
