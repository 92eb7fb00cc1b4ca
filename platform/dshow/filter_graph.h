// The filter graph (CLSID_FilterGraph) and its reference clock.
//
// The graph holds a reference to each filter it contains and tells the filter
// with JoinFilterGraph (the filter keeps the graph without one). Graph building,
// state changes and stream control come from the application's thread;
// IMediaEventSink::Notify may come from any thread (streaming threads raise
// events). Releasing the graph stops it, disconnects and removes every filter.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "dshow/filter_base.h"

namespace kelo {
class EventObject;
}

namespace kelo::dshow {

// IReferenceClock over the phone's clock: GetTime is the time since boot in
// 100 ns. Advise calls are not provided (no component needs them).
class ReferenceClock final : public IReferenceClock, private RefCounted {
 public:
  explicit ReferenceClock(Phone& phone) : phone_(phone) {}

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return addRef(); }
  ULONG Release() override { return release(); }

  HRESULT GetTime(REFERENCE_TIME* time) override;
  HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HANDLE event, DWORD_PTR* cookie) override;
  HRESULT AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HANDLE semaphore,
                         DWORD_PTR* cookie) override;
  HRESULT Unadvise(DWORD_PTR cookie) override;

 private:
  Phone& phone_;
};

class FilterGraph final : public IGraphBuilder,
                          public IMediaControl,
                          public IMediaEvent,
                          public IMediaEventSink,
                          public IMediaSeeking,
                          public IMediaFilter,
                          private RefCounted {
 public:
  explicit FilterGraph(Phone& phone);

  // IUnknown: IFilterGraph, IGraphBuilder, IMediaControl, IMediaEvent,
  // IMediaEventSink, IMediaSeeking, IMediaFilter, IPersist.
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return addRef(); }
  ULONG Release() override { return release(); }

  // IFilterGraph. AddFilter of a filter already in the graph succeeds and keeps
  // its one entry (and first name); a name in use gets a suffix (" 0001", ...)
  // and VFW_S_DUPLICATE_NAME. RemoveFilter stops the filter, disconnects both
  // ends of each of its connections and lets it go.
  HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override;
  HRESULT RemoveFilter(IBaseFilter* filter) override;
  HRESULT EnumFilters(IEnumFilters** filters) override;
  HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) override;
  // Both pins' filters must be in this graph (VFW_E_NOT_IN_GRAPH); the output
  // pin negotiates (OutputPin::Connect).
  HRESULT ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type) override;
  HRESULT Reconnect(IPin* pin) override;
  // This end only, as IPin::Disconnect.
  HRESULT Disconnect(IPin* pin) override;
  HRESULT SetDefaultSyncSource() override;

  // IGraphBuilder: Connect is a direct connection (no filters are inserted).
  HRESULT Connect(IPin* output, IPin* input) override;
  HRESULT Render(IPin* output) override;
  HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) override;
  HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** filter) override;
  HRESULT SetLogFile(DWORD_PTR file) override;
  HRESULT Abort() override;
  HRESULT ShouldOperationContinue() override;

  // IMediaControl (and IMediaFilter's Stop/Pause). Run pauses the filters that
  // are stopped and runs them, sinks first, with the run start at the clock's
  // now (after a Pause from running, so that the stream time goes on from where
  // it paused); a filter that fails stops the graph again and its failure is
  // returned. Stop stops the filters sources first.
  HRESULT Run() override;
  HRESULT Pause() override;
  HRESULT Stop() override;
  HRESULT GetState(LONG milliseconds, OAFilterState* state) override;
  HRESULT StopWhenReady() override;

  // IMediaEvent. GetEvent waits on the phone's clock (E_ABORT on time-out; no
  // wait on a thread that is no platform thread of the phone). The event handle
  // is a manual-reset event, signalled while events are queued; it belongs to
  // the graph (do not close it). Event parameters are plain values: nothing to free.
  HRESULT GetEventHandle(OAEVENT* event) override;
  HRESULT GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, long milliseconds) override;
  HRESULT WaitForCompletion(long milliseconds, long* code) override;
  HRESULT CancelDefaultHandling(long code) override;
  HRESULT RestoreDefaultHandling(long code) override;
  HRESULT FreeEventParams(long code, LONG_PTR param1, LONG_PTR param2) override;

  // IMediaEventSink: queues the event.
  HRESULT Notify(long code, LONG_PTR param1, LONG_PTR param2) override;

  // IMediaSeeking: a live graph. GetCurrentPosition is the stream time since Run
  // (while paused, where it paused; 0 when stopped); time format is media time.
  HRESULT GetCapabilities(DWORD* capabilities) override;
  HRESULT CheckCapabilities(DWORD* capabilities) override;
  HRESULT IsFormatSupported(const GUID* format) override;
  HRESULT QueryPreferredFormat(GUID* format) override;
  HRESULT GetTimeFormat(GUID* format) override;
  HRESULT IsUsingTimeFormat(const GUID* format) override;
  HRESULT SetTimeFormat(const GUID* format) override;
  HRESULT GetDuration(LONGLONG* duration) override;
  HRESULT GetStopPosition(LONGLONG* stop) override;
  HRESULT GetCurrentPosition(LONGLONG* current) override;
  HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                            const GUID* sourceFormat) override;
  HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
  HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
  HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
  HRESULT SetRate(double rate) override;
  HRESULT GetRate(double* rate) override;
  HRESULT GetPreroll(LONGLONG* preroll) override;

  // IMediaFilter (the graph's own state and clock).
  HRESULT GetClassID(CLSID* classId) override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) override;
  HRESULT SetSyncSource(IReferenceClock* clock) override;
  HRESULT GetSyncSource(IReferenceClock** clock) override;

  // ---- For the capture graph builder.
  // The filters in the order they were added, each referenced (the caller
  // releases them).
  std::vector<IBaseFilter*> filters();
  Phone& phone() const { return phone_; }

 private:
  ~FilterGraph() override;

  struct Entry {
    IBaseFilter* filter;  // referenced
    std::u16string name;
  };
  struct Event {
    long code;
    LONG_PTR param1;
    LONG_PTR param2;
  };

  // With lock_ held.
  Entry* find(IUnknown* filter);
  bool contains(IPin* pin);
  // The filters ordered so that every filter comes before the filters upstream of
  // it (sinks first); reversed, sources first.
  std::vector<IBaseFilter*> sinksFirst();
  HRESULT runAt(REFERENCE_TIME start);
  HRESULT stopAll();
  void removeEntry(size_t index);
  REFERENCE_TIME now() const;

  Phone& phone_;
  FilterLock lock_;  // the filter list and the graph state
  std::vector<Entry> entries_;
  FILTER_STATE state_ = State_Stopped;
  REFERENCE_TIME runStart_ = 0;
  REFERENCE_TIME pausedAt_ = 0;
  bool resumable_ = false;  // paused from running: Run continues the stream time
  IReferenceClock* clock_ = nullptr;  // referenced; the phone's clock unless set otherwise

  // Guarded by the kernel lock.
  std::deque<Event> events_;
  std::shared_ptr<EventObject> eventReady_;
  HANDLE eventHandle_ = nullptr;
};

// Logs "<name>: not implemented" to the phone's debug output and returns E_NOTIMPL.
HRESULT notImplemented(Phone& phone, const char* name);

}  // namespace kelo::dshow
