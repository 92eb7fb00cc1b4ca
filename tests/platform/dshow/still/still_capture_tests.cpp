// The still image filter behind the camera's own capture filter, driven the
// way the capture engine drives it: the still format chosen, the still pin
// connected to the filter, the graph run, the name and quality handed over, a
// trigger, and a wait for the filter's event.
#include <gtest/gtest.h>

#include <filesystem>

#include "../capture/capture_test_support.h"
#include "dshow/capture/video_capture.h"
#include "still_test_support.h"
#include "support/temp_phone.h"

namespace kelo::test {
namespace {

namespace fs = std::filesystem;
using dshow::MediaType;

// The returned pointer carries the reference that QueryInterface added, so the caller must release
// it, or keep it in a member for the destructor to release.
template <class Interface>
Interface* query(IUnknown* object, REFIID iid) {
  Interface* result = nullptr;
  EXPECT_EQ(object->QueryInterface(iid, reinterpret_cast<void**>(&result)), S_OK);
  return result;
}

// Asking for one pin allows a null fetched count. The pin comes with its own reference, which
// connectAtSize releases after connecting.
IPin* firstPin(IBaseFilter* filter) {
  IEnumPins* pins = nullptr;
  EXPECT_EQ(filter->EnumPins(&pins), S_OK);
  IPin* pin = nullptr;
  EXPECT_EQ(pins->Next(1, &pin, nullptr), S_OK);
  pins->Release();
  return pin;
}

// Builds the graph with the real camera filter and the still filter in it, not yet connected. A
// test calls connectAtSize, runs the graph, sets the name and options through control_, and then
// calls takePicture, which blocks until the outcome arrives as a graph event.
class StillCapture : public ::testing::Test {
 protected:
  StillCapture() {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph_)),
              S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_VideoCapture, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&camera_)),
              S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_StillImageFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&still_)),
              S_OK);
    // The camera filter learns which device it stands for from this property bag, loaded before
    // the filter joins the graph.
    TestBag bag;
    bag.putText(u"VCapName", dshow::kCameraDeviceName);
    IPersistPropertyBag* persist = query<IPersistPropertyBag>(camera_, IID_IPersistPropertyBag);
    EXPECT_EQ(persist->Load(&bag, nullptr), S_OK);
    persist->Release();
    EXPECT_EQ(graph_->AddFilter(camera_, u"Video Capture Filter"), S_OK);
    EXPECT_EQ(graph_->AddFilter(still_, u"Still image filter"), S_OK);
    control_ = query<IStillControl>(still_, IID_IStillControl);
    media_ = query<IMediaControl>(graph_, IID_IMediaControl);
    events_ = query<IMediaEvent>(graph_, IID_IMediaEvent);
  }
  ~StillCapture() override {
    // The graph stops before its filters and interfaces are released, and COM closes after the
    // last release. device_ is a member, so it is destroyed after this body and outlives them all.
    media_->Stop();
    for (IUnknown* object : std::initializer_list<IUnknown*>{events_, media_, control_, still_, camera_, graph_})
      object->Release();
    CoUninitialize();
  }

  dshow::VideoCaptureFilter& camera() { return *static_cast<dshow::VideoCaptureFilter*>(camera_); }

  // The format is set while the still pin is unconnected, so that Connect negotiates this size.
  // The ASSERT macros return from this helper alone; the calling test goes on after a failure
  // here.
  void connectAtSize(int width, int height) {
    IPin* stillPin = &camera().stillPin();
    IAMStreamConfig* config = query<IAMStreamConfig>(stillPin, IID_IAMStreamConfig);
    // createCopy allocates the type, so it is freed here with DeleteMediaType once SetFormat has
    // returned.
    AM_MEDIA_TYPE* type = MediaType::video(MEDIASUBTYPE_RGB24, width, height, dshow::kCameraFrameTime).createCopy();
    ASSERT_EQ(config->SetFormat(type), S_OK);
    DeleteMediaType(type);
    config->Release();
    IPin* input = firstPin(still_);
    ASSERT_EQ(graph_->Connect(stillPin, input), S_OK);
    input->Release();
  }

  // One picture as the engine takes it: trigger, then wait for 0x101 or 0x104.
  long takePicture() {
    IAMVideoControl* video = query<IAMVideoControl>(camera_, IID_IAMVideoControl);
    EXPECT_EQ(video->SetMode(&camera().stillPin(), VideoControlFlag_Trigger), S_OK);
    video->Release();
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // Other graph events are freed and skipped. The two-second limit applies to each wait, not to
    // the whole loop, and a timeout returns 0, which matches none of the expected codes.
    for (;;) {
      if (events_->GetEvent(&code, &p1, &p2, 2'000'000) != S_OK) return 0;
      events_->FreeEventParams(code, p1, p2);
      if (code == EC_STILL_SAVED || code == EC_STILL_FAILED || code == EC_ERRORABORT) return code;
    }
  }

  TempPhone device_;
  IGraphBuilder* graph_ = nullptr;
  IBaseFilter* camera_ = nullptr;
  IBaseFilter* still_ = nullptr;
  IStillControl* control_ = nullptr;
  IMediaControl* media_ = nullptr;
  IMediaEvent* events_ = nullptr;
};

TEST_F(StillCapture, TriggeredStillBecomesThePicture) {
  connectAtSize(1600, 1200);
  ASSERT_EQ(media_->Run(), S_OK);
  // The folder must exist before the trigger, since saving into a missing folder fails.
  fs::create_directories(device_.root() / "My Documents" / "My Pictures");
  ASSERT_EQ(control_->SetFileName(u"\\My Documents\\My Pictures\\IMG001.jpg"), S_OK);
  ASSERT_EQ(control_->SetQuality(2), S_OK);
  ASSERT_EQ(control_->SetStamp(TRUE, 0), S_OK);
  EXPECT_EQ(takePicture(), EC_STILL_SAVED);

  const fs::path picture = device_.root() / "My Documents" / "My Pictures" / "IMG001.jpg";
  const auto tags = exifTags(picture, {"ImageWidth", "ImageHeight", "DateTimeOriginal", "Warning"});
  EXPECT_EQ(tags.at("ImageWidth"), "1600");
  EXPECT_EQ(tags.at("ImageHeight"), "1200");
  EXPECT_EQ(tags.count("DateTimeOriginal"), 1u);
  EXPECT_EQ(tags.count("Warning"), 0u);
  // The camera's test chart: its sixth bar is red, near the top.
  const dshow::BgrImage decoded = decodeJpeg(readFile(picture));
  ASSERT_EQ(decoded.width, 1600);
  // The chart's eight bars are 200 pixels wide here, so the sixth starts at 1600 * 5 / 8 = 1000
  // and the sample at x = 1050 lies well inside it. Pixels are stored blue, green, red, so index 2
  // is red and index 0 is blue.
  const uint8_t* red = decoded.at(1600 * 5 / 8 + 50, 30);
  EXPECT_GT(red[2], 200);
  EXPECT_LT(red[0], 60);

  // Without a name the next trigger fails, and the failure is the event.
  ASSERT_EQ(control_->SetFileName(nullptr), S_OK);
  EXPECT_EQ(takePicture(), EC_STILL_FAILED);
}

}  // namespace
}  // namespace kelo::test
