// What the capture filter tests put around a filter: a sink that records what
// reaches it and a property bag.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <dshow.h>
#include <ocidl.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../dshow_test_support.h"
#include "dshow/filter_base.h"
#include "kernel/kernel.h"
#include "phone/phone.h"

namespace kelo::test {

struct ReceivedSample {
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  uint32_t flags = 0;
  std::vector<uint8_t> data;
  std::thread::id thread;
};

class RecordingSink;

class RecordingPin final : public SubtypeInputPin {
 public:
  RecordingPin(RecordingSink& sink, GUID subtype);
  HRESULT receive(const dshow::MediaSample& sample) override;
  void receiveEndOfStream(const dshow::StreamEnd& end) override;

 private:
  RecordingSink& sink_;
};

// Takes every sample of one subtype and every end of stream.
class RecordingSink final : public dshow::BaseFilter {
 public:
  RecordingSink(Phone& phone, GUID subtype) : BaseFilter(phone, GUID{}) { in_ = addPin<RecordingPin>(*this, subtype); }
  RecordingPin* in() { return in_; }

  std::vector<ReceivedSample> samples() {
    std::lock_guard lock(mutex_);
    return samples_;
  }
  std::vector<dshow::StreamEnd> ends() {
    std::lock_guard lock(mutex_);
    return ends_;
  }

 private:
  friend class RecordingPin;
  ~RecordingSink() override = default;
  RecordingPin* in_;
  std::mutex mutex_;
  std::vector<ReceivedSample> samples_;
  std::vector<dshow::StreamEnd> ends_;
};

inline RecordingPin::RecordingPin(RecordingSink& sink, GUID subtype)
    : SubtypeInputPin(sink, subtype), sink_(sink) {}

inline HRESULT RecordingPin::receive(const dshow::MediaSample& sample) {
  std::lock_guard lock(sink_.mutex_);
  sink_.samples_.push_back({sample.start, sample.stop, sample.flags, sample.data, std::this_thread::get_id()});
  return S_OK;
}

inline void RecordingPin::receiveEndOfStream(const dshow::StreamEnd& end) {
  {
    std::lock_guard lock(sink_.mutex_);
    sink_.ends_.push_back(end);
  }
  // A sink has done what a stop means once it has the end.
  sink_.notifyStreamStopped(end);
}

// A property bag of named values; Read copies the value or fails with
// E_INVALIDARG for a name it lacks.
class TestBag final : public IPropertyBag {
 public:
  TestBag() = default;
  ~TestBag() {
    for (auto& [name, value] : values_) VariantClear(&value);
  }
  void putText(const std::u16string& name, const char16_t* text) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(text);
    values_[name] = value;
  }
  void putNumber(const std::u16string& name, LONG number) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = number;
    values_[name] = value;
  }

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IPropertyBag) {
      *object = static_cast<IPropertyBag*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }  // lives on the test's stack
  ULONG Release() override { return 1; }
  HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
    const auto it = values_.find(name);
    if (it == values_.end()) return E_INVALIDARG;
    return VariantCopy(value, &it->second);
  }
  HRESULT Write(LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }

 private:
  std::map<std::u16string, VARIANT> values_;
};

// Breaks every connection of the filter's pins (each side), as a graph does
// before it lets a filter go, so that no pin keeps its peer alive.
inline void disconnectAll(dshow::BaseFilter& filter) {
  for (size_t i = 0; i < filter.pinCount(); ++i) {
    dshow::BasePin* pin = filter.pin(i);
    if (!pin->isConnected()) continue;
    IPin* peer = pin->connectedPin();
    peer->AddRef();
    peer->Disconnect();
    pin->Disconnect();
    peer->Release();
  }
}

// The phone's time since boot in 100 ns: the reference clock's time.
inline REFERENCE_TIME clockNow(Phone& phone) { return phone.kernel().clock().sinceBoot().count(); }

}  // namespace kelo::test
