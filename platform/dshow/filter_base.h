// Base classes for capture-graph components: COM plumbing, filters with their
// state, input and output pins with media-type negotiation and synchronous sample
// delivery, per-output-pin stream control, the paced streaming thread of a source,
// and media-type helpers.
//
// Threads. Three kinds of thread touch a component:
//   - the application's thread (graph building, state changes, stream control):
//     the COM methods of IBaseFilter, IPin, IAMStreamControl, ...;
//   - the streaming thread of the source at the head of the chain: it calls
//     OutputPin::deliver, which calls the downstream InputPin::receive on the same
//     thread, which may deliver further downstream (a tee, a converter, an
//     encoder) before it returns. Several sources (camera, microphone) stream on
//     threads of their own, so a filter fed by two chains (the multiplexer) sees
//     receive() on two threads at once;
//   - the phone's clock (virtual or real): every wait goes through the scheduler.
// Locks. FilterLock is a platform lock (blocking on it counts as a platform wait
// for the virtual clock). Never hold a filter's lock while calling deliver() or
// deliverEndOfStream() (the downstream filter may call back up, and a stop waits
// for the streaming thread), nor while stopping a StreamingThread.
//
// Lifetime. A filter is a COM object with one reference count; its pins are owned
// by the filter and share its count (AddRef on a pin keeps the filter). A
// connected pin holds a reference to its peer, so the graph disconnects every pin
// of a filter it removes or releases. Filters keep the graph without a reference.
//
// Components are created with the phone they belong to (the factory registered
// with registerClass(phone, clsid, ...) captures it) and reach the clock through it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capturefilters.h"
#include "dshow.h"
#include "kernel/clock.h"
#include "kernel/critical_section.h"

namespace kelo {
class Phone;
class ThreadObject;
}  // namespace kelo

namespace kelo::dshow {

class BaseFilter;
class InputPin;
class OutputPin;

// ---- GUIDs and strings ------------------------------------------------------

inline bool isNullGuid(const GUID& guid) { return guid == GUID{}; }

// A CoTaskMemAlloc'd copy of text with its terminator (for QueryId and friends);
// null when out of memory.
LPWSTR taskMemString(const std::u16string& text);

// Copies text into a fixed buffer of `capacity` characters, cut to fit, always
// terminated.
void copyName(const std::u16string& text, WCHAR* buffer, size_t capacity);

// ---- Media types --------------------------------------------------------------

// An AM_MEDIA_TYPE that owns its format block (CoTaskMemAlloc'd, as the record's
// contract says) and releases pUnk. Copying copies the format block.
class MediaType {
 public:
  MediaType();
  explicit MediaType(const AM_MEDIA_TYPE& type);
  MediaType(const MediaType& other);
  MediaType(MediaType&& other) noexcept;
  MediaType& operator=(const MediaType& other);
  MediaType& operator=(MediaType&& other) noexcept;
  ~MediaType();

  const AM_MEDIA_TYPE& get() const { return type_; }
  const AM_MEDIA_TYPE* operator->() const { return &type_; }

  // Replaces the format block with a copy of `bytes` (size bytes) and sets formattype.
  void setFormat(const GUID& formatType, const void* bytes, ULONG size);

  // The format block as a video or audio header, or null when the format type
  // is another or the block is too short. They point into this object, so a
  // temporary MediaType cannot be asked (the pointer would dangle).
  const VIDEOINFOHEADER* videoInfo() const&;
  const WAVEFORMATEX* waveFormat() const&;
  const VIDEOINFOHEADER* videoInfo() const&& = delete;
  const WAVEFORMATEX* waveFormat() const&& = delete;

  // True when every field that `pattern` names (non-null GUIDs; a format block
  // when pattern has one) equals this type's: a partial type in Connect or
  // FindPin matches any type it does not constrain.
  bool matches(const AM_MEDIA_TYPE& pattern) const;

  // A CoTaskMemAlloc'd copy for a caller that frees it with DeleteMediaType
  // (IEnumMediaTypes::Next, GetFormat, GetStreamCaps); null when out of memory.
  AM_MEDIA_TYPE* createCopy() const;

  // The fixed sample formats between components (see the capture layout):
  //   I420:   FOURCC 'I420', 12 bits, biHeight  h (top-down for YUV), w*h*3/2 bytes;
  //   RGB24:  BI_RGB, 24 bits, biHeight -h (top-down), stride w*3, bytes B,G,R;
  //   RGB565: BI_BITFIELDS, 16 bits, biHeight -h (top-down), stride w*2.
  // frameTime: AvgTimePerFrame in 100 ns (0: unknown). Other subtypes give an
  // empty type (majortype null).
  static MediaType video(const GUID& subtype, int width, int height, REFERENCE_TIME frameTime = 0);
  // PCM, little endian, FORMAT_WaveFormatEx.
  static MediaType audioPcm(DWORD samplesPerSecond, WORD channels = 1, WORD bitsPerSample = 16);

 private:
  void clear();
  AM_MEDIA_TYPE type_{};
};

// Bytes of one frame of a MediaType::video format, 0 for another subtype.
size_t videoFrameBytes(const GUID& subtype, int width, int height);

// ---- Samples and end of stream ---------------------------------------------------

// One buffer of media. Delivered by const reference and only for the duration of
// the receive() call: a receiver that keeps the data copies it.
struct MediaSample {
  enum Flag : uint32_t {
    kSyncPoint = 0x1,      // a key frame; every raw frame is one
    kDiscontinuity = 0x2,  // the first sample after a gap (stream start, restart)
  };
  std::vector<uint8_t> data;
  // Stream times in 100 ns: the graph clock minus the run start. stop >= start.
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  uint32_t flags = kSyncPoint;
};

// What an end of stream carries downstream.
struct StreamEnd {
  // True when an output pin's stream control stopped the stream (StopAt); false
  // for a source that ran out (or a plain IPin::EndOfStream).
  bool byStreamControl = false;
  // The stop cookie of the StopAt that ended the stream.
  DWORD cookie = 0;
  // The output pin whose stream control stopped (not referenced; it lives as
  // long as its filter, which is in the graph while the event is read). This is
  // param1 of EC_STREAM_CONTROL_STOPPED.
  IPin* stoppedPin = nullptr;
};

// ---- Locks ------------------------------------------------------------------------

// A recursive lock whose contended waits are platform waits of the phone (so the
// virtual clock keeps moving). BasicLockable: use std::lock_guard / unique_lock.
class FilterLock {
 public:
  explicit FilterLock(Phone& phone);
  void lock() { lock_.enter(); }
  void unlock() { lock_.leave(); }
  bool try_lock() { return lock_.tryEnter(); }

 private:
  CriticalSectionLock lock_;
};

// ---- COM helpers ----------------------------------------------------------------------

// Defines the three IUnknown methods of a class that adds interfaces to a base
// (a filter adding IAMStreamConfig, a pin adding IAMStreamConfig) by forwarding
// them to that base. The base's QueryInterface asks the virtual
// findInterface(iid), which the class overrides for the interfaces it adds.
#define KELO_DSHOW_FORWARD_IUNKNOWN(Base)                                                            \
  HRESULT QueryInterface(REFIID iid, void** object) override { return Base::QueryInterface(iid, object); } \
  ULONG AddRef() override { return Base::AddRef(); }                                                 \
  ULONG Release() override { return Base::Release(); }

// A plain COM object with a reference count (enumerators, the graph's helpers).
// Starts with one reference, held by the creator.
class RefCounted {
 public:
  ULONG addRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG release() {
    const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  RefCounted() = default;
  virtual ~RefCounted() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

// Makes a COM object with one reference and hands out `iid` from it, releasing
// the creator's reference: what a ClassFactoryFunction returns.
template <class T>
HRESULT handOut(T* object, REFIID iid, void** out) {
  if (!out) {
    object->Release();
    return E_POINTER;
  }
  const HRESULT hr = object->QueryInterface(iid, out);
  object->Release();
  return hr;
}

// ---- Pins -----------------------------------------------------------------------------

// IPin and IKsPropertySet for both directions. Connection state changes only while
// the filter is stopped (VFW_E_NOT_STOPPED otherwise) and is read by the streaming
// thread without locks while running.
class BasePin : public IPin, public IKsPropertySet {
 public:
  BasePin(BaseFilter& filter, PIN_DIRECTION direction, std::u16string name, const GUID* category);
  BasePin(const BasePin&) = delete;
  BasePin& operator=(const BasePin&) = delete;

  // IUnknown: the filter's reference count. QueryInterface answers IUnknown, IPin,
  // IKsPropertySet and whatever findInterface() adds.
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // IPin. Connect and ReceiveConnection are the direction's (the other side fails
  // with VFW_E_INVALID_DIRECTION).
  HRESULT Disconnect() override;
  HRESULT ConnectedTo(IPin** pin) override;
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT QueryPinInfo(PIN_INFO* info) override;
  HRESULT QueryDirection(PIN_DIRECTION* direction) override;
  HRESULT QueryId(LPWSTR* id) override;
  // S_OK when checkMediaType accepts the type, S_FALSE otherwise.
  HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override;
  // The types of mediaTypes(), in order; each record handed out is freed by the
  // caller with DeleteMediaType.
  HRESULT EnumMediaTypes(IEnumMediaTypes** types) override;
  HRESULT QueryInternalConnections(IPin** pins, ULONG* count) override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  // IKsPropertySet: Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY) writes the
  // category GUID (16 bytes; E_UNEXPECTED for a shorter buffer,
  // E_PROP_ID_UNSUPPORTED for a pin without a category, E_PROP_SET_UNSUPPORTED for
  // another set). The category is read-only: Set fails with
  // E_PROP_ID_UNSUPPORTED (E_PROP_SET_UNSUPPORTED for another set).
  // QuerySupported reports KSPROPERTY_SUPPORT_GET.
  HRESULT Set(REFGUID set, DWORD id, LPVOID instanceData, DWORD instanceLength, LPVOID propertyData,
              DWORD dataLength) override;
  HRESULT Get(REFGUID set, DWORD id, LPVOID instanceData, DWORD instanceLength, LPVOID propertyData,
              DWORD dataLength, DWORD* returned) override;
  HRESULT QuerySupported(REFGUID set, DWORD id, DWORD* typeSupport) override;

  // ---- For components and the framework.
  BaseFilter& filter() const { return filter_; }
  PIN_DIRECTION direction() const { return direction_; }
  const std::u16string& name() const { return name_; }
  // Null for a pin without a category.
  const GUID* category() const { return hasCategory_ ? &category_ : nullptr; }
  bool isConnected() const;
  // The peer pin (not referenced) and the agreed type; valid while connected.
  IPin* connectedPin() const;
  MediaType connectionType() const;

 protected:
  virtual ~BasePin();

  // The types this pin proposes, best first (an output pin's offers during
  // negotiation; what EnumMediaTypes lists). Default: none.
  virtual std::vector<MediaType> mediaTypes() const;
  // S_OK when the pin can take this (complete) type; any failure refuses it.
  virtual HRESULT checkMediaType(const AM_MEDIA_TYPE& type) const = 0;
  // Called once a type is agreed, before the connection is made visible; a
  // failure refuses the connection. With the filter stopped.
  virtual HRESULT onConnect(const AM_MEDIA_TYPE& type);
  // Called after this pin's Disconnect dropped its connection (the graph
  // disconnects both ends of a connection it takes apart).
  virtual void onDisconnect();
  // More interfaces on this pin: return static_cast<Interface*>(this) for iid, or
  // the base's answer. Without a reference; QueryInterface adds it.
  virtual void* findInterface(REFIID iid);

  // For the direction classes: records the connection (references the peer).
  void setConnection(IPin* peer, const AM_MEDIA_TYPE& type);
  bool filterStopped() const;

 private:
  friend class BaseFilter;
  BaseFilter& filter_;
  const PIN_DIRECTION direction_;
  const std::u16string name_;
  GUID category_{};
  bool hasCategory_ = false;
  mutable std::mutex mutex_;  // connection state; held only to read or swap it
  IPin* peer_ = nullptr;      // referenced
  MediaType type_;
};

// An input pin. Samples arrive by receive() on the upstream streaming thread.
class InputPin : public BasePin {
 public:
  InputPin(BaseFilter& filter, std::u16string name, const GUID* category = nullptr);

  // IPin.
  HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;  // VFW_E_INVALID_DIRECTION
  // VFW_E_ALREADY_CONNECTED, VFW_E_NOT_STOPPED, VFW_E_TYPE_NOT_ACCEPTED (checkMediaType
  // or onConnect refused: the pin stays unconnected).
  HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  // Passes a plain end of stream (no stream control, cookie 0) to receiveEndOfStream.
  HRESULT EndOfStream() override;

  // The sample, on the upstream streaming thread, while the filter is paused or
  // running (a stopped filter's pin refuses samples with VFW_E_WRONG_STATE before
  // this is called). Return S_OK; a failure is handed back to the upstream
  // deliver() (a source keeps streaming; nothing is retried).
  virtual HRESULT receive(const MediaSample& sample) = 0;
  // The end of the stream on this pin, on the thread that ended it (the streaming
  // thread, or the application's thread for a stop that is due at once). No
  // sample follows until the upstream stream control starts again. A sink raises
  // EC_STREAM_CONTROL_STOPPED through BaseFilter::notifyStreamStopped once it has
  // done what the stop means (a renderer at once, the multiplexer after it has
  // finalised its file); a pass-through filter forwards it on its output pins
  // (OutputPin::deliverEndOfStream with the same record). Default: nothing.
  virtual void receiveEndOfStream(const StreamEnd& end);

  // Called by OutputPin::deliver: refuses samples while the filter is stopped.
  HRESULT receiveSample(const MediaSample& sample);
};

// An output pin with IAMStreamControl.
//
// Stream control is a state (flowing or discarding; flowing at creation) with one
// pending start and one pending stop, each with a time and a cookie, applied
// against the start time of each sample that deliver() is given:
//   - StartAt(t): the stream flows from the first sample with start >= t; null:
//     from now (at once); MAXLONGLONG: the pending start is cancelled, so a
//     discarding stream stays held back.
//   - StopAt(t): the stream discards from the first sample with start >= t; null:
//     now (at once); MAXLONGLONG: the pending stop is cancelled (never stops).
//   A StartAt and a StopAt of the same moment (ICaptureGraphBuilder2::
//   ControlStream(start null, stop null)) leave the stream held back.
// When a stop takes effect and the stream had delivered a sample since it last
// started (in this run: a Stop of the filter ends what flowed), or the stop names
// a non-zero cookie, the pin delivers one end of stream (byStreamControl, the
// stop cookie, this pin) downstream. A stop due "now" is
// applied on the calling thread while the filter is not running and at the next
// sample otherwise, so the end of stream is always ordered after the last sample.
// A start with a non-zero cookie raises EC_STREAM_CONTROL_STARTED (this pin,
// cookie) when it takes effect. Times are stream times (100 ns since the run).
class OutputPin : public BasePin, public IAMStreamControl {
 public:
  OutputPin(BaseFilter& filter, std::u16string name, const GUID* category = nullptr);

  KELO_DSHOW_FORWARD_IUNKNOWN(BasePin)

  // IPin. Connect negotiates: with a complete type only that type is tried;
  // otherwise this pin's mediaTypes() are offered in order (those matching a
  // partial type), then the receiving pin's own types, and the first that both
  // checkMediaType here and ReceiveConnection there accept wins.
  // VFW_E_ALREADY_CONNECTED, VFW_E_NOT_STOPPED, VFW_E_NO_TRANSPORT (the receiving
  // pin is no input pin of this platform), VFW_E_NO_ACCEPTABLE_TYPES (no type
  // agreed), VFW_E_TYPE_NOT_ACCEPTED (a complete type was refused).
  HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
  HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;  // VFW_E_INVALID_DIRECTION
  HRESULT EndOfStream() override;                                                   // E_UNEXPECTED

  // IAMStreamControl (see above). GetInfo reports the pending times (defined
  // flags), the cookies and AM_STREAM_INFO_DISCARDING.
  HRESULT StartAt(const REFERENCE_TIME* start, DWORD cookie) override;
  HRESULT StopAt(const REFERENCE_TIME* stop, BOOL sendExtra, DWORD cookie) override;
  HRESULT GetInfo(AM_STREAM_INFO* info) override;

  // On the streaming thread: applies stream control to the sample and passes it to
  // the connected input pin. S_OK when delivered, S_FALSE when stream control
  // dropped it, VFW_E_NOT_CONNECTED, or the receiver's failure.
  HRESULT deliver(const MediaSample& sample);
  // Passes an end of stream to the connected input pin (a source that ran out, a
  // pass-through filter forwarding one). VFW_E_NOT_CONNECTED when unconnected.
  HRESULT deliverEndOfStream(const StreamEnd& end);

  // Whether the stream discards now (for components and tests).
  bool discarding() const;

 protected:
  void* findInterface(REFIID iid) override;

 private:
  friend class BaseFilter;
  // At the filter's run from stopped and at its stop: nothing has been delivered
  // in the (next) run yet.
  void resetForRun();
  // With control_ held: applies the pending start and stop that are due for a
  // sample at `time` (immediateOnly: only those due "now"), in time order, and
  // says which notifications the caller sends once control_ is released.
  struct Transition {
    bool sendEnd = false;
    DWORD endCookie = 0;
    bool started = false;
    DWORD startCookie = 0;
  };
  Transition applyDue(REFERENCE_TIME time, bool immediateOnly);
  void announce(const Transition& transition);

  mutable std::mutex control_;
  bool discarding_ = false;
  bool deliveredSinceStart_ = false;
  bool startPending_ = false;
  REFERENCE_TIME startTime_ = 0;
  DWORD startCookie_ = 0;
  bool stopPending_ = false;
  REFERENCE_TIME stopTime_ = 0;
  DWORD stopCookie_ = 0;
};

// ---- Filters ------------------------------------------------------------------------

// IBaseFilter, IMediaFilter and IPersist with the stopped/paused/running state.
//
// State changes come from the graph (the application's thread) and are
// serialised among themselves; the hooks run in that order with no lock of the
// filter held:
//   Stopped -> Paused:  onPause(State_Stopped)
//   Running -> Paused:  onPause(State_Running)
//   Paused  -> Running: onRun(start)     (Run from Stopped pauses first)
//   any     -> Stopped: onStop()         (the state reads Stopped already, so a
//                                          streaming thread sees it and ends)
// A failing onPause or onRun leaves the state as it was and returns the failure.
// onStop must return only when the filter's streaming threads have ended, so that
// no sample is delivered after Stop returns.
class BaseFilter : public IBaseFilter {
 public:
  // clsid: what GetClassID reports.
  BaseFilter(Phone& phone, const CLSID& clsid);
  BaseFilter(const BaseFilter&) = delete;
  BaseFilter& operator=(const BaseFilter&) = delete;

  // IUnknown: IUnknown, IPersist, IMediaFilter, IBaseFilter, then findInterface().
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // IPersist.
  HRESULT GetClassID(CLSID* classId) override;

  // IMediaFilter.
  HRESULT Stop() override;
  HRESULT Pause() override;
  // start: the reference-clock time (phone clock since boot, 100 ns) that is
  // stream time 0.
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) override;
  // The clock is referenced while set.
  HRESULT SetSyncSource(IReferenceClock* clock) override;
  HRESULT GetSyncSource(IReferenceClock** clock) override;

  // IBaseFilter.
  HRESULT EnumPins(IEnumPins** pins) override;
  // By pin name (what QueryId returns); VFW_E_NOT_FOUND.
  HRESULT FindPin(LPCWSTR id, IPin** pin) override;
  HRESULT QueryFilterInfo(FILTER_INFO* info) override;
  // Keeps the graph without a reference, and its IMediaEventSink; null leaves it.
  HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  HRESULT QueryVendorInfo(LPWSTR* vendorInfo) override;  // E_NOTIMPL

  // ---- For components.
  Phone& phone() const { return phone_; }
  FILTER_STATE state() const { return state_.load(std::memory_order_acquire); }
  // The filter-wide lock for the component's own state (see the lock rules above).
  FilterLock& lock() { return lock_; }
  const std::u16string& name() const;

  // The reference clock's time: the phone's time since boot in 100 ns.
  REFERENCE_TIME clockTime() const;
  // Stream time now: clockTime() minus the run start while running; while paused,
  // the stream time at which the filter paused; 0 when stopped.
  REFERENCE_TIME streamTime() const;
  // The clock time that is stream time 0 of the current run.
  REFERENCE_TIME runStart() const { return runStart_.load(std::memory_order_acquire); }

  // Raises an event through the graph's IMediaEventSink; false when the filter is
  // in no graph. Any thread.
  bool notifyEvent(long code, LONG_PTR param1, LONG_PTR param2);
  // For a sink that has done what a stream-control stop means: raises
  // EC_STREAM_CONTROL_STOPPED (end.stoppedPin, end.cookie) when end.byStreamControl.
  void notifyStreamStopped(const StreamEnd& end);

  // The graph (not referenced) or null.
  IFilterGraph* graph() const;

  // Pins in EnumPins order.
  size_t pinCount() const { return pins_.size(); }
  BasePin* pin(size_t index) const { return index < pins_.size() ? pins_[index].get() : nullptr; }

 protected:
  virtual ~BaseFilter();

  // Adds a pin, owned by the filter; call from the derived constructor (the pin
  // list does not change afterwards). Returns the pin.
  template <class Pin, class... Args>
  Pin* addPin(Args&&... args) {
    auto pin = std::unique_ptr<Pin>(new Pin(std::forward<Args>(args)...));
    Pin* raw = pin.get();
    pins_.push_back(PinHolder(raw));
    pin.release();
    return raw;
  }

  virtual HRESULT onPause(FILTER_STATE from);
  virtual HRESULT onRun(REFERENCE_TIME start);
  virtual void onStop();
  // More interfaces on the filter (see BasePin::findInterface).
  virtual void* findInterface(REFIID iid);

 private:
  struct PinDeleter {
    void operator()(BasePin* pin) const;
  };
  using PinHolder = std::unique_ptr<BasePin, PinDeleter>;

  Phone& phone_;
  const CLSID clsid_;
  std::atomic<ULONG> refs_{1};
  std::atomic<FILTER_STATE> state_{State_Stopped};
  std::atomic<REFERENCE_TIME> runStart_{0};
  std::atomic<REFERENCE_TIME> pausedAt_{0};
  FilterLock stateLock_;  // serialises state changes
  FilterLock lock_;
  mutable std::mutex graphMutex_;  // graph_, sink_, name_, clock_; never held across calls out but Notify
  IFilterGraph* graph_ = nullptr;
  IMediaEventSink* sink_ = nullptr;
  IReferenceClock* clock_ = nullptr;  // referenced
  std::u16string name_;
  std::vector<PinHolder> pins_;
};

// ---- Streaming threads --------------------------------------------------------------

// The paced thread of a source: a platform thread of the phone (in its system
// process) that calls tick(due) at firstDue, firstDue + period, ... on the
// phone's clock (time since boot), waiting with Deadline::at(previous + period) so
// the period does not drift. A tick that overruns its period makes the next one
// due at once, and ticks more than a period late are skipped rather than bunched.
// tick returns false to end the thread. No lock is held while tick runs.
class StreamingThread {
 public:
  explicit StreamingThread(Phone& phone);
  ~StreamingThread();  // stop()
  StreamingThread(const StreamingThread&) = delete;
  StreamingThread& operator=(const StreamingThread&) = delete;

  // False when a thread runs already or none can be started (the phone is
  // shutting down).
  bool start(Duration firstDue, Duration period, std::function<bool(Duration due)> tick);
  // Asks the thread to end and returns once it has ended (promptly: its wait is
  // woken). Any thread but the streaming thread itself; a call with no thread
  // running does nothing.
  void stop();
  bool running() const;

 private:
  struct State;
  Phone& phone_;
  std::shared_ptr<State> state_;
  std::shared_ptr<ThreadObject> thread_;
};

// A new thread of the phone's system process running body; null when none can
// be started (the phone is shutting down).
std::shared_ptr<ThreadObject> startSystemThread(Phone& phone, std::function<uint32_t()> body);

// Returns once thread, a phone thread already woken to end, has ended: a
// platform wait on it, or, for a caller that cannot wait on the phone (no
// platform thread, or one being terminated), polling until it ends on its own.
void awaitThreadEnd(Phone& phone, ThreadObject& thread);

}  // namespace kelo::dshow
