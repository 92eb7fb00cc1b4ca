// The fixture of the framework's graph tests: a temporary phone with COM, a filter
// graph and a capture graph builder.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "dshow/filter_base.h"
#include "dshow_test_support.h"
#include "objbase.h"
#include "support/temp_phone.h"
#include "test_filters.h"

namespace kelo::test {

inline dshow::MediaType i420() { return dshow::MediaType::video(MEDIASUBTYPE_I420, 160, 120, 500'000); }
inline dshow::MediaType rgb24() { return dshow::MediaType::video(MEDIASUBTYPE_RGB24, 160, 120, 500'000); }

// A graph and a capture graph builder made through COM, with the graph's control
// and event interfaces.
class GraphTest : public ::testing::Test {
 protected:
  GraphTest() {
    EXPECT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    createGraph(graph_, control_, events_, &builder_);
  }
  ~GraphTest() override {
    if (control_.p) control_->Stop();
    CoUninitialize();
  }

  // A source offering `types` into a sink taking `subtype`, both in the graph.
  void addPair(std::vector<dshow::MediaType> types, GUID subtype) {
    source_ = new PacedSource(phone_.phone(), std::move(types));
    sink_ = new CountingSink(phone_.phone(), subtype);
    ASSERT_EQ(graph_->AddFilter(source_, u"Source"), S_OK);
    ASSERT_EQ(graph_->AddFilter(sink_, u"Sink"), S_OK);
  }
  void releasePair() {
    if (source_) source_->Release();
    if (sink_) sink_->Release();
    source_ = nullptr;
    sink_ = nullptr;
  }
  Duration now() { return phone_.kernel().clock().sinceBoot(); }

  TempPhone phone_;
  Ref<IGraphBuilder> graph_;
  Ref<ICaptureGraphBuilder2> builder_;
  Ref<IMediaControl> control_;
  Ref<IMediaEvent> events_;
  PacedSource* source_ = nullptr;
  CountingSink* sink_ = nullptr;
};

}  // namespace kelo::test
