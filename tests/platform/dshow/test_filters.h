// Small filters for the framework's tests: a paced source and a counting sink.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dshow/filter_base.h"
#include "dshow_test_support.h"
#include "kernel/kernel.h"
#include "phone/phone.h"

namespace kelo::test {

// Shared record of the order in which filters changed state.
struct StateLog {
  // Guards lines inside add(). The vector is public, so a reader must take this mutex itself while
  // filters may still be logging.
  std::mutex mutex;
  std::vector<std::string> lines;
  void add(std::string line) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
  }
};

// An output pin that offers the list given to it and accepts nothing outside that list.
class TestOutputPin final : public dshow::OutputPin {
 public:
  TestOutputPin(dshow::BaseFilter& filter, std::vector<dshow::MediaType> types, const GUID* category)
      : OutputPin(filter, u"Out", category), types_(std::move(types)) {}

 protected:
  std::vector<dshow::MediaType> mediaTypes() const override { return types_; }
  HRESULT checkMediaType(const AM_MEDIA_TYPE& type) const override {
    // A candidate needs both matches() and an equal subtype from the same entry; a match alone is
    // not enough.
    for (const auto& own : types_)
      if (own.matches(type) && type.subtype == own->subtype) return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
  }

 private:
  std::vector<dshow::MediaType> types_;
};

// Delivers one sample per period while running, stamped with its stream time.
class PacedSource final : public dshow::BaseFilter {
 public:
  // The unit is 100 ns, so 500'000 makes 50 ms and the count can be used directly as a
  // REFERENCE_TIME.
  static constexpr Duration kPeriod = Duration(500'000);  // 50 ms

  // The log and the destroyed flag are plain pointers that the filter writes to, the flag even in
  // its destructor, so both must outlive it. Either may be null.
  PacedSource(Phone& phone, std::vector<dshow::MediaType> types, const GUID* category = &PIN_CATEGORY_CAPTURE,
              StateLog* log = nullptr, bool* destroyed = nullptr)
      : BaseFilter(phone, GUID{}), thread_(phone), log_(log), destroyed_(destroyed) {
    out_ = addPin<TestOutputPin>(*this, std::move(types), category);
  }

  TestOutputPin* out() { return out_; }
  int delivered() const { return delivered_.load(); }
  // What each sample carries (16 bytes of 0x5A unless set); set while stopped.
  void setFrame(std::vector<uint8_t> frame) { frame_ = std::move(frame); }

 protected:
  HRESULT onRun(REFERENCE_TIME start) override {
    if (log_) log_->add("run source");
    const Duration first(start);
    // Due times count from the same origin as the start, and subtracting it gives stream time: one
    // due 1'000'000 after the start is stamped 1'000'000 to 1'500'000.
    thread_.start(first, kPeriod, [this, first](Duration due) {
      dshow::MediaSample sample;
      sample.data = frame_;
      sample.start = (due - first).count();
      sample.stop = sample.start + kPeriod.count();
      // Only samples accepted with S_OK are counted. The callback returns true whatever deliver()
      // answered.
      if (out_->deliver(sample) == S_OK) ++delivered_;
      return true;
    });
    return S_OK;
  }
  void onStop() override {
    // The thread is stopped before the line is logged, so "stop source" is recorded only after
    // stop() has returned.
    thread_.stop();
    if (log_) log_->add("stop source");
  }

 private:
  // Being private, the destructor keeps tests from deleting the filter directly or placing it on
  // the stack. The flag lets a test see when the last owner has let go.
  ~PacedSource() override {
    if (destroyed_) *destroyed_ = true;
  }
  dshow::StreamingThread thread_;
  TestOutputPin* out_;
  std::atomic<int> delivered_{0};
  std::vector<uint8_t> frame_ = std::vector<uint8_t>(16, 0x5A);
  StateLog* log_;
  bool* destroyed_;
};

class CountingSink;

// The pin keeps no records of its own; what arrives goes into the sink's vectors under the sink's
// mutex.
class CountingInputPin final : public SubtypeInputPin {
 public:
  CountingInputPin(CountingSink& sink, GUID subtype);
  HRESULT receive(const dshow::MediaSample& sample) override;
  void receiveEndOfStream(const dshow::StreamEnd& end) override;

 private:
  CountingSink& sink_;
};

// Counts samples and ends of stream; raises EC_STREAM_CONTROL_STOPPED at once.
class CountingSink final : public dshow::BaseFilter {
 public:
  CountingSink(Phone& phone, GUID subtype, StateLog* log = nullptr) : BaseFilter(phone, GUID{}), log_(log) {
    in_ = addPin<CountingInputPin>(*this, subtype);
  }
  CountingInputPin* in() { return in_; }

  // This and the next two readers return copies made under the lock, so a test can call them while
  // samples are still arriving.
  std::vector<REFERENCE_TIME> starts() {
    std::lock_guard lock(mutex_);
    return starts_;
  }
  std::vector<dshow::StreamEnd> ends() {
    std::lock_guard lock(mutex_);
    return ends_;
  }
  std::vector<uint8_t> lastData() {
    std::lock_guard lock(mutex_);
    return last_;
  }

 protected:
  HRESULT onRun(REFERENCE_TIME) override {
    if (log_) log_->add("run sink");
    return S_OK;
  }
  void onStop() override {
    if (log_) log_->add("stop sink");
  }

 private:
  friend class CountingInputPin;
  CountingInputPin* in_;
  StateLog* log_;
  std::mutex mutex_;
  std::vector<REFERENCE_TIME> starts_;
  std::vector<dshow::StreamEnd> ends_;
  std::vector<uint8_t> last_;
};

// The pin's members are defined down here because they need the complete CountingSink, both as a
// base filter and for its private fields.
inline CountingInputPin::CountingInputPin(CountingSink& sink, GUID subtype)
    : SubtypeInputPin(sink, subtype), sink_(sink) {}

inline HRESULT CountingInputPin::receive(const dshow::MediaSample& sample) {
  std::lock_guard lock(sink_.mutex_);
  // Every start time is kept, so the length of starts() is the sample count, but only the latest
  // payload is kept.
  sink_.starts_.push_back(sample.start);
  sink_.last_ = sample.data;
  return S_OK;
}

inline void CountingInputPin::receiveEndOfStream(const dshow::StreamEnd& end) {
  {
    // The end is recorded before the notification, so whoever reacts to the event finds it in
    // ends(). The inner scope frees the mutex first, because a handler that called ends() under it
    // would deadlock.
    std::lock_guard lock(sink_.mutex_);
    sink_.ends_.push_back(end);
  }
  sink_.notifyStreamStopped(end);
}

}  // namespace kelo::test
