// What the filter tests of every dshow folder share: an owning interface
// pointer, pins that take or offer one subtype, and a filter graph made through
// COM as the application makes it.
#pragma once

#include <gtest/gtest.h>

#include <dshow.h>
#include <objbase.h>

#include <string>
#include <utility>
#include <vector>

#include "dshow/filter_base.h"

namespace kelo::test {

// Releases the interface it holds.
template <class T>
struct Ref {
  T* p = nullptr;
  Ref() = default;
  explicit Ref(T* object) : p(object) {}
  ~Ref() { reset(); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  void reset() {
    if (p) p->Release();
    p = nullptr;
  }
  T* operator->() const { return p; }
  T** out() { return &p; }
  void** outVoid() { return reinterpret_cast<void**>(&p); }
};

// An input pin "In" that accepts one subtype; what it does with a sample is the
// derived pin's.
class SubtypeInputPin : public dshow::InputPin {
 public:
  SubtypeInputPin(dshow::BaseFilter& filter, GUID subtype) : InputPin(filter, u"In"), subtype_(subtype) {}

 protected:
  HRESULT checkMediaType(const AM_MEDIA_TYPE& type) const override {
    return type.subtype == subtype_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }

 private:
  GUID subtype_;
};

// An output pin offering one media type and taking any of its subtype.
class SingleTypeOutputPin final : public dshow::OutputPin {
 public:
  SingleTypeOutputPin(dshow::BaseFilter& filter, std::u16string name, dshow::MediaType type,
                      const GUID* category = nullptr)
      : OutputPin(filter, std::move(name), category), type_(std::move(type)) {}

 protected:
  std::vector<dshow::MediaType> mediaTypes() const override { return {type_}; }
  HRESULT checkMediaType(const AM_MEDIA_TYPE& type) const override {
    return type.subtype == type_->subtype ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }

 private:
  dshow::MediaType type_;
};

// A filter graph made through COM with its control and event interfaces, and a
// capture graph builder on it when builder is given. COM must be initialised.
inline void createGraph(Ref<IGraphBuilder>& graph, Ref<IMediaControl>& control, Ref<IMediaEvent>& events,
                        Ref<ICaptureGraphBuilder2>* builder = nullptr) {
  EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.outVoid()),
            S_OK);
  if (!graph.p) return;
  if (builder) {
    EXPECT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                               builder->outVoid()),
              S_OK);
    if (builder->p) {
      EXPECT_EQ((*builder)->SetFiltergraph(graph.p), S_OK);
    }
  }
  EXPECT_EQ(graph->QueryInterface(IID_IMediaControl, control.outVoid()), S_OK);
  EXPECT_EQ(graph->QueryInterface(IID_IMediaEvent, events.outVoid()), S_OK);
}

}  // namespace kelo::test
