/*
 * Carries media from a source's paced thread through connected pins, and ties that flow to the
 * filter's stopped, paused and running state. OutputPin::Connect settles a type with an InputPin
 * while both filters are stopped. After that, each deliver() applies the pending stream-control
 * start and stop to the sample's time, then calls the receiving pin on the same thread. Pins have
 * no reference count of their own and borrow the filter's, so a pin pointer lives as long as its
 * filter. Events and ends of stream are decided under a pin's control lock but sent after it is
 * released.
 */
#include "dshow/filter_base.h"

#include <climits>
#include <cstring>
#include <thread>
#include <utility>

#include "dshow/enumerators.h"
#include "kernel/kernel.h"
#include "kernel/thread.h"
#include "phone/phone.h"

namespace kelo::dshow {

namespace {

// A start or stop "now": due at the next sample whatever its time.
constexpr REFERENCE_TIME kNow = LLONG_MIN;

// A null GUID in any of the three places makes the type a pattern, which Connect negotiates from
// instead of trying it as it stands.
bool isCompleteType(const AM_MEDIA_TYPE& type) {
  return !isNullGuid(type.majortype) && !isNullGuid(type.subtype) && !isNullGuid(type.formattype);
}

}  // namespace

// ---- FilterLock ----------------------------------------------------------------

FilterLock::FilterLock(Phone& phone) : lock_(phone.kernel().schedulerLink()) {}

// ---- BasePin -------------------------------------------------------------------

BasePin::BasePin(BaseFilter& filter, PIN_DIRECTION direction, std::u16string name, const GUID* category)
    : filter_(filter), direction_(direction), name_(std::move(name)) {
  if (category) {
    category_ = *category;
    hasCategory_ = true;
  }
}

BasePin::~BasePin() {
  // A pin is deleted with its filter; a peer still referenced (the other side
  // never disconnected) is let go here.
  if (peer_) peer_->Release();
}

HRESULT BasePin::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  void* found = nullptr;
  if (iid == IID_IUnknown || iid == IID_IPin)
    found = static_cast<IPin*>(this);
  else if (iid == IID_IKsPropertySet)
    found = static_cast<IKsPropertySet*>(this);
  else
    found = findInterface(iid);
  *object = found;
  // The null has already been written to *object here, so a caller that ignores the result does
  // not keep a stale pointer.
  if (!found) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

// Counting on the filter means that releasing a pin's last outside reference can delete the
// filter, and this pin with it.
ULONG BasePin::AddRef() { return filter_.AddRef(); }
ULONG BasePin::Release() { return filter_.Release(); }

void* BasePin::findInterface(REFIID) { return nullptr; }
std::vector<MediaType> BasePin::mediaTypes() const { return {}; }
HRESULT BasePin::onConnect(const AM_MEDIA_TYPE&) { return S_OK; }
void BasePin::onDisconnect() {}

bool BasePin::filterStopped() const { return filter_.state() == State_Stopped; }

bool BasePin::isConnected() const {
  std::lock_guard lock(mutex_);
  return peer_ != nullptr;
}

IPin* BasePin::connectedPin() const {
  std::lock_guard lock(mutex_);
  return peer_;
}

MediaType BasePin::connectionType() const {
  std::lock_guard lock(mutex_);
  return type_;
}

// Overwrites peer_ without releasing an older one, so callers check isConnected() first. The type
// copy and the AddRef are done before locking, which keeps the mutex to the bare swap.
void BasePin::setConnection(IPin* peer, const AM_MEDIA_TYPE& type) {
  MediaType copy(type);
  peer->AddRef();
  std::lock_guard lock(mutex_);
  peer_ = peer;
  type_ = std::move(copy);
}

// Drops this end only; the peer keeps its own record and reference until its Disconnect is called.
// Returns S_FALSE when there was nothing to drop, and onDisconnect() is then not called.
HRESULT BasePin::Disconnect() {
  if (!filterStopped()) return VFW_E_NOT_STOPPED;
  IPin* peer = nullptr;
  {
    std::lock_guard lock(mutex_);
    peer = std::exchange(peer_, nullptr);
    type_ = MediaType();
  }
  if (!peer) return S_FALSE;
  // Done outside mutex_, because this may be the last reference to the peer's filter and so run
  // its destructor.
  peer->Release();
  onDisconnect();
  return S_OK;
}

HRESULT BasePin::ConnectedTo(IPin** pin) {
  if (!pin) return E_POINTER;
  std::lock_guard lock(mutex_);
  *pin = peer_;
  if (!peer_) return VFW_E_NOT_CONNECTED;
  // Taken while mutex_ is held, so a Disconnect on another thread cannot release the peer between
  // the read and this AddRef.
  peer_->AddRef();
  return S_OK;
}

HRESULT BasePin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  std::lock_guard lock(mutex_);
  if (!peer_) {
    *type = AM_MEDIA_TYPE{};
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(type, &type_.get());
}

HRESULT BasePin::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  info->pFilter = &filter_;
  // The caller owns this reference and must release info->pFilter.
  filter_.AddRef();
  info->dir = direction_;
  copyName(name_, info->achName, MAX_PIN_NAME);
  return S_OK;
}

HRESULT BasePin::QueryDirection(PIN_DIRECTION* direction) {
  if (!direction) return E_POINTER;
  *direction = direction_;
  return S_OK;
}

HRESULT BasePin::QueryId(LPWSTR* id) {
  if (!id) return E_POINTER;
  *id = taskMemString(name_);
  return *id ? S_OK : E_OUTOFMEMORY;
}

HRESULT BasePin::QueryAccept(const AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  // Folds each kind of refusal into S_FALSE; the specific failure from checkMediaType does not
  // reach the caller.
  return checkMediaType(*type) == S_OK ? S_OK : S_FALSE;
}

HRESULT BasePin::EnumMediaTypes(IEnumMediaTypes** types) {
  if (!types) return E_POINTER;
  std::vector<std::shared_ptr<const MediaType>> items;
  // mediaTypes() returns a fresh vector, so its elements can be moved out and no format block is
  // copied again.
  for (MediaType& type : mediaTypes()) items.push_back(std::make_shared<const MediaType>(std::move(type)));
  *types = new MediaTypeEnumerator(std::move(items));
  return S_OK;
}

HRESULT BasePin::QueryInternalConnections(IPin** pins, ULONG* count) {
  (void)pins;
  (void)count;
  return E_NOTIMPL;
}

HRESULT BasePin::BeginFlush() { return direction_ == PINDIR_INPUT ? S_OK : E_UNEXPECTED; }
HRESULT BasePin::EndFlush() { return direction_ == PINDIR_INPUT ? S_OK : E_UNEXPECTED; }
HRESULT BasePin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) { return S_OK; }

HRESULT BasePin::Set(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID, DWORD) {
  if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
  (void)id;
  return E_PROP_ID_UNSUPPORTED;
}

HRESULT BasePin::Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID propertyData, DWORD dataLength,
                     DWORD* returned) {
  if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
  if (id != AMPROPERTY_PIN_CATEGORY || !hasCategory_) return E_PROP_ID_UNSUPPORTED;
  if (!propertyData) return E_POINTER;
  // A longer buffer is accepted, and `returned` then tells the caller that just sizeof(GUID) bytes
  // were written.
  if (dataLength < sizeof(GUID)) return E_UNEXPECTED;
  std::memcpy(propertyData, &category_, sizeof(GUID));
  if (returned) *returned = sizeof(GUID);
  return S_OK;
}

HRESULT BasePin::QuerySupported(REFGUID set, DWORD id, DWORD* typeSupport) {
  if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
  if (id != AMPROPERTY_PIN_CATEGORY || !hasCategory_) return E_PROP_ID_UNSUPPORTED;
  if (typeSupport) *typeSupport = KSPROPERTY_SUPPORT_GET;
  return S_OK;
}

// ---- InputPin ------------------------------------------------------------------

InputPin::InputPin(BaseFilter& filter, std::u16string name, const GUID* category)
    : BasePin(filter, PINDIR_INPUT, std::move(name), category) {}

HRESULT InputPin::Connect(IPin*, const AM_MEDIA_TYPE*) { return VFW_E_INVALID_DIRECTION; }

// onConnect comes last of the checks because it may set the component up for the type. Once it
// succeeds nothing else can refuse, so no undo is needed on this side.
HRESULT InputPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
  if (!connector || !type) return E_POINTER;
  if (!filterStopped()) return VFW_E_NOT_STOPPED;
  if (isConnected()) return VFW_E_ALREADY_CONNECTED;
  // Starts as the value that is refused, so a connector that reports success without writing a
  // direction is turned away.
  PIN_DIRECTION direction = PINDIR_INPUT;
  if (FAILED(connector->QueryDirection(&direction)) || direction != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
  if (checkMediaType(*type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  if (FAILED(onConnect(*type))) return VFW_E_TYPE_NOT_ACCEPTED;
  setConnection(connector, *type);
  return S_OK;
}

HRESULT InputPin::EndOfStream() {
  receiveEndOfStream(StreamEnd{});
  return S_OK;
}

void InputPin::receiveEndOfStream(const StreamEnd&) {}

HRESULT InputPin::receiveSample(const MediaSample& sample) {
  // Stop() publishes the Stopped state before it calls onStop(), so samples still on their way are
  // refused here while the filter shuts down.
  if (filterStopped()) return VFW_E_WRONG_STATE;
  return receive(sample);
}

// ---- OutputPin -----------------------------------------------------------------

OutputPin::OutputPin(BaseFilter& filter, std::u16string name, const GUID* category)
    : BasePin(filter, PINDIR_OUTPUT, std::move(name), category) {}

void* OutputPin::findInterface(REFIID iid) {
  // The cast must name the interface: the pointer travels as void*, and IAMStreamControl is a
  // different subobject from IPin with its own address.
  if (iid == IID_IAMStreamControl) return static_cast<IAMStreamControl*>(this);
  return BasePin::findInterface(iid);
}

HRESULT OutputPin::ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) { return VFW_E_INVALID_DIRECTION; }
HRESULT OutputPin::EndOfStream() { return E_UNEXPECTED; }

HRESULT OutputPin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) {
  if (!receivePin) return E_POINTER;
  if (!filterStopped()) return VFW_E_NOT_STOPPED;
  if (isConnected()) return VFW_E_ALREADY_CONNECTED;
  // Samples travel through InputPin::receiveSample, which is not an IPin method, so a foreign
  // input pin cannot be fed and gets VFW_E_NO_TRANSPORT.
  auto* input = dynamic_cast<InputPin*>(receivePin);
  if (!input) {
    PIN_DIRECTION direction = PINDIR_OUTPUT;
    if (SUCCEEDED(receivePin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT)
      return VFW_E_INVALID_DIRECTION;
    return VFW_E_NO_TRANSPORT;
  }
  if (input->isConnected()) return VFW_E_ALREADY_CONNECTED;

  // Tries one type on both ends. The receiving pin connects first, so if onConnect fails on this
  // side the receiver must be disconnected again before the next candidate, or it would answer
  // VFW_E_ALREADY_CONNECTED.
  const auto tryType = [&](const AM_MEDIA_TYPE& candidate) {
    if (checkMediaType(candidate) != S_OK) return false;
    if (receivePin->ReceiveConnection(this, &candidate) != S_OK) return false;
    if (FAILED(onConnect(candidate))) {
      receivePin->Disconnect();
      return false;
    }
    setConnection(receivePin, candidate);
    return true;
  };

  if (type && isCompleteType(*type)) return tryType(*type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;

  // With no type given the pattern is empty and constrains nothing, so each type in both lists is
  // a candidate.
  const MediaType pattern = type ? MediaType(*type) : MediaType();
  for (const MediaType& own : mediaTypes())
    if (own.matches(pattern.get()) && tryType(own.get())) return S_OK;

  // Reached when none of this pin's own types was agreed. The receiver's types pass the same
  // tryType, so this pin can still refuse them.
  IEnumMediaTypes* theirs = nullptr;
  if (SUCCEEDED(receivePin->EnumMediaTypes(&theirs)) && theirs) {
    AM_MEDIA_TYPE* candidate = nullptr;
    bool connected = false;
    while (!connected && theirs->Next(1, &candidate, nullptr) == S_OK) {
      const MediaType offered(*candidate);
      // The record is freed as soon as it is copied, so neither outcome of tryType below can leak
      // it.
      DeleteMediaType(candidate);
      connected = offered.matches(pattern.get()) && tryType(offered.get());
    }
    theirs->Release();
    if (connected) return S_OK;
  }
  return VFW_E_NO_ACCEPTABLE_TYPES;
}

// Loops because one sample can make both requests due. With StopAt(100), StartAt(200) and a sample
// at 250, the stop is applied first and then the start, so the sample flows. With both at 100 the
// start goes first and the stop second, so it is dropped. Each pass clears one pending flag, so
// the loop ends after at most two changes.
OutputPin::Transition OutputPin::applyDue(REFERENCE_TIME time, bool immediateOnly) {
  Transition result;
  for (;;) {
    // kNow is tested by itself because immediateOnly ignores `time`. As the smallest possible
    // value it also sorts ahead of any timed request in the comparison below.
    const bool startDue = startPending_ && (startTime_ == kNow || (!immediateOnly && time >= startTime_));
    const bool stopDue = stopPending_ && (stopTime_ == kNow || (!immediateOnly && time >= stopTime_));
    if (!startDue && !stopDue) break;
    // The earlier goes first; a start and a stop of the same moment leave the
    // stream stopped.
    const bool startFirst = startDue && (!stopDue || startTime_ <= stopTime_);
    if (startFirst) {
      startPending_ = false;
      // A start that finds the stream already flowing is used up silently: no event, even with a
      // cookie, and deliveredSinceStart_ keeps its value.
      if (discarding_) {
        discarding_ = false;
        deliveredSinceStart_ = false;
        if (startCookie_) {
          result.started = true;
          result.startCookie = startCookie_;
        }
      }
    } else {
      stopPending_ = false;
      const bool wasFlowing = !discarding_;
      discarding_ = true;
      // Without a cookie, an end is sent only if something flowed. A StopAt with cookie 0 before
      // the first sample therefore sends nothing, while cookie 7 sends an end carrying 7 even if
      // the stream was already held back.
      if ((wasFlowing && deliveredSinceStart_) || stopCookie_) {
        result.sendEnd = true;
        result.endCookie = stopCookie_;
      }
      deliveredSinceStart_ = false;
    }
  }
  return result;
}

// Call without control_ held. The end of stream runs downstream code that may come back to
// StartAt, StopAt or GetInfo on this pin, and control_ is not recursive.
void OutputPin::announce(const Transition& transition) {
  if (transition.sendEnd) {
    StreamEnd end;
    end.byStreamControl = true;
    end.cookie = transition.endCookie;
    end.stoppedPin = this;
    deliverEndOfStream(end);
  }
  if (transition.started)
    filter().notifyEvent(EC_STREAM_CONTROL_STARTED, reinterpret_cast<LONG_PTR>(static_cast<IPin*>(this)),
                         LONG_PTR(transition.startCookie));
}

HRESULT OutputPin::StartAt(const REFERENCE_TIME* start, DWORD cookie) {
  Transition due;
  {
    std::lock_guard lock(control_);
    // Cancelling touches just the pending request; whether the stream is flowing or discarding
    // stays as it is.
    if (start && *start == MAXLONGLONG) {
      startPending_ = false;
      startCookie_ = 0;
      return S_OK;
    }
    // There is one slot, so a new StartAt replaces a pending one along with its time and cookie.
    startPending_ = true;
    startTime_ = start ? *start : kNow;
    startCookie_ = cookie;
    // Outside Running there may be no next sample to carry the change, so a "now" request takes
    // effect on this thread. A timed one stays pending until deliver() sees a sample that reaches
    // it.
    if (filter().state() != State_Running) due = applyDue(kNow, true);
  }
  announce(due);
  return S_OK;
}

HRESULT OutputPin::StopAt(const REFERENCE_TIME* stop, BOOL sendExtra, DWORD cookie) {
  (void)sendExtra;  // samples are whole frames: there is no partial last one to send
  Transition due;
  {
    std::lock_guard lock(control_);
    if (stop && *stop == MAXLONGLONG) {
      stopPending_ = false;
      stopCookie_ = 0;
      return S_OK;
    }
    stopPending_ = true;
    stopTime_ = stop ? *stop : kNow;
    stopCookie_ = cookie;
    // As in StartAt. While running, the stop is left for deliver() so that its end of stream
    // cannot overtake a sample in progress.
    if (filter().state() != State_Running) due = applyDue(kNow, true);
  }
  announce(due);
  return S_OK;
}

HRESULT OutputPin::GetInfo(AM_STREAM_INFO* info) {
  if (!info) return E_POINTER;
  std::lock_guard lock(control_);
  *info = AM_STREAM_INFO{};
  if (startPending_) {
    // kNow is an internal marker, so callers see 0 together with the defined flag.
    info->tStart = startTime_ == kNow ? 0 : startTime_;
    info->dwStartCookie = startCookie_;
    info->dwFlags |= AM_STREAM_INFO_START_DEFINED;
  }
  if (stopPending_) {
    info->tStop = stopTime_ == kNow ? 0 : stopTime_;
    info->dwStopCookie = stopCookie_;
    info->dwFlags |= AM_STREAM_INFO_STOP_DEFINED;
  }
  if (discarding_) info->dwFlags |= AM_STREAM_INFO_DISCARDING;
  return S_OK;
}

bool OutputPin::discarding() const {
  std::lock_guard lock(control_);
  return discarding_;
}

// Clears just the delivery history. Pending requests and discarding_ survive, so a StopAt made
// before Run still holds the stream back in that run.
void OutputPin::resetForRun() {
  std::lock_guard lock(control_);
  deliveredSinceStart_ = false;
}

HRESULT OutputPin::deliver(const MediaSample& sample) {
  auto* input = dynamic_cast<InputPin*>(connectedPin());
  if (!input) return VFW_E_NOT_CONNECTED;
  Transition due;
  bool pass = false;
  {
    std::lock_guard lock(control_);
    // The transition, the pass decision and deliveredSinceStart_ change under one lock, so a
    // StopAt from another thread sees this sample as either counted or not yet handled.
    due = applyDue(sample.start, false);
    pass = !discarding_;
    if (pass) deliveredSinceStart_ = true;
  }
  // Goes ahead of the sample: if a stop and a later start both fell due, the receiver gets the end
  // of the old stretch before the first sample of the new one.
  announce(due);
  if (!pass) return S_FALSE;
  return input->receiveSample(sample);
}

// Bypasses stream control, so an end is passed on even while the pin is discarding; announce()
// relies on this, since discarding_ is already set when it sends a stop's end.
HRESULT OutputPin::deliverEndOfStream(const StreamEnd& end) {
  auto* input = dynamic_cast<InputPin*>(connectedPin());
  if (!input) return VFW_E_NOT_CONNECTED;
  input->receiveEndOfStream(end);
  return S_OK;
}

// ---- BaseFilter ----------------------------------------------------------------

void BaseFilter::PinDeleter::operator()(BasePin* pin) const { delete pin; }

BaseFilter::BaseFilter(Phone& phone, const CLSID& clsid)
    : phone_(phone), clsid_(clsid), stateLock_(phone), lock_(phone) {}

BaseFilter::~BaseFilter() {
  // Pins hold a reference to this filter, so they are destroyed here while its members still
  // exist.
  pins_.clear();
  if (clock_) clock_->Release();
}

HRESULT BaseFilter::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  void* found = nullptr;
  if (iid == IID_IUnknown || iid == IID_IPersist || iid == IID_IMediaFilter || iid == IID_IBaseFilter)
    found = static_cast<IBaseFilter*>(this);
  else
    found = findInterface(iid);
  *object = found;
  if (!found) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

ULONG BaseFilter::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG BaseFilter::Release() {
  // acquire-release makes what other threads did before dropping their references visible to the
  // thread that deletes.
  const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

void* BaseFilter::findInterface(REFIID) { return nullptr; }
HRESULT BaseFilter::onPause(FILTER_STATE) { return S_OK; }
HRESULT BaseFilter::onRun(REFERENCE_TIME) { return S_OK; }
void BaseFilter::onStop() {}

HRESULT BaseFilter::GetClassID(CLSID* classId) {
  if (!classId) return E_POINTER;
  *classId = clsid_;
  return S_OK;
}

HRESULT BaseFilter::Stop() {
  std::lock_guard guard(stateLock_);
  if (state() == State_Stopped) return S_OK;
  // Stored before onStop() so that streaming threads and incoming samples see Stopped while the
  // hook waits for them to end.
  state_.store(State_Stopped, std::memory_order_release);
  onStop();
  // The run's streams ended with it: a stream-control stop before the next run
  // has nothing to end.
  for (auto& pin : pins_)
    if (auto* output = dynamic_cast<OutputPin*>(pin.get())) output->resetForRun();
  return S_OK;
}

HRESULT BaseFilter::Pause() {
  std::lock_guard guard(stateLock_);
  const FILTER_STATE from = state();
  if (from == State_Paused) return S_OK;
  // Read before the hook and before the state changes, because streamTime() depends on the state
  // and the hook may take time. With a run start of 1000 and a clock of 6000 the filter pauses at
  // 5000; from Stopped it is 0.
  const REFERENCE_TIME pausedAt = streamTime();
  const HRESULT hr = onPause(from);
  if (FAILED(hr)) return hr;
  pausedAt_.store(from == State_Running ? pausedAt : 0, std::memory_order_release);
  state_.store(State_Paused, std::memory_order_release);
  return S_OK;
}

HRESULT BaseFilter::Run(REFERENCE_TIME start) {
  std::lock_guard guard(stateLock_);
  if (state() == State_Running) return S_OK;
  if (state() == State_Stopped) {
    const HRESULT hr = onPause(State_Stopped);
    if (FAILED(hr)) return hr;
    pausedAt_.store(0, std::memory_order_release);
    state_.store(State_Paused, std::memory_order_release);
    for (auto& pin : pins_)
      if (auto* output = dynamic_cast<OutputPin*>(pin.get())) output->resetForRun();
  }
  // Stored before the state, so a thread that reads Running in streamTime() also reads this run's
  // start and not the previous one.
  runStart_.store(start, std::memory_order_release);
  state_.store(State_Running, std::memory_order_release);
  const HRESULT hr = onRun(start);
  // Falls back to Paused because onPause has already succeeded by now. pausedAt_ was not changed
  // by the attempt to run, so streamTime() gives the paused value again.
  if (FAILED(hr)) {
    state_.store(State_Paused, std::memory_order_release);
    return hr;
  }
  return S_OK;
}

HRESULT BaseFilter::GetState(DWORD, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  *state = this->state();
  return S_OK;
}

HRESULT BaseFilter::SetSyncSource(IReferenceClock* clock) {
  // The new clock is referenced before the old one is released, so setting the same clock again
  // cannot drop it to zero in between.
  if (clock) clock->AddRef();
  IReferenceClock* old = nullptr;
  {
    std::lock_guard lock(graphMutex_);
    old = std::exchange(clock_, clock);
  }
  if (old) old->Release();
  return S_OK;
}

HRESULT BaseFilter::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  std::lock_guard lock(graphMutex_);
  *clock = clock_;
  if (clock_) clock_->AddRef();
  return S_OK;
}

HRESULT BaseFilter::EnumPins(IEnumPins** pins) {
  if (!pins) return E_POINTER;
  std::vector<IPin*> items;
  for (auto& pin : pins_) {
    // Each pointer goes to the enumerator with a reference already taken, which in effect holds
    // this filter.
    pin->AddRef();
    items.push_back(static_cast<IPin*>(pin.get()));
  }
  *pins = new PinEnumerator(std::move(items));
  return S_OK;
}

HRESULT BaseFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (!id || !pin) return E_POINTER;
  *pin = nullptr;
  const std::u16string wanted(id);
  for (auto& candidate : pins_) {
    if (candidate->name() != wanted) continue;
    *pin = static_cast<IPin*>(candidate.get());
    (*pin)->AddRef();
    return S_OK;
  }
  return VFW_E_NOT_FOUND;
}

HRESULT BaseFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  std::lock_guard lock(graphMutex_);
  copyName(name_, info->achName, MAX_FILTER_NAME);
  info->pGraph = graph_;
  // The filter itself holds no reference to the graph; this one belongs to the caller, who
  // releases it.
  if (graph_) graph_->AddRef();
  return S_OK;
}

HRESULT BaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  // The sink is looked up before graphMutex_ is taken, as QueryInterface runs the graph's code. A
  // graph without an event sink leaves it null, and notifyEvent then returns false.
  IMediaEventSink* sink = nullptr;
  if (graph && SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))) && sink)
    sink->Release();  // kept without a reference, as the graph is
  std::lock_guard lock(graphMutex_);
  graph_ = graph;
  sink_ = graph ? sink : nullptr;
  name_ = graph && name ? std::u16string(name) : std::u16string();
  return S_OK;
}

HRESULT BaseFilter::QueryVendorInfo(LPWSTR* vendorInfo) {
  if (vendorInfo) *vendorInfo = nullptr;
  return E_NOTIMPL;
}

const std::u16string& BaseFilter::name() const { return name_; }

IFilterGraph* BaseFilter::graph() const {
  std::lock_guard lock(graphMutex_);
  return graph_;
}

REFERENCE_TIME BaseFilter::clockTime() const { return phone_.kernel().clock().sinceBoot().count(); }

// Can be negative while running if the run start lies ahead: a start of 1000 with the clock at 900
// gives -100.
REFERENCE_TIME BaseFilter::streamTime() const {
  switch (state()) {
    case State_Running:
      return clockTime() - runStart();
    case State_Paused:
      return pausedAt_.load(std::memory_order_acquire);
    default:
      return 0;
  }
}

bool BaseFilter::notifyEvent(long code, LONG_PTR param1, LONG_PTR param2) {
  // Held across Notify so that JoinFilterGraph cannot replace the sink during the call. The sink
  // must not call back on this thread into methods that take graphMutex_, such as QueryFilterInfo,
  // since the mutex is not recursive.
  std::lock_guard lock(graphMutex_);
  if (!sink_) return false;
  return SUCCEEDED(sink_->Notify(code, param1, param2));
}

void BaseFilter::notifyStreamStopped(const StreamEnd& end) {
  if (!end.byStreamControl) return;
  notifyEvent(EC_STREAM_CONTROL_STOPPED, reinterpret_cast<LONG_PTR>(end.stoppedPin), LONG_PTR(end.cookie));
}

// ---- StreamingThread ---------------------------------------------------------------

struct StreamingThread::State {
  bool stop = false;  // guarded by the kernel lock
};

StreamingThread::StreamingThread(Phone& phone) : phone_(phone) {}

StreamingThread::~StreamingThread() { stop(); }

bool StreamingThread::running() const {
  if (!thread_) return false;
  auto lock = phone_.kernel().scheduler().lock();
  return !thread_->ended;
}

bool StreamingThread::start(Duration firstDue, Duration period, std::function<bool(Duration due)> tick) {
  if (running() || period <= Duration::zero() || !tick) return false;
  stop();  // a thread that ended by itself is collected
  // Shared with the thread body, which captures this and the phone but not the StreamingThread
  // object, so the body does not depend on that object's members.
  auto state = std::make_shared<State>();
  Phone& phone = phone_;
  auto thread = startSystemThread(phone_, [&phone, state, firstDue, period, tick = std::move(tick)]() -> uint32_t {
    Scheduler& scheduler = phone.kernel().scheduler();
    Duration due = firstDue;
    for (;;) {
      {
        auto lock = scheduler.lock();
        // A timeout is the normal case and means the tick is due; stop() ends the wait early, and
        // no further tick is made.
        const WaitStatus status = scheduler.waitUntil(lock, [&] { return state->stop; }, Deadline::at(due));
        if (status != WaitStatus::TimedOut) break;
      }
      if (!tick(due)) break;
      Duration next = due + period;
      const Duration now = scheduler.clock().sinceBoot();
      // Skips ticks that are over a period late but stays on the original grid. With due 0, period
      // 10 and now 35, next goes from 10 to 30 and fires at once; 10 and 20 are dropped. With now
      // 15, next stays 10 and nothing is skipped.
      if (next + period <= now) next += ((now - next) / period) * period;
      due = next;
    }
    return 0;
  });
  if (!thread) return false;
  // Set only after the thread has started, so a failed start leaves the object as if there were no
  // thread.
  state_ = std::move(state);
  thread_ = std::move(thread);
  return true;
}

void StreamingThread::stop() {
  if (!thread_) return;
  Scheduler& scheduler = phone_.kernel().scheduler();
  {
    auto lock = scheduler.lock();
    // The flag changes under the scheduler lock that the waiting thread tests it with, so the
    // wake-up cannot be missed.
    state_->stop = true;
    scheduler.signalChanged(lock);
  }
  // Waiting here for itself would never finish. thread_ and state_ are kept, so a later stop() or
  // start() from another thread can collect it.
  if (threadContext().thread == thread_.get()) return;  // asked from its own tick: it ends after it
  awaitThreadEnd(phone_, *thread_);
  thread_.reset();
  state_.reset();
}

std::shared_ptr<ThreadObject> startSystemThread(Phone& phone, std::function<uint32_t()> body) {
  Kernel::ThreadStart start;
  start.processId = Kernel::kSystemProcessId;
  start.body = std::move(body);
  uint32_t error = 0;
  return phone.kernel().startThread(std::move(start), error);
}

// The first wait has no deadline, so the thread must already have been asked to end.
void awaitThreadEnd(Phone& phone, ThreadObject& thread) {
  Scheduler& scheduler = phone.kernel().scheduler();
  auto lock = scheduler.lock();
  Waitable* object = &thread;
  const ObjectWaitResult result =
      scheduler.waitForObjects(lock, std::span<Waitable* const>(&object, 1), WaitFor::Any, Deadline::never());
  if (result.status == WaitStatus::Satisfied) return;
  while (!thread.ended) {
    // Unlocked during the sleep so that other threads can take the scheduler lock; `ended` is read
    // again only with it held.
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lock.lock();
  }
}

}  // namespace kelo::dshow
