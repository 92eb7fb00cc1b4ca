// The capture filters in a filter graph, used as the camera engine uses them:
// the driver found by its device class, formats chosen through the capture
// graph builder, a still triggered in a running graph, and stream stops that
// reach the graph's events with their cookies.
#include <gtest/gtest.h>

#include <windows.h>

#include <capturefilters.h>
#include <devmgr.h>
#include <dshow.h>
#include <objbase.h>

#include <cstdlib>
#include <cstring>

#include "capture_test_support.h"
#include "power/device_services.h"
#include "support/temp_phone.h"

namespace kelo::test {
namespace {

// Builds a filter graph with the camera, the microphone and recording sinks, and runs it the way
// an application would. A source filter is created, loaded and added to the graph; its format is
// chosen before its pin is connected to a sink, and then the graph runs. The sinks record what
// arrives for the tests to inspect, while stream stops are followed through the graph's event
// queue. Filters made by the helpers are kept in one list, from which the destructor removes and
// releases them.
class CaptureGraphTest : public ::testing::Test {
 protected:
  CaptureGraphTest() {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    createGraph(graph_, control_, events_, &builder_);
  }
  ~CaptureGraphTest() override {
    // The graph stops before its filters are taken out, so none is removed while it is streaming.
    // The pointer is null if the graph could not be created.
    if (control_.p) control_->Stop();
    for (IBaseFilter* filter : filters_) {
      graph_->RemoveFilter(filter);
      // This gives up the fixture's own reference; the graph dropped the one it held when the
      // filter was removed.
      filter->Release();
    }
    CoUninitialize();
  }

  // The camera, loaded with the driver name FindFirstDevice reports, in the graph.
  IBaseFilter* addCamera() {
    DEVMGR_DEVICE_INFORMATION info{};
    // The structure's size has to be filled in before the call, as it tells the device manager
    // which layout the caller uses.
    info.dwSize = sizeof(info);
    HANDLE search = FindFirstDevice(DeviceSearchByGuid, &DEVCLASS_CAMERA_GUID, &info);
    EXPECT_NE(search, INVALID_HANDLE_VALUE);
    if (search == INVALID_HANDLE_VALUE) return nullptr;
    // The search handle is no longer needed, because the name has already been copied into info.
    FindClose(search);
    IBaseFilter* camera = create(CLSID_VideoCapture);
    Ref<IPersistPropertyBag> persist;
    EXPECT_EQ(camera->QueryInterface(IID_IPersistPropertyBag, persist.outVoid()), S_OK);
    TestBag bag;
    // The filter learns which driver to open from this property. The name comes from the search
    // rather than a constant, so both have to agree on the device.
    bag.putText(u"VCapName", info.szLegacyName);
    EXPECT_EQ(persist->Load(&bag, nullptr), S_OK);
    EXPECT_EQ(graph_->AddFilter(camera, u"Video Capture Filter"), S_OK);
    return camera;
  }
  IBaseFilter* addMicrophone() {
    IBaseFilter* microphone = create(CLSID_AudioRecord);
    Ref<IPersistPropertyBag> persist;
    EXPECT_EQ(microphone->QueryInterface(IID_IPersistPropertyBag, persist.outVoid()), S_OK);
    // The microphone is loaded without a property bag, so unlike the camera it is given no driver
    // name.
    EXPECT_EQ(persist->Load(nullptr, nullptr), S_OK);
    EXPECT_EQ(graph_->AddFilter(microphone, u"Audio Capture Filter"), S_OK);
    return microphone;
  }
  IBaseFilter* create(REFCLSID clsid) {
    IBaseFilter* filter = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&filter)),
              S_OK);
    // The list keeps the reference from CoCreateInstance, so callers borrow the returned pointer
    // and must not release it.
    if (filter) filters_.push_back(filter);
    return filter;
  }
  RecordingSink* addSink(GUID subtype, const char16_t* name) {
    auto* sink = new RecordingSink(phone_.phone(), subtype);
    // The new sink's first reference goes into the list, as with filters from create, and the
    // destructor gives it up.
    filters_.push_back(sink);
    EXPECT_EQ(graph_->AddFilter(sink, name), S_OK);
    return sink;
  }
  // Connects the filter's output of the category to the sink.
  void connect(IBaseFilter* filter, const GUID& category, const GUID& type, RecordingSink* sink) {
    Ref<IPin> out;
    // A failed ASSERT leaves only this helper. The calling test goes on, and the failure then
    // shows up in the samples it checks.
    ASSERT_EQ(builder_->FindPin(filter, PINDIR_OUTPUT, &category, &type, FALSE, 0, out.out()), S_OK);
    ASSERT_EQ(graph_->Connect(out.p, sink->in()), S_OK);
  }

  // The engine's format choice: the first capability whose width or height is
  // `dimension`, applied with SetFormat.
  HRESULT chooseVideoFormat(IBaseFilter* camera, const GUID& category, int dimension) {
    Ref<IAMStreamConfig> config;
    HRESULT result =
        builder_->FindInterface(&category, &MEDIATYPE_Video, camera, IID_IAMStreamConfig, config.outVoid());
    if (FAILED(result)) return result;
    int count = 0, size = 0;
    result = config->GetNumberOfCapabilities(&count, &size);
    // The size is checked because GetStreamCaps writes that many bytes into the caps structure
    // below.
    if (FAILED(result) || size != sizeof(VIDEO_STREAM_CONFIG_CAPS)) return E_FAIL;
    for (int i = 0; i < count; ++i) {
      AM_MEDIA_TYPE* type = nullptr;
      VIDEO_STREAM_CONFIG_CAPS caps;
      if (config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps)) != S_OK) continue;
      const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
      // VIDEOINFOHEADER is 88 bytes long, and the tests on type and length come first so that info
      // is read only when it really holds one. The height may be negative for a top-down picture,
      // hence the absolute value. A dimension of 240 therefore matches 320 x 240 by its height.
      if (type->formattype == FORMAT_VideoInfo && type->cbFormat >= 88 &&
          (info->bmiHeader.biWidth == dimension || std::abs(info->bmiHeader.biHeight) == dimension)) {
        // The type is freed only after SetFormat has used it. Types that do not match are freed at
        // the end of each round.
        result = config->SetFormat(type);
        DeleteMediaType(type);
        return result;
      }
      DeleteMediaType(type);
    }
    return E_FAIL;
  }

  // Waits for the next event of the code, dropping others; false on a time-out.
  bool waitForEvent(long wanted, LONG_PTR& param1, LONG_PTR& param2, long timeoutMs = 5000) {
    long code = 0;
    // The time-out applies to each wait and not to the whole search, so a stream of other events
    // can make this take longer than timeoutMs.
    while (events_->GetEvent(&code, &param1, &param2, timeoutMs) == S_OK) {
      // The parameters are freed before they are handed back, so callers may use them as plain
      // numbers, such as a cookie, but not as objects.
      events_->FreeEventParams(code, param1, param2);
      if (code == wanted) return true;
    }
    return false;
  }

  TempPhone phone_;
  Ref<IGraphBuilder> graph_;
  Ref<ICaptureGraphBuilder2> builder_;
  Ref<IMediaControl> control_;
  Ref<IMediaEvent> events_;
  std::vector<IBaseFilter*> filters_;
};

TEST_F(CaptureGraphTest, TheCameraDriverIsFoundByItsDeviceClass) {
  DEVMGR_DEVICE_INFORMATION info{};
  info.dwSize = sizeof(info);
  HANDLE search = FindFirstDevice(DeviceSearchByGuid, &DEVCLASS_CAMERA_GUID, &info);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_NE(info.hDevice, nullptr);
  EXPECT_EQ(std::u16string(info.szLegacyName), u"CAM1:");
  // The search must end after the first device, so a second camera driver of this class would fail
  // the test.
  EXPECT_FALSE(FindNextDevice(search, &info)) << "one camera";
  FindClose(search);
}

TEST_F(CaptureGraphTest, ATriggerInARunningGraphGivesOneStillOfTheChosenSize) {
  IBaseFilter* camera = addCamera();
  ASSERT_NE(camera, nullptr);
  // The still and capture pins have separate formats. Here 1280 matches by width and gives 1280 x
  // 960 stills, while 240 below matches by height and gives a 320 x 240 preview.
  ASSERT_EQ(chooseVideoFormat(camera, PIN_CATEGORY_STILL, 1280), S_OK);
  RecordingSink* stills = addSink(MEDIASUBTYPE_RGB24, u"Stills");
  connect(camera, PIN_CATEGORY_STILL, MEDIATYPE_Video, stills);
  ASSERT_EQ(chooseVideoFormat(camera, PIN_CATEGORY_CAPTURE, 240), S_OK);
  RecordingSink* preview = addSink(MEDIASUBTYPE_I420, u"Preview");
  connect(camera, PIN_CATEGORY_CAPTURE, MEDIATYPE_Video, preview);
  ASSERT_EQ(control_->Run(), S_OK);
  // Lets the preview flow first, so the trigger reaches a graph that is already running.
  Sleep(200);

  Ref<IPin> stillPin;
  ASSERT_EQ(builder_->FindPin(camera, PINDIR_OUTPUT, &PIN_CATEGORY_STILL, &MEDIATYPE_Video, FALSE, 0, stillPin.out()),
            S_OK);
  Ref<IAMVideoControl> videoControl;
  ASSERT_EQ(camera->QueryInterface(IID_IAMVideoControl, videoControl.outVoid()), S_OK);
  ASSERT_EQ(videoControl->SetMode(stillPin.p, VideoControlFlag_Trigger), S_OK);
  Sleep(500);
  ASSERT_EQ(control_->Stop(), S_OK);

  const auto pictures = stills->samples();
  // The still sink was connected during the whole run, so exactly one picture means that the pin
  // delivers on a trigger and not with each preview frame.
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].data.size(), 1280u * 960u * 3u);
  const auto frames = preview->samples();
  // The graph ran for at least 700 ms, so 20 frames need a rate of nearly 30 a second.
  ASSERT_GE(frames.size(), 20u) << "the preview ran beside it";
  // I420 stores a full brightness plane and two quarter-size colour planes, 1.5 bytes a pixel, so
  // a frame is 115200 bytes.
  EXPECT_EQ(frames.front().data.size(), 320u * 240u * 3u / 2u);
}

TEST_F(CaptureGraphTest, StreamStopsReachTheGraphsEventsWithTheirCookies) {
  IBaseFilter* camera = addCamera();
  IBaseFilter* microphone = addMicrophone();
  ASSERT_NE(camera, nullptr);
  ASSERT_EQ(chooseVideoFormat(camera, PIN_CATEGORY_CAPTURE, 176), S_OK);
  RecordingSink* video = addSink(MEDIASUBTYPE_I420, u"Video");
  RecordingSink* audio = addSink(MEDIASUBTYPE_PCM, u"Audio");
  connect(camera, PIN_CATEGORY_CAPTURE, MEDIATYPE_Video, video);
  connect(microphone, PIN_CATEGORY_CAPTURE, MEDIATYPE_Audio, audio);
  ASSERT_EQ(control_->Run(), S_OK);
  Sleep(500);
  Ref<IMediaSeeking> seeking;
  ASSERT_EQ(graph_->QueryInterface(IID_IMediaSeeking, seeking.outVoid()), S_OK);
  REFERENCE_TIME now = 0;
  // The current position becomes the stop time of both streams, so the stops are due at once.
  ASSERT_EQ(seeking->GetCurrentPosition(&now), S_OK);
  // A start time of MAXLONGLONG asks for no start, so each ControlStream call below only requests
  // a stop. The last argument is the stop's cookie: 11 for the sound and 10 for the video.
  REFERENCE_TIME never = MAXLONGLONG;
  ASSERT_EQ(builder_->ControlStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, microphone, &never, &now, 0, 11), S_OK);
  ASSERT_EQ(builder_->ControlStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera, &never, &now, 0, 10), S_OK);
  bool videoStopped = false, audioStopped = false;
  LONG_PTR param1 = 0, param2 = 0;
  // The two stops may arrive in either order, so each event is sorted by its cookie in param2. The
  // loop also ends when a wait runs out, and the checks below then name the stream that is
  // missing.
  while (!(videoStopped && audioStopped) && waitForEvent(EC_STREAM_CONTROL_STOPPED, param1, param2)) {
    videoStopped = videoStopped || param2 == 10;
    audioStopped = audioStopped || param2 == 11;
  }
  EXPECT_TRUE(videoStopped);
  EXPECT_TRUE(audioStopped);
  ASSERT_EQ(control_->Stop(), S_OK);
  ASSERT_FALSE(video->samples().empty());
  ASSERT_FALSE(audio->samples().empty());
  // Nothing that starts at or after the requested stop time may have reached a sink.
  for (const auto& frame : video->samples()) EXPECT_LT(frame.start, now);
  for (const auto& buffer : audio->samples()) EXPECT_LT(buffer.start, now);
  EXPECT_EQ(video->samples().front().data.size(), 176u * 144u * 3u / 2u);
}

TEST_F(CaptureGraphTest, AClipWithSoundAt8000HzNeedsAMicrophoneThatOffersIt) {
  // The list is narrowed before the filter is created, so the filter knows no other rates from its
  // start.
  DeviceServices::of(phone_.phone()).hardware().microphone().setSampleRates({22050});
  IBaseFilter* microphone = addMicrophone();
  Ref<IAMStreamConfig> config;
  ASSERT_EQ(builder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, microphone, IID_IAMStreamConfig,
                                    config.outVoid()),
            S_OK);
  int count = 0, size = 0;
  ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
  EXPECT_EQ(size, static_cast<int>(sizeof(AUDIO_STREAM_CONFIG_CAPS)));
  bool found8000 = false;
  for (int i = 0; i < count; ++i) {
    AM_MEDIA_TYPE* type = nullptr;
    AUDIO_STREAM_CONFIG_CAPS caps;
    ASSERT_EQ(config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
    // The rate has to be read before DeleteMediaType frees the format block. The flag keeps an
    // earlier match, so one 8000 Hz entry anywhere in the list would fail the test.
    found8000 = found8000 || reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat)->nSamplesPerSec == 8000;
    DeleteMediaType(type);
  }
  EXPECT_FALSE(found8000);
}

}  // namespace
}  // namespace kelo::test
