// The camera's capture filter: loading the device, its pins and formats, the
// driver's controls, streaming on the phone's clock with stream control, and
// still triggers.
#include "dshow/capture/video_capture.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <capturefilters.h>
#include <dshow.h>
#include <objbase.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "capture_test_support.h"
#include "power/device_services.h"
#include "support/temp_phone.h"

namespace kelo::test {
namespace {

using dshow::CameraPin;
using dshow::MediaType;
using dshow::VideoCaptureFilter;

// Drives the camera's capture filter through its COM interfaces and checks what reaches the
// recording sinks. A streaming test loads the device, connects a sink to a pin, calls run, sleeps,
// calls stop and reads the sink's copies. Loading has to come before Pause, and a pin's format has
// to be chosen before it is connected. The fixture holds one reference to the filter and one to
// each sink, which its destructor gives back after stopping them and breaking the connections.
class VideoCaptureTest : public ::testing::Test {
 protected:
  // COM has to be up on this thread before the filter can be made. Failures are noted with EXPECT,
  // since ASSERT returns a value-less return that a constructor does not allow; camera_ may then
  // stay null. S_OK, not S_FALSE, also means that COM was not already initialised on this thread.
  VideoCaptureTest() {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_VideoCapture, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&camera_)),
              S_OK);
  }
  // This runs even when a failed ASSERT cut a test short, so it assumes a filter that may still be
  // streaming. The camera stops first, then both sides of each connection let go, and only then
  // are the references given back. CoUninitialize comes last, once the COM objects are released.
  ~VideoCaptureTest() override {
    if (camera_) {
      camera_->Stop();
      disconnectAll(filter());
      camera_->Release();
    }
    for (RecordingSink* sink : sinks_) {
      sink->Stop();
      sink->Release();
    }
    CoUninitialize();
  }

  // The downcast is unchecked. It relies on CLSID_VideoCapture being served in process by this
  // very class.
  VideoCaptureFilter& filter() { return *static_cast<VideoCaptureFilter*>(camera_); }
  // The sensor behind the filter. Tests narrow its sizes or make it refuse a setting here, and
  // read back what the interfaces passed down.
  hw::CameraSensor& sensor() { return DeviceServices::of(phone_.phone()).hardware().camera(); }

  // The bag is a local whose AddRef and Release count nothing, so the filter may use it only until
  // Load returns. The interface reference is given back at once, which leaves camera_ as the
  // fixture's one hold on the filter.
  HRESULT load(const char16_t* device) {
    TestBag bag;
    bag.putText(u"VCapName", device);
    IPersistPropertyBag* persist = nullptr;
    EXPECT_EQ(camera_->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&persist)), S_OK);
    const HRESULT result = persist->Load(&bag, nullptr);
    persist->Release();
    return result;
  }

  // The caller has to release the result. A refused query is only noted, so the result can be null
  // when the test goes on.
  template <class Interface>
  Interface* query(IUnknown* object, REFIID iid) {
    Interface* result = nullptr;
    EXPECT_EQ(object->QueryInterface(iid, reinterpret_cast<void**>(&result)), S_OK);
    return result;
  }

  // A sink connected to the pin, in the pin's current format.
  RecordingSink* connect(CameraPin& pin) {
    // The sink takes the pin's current subtype, so a format has to be set before this call. It
    // joins sinks_ before Connect is tried, so the destructor releases it even if the connection
    // fails.
    auto* sink = new RecordingSink(phone_.phone(), pin.subtype());
    sinks_.push_back(sink);
    EXPECT_EQ(pin.Connect(sink->in(), nullptr), S_OK);
    return sink;
  }

  // Sinks go ahead of the camera in both steps, so that they are ready when the first frame is
  // pushed. All filters get the same start time, which makes sample times count from this moment.
  // A failed ASSERT here leaves only this helper; the calling test goes on.
  void run() {
    for (RecordingSink* sink : sinks_) ASSERT_EQ(sink->Pause(), S_OK);
    ASSERT_EQ(camera_->Pause(), S_OK);
    const REFERENCE_TIME start = clockNow(phone_.phone());
    for (RecordingSink* sink : sinks_) ASSERT_EQ(sink->Run(start), S_OK);
    ASSERT_EQ(camera_->Run(start), S_OK);
  }

  // The camera stops first, so that no sink is stopped while frames are still on their way to it.
  void stop() {
    ASSERT_EQ(camera_->Stop(), S_OK);
    for (RecordingSink* sink : sinks_) ASSERT_EQ(sink->Stop(), S_OK);
  }

  // The destructor's body releases the filters before any member is destroyed, so the phone
  // outlives everything that was built on it.
  TempPhone phone_;
  IBaseFilter* camera_ = nullptr;
  // Each entry owns one reference. run and stop act on all of them, so a sink made outside connect
  // is left out of both.
  std::vector<RecordingSink*> sinks_;
};

TEST_F(VideoCaptureTest, LoadTakesOnlyTheCameraDriversName) {
  IPersistPropertyBag* persist = query<IPersistPropertyBag>(camera_, IID_IPersistPropertyBag);
  ASSERT_NE(persist, nullptr);
  TestBag empty, number, other;
  // The right name with a value of the wrong type: a VT_I4 number is refused just as a missing
  // name is.
  number.putNumber(u"VCapName", 1);
  other.putText(u"VCapName", u"CAM2:");
  EXPECT_EQ(persist->Load(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(persist->Load(&empty, nullptr), E_INVALIDARG);
  EXPECT_EQ(persist->Load(&number, nullptr), E_INVALIDARG);
  // A readable name that belongs to another device gives a Win32 error instead of E_INVALIDARG.
  // None of the four refusals may leave the filter half loaded, or the good Load further down
  // would fail as a second one.
  EXPECT_EQ(persist->Load(&other, nullptr), HRESULT_FROM_WIN32(ERROR_DEV_NOT_EXIST));
  EXPECT_FALSE(filter().deviceLoaded());
  EXPECT_EQ(camera_->Pause(), E_UNEXPECTED) << "no device yet";
  EXPECT_EQ(load(dshow::kCameraDeviceName), S_OK);
  EXPECT_TRUE(filter().deviceLoaded());
  EXPECT_EQ(load(dshow::kCameraDeviceName), E_UNEXPECTED) << "loaded once";
  EXPECT_EQ(persist->InitNew(), E_NOTIMPL);
  CLSID clsid{};
  EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_VideoCapture);
  persist->Release();
}

TEST_F(VideoCaptureTest, ThePinsAnswerTheirCategories) {
  IEnumPins* pins = nullptr;
  ASSERT_EQ(camera_->EnumPins(&pins), S_OK);
  std::vector<GUID> categories;
  IPin* pin = nullptr;
  // Next hands out one pin at a time with a reference, which the loop gives back. At the end it
  // returns something other than S_OK.
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION direction;
    pin->QueryDirection(&direction);
    EXPECT_EQ(direction, PINDIR_OUTPUT);
    IKsPropertySet* properties = query<IKsPropertySet>(pin, IID_IKsPropertySet);
    GUID category{};
    DWORD returned = 0;
    EXPECT_EQ(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof(category),
                              &returned),
              S_OK);
    EXPECT_EQ(returned, sizeof(GUID));
    categories.push_back(category);
    properties->Release();
    pin->Release();
  }
  pins->Release();
  // The comparison covers the order too: the capture pin is enumerated before the still pin.
  EXPECT_EQ(categories, (std::vector<GUID>{PIN_CATEGORY_CAPTURE, PIN_CATEGORY_STILL}));
}

struct CapsCase {
  CameraPin::Kind kind;
  GUID subtype;
  std::vector<std::pair<int, int>> sizes;
};

TEST_F(VideoCaptureTest, EachPinListsItsSizesAsTheEngineReadsThem) {
  const CapsCase cases[] = {
      {CameraPin::Kind::Capture, MEDIASUBTYPE_I420, {{320, 240}, {176, 144}, {128, 96}, {160, 120}, {80, 60}}},
      {CameraPin::Kind::Still, MEDIASUBTYPE_RGB24,
       {{1600, 1200}, {1280, 960}, {640, 480}, {320, 240}, {160, 120}, {80, 60}}},
  };
  for (const CapsCase& c : cases) {
    CameraPin& pin = c.kind == CameraPin::Kind::Capture ? filter().capturePin() : filter().stillPin();
    IAMStreamConfig* config = query<IAMStreamConfig>(static_cast<IPin*>(&pin), IID_IAMStreamConfig);
    int count = 0, size = 0;
    ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    // The length of the record that each GetStreamCaps call writes into caps; the buffers below
    // are sized to it.
    EXPECT_EQ(size, 128);
    ASSERT_EQ(count, static_cast<int>(c.sizes.size()));
    for (int i = 0; i < count; ++i) {
      AM_MEDIA_TYPE* type = nullptr;
      BYTE caps[128] = {};
      ASSERT_EQ(config->GetStreamCaps(i, &type, caps), S_OK);
      // media is read after type has been freed, so it has to hold its own copy, format block
      // included.
      const MediaType media(*type);
      DeleteMediaType(type);
      EXPECT_EQ(media->majortype, MEDIATYPE_Video);
      EXPECT_EQ(media->subtype, c.subtype);
      EXPECT_EQ(media->formattype, FORMAT_VideoInfo);
      // A VIDEOINFOHEADER takes 88 bytes: two rectangles (32), two rates (8), the frame time (8)
      // and the bitmap header (40). A shorter block must not be read through videoInfo.
      ASSERT_GE(media->cbFormat, 88u);
      const VIDEOINFOHEADER* info = media.videoInfo();
      EXPECT_EQ(info->bmiHeader.biWidth, c.sizes[i].first);
      // The sign of biHeight only tells the row order, so the size is compared without it.
      EXPECT_EQ(std::abs(info->bmiHeader.biHeight), c.sizes[i].second);
      EXPECT_EQ(info->AvgTimePerFrame, dshow::kCameraFrameTime);
      // caps is a plain byte array with no promise of alignment, so the record is copied out, not
      // read through a cast pointer.
      VIDEO_STREAM_CONFIG_CAPS record;
      std::memcpy(&record, caps, sizeof(record));
      EXPECT_EQ(record.guid, FORMAT_VideoInfo);
      EXPECT_EQ(record.MaxOutputSize.cx, c.sizes[i].first);
    }
    AM_MEDIA_TYPE* past = nullptr;
    BYTE caps[128];
    // An index equal to the count is the end of the list and gives S_FALSE, a success code, so a
    // caller may loop until it appears.
    EXPECT_EQ(config->GetStreamCaps(count, &past, caps), S_FALSE);
    config->Release();
  }
}

TEST_F(VideoCaptureTest, SetFormatTakesTheEnginesAdjustedTypeAndRefusesOthers) {
  IAMStreamConfig* config = query<IAMStreamConfig>(static_cast<IPin*>(&filter().capturePin()), IID_IAMStreamConfig);
  AM_MEDIA_TYPE* type = nullptr;
  BYTE caps[128];
  ASSERT_EQ(config->GetStreamCaps(1, &type, caps), S_OK);  // 176 x 144
  // The engine marks the raw type compressed and divides the bit rate.
  type->bFixedSizeSamples = TRUE;
  type->bTemporalCompression = TRUE;
  // This type now differs from the listed one in its flags and bit rate, yet SetFormat has to take
  // it: the size, subtype and frame time still match.
  reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->dwBitRate /= 16;
  EXPECT_EQ(config->SetFormat(type), S_OK);
  AM_MEDIA_TYPE* current = nullptr;
  ASSERT_EQ(config->GetFormat(&current), S_OK);
  EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(current->pbFormat)->bmiHeader.biWidth, 176);
  DeleteMediaType(current);

  // 200 x 144 is in no list. The width goes back to 176 afterwards, so that the next refusal is
  // due to the frame time alone.
  reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->bmiHeader.biWidth = 200;  // no such size
  EXPECT_EQ(config->SetFormat(type), VFW_E_INVALIDMEDIATYPE);
  reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->bmiHeader.biWidth = 176;
  reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->AvgTimePerFrame = 100'000;  // 100 frames a second
  EXPECT_EQ(config->SetFormat(type), VFW_E_INVALIDMEDIATYPE);
  type->subtype = MEDIASUBTYPE_RGB24;
  EXPECT_EQ(config->SetFormat(type), VFW_E_INVALIDMEDIATYPE);
  EXPECT_EQ(config->SetFormat(nullptr), E_POINTER);
  DeleteMediaType(type);
  // The refused calls have left the earlier choice in place.
  EXPECT_EQ(filter().capturePin().format().width, 176);
  config->Release();
}

TEST_F(VideoCaptureTest, AFormatIsFixedWhileConnectedAndWhileRunning) {
  ASSERT_EQ(load(dshow::kCameraDeviceName), S_OK);
  CameraPin& pin = filter().capturePin();
  IAMStreamConfig* config = query<IAMStreamConfig>(static_cast<IPin*>(&pin), IID_IAMStreamConfig);
  // A sink of the wrong subtype cannot connect.
  auto* rgb = new RecordingSink(phone_.phone(), MEDIASUBTYPE_RGB24);
  EXPECT_EQ(pin.Connect(rgb->in(), nullptr), VFW_E_NO_ACCEPTABLE_TYPES);
  // This sink never joined sinks_, so the test gives back its reference itself.
  rgb->Release();
  RecordingSink* sink = connect(pin);  // the first capability: 320 x 240
  AM_MEDIA_TYPE* same = MediaType::video(MEDIASUBTYPE_I420, 320, 240, dshow::kCameraFrameTime).createCopy();
  AM_MEDIA_TYPE* other = MediaType::video(MEDIASUBTYPE_I420, 160, 120, dshow::kCameraFrameTime).createCopy();
  // While connected, setting the format already in use succeeds and another is refused. Once the
  // filter runs, even the same one is refused, with a different code.
  EXPECT_EQ(config->SetFormat(same), S_OK);
  EXPECT_EQ(config->SetFormat(other), VFW_E_ALREADY_CONNECTED);
  run();
  EXPECT_EQ(config->SetFormat(same), VFW_E_NOT_STOPPED);
  Sleep(100);
  stop();
  const auto samples = sink->samples();
  ASSERT_FALSE(samples.empty());
  // One I420 frame: 76,800 luma bytes and half as many for chroma, 115,200 in all.
  EXPECT_EQ(samples.front().data.size(), 320u * 240u * 3u / 2u);
  AM_MEDIA_TYPE* type = nullptr;
  BYTE caps[128];
  // A negative index is an error, unlike an index past the end, which gives S_FALSE.
  EXPECT_EQ(config->GetStreamCaps(-1, &type, caps), E_INVALIDARG);
  EXPECT_EQ(config->GetStreamCaps(0, nullptr, caps), E_POINTER);
  DeleteMediaType(same);
  DeleteMediaType(other);
  config->Release();
}

TEST_F(VideoCaptureTest, ANarrowerDriverOffersFewerSizes) {
  // The filter exists before the sizes change, so its pins have to ask the sensor for them at each
  // query and not keep a list from their creation.
  sensor().setStillSizes({{640, 480}, {320, 240}});
  // Sizes no pin can deliver are left out: empty ones, and odd ones for I420.
  sensor().setVideoSizes({{320, 240}, {175, 144}, {0, 0}, {160, 120}});
  // Two of the four sizes stay, in the driver's order.
  EXPECT_EQ(filter().capturePin().sizes(), (std::vector<hw::FrameSize>{{320, 240}, {160, 120}}));
  IAMStreamConfig* config = query<IAMStreamConfig>(static_cast<IPin*>(&filter().stillPin()), IID_IAMStreamConfig);
  int count = 0, size = 0;
  ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
  EXPECT_EQ(count, 2);
  // The still pin lists 1600 x 1200 by default; it is refused here because the narrowed sensor no
  // longer has it.
  AM_MEDIA_TYPE* type = MediaType::video(MEDIASUBTYPE_RGB24, 1600, 1200, dshow::kCameraFrameTime).createCopy();
  EXPECT_EQ(config->SetFormat(type), VFW_E_INVALIDMEDIATYPE);
  DeleteMediaType(type);
  config->Release();
}

TEST_F(VideoCaptureTest, TheControlsReachTheDriver) {
  IAMCameraControl* camera = query<IAMCameraControl>(camera_, IID_IAMCameraControl);
  IAMVideoProcAmp* procAmp = query<IAMVideoProcAmp>(camera_, IID_IAMVideoProcAmp);
  long minimum, maximum, step, defaultValue, flags, value;
  ASSERT_EQ(procAmp->GetRange(VideoProcAmp_Brightness, &minimum, &maximum, &step, &defaultValue, &flags), S_OK);
  EXPECT_EQ(minimum, -10);
  EXPECT_EQ(maximum, 10);
  EXPECT_EQ(defaultValue, 0);
  EXPECT_EQ(camera->Set(CameraControl_Zoom, 150, CameraControl_Flags_Manual), S_OK);
  EXPECT_EQ(camera->Set(12, 4, CameraControl_Flags_Manual), S_OK);  // the driver's colour effect
  EXPECT_EQ(camera->Set(16, 0x010C5004, CameraControl_Flags_Manual), S_OK);
  EXPECT_EQ(procAmp->Set(11, 2, VideoProcAmp_Flags_Manual), S_OK);  // scene: the other group's 11
  ASSERT_EQ(camera->Get(CameraControl_Zoom, &value, &flags), S_OK);
  EXPECT_EQ(value, 150);
  // An unknown property and a value out of range are told apart: Pan gives E_PROP_ID_UNSUPPORTED,
  // a zoom of 99 gives E_INVALIDARG.
  EXPECT_EQ(camera->Set(CameraControl_Pan, 1, CameraControl_Flags_Manual), E_PROP_ID_UNSUPPORTED);
  EXPECT_EQ(camera->Set(CameraControl_Zoom, 99, CameraControl_Flags_Manual), E_INVALIDARG);
  // Cut to 32 bits, this value would be 0x64, that is 100. The range therefore has to be checked
  // on the full long before it is narrowed.
  EXPECT_EQ(camera->Set(CameraControl_Zoom, 0x1'0000'0064L, CameraControl_Flags_Manual), E_INVALIDARG)
      << "no silent truncation to 32 bits";
  EXPECT_EQ(camera->Get(CameraControl_Zoom, nullptr, &flags), E_POINTER);
  // A refusal comes back as the driver's own result.
  const HRESULT refusal = HRESULT_FROM_WIN32(ERROR_NOT_READY);
  sensor().refuse(hw::ControlGroup::VideoProcessing, hw::CameraSensor::kBrightness, refusal);
  EXPECT_EQ(procAmp->Set(VideoProcAmp_Brightness, 5, VideoProcAmp_Flags_Manual), refusal);
  ASSERT_EQ(procAmp->Get(VideoProcAmp_Brightness, &value, &flags), S_OK);
  // The refused Set has changed nothing: brightness still reads as its default.
  EXPECT_EQ(value, 0);
  // Read at the sensor itself: the effect comes from property 12 of the camera group, the scene
  // from property 11 of the other group.
  EXPECT_EQ(sensor().imageSettings().effect, hw::ColourEffect::Negative);
  EXPECT_EQ(sensor().imageSettings().scene, 2);
  // The control interfaces share the filter's identity.
  IBaseFilter* base = query<IBaseFilter>(camera, IID_IBaseFilter);
  // COM lets a client compare interface pointers for identity, so a query by way of the control
  // interface has to lead back to the same pointer.
  EXPECT_EQ(base, camera_);
  base->Release();
  camera->Release();
  procAmp->Release();
}

TEST_F(VideoCaptureTest, TheCapturePinStreamsThirtyFramesASecondOnThePhonesClock) {
  ASSERT_EQ(load(dshow::kCameraDeviceName), S_OK);
  RecordingSink* sink = connect(filter().capturePin());
  run();
  Sleep(1000);
  stop();
  const auto samples = sink->samples();
  // Frames fall due at 0, 1, 2 and so on frame times. Thirty start within the first second, and
  // one due right at its end may still get in.
  ASSERT_GE(samples.size(), 30u);
  ASSERT_LE(samples.size(), 31u);
  EXPECT_EQ(samples.front().start, 0);
  EXPECT_TRUE(samples.front().flags & dshow::MediaSample::kDiscontinuity);
  for (size_t i = 0; i < samples.size(); ++i) {
    // Each start is an exact multiple of the frame time, so no frame was skipped and no rounding
    // or delay adds up over the run.
    EXPECT_EQ(samples[i].start, static_cast<REFERENCE_TIME>(i) * dshow::kCameraFrameTime) << i;
    EXPECT_EQ(samples[i].stop, samples[i].start + dshow::kCameraFrameTime) << i;
    ASSERT_EQ(samples[i].data.size(), 320u * 240u * 3u / 2u) << i;
  }
  // The clock in the chart moves: consecutive frames differ.
  EXPECT_NE(samples[0].data, samples[1].data);
  // Nothing arrives once stopped.
  Sleep(200);
  // samples is a copy taken before the wait, so a late frame would show as a difference in length.
  EXPECT_EQ(sink->samples().size(), samples.size());
}

// The frame buffers come from the phone's program memory: a stream that does
// not fit does not start, and a stopped one gives its buffers back.
TEST_F(VideoCaptureTest, StreamingTakesItsBuffersFromProgramMemory) {
  ASSERT_EQ(load(dshow::kCameraDeviceName), S_OK);
  connect(filter().capturePin());
  hw::ProgramMemory& memory = DeviceServices::of(phone_.phone()).hardware().programMemory();
  // Three I420 frames of 320 x 240: 3 * 115,200 = 345,600 bytes.
  const uint64_t buffers = 3 * 320 * 240 * 3 / 2;
  // One byte too few. The Pause has to fail as a whole: the free amount afterwards is unchanged,
  // so no part of the buffers stays taken.
  memory.setFree(buffers - 1);
  EXPECT_EQ(camera_->Pause(), E_OUTOFMEMORY);
  EXPECT_EQ(memory.free(), buffers - 1);
  memory.setFree(buffers);
  // The same filter starts after its failed Pause, now with an exact fit that leaves nothing free
  // while it streams.
  run();
  EXPECT_EQ(memory.free(), 0u);
  stop();
  EXPECT_EQ(memory.free(), buffers);
}

TEST_F(VideoCaptureTest, FramesShowTheDriversSettings) {
  ASSERT_EQ(load(dshow::kCameraDeviceName), S_OK);
  RecordingSink* sink = connect(filter().capturePin());
  IAMCameraControl* camera = query<IAMCameraControl>(camera_, IID_IAMCameraControl);
  // Set before the run, so that the very first frame already shows it.
  ASSERT_EQ(camera->Set(12, 4, CameraControl_Flags_Manual), S_OK);  // negative
  camera->Release();
  run();
  Sleep(50);
  stop();
  const auto samples = sink->samples();
  ASSERT_FALSE(samples.empty());
  // The top-left luma sample is in the white bar, black in the negative.
  EXPECT_EQ(samples[0].data[0], 16);
  // Row 10, column 300. Eight bars across 320 columns are 40 wide each, so this is the last one,
  // 280 to 319. Full white gives 16 + (56,228 >> 8) = 16 + 219 = 235.
  EXPECT_EQ(samples[0].data[320 * 10 + 300], 16 + ((66 * 255 + 129 * 255 + 25 * 255 + 128) >> 8))
      << "the black bar turns white";
}

TEST_F(VideoCaptureTest, AStreamStopEndsTheStreamWithItsCookie) {
  ASSERT_EQ(load(dshow::kCameraDeviceName), S_OK);
  RecordingSink* sink = connect(filter().capturePin());
  IAMStreamControl* control = query<IAMStreamControl>(static_cast<IPin*>(&filter().capturePin()), IID_IAMStreamControl);
  run();
  const REFERENCE_TIME stopAt = 5'000'000;  // half a second into the run
  // The time counts from the start given to Run, not from boot. FALSE asks for no extra sample
  // after the stop time, and 10 is the cookie expected back with the end.
  ASSERT_EQ(control->StopAt(&stopAt, FALSE, 10), S_OK);
  Sleep(1000);
  const auto samples = sink->samples();
  ASSERT_FALSE(samples.empty());
  EXPECT_LT(samples.back().start, stopAt);
  // With the check above, this puts the last sample less than or exactly one frame time before the
  // stop: the stream neither ended early nor ran over.
  EXPECT_GE(samples.back().start, stopAt - dshow::kCameraFrameTime);
  const auto ends = sink->ends();
  // Checked before stop is called, so this single end comes from the stream control and not from
  // the filter stopping.
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_TRUE(ends[0].byStreamControl);
  EXPECT_EQ(ends[0].cookie, 10u);
  EXPECT_EQ(ends[0].stoppedPin, static_cast<IPin*>(&filter().capturePin()));
  stop();
  control->Release();
}

TEST_F(VideoCaptureTest, ATriggerDeliversOneStillOfTheStillFormatFromTheFiltersThread) {
  ASSERT_EQ(load(dshow::kCameraDeviceName), S_OK);
  IAMStreamConfig* config = query<IAMStreamConfig>(static_cast<IPin*>(&filter().stillPin()), IID_IAMStreamConfig);
  AM_MEDIA_TYPE* type = MediaType::video(MEDIASUBTYPE_RGB24, 640, 480, dshow::kCameraFrameTime).createCopy();
  // The format has to be set before connect, because a connected pin refuses a different one.
  ASSERT_EQ(config->SetFormat(type), S_OK);
  DeleteMediaType(type);
  config->Release();
  RecordingSink* stills = connect(filter().stillPin());
  IAMVideoControl* control = query<IAMVideoControl>(camera_, IID_IAMVideoControl);
  IPin* stillPin = &filter().stillPin();
  IPin* capturePin = &filter().capturePin();
  EXPECT_EQ(control->SetMode(stillPin, VideoControlFlag_Trigger), VFW_E_WRONG_STATE) << "stopped";
  long caps = 0;
  ASSERT_EQ(control->GetCaps(stillPin, &caps), S_OK);
  EXPECT_EQ(caps, VideoControlFlag_Trigger);
  run();
  EXPECT_EQ(control->SetMode(capturePin, VideoControlFlag_Trigger), E_INVALIDARG);
  EXPECT_EQ(control->SetMode(nullptr, VideoControlFlag_Trigger), E_POINTER);
  ASSERT_EQ(control->SetMode(stillPin, VideoControlFlag_Trigger), S_OK);
  Sleep(100);
  auto samples = stills->samples();
  ASSERT_EQ(samples.size(), 1u);
  // 640 * 3 = 1,920 bytes a row is already a multiple of four, so no padding is added: 921,600 in
  // all.
  EXPECT_EQ(samples[0].data.size(), 640u * 480u * 3u);
  // SetMode only asks for the picture; the sink must get it on a thread other than the caller's.
  EXPECT_NE(samples[0].thread, std::this_thread::get_id());
  // Bytes B, G, R, top-down: the first pixel is the white bar, the last row
  // the stripes; the sixth bar is red.
  const uint8_t* red = samples[0].data.data() + (10 * 640 + 640 * 5 / 8 + 20) * 3;
  EXPECT_EQ(red[0], 0);
  EXPECT_EQ(red[2], 255);
  // Two triggers, two pictures, in order.
  ASSERT_EQ(control->SetMode(stillPin, VideoControlFlag_Trigger), S_OK);
  // The second trigger may come while the first is still waiting. It has to be queued and not
  // merged, which makes 1 + 2 = 3 stills below.
  ASSERT_EQ(control->SetMode(stillPin, VideoControlFlag_Trigger), S_OK);
  Sleep(100);
  samples = stills->samples();
  ASSERT_EQ(samples.size(), 3u);
  // Equal times are allowed, since both triggers may fall within the same moment.
  EXPECT_LE(samples[1].start, samples[2].start);
  stop();
  control->Release();
}

TEST_F(VideoCaptureTest, ATriggerWithoutAConnectedStillPinFails) {
  ASSERT_EQ(load(dshow::kCameraDeviceName), S_OK);
  IAMVideoControl* control = query<IAMVideoControl>(camera_, IID_IAMVideoControl);
  // Pause is enough to leave the stopped state, so the failure below is due to the missing
  // connection and not to VFW_E_WRONG_STATE.
  ASSERT_EQ(camera_->Pause(), S_OK);
  EXPECT_EQ(control->SetMode(&filter().stillPin(), VideoControlFlag_Trigger), VFW_E_NOT_CONNECTED);
  control->Release();
}

}  // namespace
}  // namespace kelo::test
