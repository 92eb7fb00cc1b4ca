/*
 * Keeps a set of named DirectShow filters, joins their pins and moves them together between
 * stopped, paused and running. State changes walk the filters in an order worked out from their
 * connections, with sinks ahead of sources for starting and the reverse for stopping. The filter
 * list, clock and state are guarded by lock_, which must be re-entrant because methods holding it
 * call others that take it again. Events travel separately: filters post them through Notify into
 * a queue under the scheduler's lock, and GetEvent or WaitForCompletion waits on that queue.
 * Stream positions are computed from the since-boot clock and the recorded start or pause time.
 */
#include "dshow/filter_graph.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "dshow/enumerators.h"
#include "kernel/kernel.h"
#include "kernel/sync_objects.h"
#include "phone/phone.h"

namespace kelo::dshow {

// Returns the error itself, so a stub can log and fail in a single return statement. The name is
// used purely as log text.
HRESULT notImplemented(Phone& phone, const char* name) {
  phone.kernel().log(std::string(name) + ": not implemented");
  return E_NOTIMPL;
}

namespace {

// The output pins' downstream filters of a filter (each referenced).
std::vector<IBaseFilter*> downstreamOf(IBaseFilter* filter) {
  // The references in this list come from QueryPinInfo, which adds one to pFilter, and the caller
  // must release them. A filter reached through two pins appears twice, with one reference for
  // each appearance. If the pins can't be enumerated the list is empty, so the ordering treats the
  // filter as a sink.
  std::vector<IBaseFilter*> result;
  IEnumPins* pins = nullptr;
  if (FAILED(filter->EnumPins(&pins)) || !pins) return result;
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION direction = PINDIR_INPUT;
    IPin* peer = nullptr;
    if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT &&
        SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
      PIN_INFO info{};
      if (SUCCEEDED(peer->QueryPinInfo(&info)) && info.pFilter) result.push_back(info.pFilter);
      peer->Release();
    }
    pin->Release();
  }
  pins->Release();
  return result;
}

// Disconnects both ends of every connection of a filter's pins.
void disconnectAll(IBaseFilter* filter) {
  IEnumPins* pins = nullptr;
  if (FAILED(filter->EnumPins(&pins)) || !pins) return;
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    IPin* peer = nullptr;
    // The peer must be fetched before this pin is disconnected, since the pin is the route to it.
    // An unconnected pin has no peer and gets just its own Disconnect.
    if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
      peer->Disconnect();
      peer->Release();
    }
    pin->Disconnect();
    pin->Release();
  }
  pins->Release();
}

// COM guarantees that asking one object for IUnknown gives the same pointer whichever interface is
// asked, while its other interface pointers may differ. Comparing the IUnknown pointers is
// therefore the identity test. Both arguments must be non-null; if the first query yields nothing,
// the objects count as different.
bool sameObject(IUnknown* a, IUnknown* b) {
  IUnknown* x = nullptr;
  IUnknown* y = nullptr;
  a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&x));
  b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&y));
  const bool same = x && x == y;
  if (x) x->Release();
  if (y) y->Release();
  return same;
}

}  // namespace

// ---- ReferenceClock ------------------------------------------------------------------

HRESULT ReferenceClock::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IReferenceClock) {
    *object = static_cast<IReferenceClock*>(this);
    addRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

// Reads the same since-boot counter as FilterGraph::now(), so start times the graph passes to Run
// are on this clock's scale.
HRESULT ReferenceClock::GetTime(REFERENCE_TIME* time) {
  if (!time) return E_POINTER;
  *time = phone_.kernel().clock().sinceBoot().count();
  return S_OK;
}

HRESULT ReferenceClock::AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HANDLE, DWORD_PTR* cookie) {
  // Clears the cookie although the call fails, so the caller isn't left with an uninitialised
  // value.
  if (cookie) *cookie = 0;
  return notImplemented(phone_, "IReferenceClock::AdviseTime");
}

HRESULT ReferenceClock::AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HANDLE, DWORD_PTR* cookie) {
  if (cookie) *cookie = 0;
  return notImplemented(phone_, "IReferenceClock::AdvisePeriodic");
}

HRESULT ReferenceClock::Unadvise(DWORD_PTR) { return notImplemented(phone_, "IReferenceClock::Unadvise"); }

// ---- FilterGraph ------------------------------------------------------------------------

FilterGraph::FilterGraph(Phone& phone)
    : phone_(phone), lock_(phone), eventReady_(std::make_shared<EventObject>(EventObject::Reset::Manual, false)) {
  // The reference that comes with creation belongs to the graph and is given up in SetSyncSource
  // or the destructor.
  clock_ = new ReferenceClock(phone);
  // The handle and eventReady_ refer to one manual-reset event, initially unsignalled. Notify and
  // GetEvent change it directly, and the application waits on it through the handle.
  eventHandle_ = phone.kernel().handles().insert(eventReady_);
}

FilterGraph::~FilterGraph() {
  // Filters are stopped and detached while the clock and event are still there, because stopping
  // them may still use either. Removing from the back avoids shifting the remaining entries. The
  // clock can be null here if SetSyncSource was given null.
  stopAll();
  while (!entries_.empty()) removeEntry(entries_.size() - 1);
  if (clock_) clock_->Release();
  phone_.kernel().handles().close(eventHandle_);
}

HRESULT FilterGraph::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  void* found = nullptr;
  // IUnknown has to resolve to one fixed base, here IGraphBuilder, since the class inherits it
  // through several interfaces and COM identity depends on a constant pointer. Each cast selects
  // the base whose method table matches the requested interface.
  if (iid == IID_IUnknown || iid == IID_IFilterGraph || iid == IID_IGraphBuilder)
    found = static_cast<IGraphBuilder*>(this);
  else if (iid == IID_IMediaControl)
    found = static_cast<IMediaControl*>(this);
  else if (iid == IID_IMediaEvent)
    found = static_cast<IMediaEvent*>(this);
  else if (iid == IID_IMediaEventSink)
    found = static_cast<IMediaEventSink*>(this);
  else if (iid == IID_IMediaSeeking)
    found = static_cast<IMediaSeeking*>(this);
  else if (iid == IID_IMediaFilter || iid == IID_IPersist)
    found = static_cast<IMediaFilter*>(this);
  *object = found;
  if (!found) return E_NOINTERFACE;
  addRef();
  return S_OK;
}

REFERENCE_TIME FilterGraph::now() const { return phone_.kernel().clock().sinceBoot().count(); }

// Tries the cheap pointer comparison before the COM identity test, so a filter is also found
// through another of its interfaces. The returned pointer is good until entries_ changes, so the
// caller should hold lock_ while using it.
FilterGraph::Entry* FilterGraph::find(IUnknown* filter) {
  for (Entry& entry : entries_)
    if (entry.filter == filter || sameObject(entry.filter, filter)) return &entry;
  return nullptr;
}

bool FilterGraph::contains(IPin* pin) {
  PIN_INFO info{};
  if (FAILED(pin->QueryPinInfo(&info)) || !info.pFilter) return false;
  const bool found = find(info.pFilter) != nullptr;
  // QueryPinInfo added a reference to the filter, which must be dropped whether or not it was
  // found.
  info.pFilter->Release();
  return found;
}

// Returns a snapshot that stays usable after lock_ is released, because each filter carries an
// extra reference that passes to the receiver.
std::vector<IBaseFilter*> FilterGraph::filters() {
  std::lock_guard guard(lock_);
  std::vector<IBaseFilter*> result;
  for (Entry& entry : entries_) {
    entry.filter->AddRef();
    result.push_back(entry.filter);
  }
  return result;
}

HRESULT FilterGraph::AddFilter(IBaseFilter* filter, LPCWSTR name) {
  if (!filter) return E_POINTER;
  std::lock_guard guard(lock_);
  // Adding a filter that is already present succeeds and changes nothing; its existing name stays
  // even if another was asked for.
  if (find(filter)) return S_OK;
  const std::u16string base = name && *name ? std::u16string(name) : std::u16string(u"Filter");
  std::u16string unique = base;
  const auto taken = [&](const std::u16string& candidate) {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == candidate; });
  };
  // Counts up until the name is free. If "Cam" and "Cam 0001" exist, adding another "Cam" tries
  // both and settles on "Cam 0002". A null or empty name starts from "Filter".
  for (int n = 1; taken(unique); ++n) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, " %04d", n);
    unique = base + std::u16string(suffix, suffix + std::char_traits<char>::length(suffix));
  }
  // The filter joins before it is recorded, so a refusal leaves the graph unchanged and no
  // reference is held.
  const HRESULT joined = filter->JoinFilterGraph(this, unique.c_str());
  if (FAILED(joined)) return joined;
  filter->SetSyncSource(clock_);
  filter->AddRef();
  entries_.push_back({filter, unique});
  // VFW_S_DUPLICATE_NAME is a success code: the filter was added, under a changed name. Callers
  // must test with SUCCEEDED rather than compare with S_OK.
  return unique == base ? S_OK : VFW_S_DUPLICATE_NAME;
}

// The index must be valid, and lock_ held if other threads can reach the graph. The entry goes
// first, so calls made back into the graph during teardown no longer find the filter. The
// reference the entry held keeps the filter alive until the final Release.
void FilterGraph::removeEntry(size_t index) {
  IBaseFilter* filter = entries_[index].filter;
  entries_.erase(entries_.begin() + ptrdiff_t(index));
  filter->Stop();
  disconnectAll(filter);
  filter->SetSyncSource(nullptr);
  filter->JoinFilterGraph(nullptr, nullptr);
  filter->Release();
}

HRESULT FilterGraph::RemoveFilter(IBaseFilter* filter) {
  if (!filter) return E_POINTER;
  std::lock_guard guard(lock_);
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].filter == filter || sameObject(entries_[i].filter, filter)) {
      // removeEntry shifts the later entries down, so the loop must end here instead of going on
      // with its index.
      removeEntry(i);
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

HRESULT FilterGraph::EnumFilters(IEnumFilters** out) {
  if (!out) return E_POINTER;
  *out = new FilterEnumerator(filters());
  return S_OK;
}

HRESULT FilterGraph::FindFilterByName(LPCWSTR name, IBaseFilter** filter) {
  if (!name || !filter) return E_POINTER;
  *filter = nullptr;
  std::lock_guard guard(lock_);
  for (Entry& entry : entries_) {
    if (entry.name != name) continue;
    entry.filter->AddRef();
    *filter = entry.filter;
    return S_OK;
  }
  return VFW_E_NOT_FOUND;
}

// Checks membership before direction, then lets the output pin negotiate with the input. Both
// pins' filters must already be in the graph. No intermediate filter is inserted, and a null type
// leaves the choice of format to the pins.
HRESULT FilterGraph::ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type) {
  if (!output || !input) return E_POINTER;
  std::lock_guard guard(lock_);
  if (!contains(output) || !contains(input)) return VFW_E_NOT_IN_GRAPH;
  PIN_DIRECTION direction = PINDIR_INPUT;
  if (FAILED(output->QueryDirection(&direction)) || direction != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
  if (FAILED(input->QueryDirection(&direction)) || direction != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
  return output->Connect(input, type);
}

HRESULT FilterGraph::Connect(IPin* output, IPin* input) { return ConnectDirect(output, input, nullptr); }

HRESULT FilterGraph::Reconnect(IPin*) { return notImplemented(phone_, "IFilterGraph::Reconnect"); }

HRESULT FilterGraph::Disconnect(IPin* pin) {
  if (!pin) return E_POINTER;
  return pin->Disconnect();
}

HRESULT FilterGraph::SetDefaultSyncSource() {
  IReferenceClock* clock = new ReferenceClock(phone_);
  const HRESULT hr = SetSyncSource(clock);
  // SetSyncSource took its own reference, so the one from creation is dropped here.
  clock->Release();
  return hr;
}

HRESULT FilterGraph::Render(IPin*) { return notImplemented(phone_, "IGraphBuilder::Render"); }
HRESULT FilterGraph::RenderFile(LPCWSTR, LPCWSTR) { return notImplemented(phone_, "IGraphBuilder::RenderFile"); }
HRESULT FilterGraph::AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter** filter) {
  if (filter) *filter = nullptr;
  return notImplemented(phone_, "IGraphBuilder::AddSourceFilter");
}
HRESULT FilterGraph::SetLogFile(DWORD_PTR) { return notImplemented(phone_, "IGraphBuilder::SetLogFile"); }
// Building never runs in the background here, so there is nothing to abort and
// every operation may continue.
HRESULT FilterGraph::Abort() { return S_OK; }
HRESULT FilterGraph::ShouldOperationContinue() { return S_OK; }

// Builds the order in which data consumers precede their producers. With source, transform and
// sink added in that order, the first pass takes the sink, the second the transform and the third
// the source. The returned pointers carry no extra reference, so callers keep lock_ held while
// they use them.
std::vector<IBaseFilter*> FilterGraph::sinksFirst() {
  // Repeatedly take the filters whose downstream filters are all taken already.
  std::vector<IBaseFilter*> pending;
  std::vector<std::vector<IBaseFilter*>> downstream;
  for (Entry& entry : entries_) {
    pending.push_back(entry.filter);
    downstream.push_back(downstreamOf(entry.filter));
  }
  std::vector<IBaseFilter*> order;
  std::vector<bool> taken(pending.size(), false);
  // The cast to bool gives both returns the same type; vector<bool> would otherwise yield a proxy
  // object and the lambda's return type could not be deduced.
  const auto isTaken = [&](IBaseFilter* filter) {
    for (size_t i = 0; i < pending.size(); ++i)
      if (pending[i] == filter || sameObject(pending[i], filter)) return bool(taken[i]);
    return true;  // outside the graph: no constraint
  };
  while (order.size() < pending.size()) {
    bool progress = false;
    for (size_t i = 0; i < pending.size(); ++i) {
      if (taken[i]) continue;
      if (!std::all_of(downstream[i].begin(), downstream[i].end(), isTaken)) continue;
      taken[i] = true;
      order.push_back(pending[i]);
      progress = true;
    }
    if (!progress) {  // a cycle: take the rest in the order they were added
      for (size_t i = 0; i < pending.size(); ++i)
        if (!taken[i]) order.push_back(pending[i]);
      break;
    }
  }
  // Releases the references collected by downstreamOf. The cycle case leaves the loop with break
  // rather than returning, so it passes through here too.
  for (auto& list : downstream)
    for (IBaseFilter* filter : list) filter->Release();
  return order;
}

// Walks the order backwards, so sources stop before the filters they feed. A failure doesn't end
// the walk: the remaining filters are still stopped, the state becomes stopped, and the first
// error is returned.
HRESULT FilterGraph::stopAll() {
  std::lock_guard guard(lock_);
  std::vector<IBaseFilter*> order = sinksFirst();
  HRESULT result = S_OK;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const HRESULT hr = (*it)->Stop();
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  state_ = State_Stopped;
  pausedAt_ = 0;
  resumable_ = false;
  return result;
}

// Starts in two passes: filters that are stopped are paused first, then all are run with the same
// start time. Any failure stops the whole graph, so it isn't left half running. If the graph is
// already running, the new start time is ignored.
HRESULT FilterGraph::runAt(REFERENCE_TIME start) {
  std::lock_guard guard(lock_);
  if (state_ == State_Running) return S_OK;
  const std::vector<IBaseFilter*> order = sinksFirst();
  for (IBaseFilter* filter : order) {
    FILTER_STATE state = State_Stopped;
    // Filters already paused, as after Pause, are skipped. If the state can't be read, the filter
    // is paused anyway.
    if (SUCCEEDED(filter->GetState(0, &state)) && state != State_Stopped) continue;
    const HRESULT hr = filter->Pause();
    if (FAILED(hr)) {
      // Takes lock_ a second time on this thread, which is why the lock has to allow nesting.
      stopAll();
      return hr;
    }
  }
  for (IBaseFilter* filter : order) {
    const HRESULT hr = filter->Run(start);
    if (FAILED(hr)) {
      stopAll();
      return hr;
    }
  }
  runStart_ = start;
  state_ = State_Running;
  resumable_ = false;
  return S_OK;
}

HRESULT FilterGraph::Run() {
  std::lock_guard guard(lock_);
  // After a pause from running the stream time goes on from where it paused.
  return runAt(resumable_ ? now() - pausedAt_ : now());
}
HRESULT FilterGraph::Run(REFERENCE_TIME start) { return runAt(start); }

HRESULT FilterGraph::Pause() {
  std::lock_guard guard(lock_);
  if (state_ == State_Paused) return S_OK;
  std::vector<IBaseFilter*> order = sinksFirst();
  // From running the sources pause first, so nothing flows into paused sinks.
  if (state_ == State_Running) std::reverse(order.begin(), order.end());
  // Measured before the filters are paused, so time spent in their Pause calls isn't counted.
  // Pausing from stopped gives position 0.
  const REFERENCE_TIME position = state_ == State_Running ? now() - runStart_ : 0;
  for (IBaseFilter* filter : order) {
    const HRESULT hr = filter->Pause();
    if (FAILED(hr)) {
      stopAll();
      return hr;
    }
  }
  // Must be set before state_ is overwritten, as it records whether the pause came from running. A
  // pause from stopped leaves it false, and the next Run then starts at the current time.
  resumable_ = state_ == State_Running;
  pausedAt_ = position;
  state_ = State_Paused;
  return S_OK;
}

HRESULT FilterGraph::Stop() { return stopAll(); }

// The timeout is unused: the graph's recorded state is returned as soon as lock_ is free, without
// asking the filters.
HRESULT FilterGraph::GetState(LONG, OAFilterState* state) {
  if (!state) return E_POINTER;
  std::lock_guard guard(lock_);
  *state = state_;
  return S_OK;
}

HRESULT FilterGraph::GetState(DWORD, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  std::lock_guard guard(lock_);
  *state = state_;
  return S_OK;
}

HRESULT FilterGraph::StopWhenReady() { return stopAll(); }

HRESULT FilterGraph::GetClassID(CLSID* classId) {
  if (!classId) return E_POINTER;
  *classId = CLSID_FilterGraph;
  return S_OK;
}

HRESULT FilterGraph::SetSyncSource(IReferenceClock* clock) {
  std::lock_guard guard(lock_);
  // The new clock is referenced before the old one is released, so passing the current clock again
  // can't destroy it in between. Null is accepted and leaves the graph and its filters without a
  // clock.
  if (clock) clock->AddRef();
  if (clock_) clock_->Release();
  clock_ = clock;
  for (Entry& entry : entries_) entry.filter->SetSyncSource(clock);
  return S_OK;
}

HRESULT FilterGraph::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  std::lock_guard guard(lock_);
  *clock = clock_;
  if (clock_) clock_->AddRef();
  return S_OK;
}

// ---- Events ------------------------------------------------------------------------------

HRESULT FilterGraph::Notify(long code, LONG_PTR param1, LONG_PTR param2) {
  Scheduler& scheduler = phone_.kernel().scheduler();
  auto lock = scheduler.lock();
  events_.push_back({code, param1, param2});
  eventReady_->set(scheduler, lock);
  return S_OK;
}

HRESULT FilterGraph::GetEventHandle(OAEVENT* event) {
  if (!event) return E_POINTER;
  *event = reinterpret_cast<OAEVENT>(eventHandle_);
  return S_OK;
}

HRESULT FilterGraph::GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, long milliseconds) {
  if (!code || !param1 || !param2) return E_POINTER;
  Scheduler& scheduler = phone_.kernel().scheduler();
  auto lock = scheduler.lock();
  // Removes the oldest event and fills the outputs. The manual-reset event stays signalled while
  // events remain and is reset on removing the last one. With two queued, the first call leaves it
  // set and the second clears it.
  const auto take = [&] {
    if (events_.empty()) return false;
    const Event event = events_.front();
    events_.pop_front();
    if (events_.empty()) eventReady_->reset(lock);
    *code = event.code;
    *param1 = event.param1;
    *param2 = event.param2;
    return true;
  };
  if (take()) return S_OK;
  *code = 0;
  *param1 = *param2 = 0;
  // A zero timeout makes this a poll, and a caller without scheduler state cannot be put to sleep.
  // Both get E_ABORT with the outputs already cleared.
  if (milliseconds == 0 || !scheduler.callerState()) return E_ABORT;
  const Deadline deadline = scheduler.deadlineAfterMilliseconds(static_cast<uint32_t>(milliseconds));
  // take doubles as the wait condition, so a satisfied wait means an event has been removed and
  // the outputs are filled. A timeout of -1 is converted to 0xFFFFFFFF.
  const WaitStatus status = scheduler.waitUntil(lock, take, deadline);
  return status == WaitStatus::Satisfied ? S_OK : E_ABORT;
}

// Looks through the whole queue for a completion, error or user abort, without removing it.
// GetEvent can still deliver that event, and until it does, further calls here return at once with
// the same code. On timeout the code stays 0.
HRESULT FilterGraph::WaitForCompletion(long milliseconds, long* code) {
  if (!code) return E_POINTER;
  *code = 0;
  Scheduler& scheduler = phone_.kernel().scheduler();
  auto lock = scheduler.lock();
  const auto completed = [&] {
    for (const Event& event : events_) {
      if (event.code == EC_COMPLETE || event.code == EC_ERRORABORT || event.code == EC_USERABORT) {
        *code = event.code;
        return true;
      }
    }
    return false;
  };
  if (completed()) return S_OK;
  if (milliseconds == 0 || !scheduler.callerState()) return E_ABORT;
  const WaitStatus status =
      scheduler.waitUntil(lock, completed, scheduler.deadlineAfterMilliseconds(static_cast<uint32_t>(milliseconds)));
  return status == WaitStatus::Satisfied ? S_OK : E_ABORT;
}

// The graph handles no event by default: every event reaches the application,
// so there is nothing to cancel or restore.
HRESULT FilterGraph::CancelDefaultHandling(long) { return S_OK; }
HRESULT FilterGraph::RestoreDefaultHandling(long) { return S_OK; }
HRESULT FilterGraph::FreeEventParams(long, LONG_PTR, LONG_PTR) { return S_OK; }

// ---- Seeking --------------------------------------------------------------------------------

HRESULT FilterGraph::GetCapabilities(DWORD* capabilities) {
  if (!capabilities) return E_POINTER;
  *capabilities = 0;  // a live capture: nothing to seek
  return S_OK;
}

// Asking for nothing succeeds, while asking for any capability fails with the mask cleared. For
// example, a mask of 1 comes back as 0 with E_FAIL.
HRESULT FilterGraph::CheckCapabilities(DWORD* capabilities) {
  if (!capabilities) return E_POINTER;
  const bool asked = *capabilities != 0;
  *capabilities = 0;
  return asked ? E_FAIL : S_OK;
}

HRESULT FilterGraph::IsFormatSupported(const GUID* format) {
  if (!format) return E_POINTER;
  // S_FALSE also passes SUCCEEDED, so callers must compare with S_OK to learn whether the format
  // is supported. SetTimeFormat reports the same mismatch as the error E_INVALIDARG.
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT FilterGraph::QueryPreferredFormat(GUID* format) {
  if (!format) return E_POINTER;
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

HRESULT FilterGraph::GetTimeFormat(GUID* format) { return QueryPreferredFormat(format); }

HRESULT FilterGraph::IsUsingTimeFormat(const GUID* format) { return IsFormatSupported(format); }

HRESULT FilterGraph::SetTimeFormat(const GUID* format) {
  if (!format) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

HRESULT FilterGraph::GetDuration(LONGLONG*) { return notImplemented(phone_, "IMediaSeeking::GetDuration"); }
HRESULT FilterGraph::GetStopPosition(LONGLONG*) {
  return notImplemented(phone_, "IMediaSeeking::GetStopPosition");
}

// While running, the position is the time elapsed since runStart_: a start of 4400 read at 5000
// gives 600. It is negative if Run was given a start time still in the future. Paused reports the
// frozen position, stopped reports 0.
HRESULT FilterGraph::GetCurrentPosition(LONGLONG* current) {
  if (!current) return E_POINTER;
  std::lock_guard guard(lock_);
  switch (state_) {
    case State_Running:
      *current = now() - runStart_;
      break;
    case State_Paused:
      *current = pausedAt_;
      break;
    default:
      *current = 0;
  }
  return S_OK;
}

HRESULT FilterGraph::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                       const GUID* sourceFormat) {
  if (!target) return E_POINTER;
  // A null format stands for the current one, which here is media time. With both sides in media
  // time, conversion is a plain copy.
  const bool targetMedia = !targetFormat || *targetFormat == TIME_FORMAT_MEDIA_TIME;
  const bool sourceMedia = !sourceFormat || *sourceFormat == TIME_FORMAT_MEDIA_TIME;
  if (!targetMedia || !sourceMedia) return E_INVALIDARG;
  *target = source;
  return S_OK;
}

HRESULT FilterGraph::SetPositions(LONGLONG*, DWORD, LONGLONG*, DWORD) {
  return notImplemented(phone_, "IMediaSeeking::SetPositions");
}

HRESULT FilterGraph::GetPositions(LONGLONG* current, LONGLONG* stop) {
  if (stop) *stop = 0;
  (void)current;
  return notImplemented(phone_, "IMediaSeeking::GetPositions");
}

HRESULT FilterGraph::GetAvailable(LONGLONG*, LONGLONG*) {
  return notImplemented(phone_, "IMediaSeeking::GetAvailable");
}

HRESULT FilterGraph::SetRate(double rate) {
  // Normal speed is accepted without effect, since GetRate reports 1.0 in any case.
  if (rate == 1.0) return S_OK;
  return notImplemented(phone_, "IMediaSeeking::SetRate (other than 1)");
}

HRESULT FilterGraph::GetRate(double* rate) {
  if (!rate) return E_POINTER;
  *rate = 1.0;
  return S_OK;
}

HRESULT FilterGraph::GetPreroll(LONGLONG* preroll) {
  if (!preroll) return E_POINTER;
  *preroll = 0;
  return S_OK;
}

}  // namespace kelo::dshow
