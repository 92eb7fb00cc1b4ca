/*
 * Builds and drives filter graphs for the clip tests and takes them down again. The helpers create
 * sources, encoders and the multiplexer, add them to one shared graph and connect their pins;
 * feed() then pushes samples on the calling thread and events() collects what the graph reported.
 * Sources and encoders are kept in owned_ with one reference each, so the pointers handed out are
 * borrowed and last until the fixture is destroyed. The multiplexer and its file sink are made on
 * first use. An encoder is initialised as it is created, so that it is ready to be added and
 * connected.
 */
#include "mux_graph_fixture.h"

#include <cstring>

namespace kelo::test {

using dshow::MediaType;

// The pictures folder has to exist first, because the multiplexer refuses a file name in a missing
// folder.
MuxGraphTest::MuxGraphTest() {
  std::filesystem::create_directories(pictures());
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  createGraph(graph_, control_, events_);
}

// Stops the graph before any filter is released, so that nothing is still streaming, and lets go
// of every COM reference before CoUninitialize. The phone is a member and outlives this body.
MuxGraphTest::~MuxGraphTest() {
  if (control_.p) control_->Stop();
  sink_.reset();
  mux_.reset();
  for (IBaseFilter* filter : owned_) filter->Release();
  events_.reset();
  control_.reset();
  graph_.reset();
  CoUninitialize();
}

IBaseFilter* MuxGraphTest::encoder(REFCLSID dmo, REFCLSID category) {
  IBaseFilter* filter = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_ALL, IID_IBaseFilter, reinterpret_cast<void**>(&filter)),
            S_OK);
  if (!filter) return nullptr;
  // Kept before Init is tried, so that the reference is released even when Init fails.
  owned_.push_back(filter);
  Ref<IDMOWrapperFilter> wrapper;
  EXPECT_EQ(filter->QueryInterface(IID_IDMOWrapperFilter, wrapper.outVoid()), S_OK);
  EXPECT_EQ(wrapper->Init(dmo, category), S_OK);
  return filter;
}

// Made once and then reused. A test that fills mux_ itself, as with the capture graph builder,
// gets its own filter back.
IBaseFilter* MuxGraphTest::mux() {
  if (!mux_.p) {
    EXPECT_EQ(CoCreateInstance(MEDIASUBTYPE_PhoneClip, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, mux_.outVoid()), S_OK);
    EXPECT_EQ(mux_->QueryInterface(IID_IFileSinkFilter, sink_.outVoid()), S_OK);
    add(mux_.p, u"Mux filter");
  }
  return mux_.p;
}

IFileSinkFilter* MuxGraphTest::sink() {
  // Makes sure that sink_ is set.
  mux();
  return sink_.p;
}

void MuxGraphTest::add(IBaseFilter* filter, const char16_t* name) { EXPECT_TRUE(SUCCEEDED(graph_->AddFilter(filter, name))); }

IPin* MuxGraphTest::pin(IBaseFilter* filter, PIN_DIRECTION direction, int index) {
  Ref<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.out()))) return nullptr;
  IPin* found = nullptr;
  IPin* next = nullptr;
  while (pins->Next(1, &next, nullptr) == S_OK) {
    PIN_DIRECTION seen{};
    next->QueryDirection(&seen);
    // The index counts down only on pins of the wanted direction. For input 1, the first input
    // lowers it to 0 and the second one matches. Leaving the loop here skips the Release, which
    // passes the reference on to the caller.
    if (seen == direction && index-- == 0) {
      found = next;
      break;
    }
    next->Release();
  }
  return found;  // the caller releases it
}

HRESULT MuxGraphTest::connect(IBaseFilter* from, IBaseFilter* to, int toIndex) {
  // Each Ref takes over the reference that pin() hands out and releases it on return.
  Ref<IPin> out(pin(from, PINDIR_OUTPUT, 0));
  Ref<IPin> in(pin(to, PINDIR_INPUT, toIndex));
  if (!out.p || !in.p) return VFW_E_NOT_FOUND;
  return graph_->ConnectDirect(out.p, in.p, nullptr);
}

HRESULT MuxGraphTest::connect(ManualSource* from, IBaseFilter* to) {
  Ref<IPin> in(pin(to, PINDIR_INPUT, 0));
  return graph_->ConnectDirect(from->out(), in.p, nullptr);
}

ManualSource* MuxGraphTest::videoSource(int width, int height) {
  auto* source = new ManualSource(phone(), MediaType::video(MEDIASUBTYPE_I420, width, height, 500'000));
  owned_.push_back(source);
  add(source, u"Video Capture");
  return source;
}

ManualSource* MuxGraphTest::recordVideo(int width, int height, const char16_t* fileName) {
  ManualSource* camera = videoSource(width, height);
  IBaseFilter* videoEncoder = encoder(CLSID_VideoEncoderDmo, DMOCATEGORY_VIDEO_ENCODER);
  add(videoEncoder, u"Video DMO Encoder filter");
  // The steps run in this order and stop at the first that fails.
  const bool ready = connect(camera, videoEncoder) == S_OK && connect(videoEncoder, mux(), 1) == S_OK &&
                     sink()->SetFileName(fileName, nullptr) == S_OK;
  EXPECT_TRUE(ready) << "the video recording graph cannot be built";
  return ready ? camera : nullptr;
}

ManualSource* MuxGraphTest::audioSource(int sampleRate) {
  auto* source = new ManualSource(phone(), MediaType::audioPcm(static_cast<DWORD>(sampleRate)));
  owned_.push_back(source);
  add(source, u"Audio Capture");
  return source;
}

std::vector<GraphEvent> MuxGraphTest::events() {
  std::vector<GraphEvent> seen;
  GraphEvent event{};
  // A timeout of 0 makes GetEvent fail as soon as the queue is empty. The copies keep their
  // parameters only as numbers to compare.
  while (events_->GetEvent(&event.code, &event.param1, &event.param2, 0) == S_OK) {
    seen.push_back(event);
    events_->FreeEventParams(event.code, event.param1, event.param2);
  }
  return seen;
}

void MuxGraphTest::feed(ManualSource* video, int width, int height, double fps, ManualSource* audio, int sampleRate,
                        REFERENCE_TIME start, REFERENCE_TIME end) {
  // Rounded down to whole units: 15 frames a second give 666'666.
  const auto frameTime = static_cast<REFERENCE_TIME>(dshow::kUnitsPerSecond / fps);
  const REFERENCE_TIME buffer = dshow::kUnitsPerSecond / 10;
  REFERENCE_TIME nextAudio = start;
  int index = 0;
  for (REFERENCE_TIME t = start; t < end; t += frameTime, ++index) {
    // Sound that starts no later than this frame goes first. At 15 frames a second the buffer at
    // 1'000'000 is sent before the third frame, at 1'333'332.
    while (audio && nextAudio <= t && nextAudio < end) {
      // Both ends are counted from the start of the feed, so rounding never adds up and no sample
      // is lost or repeated between buffers. The last buffer is cut off at end.
      const int64_t first = (nextAudio - start) * sampleRate / dshow::kUnitsPerSecond;
      const int64_t last = (std::min(nextAudio + buffer, end) - start) * sampleRate / dshow::kUnitsPerSecond;
      auto samples = tone(sampleRate, first, static_cast<size_t>(last - first));
      std::vector<uint8_t> bytes(samples.size() * 2);
      std::memcpy(bytes.data(), samples.data(), bytes.size());
      EXPECT_EQ(audio->push(std::move(bytes), nextAudio, std::min(nextAudio + buffer, end)), S_OK);
      nextAudio += buffer;
    }
    if (video) {
      EXPECT_EQ(video->push(syntheticFrame(width, height, index), t, t + frameTime), S_OK);
    }
  }
}

}  // namespace kelo::test
