// A phone with a filter graph for the clip filters: hand-driven sources that
// deliver what a test gives them on the test's thread, the DMO wrapper filters
// and the multiplexer made through COM as the application makes them, and the
// graph's events.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "capturefilters.h"
#include "clip_test_support.h"
#include "../dshow_test_support.h"
#include "dshow/filter_base.h"
#include "objbase.h"
#include "support/temp_phone.h"

namespace kelo::test {

// A source whose samples and end of stream come from the test.
class ManualSource final : public dshow::BaseFilter {
 public:
  ManualSource(Phone& phone, dshow::MediaType type) : BaseFilter(phone, GUID{}) {
    out_ = addPin<SingleTypeOutputPin>(*this, u"Out", std::move(type));
  }
  SingleTypeOutputPin* out() { return out_; }
  HRESULT push(std::vector<uint8_t> data, REFERENCE_TIME start, REFERENCE_TIME stop) {
    dshow::MediaSample sample;
    sample.data = std::move(data);
    sample.start = start;
    sample.stop = stop;
    return out_->deliver(sample);
  }
  // What the output pin's stream control sends when a StopAt with this cookie
  // takes effect.
  void stop(DWORD cookie) { out_->deliverEndOfStream(dshow::StreamEnd{true, cookie, out_}); }

 private:
  SingleTypeOutputPin* out_;
};

struct GraphEvent {
  long code;
  LONG_PTR param1, param2;
};

class MuxGraphTest : public ::testing::Test {
 protected:
  MuxGraphTest();
  ~MuxGraphTest() override;

  Phone& phone() { return phone_.phone(); }
  const std::filesystem::path& root() const { return phone_.root(); }
  std::filesystem::path pictures() const { return phone_.root() / "My Documents" / "My Pictures"; }

  // An encoder as CCam makes one: a DMO wrapper filter initialised with dmo.
  IBaseFilter* encoder(REFCLSID dmo, REFCLSID category);
  IBaseFilter* mux();
  IFileSinkFilter* sink();
  // Adds a filter to the graph (the graph takes a reference).
  void add(IBaseFilter* filter, const char16_t* name);
  // The index-th pin of a direction.
  IPin* pin(IBaseFilter* filter, PIN_DIRECTION direction, int index);
  HRESULT connect(IBaseFilter* from, IBaseFilter* to, int toIndex = 0);
  HRESULT connect(ManualSource* from, IBaseFilter* to);
  ManualSource* videoSource(int width, int height);
  ManualSource* audioSource(int sampleRate);
  // A camera of that size through a video encoder into the multiplexer, which
  // writes fileName; the test fails and it gives null when a step fails.
  ManualSource* recordVideo(int width, int height, const char16_t* fileName);

  // Events raised so far, without waiting.
  std::vector<GraphEvent> events();

  // Frames of fps from start until end (stream times) and 100 ms buffers of
  // tone alongside, delivered in time order.
  void feed(ManualSource* video, int width, int height, double fps, ManualSource* audio, int sampleRate,
            REFERENCE_TIME start, REFERENCE_TIME end);

  Ref<IGraphBuilder> graph_;
  Ref<IMediaControl> control_;
  Ref<IMediaEvent> events_;
  Ref<IBaseFilter> mux_;
  Ref<IFileSinkFilter> sink_;
  std::vector<IBaseFilter*> owned_;  // referenced by the test as well

 private:
  TempPhone phone_;
};

}  // namespace kelo::test
