// Stand-ins for the capture components, registered for their class ids on a test
// phone, so that CCam can be driven without the real graph. Every call that
// matters is written to one log as a short text ("AddFilter:Mux filter",
// "Connect:venc.Out -> mux.In1", "Camera.Set(16,2,2)") that tests look for, in
// order where order matters; failures are injected by the same texts.
//
// The still-capture thread calls into the fakes too, so the log and the event
// queue are locked; waits go through the platform so the virtual clock runs.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <capturefilters.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "com/class_registry.h"
#include "phone/phone.h"

namespace kelo::test::cam {

// Keeps log texts plain ASCII: a code unit of 128 or more becomes '?', so "é.jpg" is logged as
// "?.jpg". A null pointer gives an empty string, which lets callers pass optional names without a
// check.
inline std::string Narrow(const WCHAR* text) {
  std::string out;
  for (; text && *text; ++text) out.push_back(*text < 128 ? static_cast<char>(*text) : '?');
  return out;
}

// A null category is a wildcard in the capture graph calls and reads "any". FindInterface also
// stores this word as the filter's configuration kind, so the spellings "capture" and "still" are
// compared elsewhere and must not change alone.
inline std::string CategoryName(const GUID* category) {
  if (!category) return "any";
  if (*category == PIN_CATEGORY_CAPTURE) return "capture";
  if (*category == PIN_CATEGORY_PREVIEW) return "preview";
  if (*category == PIN_CATEGORY_STILL) return "still";
  return "other";
}

inline std::string TypeName(const GUID* type) {
  if (!type) return "any";
  if (*type == MEDIATYPE_Video) return "video";
  if (*type == MEDIATYPE_Audio) return "audio";
  return "other";
}

// Keeps the three cases of a stream time apart in the log: no pointer ("null"), the MAXLONGLONG
// marker ("max") and a real time in digits, for example "12345678".
inline std::string TimeName(const REFERENCE_TIME* time) {
  if (!time) return "null";
  if (*time == MAXLONGLONG) return "max";
  return std::to_string(*time);
}

struct VideoCaps {
  int width, height;
};

// What the fakes do and what they were asked. One per test.
struct World {
  // --- configuration ---
  std::set<std::string> failures;  // calls (as logged) that fail with E_FAIL
  // GetStreamCaps hands these out by index, so the order matters to a test that expects a certain
  // entry. The list is not sorted by size: index 2 is 128x96 and index 3 is the larger 160x120.
  std::vector<VideoCaps> captureCaps = {{320, 240}, {176, 144}, {128, 96}, {160, 120}, {80, 60}};
  std::vector<VideoCaps> stillCaps = {{1600, 1200}, {1280, 960}, {640, 480}, {320, 240}, {160, 120}, {80, 60}};
  // Read only while a filter's configuration kind is "audio"; index 0 gives 22050 and index 1
  // gives 8000.
  std::vector<int> audioRates = {22050, 8000};
  // GetNumberOfCapabilities reports this as the size of a video capability block. A test can set
  // another value to see how the caller treats a structure size it does not expect.
  int videoCapsSize = sizeof(VIDEO_STREAM_CONFIG_CAPS);
  // Picture adjustments: minimum, maximum, step, default, flags per property.
  std::map<long, std::vector<long>> procAmpRanges = {
      {VideoProcAmp_Brightness, {-5, 5, 1, 0, 1}},
      {VideoProcAmp_Sharpness, {0, 10, 1, 4, 1}},
      {VideoProcAmp_Contrast, {0, 8, 1, 2, 1}}};
  // The still filter's answer to a trigger: write the file and raise 0x101, raise
  // 0x104, or raise nothing.
  enum class StillAnswer { Save, Fail, Silent } stillAnswer = StillAnswer::Save;
  // Stop cookies whose EC_STREAM_CONTROL_STOPPED the graph raises when a stop
  // time is given (10 video, 11 audio).
  std::set<WORD> answeredCookies = {10, 11};
  // GetEvent with a time-out (a wait, not a poll) fails this many times
  // (E_FAIL) before working again.
  std::atomic<int> eventFailures{0};
  // Called at each trigger, on the still thread, before the answer.
  std::function<void(int picture)> onTrigger;
  // In DirectShow's default unit of 100 ns this is about 1.23 seconds. GetCurrentPosition returns
  // it as it stands; nothing here advances it while the graph runs.
  LONGLONG position = 12345678;  // the graph's stream time

  // --- observations ---
  std::vector<std::string> log() {
    // The log is copied under the lock, so a test can walk through the result while the still
    // thread goes on writing.
    std::lock_guard lock(mutex);
    return log_;
  }
  void clearLog() {
    // Clears only the log. Injected failures, counters, queued events and the running state stay,
    // so a test can set up, clear, and then look at the calls of one step alone.
    std::lock_guard lock(mutex);
    log_.clear();
  }
  // Writes the call and tells whether it is to fail.
  bool call(const std::string& text) {
    // The mutex is not recursive, so code that already holds it must not come through here;
    // takeEvent for this reason logs before it takes the lock.
    std::lock_guard lock(mutex);
    // The call is logged before its outcome is known, so a call that is made to fail still appears
    // in the log.
    log_.push_back(text);
    // The whole text must match, arguments included: "Camera.Set(16,2,2)" in failures does not
    // affect "Camera.Set(16,1,2)". The entry is not used up, so each later call with the same text
    // fails too.
    return failures.count(text) != 0;
  }
  // Needs the complete line, unlike count and lines, which accept a beginning.
  bool logged(const std::string& text) {
    std::lock_guard lock(mutex);
    return std::find(log_.begin(), log_.end(), text) != log_.end();
  }
  size_t count(const std::string& prefix) {
    std::lock_guard lock(mutex);
    // rfind with position 0 can match only at the start of the line, which makes it a "begins
    // with" test. With "Connect:" it counts connections but not the "Disconnect:" lines; an empty
    // prefix counts the whole log.
    return std::count_if(log_.begin(), log_.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
  }
  // The logged lines that begin with `prefix`, in order.
  std::vector<std::string> lines(const std::string& prefix) {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const std::string& line : log_)
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }
  // Objects alive, to check that nothing is leaked or released twice.
  std::atomic<int> alive{0};
  // Trigger calls that were accepted; a trigger that fails by injection is not counted. The value
  // after counting is the picture number given to onTrigger, so the first picture is 1.
  std::atomic<int> triggers{0};
  // Raised by FreeEventParams, so a test can compare it with the number of events that were taken
  // from the queue.
  std::atomic<int> freedEvents{0};

  // --- the graph's event queue ---
  struct Event {
    long code;
    LONG_PTR param1, param2;
  };
  // Queues the event first and signals second. The other way round, a waiting thread could wake,
  // find the queue empty and use up the signal before the event was there.
  void notify(long code, LONG_PTR param1, LONG_PTR param2) {
    {
      std::lock_guard lock(mutex);
      events.push_back({code, param1, param2});
    }
    // Done after the lock is released, so the woken thread does not run straight into a mutex that
    // is still held.
    SetEvent(eventSignal);
  }
  // Serves both polls and waits. With 0 milliseconds it returns a queued event or E_ABORT at once;
  // with a positive time it waits for notify and returns E_ABORT, GetEvent's answer to a time-out,
  // when nothing comes.
  HRESULT takeEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, long milliseconds) {
    // Injected failures are spent by timed waits alone. With eventFailures at 2, the next two
    // waits return E_FAIL even if events are queued, and the third works again; polls in between
    // neither fail nor use up the count.
    if (milliseconds > 0 && eventFailures > 0) {
      --eventFailures;
      call("GetEvent:failed");
      return E_FAIL;
    }
    // The queue, not the signal, decides whether there is an event. Two notifies before a wait
    // leave two events but one signal: both events are taken without waiting, and the third call
    // wakes on the left-over signal, finds nothing and waits again.
    for (;;) {
      {
        // The lock covers only the look at the queue and ends with this block. Held during the
        // wait below, it would keep notify from ever adding the event that is waited for.
        std::lock_guard lock(mutex);
        if (!events.empty()) {
          // Copied out before pop_front, which destroys the queue's own element.
          const Event event = events.front();
          events.pop_front();
          *code = event.code;
          *param1 = event.param1;
          *param2 = event.param2;
          return S_OK;
        }
      }
      // A wait after a left-over signal starts with the full time again, so the total can exceed
      // the time asked for.
      if (WaitForSingleObject(eventSignal, static_cast<DWORD>(milliseconds)) != WAIT_OBJECT_0) return E_ABORT;
    }
  }

  // An auto-reset event that starts unsignalled: each successful wait clears it, so the loop in
  // takeEvent cannot spin on an old signal.
  World() { eventSignal = CreateEventW(nullptr, FALSE, FALSE, nullptr); }
  ~World() { CloseHandle(eventSignal); }

  // Guards log_, failures as read by call, and events. The counters and graphRunning are atomics
  // and do without it.
  std::mutex mutex;
  std::vector<std::string> log_;
  std::deque<Event> events;
  // Created by the constructor and closed by the destructor, so no thread may still be waiting in
  // takeEvent when the World goes away.
  HANDLE eventSignal = nullptr;
  std::atomic<bool> graphRunning{false};  // the filter graph's state, as Run and Stop left it
  // Set by the still filter's SetFileName and read at the trigger, which creates the file under
  // this name. The name has been through Narrow, so a character outside ASCII has already become
  // '?'.
  std::string stillFileName;  // host-side writes go through the platform API
};

// Reference counting shared by all fakes.
template <class Base>
class Counted : public Base {
 public:
  // The World is held by reference and touched again in the destructor, so it must outlive every
  // fake. Each filter, pin, enumerator, graph and builder counts as one object: a new capture
  // filter with its two pins adds 3 to alive.
  explicit Counted(World& world) : world_(world) { ++world_.alive; }
  virtual ~Counted() { --world_.alive; }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    // The result is kept in a local because the object, with its counter, may be gone after the
    // delete.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  World& world_;
  // A new object starts with one reference, which belongs to whoever created it. That owner must
  // release it even after handing the object on through QueryInterface, which adds a reference of
  // its own.
  std::atomic<ULONG> references_{1};
};

class FakeFilter;
class FakeBuilder;

// Both bases bring in IUnknown, so AddRef and Release are overridden here once for both and lead
// to the same counter. Otherwise references taken through IKsPropertySet would have no
// implementation.
class FakePin final : public Counted<IPin>, public IKsPropertySet {
 public:
  // The category is kept as a pointer, not a copy, so it must point to a lasting GUID such as the
  // PIN_CATEGORY constants. Input pins are made with null.
  FakePin(World& world, FakeFilter* owner, std::string name, PIN_DIRECTION direction, const GUID* category)
      : Counted(world), owner_(owner), name_(std::move(name)), direction_(direction), category_(category) {}

  // The name used in the log, made of the filter's kind and the pin's short name, for example
  // "venc.Out". The filter sets it when it adds the pin and again when a DMO changes its kind.
  const std::string& fullName() const { return fullName_; }
  void setFullName(std::string name) { fullName_ = std::move(name); }

  HRESULT QueryInterface(REFIID iid, void** object) override {
    // Follows the COM rule that the result is null on failure. The property set is offered only by
    // pins with a category, so asking an input pin for it gives E_NOINTERFACE.
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IPin) *object = static_cast<IPin*>(this);
    else if (iid == IID_IKsPropertySet && category_) *object = static_cast<IKsPropertySet*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return Counted::AddRef(); }
  ULONG Release() override { return Counted::Release(); }

  HRESULT Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override { return E_NOTIMPL; }
  HRESULT Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD length, DWORD* returned) override {
    // Answers one question only, the pin's category, and needs room for a whole GUID of 16 bytes.
    // Another set, another id or a shorter buffer fails without touching the output.
    if (set != AMPROPSETID_Pin || id != AMPROPERTY_PIN_CATEGORY || length < sizeof(GUID)) return E_FAIL;
    std::memcpy(data, category_, sizeof(GUID));
    if (returned) *returned = sizeof(GUID);
    return S_OK;
  }
  HRESULT QuerySupported(REFGUID, DWORD, DWORD*) override { return E_NOTIMPL; }

  HRESULT Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT Disconnect() override { return S_OK; }
  HRESULT ConnectedTo(IPin**) override { return E_NOTIMPL; }
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
  HRESULT QueryDirection(PIN_DIRECTION* direction) override {
    *direction = direction_;
    return S_OK;
  }
  HRESULT QueryId(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT QueryAccept(const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
  HRESULT QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  HRESULT EndOfStream() override { return S_OK; }
  HRESULT BeginFlush() override { return S_OK; }
  HRESULT EndFlush() override { return S_OK; }
  HRESULT NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

 private:
  FakeFilter* owner_;
  std::string name_;
  std::string fullName_;
  PIN_DIRECTION direction_;
  const GUID* category_;
};

class FakeEnumPins final : public Counted<IEnumPins> {
 public:
  // Each listed pin gets a reference for the enumerator's lifetime, so the pins stay valid even if
  // the filter is released while the enumeration is still in use.
  FakeEnumPins(World& world, std::vector<FakePin*> pins) : Counted(world), pins_(std::move(pins)) {
    for (FakePin* pin : pins_) pin->AddRef();
  }
  ~FakeEnumPins() override {
    for (FakePin* pin : pins_) pin->Release();
  }
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // Each returned pin carries a reference that the caller must release. For a tee with three pins,
  // Next(2) gives two and S_OK, and a second Next(2) gives one and S_FALSE, with fetched telling
  // the true number.
  HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) override {
    ULONG got = 0;
    while (got < count && next_ < pins_.size()) {
      pins[got] = pins_[next_++];
      pins[got]->AddRef();
      ++got;
    }
    if (fetched) *fetched = got;
    return got == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    next_ += count;
    return S_OK;
  }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumPins**) override { return E_NOTIMPL; }

 private:
  std::vector<FakePin*> pins_;
  size_t next_ = 0;
};

// Returns two COM allocations, the media type and its format block. The receiver owns both and
// must free pbFormat before the structure, as DeleteMediaType does.
inline AM_MEDIA_TYPE* NewVideoType(int width, int height) {
  auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  // Clears the fields that are not set below, among them pUnk, so that freeing the type does not
  // release a garbage pointer. The fixed and temporal flags also start at 0, which makes a
  // caller's change visible in the SetFormat log.
  std::memset(type, 0, sizeof(*type));
  type->majortype = MEDIATYPE_Video;
  type->subtype = MEDIASUBTYPE_I420;
  type->formattype = FORMAT_VideoInfo;
  type->cbFormat = sizeof(VIDEOINFOHEADER);
  type->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
  VIDEOINFOHEADER header = {};
  // A starting value that SetFormat writes out as "rate=1600000" for the capture pin if the caller
  // leaves it alone.
  header.dwBitRate = 1600000;
  header.bmiHeader.biWidth = width;
  // A negative height marks a top-down picture. SetFormat negates it again for the log: 240 is
  // stored as -240 and written as "320x240".
  header.bmiHeader.biHeight = -height;
  std::memcpy(type->pbFormat, &header, sizeof(header));
  return type;
}

// The audio counterpart of NewVideoType, with the same ownership of two allocations. Mono with 16
// bits is the same for each entry; only the rate differs, and it is what SetFormat reads back.
inline AM_MEDIA_TYPE* NewAudioType(int rate) {
  auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  std::memset(type, 0, sizeof(*type));
  type->majortype = MEDIATYPE_Audio;
  type->subtype = MEDIASUBTYPE_PCM;
  type->formattype = FORMAT_WaveFormatEx;
  type->cbFormat = sizeof(WAVEFORMATEX);
  type->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
  WAVEFORMATEX wave = {};
  wave.wFormatTag = WAVE_FORMAT_PCM;
  wave.nChannels = 1;
  wave.nSamplesPerSec = static_cast<DWORD>(rate);
  wave.wBitsPerSample = 16;
  std::memcpy(type->pbFormat, &wave, sizeof(wave));
  return type;
}

// One stand-in for every filter; `kind` decides its pins and the interfaces it
// answers. The control interfaces whose operations share names live in small
// forwarding objects of their own.
class FakeFilter final : public Counted<IBaseFilter>,
                         public IPersistPropertyBag,
                         public IAMStreamConfig,
                         public IAMVideoControl,
                         public IDMOWrapperFilter,
                         public IPropertyBag,
                         public IFileSinkFilter {
 public:
  // The pins are added in the order in which EnumPins and FindPin give them out, so the order in
  // each branch is part of the behaviour. A kind without a branch gets no pins.
  FakeFilter(World& world, std::string kind) : Counted(world), kind_(std::move(kind)) {
    if (kind_ == "capture") {
      addPin("Capture", PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE);
      addPin("Still", PINDIR_OUTPUT, &PIN_CATEGORY_STILL);
    } else if (kind_ == "audio") {
      addPin("Out", PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE);
    } else if (kind_ == "tee") {
      addPin("In", PINDIR_INPUT, nullptr);
      addPin("Capture", PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE);
      addPin("Preview", PINDIR_OUTPUT, &PIN_CATEGORY_PREVIEW);
    } else if (kind_ == "converter" || kind_ == "dmo") {
      addPin("In", PINDIR_INPUT, nullptr);
      addPin("Out", PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE);
    } else if (kind_ == "renderer" || kind_ == "still") {
      addPin("In", PINDIR_INPUT, nullptr);
    } else if (kind_ == "mux") {
      addPin("In0", PINDIR_INPUT, nullptr);
      addPin("In1", PINDIR_INPUT, nullptr);
    }
  }
  ~FakeFilter() override {
    // Drops the reference from the pin's creation. A pin that somebody else still holds lives on
    // and keeps alive above zero, which is how a leaked pin shows.
    for (FakePin* pin : pins_) pin->Release();
  }

  // The kind is not fixed for life: a DMO wrapper starts as "dmo" and takes an encoder's kind in
  // Init.
  const std::string& kind() const { return kind_; }
  // Pins are named after the filter's kind, which a DMO learns at Init.
  void renamePins() {
    // Builds from the short name kept in pinNames_, not from the old full name, so "dmo.Out"
    // becomes "venc.Out" and not "venc.dmo.Out".
    for (FakePin* pin : pins_) pin->setFullName(kind_ + "." + pinNames_[pin]);
  }

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // The kind at the time of the call decides the answer. A wrapper therefore gives
    // IDMOWrapperFilter only before Init and IPropertyBag only after it, once its kind is one of
    // the three encoders.
    if (iid == IID_IUnknown || iid == IID_IBaseFilter || iid == IID_IMediaFilter || iid == IID_IPersist)
      *object = static_cast<IBaseFilter*>(this);
    else if (iid == IID_IPersistPropertyBag && (kind_ == "capture" || kind_ == "audio"))
      *object = static_cast<IPersistPropertyBag*>(this);
    else if (iid == IID_IAMStreamConfig && (kind_ == "capture" || kind_ == "audio"))
      *object = static_cast<IAMStreamConfig*>(this);
    else if (iid == IID_IAMVideoControl && kind_ == "capture")
      *object = static_cast<IAMVideoControl*>(this);
    else if (iid == IID_IDMOWrapperFilter && kind_ == "dmo")
      *object = static_cast<IDMOWrapperFilter*>(this);
    else if (iid == IID_IPropertyBag && (kind_ == "venc" || kind_ == "aenc-mp4" || kind_ == "aenc-3gp"))
      *object = static_cast<IPropertyBag*>(this);
    else if (iid == IID_IFileSinkFilter && kind_ == "mux")
      *object = static_cast<IFileSinkFilter*>(this);
    else if (iid == IID_IAMCameraControl && kind_ == "capture")
      *object = &camera_;
    else if (iid == IID_IAMVideoProcAmp && kind_ == "capture")
      *object = &procAmp_;
    else if (iid == IID_IRendererControl && kind_ == "renderer")
      *object = &renderer_;
    else if (iid == IID_IStillControl && kind_ == "still")
      *object = &still_;
    else
      return E_NOINTERFACE;
    // One count serves all interfaces, including the forwarding members, whose AddRef and Release
    // end at this same filter.
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return Counted::AddRef(); }
  ULONG Release() override { return Counted::Release(); }

  // IBaseFilter
  HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
  HRESULT Stop() override { return S_OK; }
  HRESULT Pause() override { return S_OK; }
  HRESULT Run(REFERENCE_TIME) override { return S_OK; }
  HRESULT GetState(DWORD, FILTER_STATE* state) override {
    *state = State_Stopped;
    return S_OK;
  }
  HRESULT SetSyncSource(IReferenceClock*) override { return S_OK; }
  HRESULT GetSyncSource(IReferenceClock**) override { return E_NOTIMPL; }
  HRESULT EnumPins(IEnumPins** pins) override {
    *pins = new FakeEnumPins(world_, pins_);
    return S_OK;
  }
  HRESULT FindPin(LPCWSTR, IPin**) override { return E_NOTIMPL; }
  HRESULT QueryFilterInfo(FILTER_INFO*) override { return E_NOTIMPL; }
  HRESULT JoinFilterGraph(IFilterGraph*, LPCWSTR) override { return S_OK; }
  HRESULT QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

  // IPersistPropertyBag
  HRESULT InitNew() override { return S_OK; }
  // Logs the camera name found in the bag, as "capture.Load(name)". A null bag gives
  // "capture.Load(null)", and a bag without a readable string gives "capture.Load()", so the two
  // cases can be told apart.
  HRESULT Load(IPropertyBag* bag, IErrorLog*) override {
    std::string text = kind_ + ".Load(";
    if (bag) {
      VARIANT value;
      VariantInit(&value);
      if (SUCCEEDED(bag->Read(u"VCapName", &value, nullptr)) && value.vt == VT_BSTR) text += Narrow(value.bstrVal);
      // Frees the string that Read may have allocated; it must come after Narrow has copied the
      // text.
      VariantClear(&value);
    } else {
      text += "null";
    }
    return world_.call(text + ")") ? E_FAIL : S_OK;
  }
  HRESULT Save(IPropertyBag*, BOOL, BOOL) override { return E_NOTIMPL; }

  // IAMStreamConfig (the capture filter's capture and still pins, the microphone)
  HRESULT SetFormat(AM_MEDIA_TYPE* type) override {
    // Names the pin that the last FindInterface chose, so one filter can log
    // "SetFormat:capture:..." and "SetFormat:still:...". The format decides what follows:
    // "SetFormat:audio:8000" for sound, width and height for pictures.
    std::string text = "SetFormat:" + configKind_ + ":";
    if (type->majortype == MEDIATYPE_Audio) {
      WAVEFORMATEX wave;
      std::memcpy(&wave, type->pbFormat, sizeof(wave));
      text += std::to_string(wave.nSamplesPerSec);
    } else {
      VIDEOINFOHEADER header;
      // The format block is a plain byte pointer, so it is copied into a proper structure instead
      // of being read through a cast.
      std::memcpy(&header, type->pbFormat, sizeof(header));
      text += std::to_string(header.bmiHeader.biWidth) + "x" + std::to_string(-header.bmiHeader.biHeight);
      // Only the capture pin logs the flags and the bit rate, for example
      // "SetFormat:capture:176x144 fixed=0 temporal=0 rate=1600000". A still format ends after the
      // size, and failure texts must follow the same form.
      if (configKind_ == "capture")
        text += " fixed=" + std::to_string(type->bFixedSizeSamples) +
                " temporal=" + std::to_string(type->bTemporalCompression) + " rate=" + std::to_string(header.dwBitRate);
    }
    return world_.call(text) ? E_FAIL : S_OK;
  }
  HRESULT GetFormat(AM_MEDIA_TYPE**) override { return E_NOTIMPL; }
  HRESULT GetNumberOfCapabilities(int* count, int* size) override {
    // The lists are read afresh on each call, so a test can change them at any time before the
    // caller asks. The video size comes from videoCapsSize, the audio size from the real
    // structure.
    if (configKind_ == "audio") {
      *count = static_cast<int>(world_.audioRates.size());
      *size = sizeof(AUDIO_STREAM_CONFIG_CAPS);
    } else {
      *count = static_cast<int>((configKind_ == "still" ? world_.stillCaps : world_.captureCaps).size());
      *size = world_.videoCapsSize;
    }
    return S_OK;
  }
  // The media type is newly allocated and belongs to the caller. The capability block is not
  // filled in, and at() throws for an index outside the list rather than returning an error code.
  HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE*) override {
    if (configKind_ == "audio") {
      *type = NewAudioType(world_.audioRates.at(static_cast<size_t>(index)));
    } else {
      const VideoCaps caps = (configKind_ == "still" ? world_.stillCaps : world_.captureCaps).at(static_cast<size_t>(index));
      *type = NewVideoType(caps.width, caps.height);
    }
    return S_OK;
  }
  void setConfigKind(std::string kind) { configKind_ = std::move(kind); }

  // IAMVideoControl: the trigger of the still pin.
  HRESULT GetCaps(IPin*, long*) override { return E_NOTIMPL; }
  HRESULT SetMode(IPin* pin, long mode) override {
    // An injected failure ends here: nothing is counted, onTrigger is not called, no file is
    // written and no event is raised.
    if (world_.call("Trigger(" + std::string(pin ? "pin" : "null") + "," + std::to_string(mode) + ")")) return E_FAIL;
    // The count is raised before the callback, so onTrigger already sees the number of the current
    // picture and can change stillAnswer for just that one; the switch reads it afterwards.
    const int picture = ++world_.triggers;
    if (world_.onTrigger) world_.onTrigger(picture);
    switch (world_.stillAnswer) {
      case World::StillAnswer::Save: {
        // Widens the stored name one character at a time, which is exact because Narrow left only
        // ASCII in it.
        const std::u16string name(world_.stillFileName.begin(), world_.stillFileName.end());
        HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
          DWORD written = 0;
          WriteFile(file, "JPEG", 4, &written, nullptr);
          // Closed before the saved event is raised, so a thread that wakes on the event can open
          // the finished file; it was created without sharing.
          CloseHandle(file);
        }
        world_.notify(EC_STREAM_CONTROL_STARTED, 0, 0);  // an unrelated event first
        // Queued before SetMode returns, so the answer may already be there when the caller starts
        // to wait. The queue keeps it until then.
        world_.notify(EC_STILL_SAVED, 0, 0);
        break;
      }
      case World::StillAnswer::Fail:
        world_.notify(EC_STILL_FAILED, 0, 0);
        break;
      case World::StillAnswer::Silent:
        break;
    }
    return S_OK;
  }
  HRESULT GetMode(IPin*, long*) override { return E_NOTIMPL; }
  HRESULT GetCurrentActualFrameRate(IPin*, LONGLONG*) override { return E_NOTIMPL; }
  HRESULT GetMaxAvailableFrameRate(IPin*, long, SIZE, LONGLONG*) override { return E_NOTIMPL; }
  HRESULT GetFrameRateList(IPin*, long, SIZE, long*, LONGLONG**) override { return E_NOTIMPL; }

  // IDMOWrapperFilter
  HRESULT Init(REFCLSID dmo, REFCLSID category) override {
    // Class id and category must fit together; an encoder's id with the wrong category ends as
    // "dmo-unknown", which answers neither as a wrapper nor as a property bag.
    if (dmo == CLSID_VideoEncoderDmo && category == DMOCATEGORY_VIDEO_ENCODER) kind_ = "venc";
    else if (dmo == CLSID_Mp4AudioEncoderDmo && category == DMOCATEGORY_AUDIO_ENCODER) kind_ = "aenc-mp4";
    else if (dmo == CLSID_3gpAudioEncoderDmo && category == DMOCATEGORY_AUDIO_ENCODER) kind_ = "aenc-3gp";
    else kind_ = "dmo-unknown";
    renamePins();
    // The kind is changed before the call is logged, so a failure is injected by the encoder's
    // name, such as "DMO.Init:venc", and the new kind stays even when Init fails.
    return world_.call("DMO.Init:" + kind_) ? E_FAIL : S_OK;
  }

  // IPropertyBag (the encoders)
  HRESULT Read(LPCOLESTR, VARIANT*, IErrorLog*) override { return E_INVALIDARG; }
  HRESULT Write(LPCOLESTR name, VARIANT* value) override {
    // The variant's type is part of the text because the same number may be passed as different
    // types. A true VT_BOOL is VARIANT_TRUE, which is -1, so it reads "bool:-1" and not "bool:1".
    std::string text = "Bag:" + kind_ + "." + Narrow(name) + "=";
    if (value->vt == VT_BOOL) text += "bool:" + std::to_string(value->boolVal);
    else if (value->vt == VT_UI4) text += "ui4:" + std::to_string(value->ulVal);
    else if (value->vt == VT_I4) text += "i4:" + std::to_string(value->lVal);
    else text += "vt" + std::to_string(value->vt);
    // The answer is ignored: a property write is recorded but cannot be made to fail through
    // failures.
    world_.call(text);
    return S_OK;
  }

  // IFileSinkFilter (the multiplexer)
  HRESULT SetFileName(LPCOLESTR file, const AM_MEDIA_TYPE* type) override {
    return world_.call("Sink.SetFileName(" + Narrow(file) + (type ? ",type)" : ")")) ? E_FAIL : S_OK;
  }
  HRESULT GetCurFile(LPOLESTR*, AM_MEDIA_TYPE*) override { return E_NOTIMPL; }

 private:
  // Forwards reference counting to the filter.
  template <class Interface>
  class TearOff : public Interface {
   public:
    // The owner is held without a reference. These objects are members of the filter, so a counted
    // pointer would keep the filter alive for ever.
    explicit TearOff(FakeFilter* owner) : owner_(owner) {}
    // Passing the query to the filter keeps COM identity: whichever interface one starts from,
    // IUnknown is the same pointer and the other interfaces can be reached.
    HRESULT QueryInterface(REFIID iid, void** object) override { return owner_->QueryInterface(iid, object); }
    ULONG AddRef() override { return owner_->AddRef(); }
    ULONG Release() override { return owner_->Release(); }

   protected:
    // Protected and not virtual, because nobody deletes these objects through an interface; they
    // end with the filter that contains them.
    ~TearOff() = default;
    FakeFilter* owner_;
  };

  class CameraControl final : public TearOff<IAMCameraControl> {
   public:
    using TearOff::TearOff;
    HRESULT GetRange(long, long*, long*, long*, long*, long*) override { return E_NOTIMPL; }
    HRESULT Set(long property, long value, long flags) override {
      return owner_->world_.call("Camera.Set(" + std::to_string(property) + "," + std::to_string(value) + "," +
                                 std::to_string(flags) + ")")
                 ? E_FAIL
                 : S_OK;
    }
    HRESULT Get(long, long*, long*) override { return E_NOTIMPL; }
  };

  class ProcAmp final : public TearOff<IAMVideoProcAmp> {
   public:
    using TearOff::TearOff;
    HRESULT GetRange(long property, long* minimum, long* maximum, long* step, long* defaultValue,
                     long* flags) override {
      auto found = owner_->world_.procAmpRanges.find(property);
      // A property missing from procAmpRanges counts as unsupported and fails before anything is
      // logged. To take an adjustment away from the camera, a test erases its entry.
      if (found == owner_->world_.procAmpRanges.end()) return E_FAIL;
      // The row must hold all five values, in the order minimum, maximum, step, default, flags.
      // For sharpness that gives 0, 10, 1, 4 and 1.
      const std::vector<long>& range = found->second;
      *minimum = range[0], *maximum = range[1], *step = range[2], *defaultValue = range[3], *flags = range[4];
      return owner_->world_.call("ProcAmp.GetRange(" + std::to_string(property) + ")") ? E_FAIL : S_OK;
    }
    // Records the value as it came, without holding it against the range, so a test sees exactly
    // what the caller worked out.
    HRESULT Set(long property, long value, long flags) override {
      return owner_->world_.call("ProcAmp.Set(" + std::to_string(property) + "," + std::to_string(value) + "," +
                                 std::to_string(flags) + ")")
                 ? E_FAIL
                 : S_OK;
    }
    HRESULT Get(long, long*, long*) override { return E_NOTIMPL; }
  };

  class RendererControl final : public TearOff<IRendererControl> {
   public:
    using TearOff::TearOff;
    HRESULT SetInputKind(int kind) override { return log("SetInputKind(" + std::to_string(kind) + ")"); }
    HRESULT SetRotation(int rotation) override { return log("SetRotation(" + std::to_string(rotation) + ")"); }
    HRESULT SaveFrame(LPCWSTR path) override { return log("SaveFrame(" + Narrow(path) + ")"); }
    HRESULT SetOwner(HWND) override { return log("SetOwner"); }
    HRESULT SetVisible(long visible) override { return log("SetVisible(" + std::to_string(visible) + ")"); }
    HRESULT SetWindowStyle(long style) override { return log("SetWindowStyle(" + std::to_string(style) + ")"); }
    HRESULT SetMessageDrain(HWND) override { return log("SetMessageDrain"); }
    HRESULT SetWindowPosition(long left, long top, long width, long height) override {
      return log("SetWindowPosition(" + std::to_string(left) + "," + std::to_string(top) + "," +
                 std::to_string(width) + "," + std::to_string(height) + ")");
    }

   private:
    // Puts "Renderer." in front of each text, so a failure is injected as
    // "Renderer.SetRotation(90)". The prefix also keeps these lines apart from the still filter's
    // methods of the same name.
    HRESULT log(const std::string& text) { return owner_->world_.call("Renderer." + text) ? E_FAIL : S_OK; }
  };

  class StillControl final : public TearOff<IStillControl> {
   public:
    using TearOff::TearOff;
    HRESULT SetNotifyWindow(HWND) override { return log("SetNotifyWindow"); }
    HRESULT SetFileName(LPCWSTR path) override {
      // The name is stored before the call is logged, so it applies to the next trigger even if
      // this call is made to fail.
      owner_->world_.stillFileName = Narrow(path);
      return log("SetFileName(" + Narrow(path) + ")");
    }
    HRESULT SetQuality(int quality) override { return log("SetQuality(" + std::to_string(quality) + ")"); }
    HRESULT SetOption(int, int) override { return log("SetOption"); }
    HRESULT SetPhotoFrame(const WORD* pixels, const BYTE* mask) override {
      // Only the presence of the two buffers is logged, since their contents and size are not
      // known here: "SetPhotoFrame(pixels,null)" means a frame without a mask.
      return log(std::string("SetPhotoFrame(") + (pixels ? "pixels" : "null") + "," + (mask ? "mask" : "null") + ")");
    }
    HRESULT SetStamp(BOOL stamp, int style) override {
      return log("SetStamp(" + std::to_string(stamp) + "," + std::to_string(style) + ")");
    }
    HRESULT SetSoundFile(LPCWSTR path) override { return log("SetSoundFile(" + Narrow(path) + ")"); }
    HRESULT SetRotation(int rotation) override { return log("SetRotation(" + std::to_string(rotation) + ")"); }
    HRESULT SetGpsInfo(const void* position) override { return log(std::string("SetGpsInfo(") + (position ? "record" : "null") + ")"); }

   private:
    HRESULT log(const std::string& text) { return owner_->world_.call("Still." + text) ? E_FAIL : S_OK; }
  };

  void addPin(const std::string& name, PIN_DIRECTION direction, const GUID* category) {
    // The new pin's first reference belongs to this filter and is released in its destructor.
    FakePin* pin = new FakePin(world_, this, name, direction, category);
    pinNames_[pin] = name;
    pin->setFullName(kind_ + "." + name);
    pins_.push_back(pin);
  }

  std::string kind_;
  std::string configKind_ = "capture";
  std::vector<FakePin*> pins_;
  std::map<FakePin*, std::string> pinNames_;
  // The members only store the pointer to the filter while it is still being built; they use it
  // later, when a call arrives.
  CameraControl camera_{this};
  ProcAmp procAmp_{this};
  RendererControl renderer_{this};
  StillControl still_{this};

  // FindPin walks through pins_ directly.
  friend class FakeBuilder;
};

// The cast is unchecked, so each non-null pin or filter given to the graph and the builder must be
// one of these fakes.
inline std::string PinName(IPin* pin) { return pin ? static_cast<FakePin*>(pin)->fullName() : "null"; }
inline std::string FilterKind(IBaseFilter* filter) {
  return filter ? static_cast<FakeFilter*>(filter)->kind() : "null";
}

// The filter graph with its control, event and seeking interfaces.
class FakeGraph final : public Counted<IGraphBuilder>, public IMediaControl, public IMediaEvent {
 public:
  // The seeking member keeps a plain pointer to its graph, for the same reason as the filter's
  // forwarding objects.
  explicit FakeGraph(World& world) : Counted(world), seeking_(this) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IGraphBuilder || iid == IID_IFilterGraph)
      *object = static_cast<IGraphBuilder*>(this);
    else if (iid == IID_IMediaControl)
      *object = static_cast<IMediaControl*>(this);
    else if (iid == IID_IMediaEvent)
      *object = static_cast<IMediaEvent*>(this);
    else if (iid == IID_IMediaSeeking && !world_.failures.count("QI:IMediaSeeking"))
      *object = &seeking_;
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return Counted::AddRef(); }
  ULONG Release() override { return Counted::Release(); }

  HRESULT AddFilter(IBaseFilter*, LPCWSTR name) override {
    // Logs the name under which the filter is added, while RemoveFilter logs the filter's kind. No
    // reference is taken, so a filter's life here depends on its other holders alone.
    return world_.call("AddFilter:" + Narrow(name)) ? E_FAIL : S_OK;
  }
  HRESULT RemoveFilter(IBaseFilter* filter) override {
    // Logged for its order only; a text in failures has no effect on this call or on Disconnect.
    world_.call("RemoveFilter:" + FilterKind(filter));
    return S_OK;
  }
  HRESULT EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
  HRESULT FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  HRESULT ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT Reconnect(IPin*) override { return E_NOTIMPL; }
  HRESULT Disconnect(IPin* pin) override {
    world_.call("Disconnect:" + PinName(pin));
    return S_OK;
  }
  HRESULT SetDefaultSyncSource() override { return S_OK; }
  HRESULT Connect(IPin* output, IPin* input) override {
    // The kinds come from the filters and not from the names they were added under, for example
    // "Connect:venc.Out -> mux.In1". Nothing is remembered about the connection, and the pins are
    // not changed.
    return world_.call("Connect:" + PinName(output) + " -> " + PinName(input)) ? E_FAIL : S_OK;
  }
  HRESULT Render(IPin*) override { return E_NOTIMPL; }
  HRESULT RenderFile(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  HRESULT SetLogFile(DWORD_PTR) override { return E_NOTIMPL; }
  HRESULT Abort() override { return E_NOTIMPL; }
  HRESULT ShouldOperationContinue() override { return S_OK; }

  // IMediaControl
  HRESULT Run() override {
    // A failed Run leaves graphRunning as it was, and so does a failed Stop; GetState then reports
    // the old state. The flag lives in the World, so a test can read it without holding the graph.
    if (world_.call("Run")) return E_FAIL;
    world_.graphRunning = true;
    return S_OK;
  }
  HRESULT Pause() override { return E_NOTIMPL; }
  HRESULT Stop() override {
    if (world_.call("Stop")) return E_FAIL;
    world_.graphRunning = false;
    return S_OK;
  }
  HRESULT GetState(LONG, OAFilterState* state) override {
    *state = world_.graphRunning ? State_Running : State_Stopped;
    return S_OK;
  }
  HRESULT StopWhenReady() override { return E_NOTIMPL; }

  // IMediaEvent
  HRESULT GetEventHandle(OAEVENT*) override { return E_NOTIMPL; }
  HRESULT GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, long milliseconds) override {
    return world_.takeEvent(code, param1, param2, milliseconds);
  }
  HRESULT WaitForCompletion(long, long*) override { return E_NOTIMPL; }
  HRESULT CancelDefaultHandling(long) override { return E_NOTIMPL; }
  HRESULT RestoreDefaultHandling(long) override { return E_NOTIMPL; }
  HRESULT FreeEventParams(long, LONG_PTR, LONG_PTR) override {
    // Nothing has to be freed, because the parameters raised here are plain numbers; only the call
    // is counted.
    ++world_.freedEvents;
    return S_OK;
  }

 private:
  class Seeking final : public IMediaSeeking {
   public:
    explicit Seeking(FakeGraph* owner) : owner_(owner) {}
    HRESULT QueryInterface(REFIID iid, void** object) override { return owner_->QueryInterface(iid, object); }
    ULONG AddRef() override { return owner_->AddRef(); }
    ULONG Release() override { return owner_->Release(); }
    HRESULT GetCapabilities(DWORD*) override { return E_NOTIMPL; }
    HRESULT CheckCapabilities(DWORD*) override { return E_NOTIMPL; }
    HRESULT IsFormatSupported(const GUID*) override { return E_NOTIMPL; }
    HRESULT QueryPreferredFormat(GUID*) override { return E_NOTIMPL; }
    HRESULT GetTimeFormat(GUID*) override { return E_NOTIMPL; }
    HRESULT IsUsingTimeFormat(const GUID*) override { return E_NOTIMPL; }
    HRESULT SetTimeFormat(const GUID*) override { return E_NOTIMPL; }
    HRESULT GetDuration(LONGLONG*) override { return E_NOTIMPL; }
    HRESULT GetStopPosition(LONGLONG*) override { return E_NOTIMPL; }
    HRESULT GetCurrentPosition(LONGLONG* current) override {
      // Logged under its bare name, so "GetCurrentPosition" in failures makes the query fail with
      // the output left unchanged. A graph with no seeking at all is had with "QI:IMediaSeeking",
      // which is looked up without being logged.
      if (owner_->world_.call("GetCurrentPosition")) return E_FAIL;
      *current = owner_->world_.position;
      return S_OK;
    }
    HRESULT ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override { return E_NOTIMPL; }
    HRESULT SetPositions(LONGLONG*, DWORD, LONGLONG*, DWORD) override { return E_NOTIMPL; }
    HRESULT GetPositions(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT GetAvailable(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT SetRate(double) override { return E_NOTIMPL; }
    HRESULT GetRate(double*) override { return E_NOTIMPL; }
    HRESULT GetPreroll(LONGLONG*) override { return E_NOTIMPL; }

   private:
    FakeGraph* owner_;
  };
  Seeking seeking_;
};

// The capture graph builder: format interfaces, the multiplexer, stream control.
class FakeBuilder final : public Counted<ICaptureGraphBuilder2> {
 public:
  explicit FakeBuilder(World& world) : Counted(world) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_ICaptureGraphBuilder2) return E_NOINTERFACE;
    *object = static_cast<ICaptureGraphBuilder2*>(this);
    AddRef();
    return S_OK;
  }

  HRESULT SetFiltergraph(IGraphBuilder* graph) override { return world_.call(graph ? "SetFiltergraph" : "SetFiltergraph(null)") ? E_FAIL : S_OK; }
  HRESULT GetFiltergraph(IGraphBuilder**) override { return E_NOTIMPL; }
  HRESULT SetOutputFileName(const GUID* type, LPCOLESTR file, IBaseFilter** mux, IFileSinkFilter** sink) override {
    if (world_.call(std::string("SetOutputFileName(") + (type && *type == MEDIASUBTYPE_PhoneClip ? "clip" : "other") +
                    "," + (file ? Narrow(file) : "null") + "," + (sink ? "sink" : "nosink") + ")"))
      return E_FAIL;
    // The multiplexer comes from here and not from the class registry, so there is no "Create:mux"
    // line. Its creation reference goes to the caller through mux; the sink, if asked for, carries
    // a second one that must be released as well.
    FakeFilter* filter = new FakeFilter(world_, "mux");
    if (sink) filter->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(sink));
    *mux = filter;
    return S_OK;
  }
  HRESULT FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter, REFIID iid,
                        void** object) override {
    *object = nullptr;
    // A null filter is refused before logging, so this attempt leaves no line.
    if (!filter) return E_POINTER;
    const std::string text = "FindInterface(" + CategoryName(category) + "," + TypeName(type) + "," +
                             FilterKind(filter) + ")";
    if (world_.call(text) || iid != IID_IAMStreamConfig) return E_FAIL;
    auto* fake = static_cast<FakeFilter*>(filter);
    // The capture and still configurations are the same object, and this switch decides which one
    // it acts as. The latest call wins: after asking for "still", an interface obtained earlier
    // for "capture" also lists the still sizes. The microphone is "audio" whatever the category.
    fake->setConfigKind(FilterKind(filter) == "audio" ? "audio" : CategoryName(category));
    // The filter has the last word: only the kinds "capture" and "audio" offer this interface, and
    // others give E_NOINTERFACE although the call was logged.
    return fake->QueryInterface(IID_IAMStreamConfig, object);
  }
  HRESULT RenderStream(const GUID*, const GUID*, IUnknown*, IBaseFilter*, IBaseFilter*) override { return E_NOTIMPL; }
  HRESULT ControlStream(const GUID* category, const GUID* type, IBaseFilter* filter, REFERENCE_TIME* start,
                        REFERENCE_TIME* stop, WORD startCookie, WORD stopCookie) override {
    const std::string text = "ControlStream(" + CategoryName(category) + "," + TypeName(type) + "," +
                             FilterKind(filter) + "," + TimeName(start) + "," + TimeName(stop) + "," +
                             std::to_string(startCookie) + "," + std::to_string(stopCookie) + ")";
    if (world_.call(text)) return E_FAIL;
    // The stop is reported at once, without waiting for the stream to reach the time. A stop time
    // of 12345678 with cookie 10 queues the event with 10 as its second parameter; a null or
    // MAXLONGLONG stop, or a cookie taken out of answeredCookies, queues nothing, so a waiting
    // caller runs into its time-out.
    if (stop && *stop != MAXLONGLONG && world_.answeredCookies.count(stopCookie))
      world_.notify(EC_STREAM_CONTROL_STOPPED, 0, stopCookie);
    return S_OK;
  }
  HRESULT AllocCapFile(LPCOLESTR, DWORDLONG) override { return E_NOTIMPL; }
  HRESULT CopyCaptureFile(LPOLESTR, LPOLESTR, int, IUnknown*) override { return E_NOTIMPL; }
  HRESULT FindPin(IUnknown* source, PIN_DIRECTION direction, const GUID* category, const GUID* type, BOOL, int index,
                  IPin** pin) override {
    *pin = nullptr;
    // The cast goes through IBaseFilter, so the source must have been passed as that interface. A
    // pointer to another interface of the same filter would lead to a wrong address.
    auto* filter = static_cast<FakeFilter*>(static_cast<IBaseFilter*>(source));
    if (world_.call("FindPin(" + FilterKind(filter) + "," + CategoryName(category) + "," + TypeName(type) + ")"))
      return E_FAIL;
    int seen = 0;
    for (FakePin* candidate : filter->pins_) {
      PIN_DIRECTION actual;
      candidate->QueryDirection(&actual);
      GUID pinCategory = {};
      DWORD returned = 0;
      // The property id 0 is the pin category and 16 is the size of a GUID, as Get demands.
      if (actual != direction || FAILED(candidate->Get(AMPROPSETID_Pin, 0, nullptr, 0, &pinCategory, 16, &returned)))
        continue;
      // A null category accepts each pin of the right direction. The media type takes no part in
      // the choice and appears only in the log.
      if (category && pinCategory != *category) continue;
      // The index counts matching pins, not all pins. On a tee, output pins with a null category
      // give "Capture" for index 0 and "Preview" for index 1; with the preview category, "Preview"
      // is index 0.
      if (seen++ == index) {
        // The caller receives its own reference and must release it.
        candidate->AddRef();
        *pin = candidate;
        return S_OK;
      }
    }
    return E_FAIL;
  }
};

// Registers the fakes on a phone for every class id CCam creates; each factory
// logs "Create:<kind>" and can be failed with that text.
inline void RegisterFakes(Phone& phone, World& world) {
  // Used only within this function, so it may refer to the phone by reference. The factory it
  // registers lives longer: it copies kind but refers to the World, which must exist for as long
  // as the phone can create these classes.
  auto add = [&](REFCLSID clsid, std::string kind) {
    classRegistry(phone).registerClass(
        clsid,
        [&world, kind](REFIID iid, void** object) -> HRESULT {
          *object = nullptr;
          // Checked before anything is built, so a failed creation leaves alive unchanged.
          if (world.call("Create:" + kind)) return E_FAIL;
          IUnknown* made;
          // Graph and filter have several IUnknown bases, so the cast names the one to use; the
          // builder has only one and converts by itself.
          if (kind == "graph")
            made = static_cast<IGraphBuilder*>(new FakeGraph(world));
          else if (kind == "builder")
            made = new FakeBuilder(world);
          else
            made = static_cast<IBaseFilter*>(new FakeFilter(world, kind));
          // Adds the caller's reference; the Release below then drops the one from creation. If
          // the interface is not offered, that Release destroys the object, so a failed request
          // leaks nothing.
          const HRESULT hr = made->QueryInterface(iid, object);
          made->Release();
          return hr;
        },
        ClassRegistry::Replace::Yes);
  };
  add(CLSID_CaptureGraphBuilder, "builder");
  add(CLSID_FilterGraph, "graph");
  add(CLSID_VideoCapture, "capture");
  add(CLSID_AudioRecord, "audio");
  add(CLSID_SmartTee, "tee");
  add(CLSID_Colour, "converter");
  add(CLSID_VideoRenderer, "renderer");
  add(CLSID_StillImageFilter, "still");
  // All encoders come from this one class and log the same "Create:dmo". To fail a single encoder,
  // use its "DMO.Init:" text instead.
  add(CLSID_DMOWrapperFilter, "dmo");
}

}  // namespace kelo::test::cam
