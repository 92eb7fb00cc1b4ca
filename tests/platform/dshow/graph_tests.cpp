// The filter graph and the capture graph builder over small test filters: graph
// building, negotiation, run order, stream control with cookies on the virtual
// clock, events and their time-outs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dshow/capture_graph_builder.h"
#include "dshow/filter_graph.h"
#include "kernel/thread.h"
#include "objbase.h"
#include "support/temp_phone.h"
#include "graph_fixture.h"
#include "windows.h"

namespace {

using kelo::dshow::MediaType;
using kelo::test::CountingSink;
using kelo::test::GraphTest;
using kelo::test::i420;
using kelo::test::PacedSource;
using kelo::test::Ref;
using kelo::test::rgb24;

// The graph holds its own reference to each filter it is given, so the test still has to release
// the ones it created.
TEST_F(GraphTest, AddingAFilterAgainKeepsOneEntryAndDuplicateNamesGetASuffix) {
  addPair({i420()}, MEDIASUBTYPE_I420);
  // Succeeds without renaming: the list below still shows "Source", and shows it once.
  EXPECT_EQ(graph_->AddFilter(source_, u"Another name"), S_OK);
  auto* other = new CountingSink(phone_.phone(), MEDIASUBTYPE_I420);
  // This is a success code: the filter is in the graph, but under the changed name "Sink 0001".
  EXPECT_EQ(graph_->AddFilter(other, u"Sink"), VFW_S_DUPLICATE_NAME);

  Ref<IEnumFilters> all;
  ASSERT_EQ(graph_->EnumFilters(all.out()), S_OK);
  std::vector<std::u16string> names;
  IBaseFilter* filter = nullptr;
  // Asks for one filter at a time; the call returns something other than S_OK once the list is
  // used up, which ends the loop.
  while (all->Next(1, &filter, nullptr) == S_OK) {
    FILTER_INFO info{};
    EXPECT_EQ(filter->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(info.pGraph, static_cast<IFilterGraph*>(graph_.p));
    // QueryFilterInfo hands out a counted reference to the graph. Left unreleased, it would keep
    // the graph alive after the test.
    if (info.pGraph) info.pGraph->Release();
    names.push_back(info.achName);
    filter->Release();
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Source", u"Sink", u"Sink 0001"}));

  Ref<IBaseFilter> found;
  EXPECT_EQ(graph_->FindFilterByName(u"Sink 0001", found.out()), S_OK);
  EXPECT_EQ(found.p, static_cast<IBaseFilter*>(other));
  // Removing drops the graph's entry and its reference. The pointer stays valid for the second
  // call because the test still owns one.
  EXPECT_EQ(graph_->RemoveFilter(other), S_OK);
  EXPECT_EQ(graph_->RemoveFilter(other), VFW_E_NOT_FOUND);
  other->Release();
  releasePair();
}

// One row of the negotiation table. The asked pointer refers to a local of the test, which
// therefore has to outlive the loop over the rows.
struct NegotiationCase {
  const char* name;
  std::vector<GUID> offered;  // the source's types, in order
  GUID accepted;              // what the sink takes
  const AM_MEDIA_TYPE* asked; // null or the type given to ConnectDirect
  HRESULT expected;
};

TEST_F(GraphTest, NegotiationTakesTheFirstOfferTheInputAccepts) {
  const MediaType completeRgb = rgb24();
  // Only the major type and subtype are set; the zeroed rest leaves the format open, so this type
  // filters the source's offers instead of replacing them.
  AM_MEDIA_TYPE partialI420{};
  partialI420.majortype = MEDIATYPE_Video;
  partialI420.subtype = MEDIASUBTYPE_I420;
  // In the first row RGB24 is offered first and refused, so the agreed type is I420. In the last
  // row the caller names a complete RGB24 type: it is tried as given, and its refusal ends the
  // attempt even though the source also offers I420, which the sink would take.
  const std::vector<NegotiationCase> cases = {
      {"second offer accepted", {MEDIASUBTYPE_RGB24, MEDIASUBTYPE_I420}, MEDIASUBTYPE_I420, nullptr, S_OK},
      {"first offer accepted", {MEDIASUBTYPE_RGB24, MEDIASUBTYPE_I420}, MEDIASUBTYPE_RGB24, nullptr, S_OK},
      {"nothing in common", {MEDIASUBTYPE_RGB24}, MEDIASUBTYPE_I420, nullptr, VFW_E_NO_ACCEPTABLE_TYPES},
      {"partial type narrows", {MEDIASUBTYPE_RGB24, MEDIASUBTYPE_I420}, MEDIASUBTYPE_I420, &partialI420, S_OK},
      {"complete type refused", {MEDIASUBTYPE_RGB24, MEDIASUBTYPE_I420}, MEDIASUBTYPE_I420, &completeRgb.get(),
       VFW_E_TYPE_NOT_ACCEPTED},
  };
  for (const NegotiationCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<MediaType> types;
    for (const GUID& subtype : c.offered) types.push_back(MediaType::video(subtype, 160, 120));
    addPair(std::move(types), c.accepted);
    EXPECT_EQ(graph_->ConnectDirect(source_->out(), sink_->in(), c.asked), c.expected);
    // Both ends are checked because a failed attempt must not leave one pin believing it is
    // connected.
    EXPECT_EQ(source_->out()->isConnected(), c.expected == S_OK);
    EXPECT_EQ(sink_->in()->isConnected(), c.expected == S_OK);
    if (c.expected == S_OK) {
      AM_MEDIA_TYPE agreed{};
      ASSERT_EQ(source_->out()->ConnectionMediaType(&agreed), S_OK);
      EXPECT_EQ(agreed.subtype, c.accepted);
      // ConnectionMediaType fills in a copy whose format block belongs to the caller.
      FreeMediaType(agreed);
      EXPECT_EQ(graph_->Connect(source_->out(), sink_->in()), VFW_E_ALREADY_CONNECTED);
    }
    // The next row adds filters under the same two names to the same graph. If these stayed,
    // AddFilter would answer VFW_S_DUPLICATE_NAME and the S_OK checks in addPair would fail.
    graph_->RemoveFilter(source_);
    graph_->RemoveFilter(sink_);
    // The sink can still be asked after its removal because the test's own reference is not
    // dropped until releasePair.
    EXPECT_FALSE(sink_->in()->isConnected()) << "removing a filter disconnects the other end too";
    releasePair();
  }
}

// The graph's state decides here, not the pins': the refused Connect succeeds unchanged once the
// graph is stopped.
TEST_F(GraphTest, PinsConnectOnlyWhileStoppedAndOnlyWithinTheGraph) {
  addPair({i420()}, MEDIASUBTYPE_I420);
  // Never added to the graph, so its pin is a valid input of the right subtype that fails on
  // membership alone.
  auto* stranger = new CountingSink(phone_.phone(), MEDIASUBTYPE_I420);
  EXPECT_EQ(graph_->Connect(source_->out(), stranger->in()), VFW_E_NOT_IN_GRAPH);
  // The output pin has to come first; the same two pins in the other order connect further down.
  EXPECT_EQ(graph_->Connect(sink_->in(), source_->out()), VFW_E_INVALID_DIRECTION);
  ASSERT_EQ(control_->Run(), S_OK);
  EXPECT_EQ(graph_->Connect(source_->out(), sink_->in()), VFW_E_NOT_STOPPED);
  ASSERT_EQ(control_->Stop(), S_OK);
  EXPECT_EQ(graph_->Connect(source_->out(), sink_->in()), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);
  EXPECT_EQ(graph_->Disconnect(sink_->in()), VFW_E_NOT_STOPPED);
  ASSERT_EQ(control_->Stop(), S_OK);
  stranger->Release();
  releasePair();
}

// Both filters write to one log, so its lines give the order across them. A sink has to be ready
// before its source delivers, and a source has to be quiet before its sink stops, hence the
// reversed order at the end.
TEST_F(GraphTest, RunStartsSinksFirstAndStopEndsSourcesFirst) {
  kelo::test::StateLog log;
  auto* source = new PacedSource(phone_.phone(), {i420()}, &PIN_CATEGORY_CAPTURE, &log);
  auto* sink = new CountingSink(phone_.phone(), MEDIASUBTYPE_I420, &log);
  // Added source first, so the order cannot come from the list.
  ASSERT_EQ(graph_->AddFilter(source, u"Source"), S_OK);
  ASSERT_EQ(graph_->AddFilter(sink, u"Sink"), S_OK);
  ASSERT_EQ(graph_->Connect(source->out(), sink->in()), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);
  ASSERT_EQ(control_->Stop(), S_OK);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"run sink", "run source", "stop source", "stop sink"}));
  source->Release();
  sink->Release();
}

// Stream times count units of 100 ns, so the 500'000 in i420() is 50 ms a frame. One second then
// holds the 20 frames that start at 0, 50 and so on up to 950 ms.
TEST_F(GraphTest, SamplesCarryStreamTimesPacedOnThePhoneClock) {
  addPair({i420()}, MEDIASUBTYPE_I420);
  ASSERT_EQ(graph_->Connect(source_->out(), sink_->in()), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);
  Sleep(1000);
  Ref<IMediaSeeking> seeking;
  ASSERT_EQ(graph_->QueryInterface(IID_IMediaSeeking, seeking.outVoid()), S_OK);
  LONGLONG position = 0;
  EXPECT_EQ(seeking->GetCurrentPosition(&position), S_OK);
  // Can be compared exactly because Sleep and the stream position run on the same virtual clock:
  // 1000 ms is 10'000'000 units.
  EXPECT_EQ(position, 10'000'000);
  ASSERT_EQ(control_->Stop(), S_OK);
  const auto starts = sink_->starts();
  // A lower bound, since a frame due exactly at the one-second mark may or may not arrive before
  // Stop.
  ASSERT_GE(starts.size(), 20u);
  // Checks for gaps and drift together: sample 3, for example, must start at 1'500'000.
  for (size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(starts[i], REFERENCE_TIME(i) * 500'000);
  const int delivered = source_->delivered();
  Sleep(1000);
  EXPECT_EQ(source_->delivered(), delivered) << "no sample after Stop";
  releasePair();
}

// The graph is empty here, so the position has to come from the graph's own run time and not from
// any sample. It runs 1000 ms, pauses 500 ms and runs 500 ms: the pause adds nothing, which gives
// 15'000'000 and not 20'000'000.
TEST_F(GraphTest, PositionStandsStillWhilePausedAndGoesOnAfter) {
  Ref<IMediaSeeking> seeking;
  ASSERT_EQ(graph_->QueryInterface(IID_IMediaSeeking, seeking.outVoid()), S_OK);
  const auto position = [&] {
    // Starts at -1 so that a call that wrote nothing could not pass for position 0.
    LONGLONG value = -1;
    EXPECT_EQ(seeking->GetCurrentPosition(&value), S_OK);
    return value;
  };
  EXPECT_EQ(position(), 0);
  ASSERT_EQ(control_->Run(), S_OK);
  Sleep(1000);
  ASSERT_EQ(control_->Pause(), S_OK);
  Sleep(500);
  EXPECT_EQ(position(), 10'000'000);
  ASSERT_EQ(control_->Run(), S_OK);
  Sleep(500);
  EXPECT_EQ(position(), 15'000'000);
  ASSERT_EQ(control_->Stop(), S_OK);
  // Stop, unlike Pause, puts the position back to the start.
  EXPECT_EQ(position(), 0);
  OAFilterState state = -1;
  EXPECT_EQ(control_->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);
}

// The stream goes through three stages on one run: held back from before the start, let through at
// about 500 ms, and stopped at a set time with a cookie. The last two zeros or numbers in the
// ControlStream calls are the start and stop cookies.
TEST_F(GraphTest, StreamControlHoldsBackStartsAndStopsWithTheCookie) {
  addPair({i420()}, MEDIASUBTYPE_I420);
  ASSERT_EQ(graph_->Connect(source_->out(), sink_->in()), S_OK);
  // Held back before the run, as the application does before recording.
  ASSERT_EQ(builder_->ControlStream(&PIN_CATEGORY_CAPTURE, nullptr, nullptr, nullptr, nullptr, 0, 0), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);
  Sleep(500);
  EXPECT_TRUE(sink_->starts().empty());
  EXPECT_TRUE(sink_->ends().empty()) << "a stream that never flowed has nothing to end";

  // As a stop time this means no stop is planned; as a start time, further down, it means no new
  // start is asked for.
  REFERENCE_TIME never = MAXLONGLONG;
  // A null start time takes effect at once, so samples flow from this moment of the run.
  ASSERT_EQ(builder_->ControlStream(&PIN_CATEGORY_CAPTURE, nullptr, nullptr, nullptr, &never, 0, 0), S_OK);
  Sleep(500);
  ASSERT_FALSE(sink_->starts().empty());
  // The hold lasted the first 500 ms, so no sample may start before 5'000'000.
  EXPECT_GE(sink_->starts().front(), 5'000'000);

  Ref<IMediaSeeking> seeking;
  ASSERT_EQ(graph_->QueryInterface(IID_IMediaSeeking, seeking.outVoid()), S_OK);
  LONGLONG stopAt = 0;
  ASSERT_EQ(seeking->GetCurrentPosition(&stopAt), S_OK);
  // The run is 1000 ms old, so the stop falls at 10'000'000 + 2'000'000 = 12'000'000. With 50 ms
  // frames the last one let through starts at 11'500'000 or later, but below that limit.
  stopAt += 2'000'000;  // 200 ms ahead
  ASSERT_EQ(builder_->ControlStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source_, &never, &stopAt, 0, 10),
            S_OK);

  long code = 0;
  LONG_PTR param1 = 0, param2 = 0;
  // This wait is also what lets the virtual clock reach the stop time; 10000 ms is far more than
  // the 200 ms needed.
  ASSERT_EQ(events_->GetEvent(&code, &param1, &param2, 10000), S_OK);
  EXPECT_EQ(code, EC_STREAM_CONTROL_STOPPED);
  // The event carries the pin as an IPin pointer. The pin class has several interface bases, whose
  // addresses can differ, so the cast to IPin has to come before the conversion to a number.
  EXPECT_EQ(param1, reinterpret_cast<LONG_PTR>(static_cast<IPin*>(source_->out())));
  EXPECT_EQ(param2, 10);
  EXPECT_EQ(events_->FreeEventParams(code, param1, param2), S_OK);
  // Gives samples past the stop time a chance to arrive before the starts are checked.
  Sleep(500);
  // The limit itself is excluded: a sample that starts exactly at the stop time must be dropped.
  for (REFERENCE_TIME start : sink_->starts()) EXPECT_LT(start, stopAt);
  const auto ends = sink_->ends();
  ASSERT_EQ(ends.size(), 1u);
  // Tells this end, raised by the stream control, from one raised because the source finished.
  EXPECT_TRUE(ends[0].byStreamControl);
  EXPECT_EQ(ends[0].cookie, 10u);
  // A time-out of 0 only polls the queue, so E_ABORT here means it is empty.
  EXPECT_EQ(events_->GetEvent(&code, &param1, &param2, 0), E_ABORT) << "one stop, one event";
  ASSERT_EQ(control_->Stop(), S_OK);
  releasePair();
}

// Samples did flow in the first run, but that must not count as a flowing stream once the graph
// has stopped. A later stop with cookie 0 therefore sends the sink no end, while one with cookie 7
// does.
TEST_F(GraphTest, AStopBeforeTheNextRunEndsNothingOfThePreviousRun) {
  addPair({i420()}, MEDIASUBTYPE_I420);
  ASSERT_EQ(graph_->Connect(source_->out(), sink_->in()), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);
  Sleep(200);
  ASSERT_EQ(control_->Stop(), S_OK);
  // Without samples in the first run, the check for a missing end below would prove nothing.
  ASSERT_FALSE(sink_->starts().empty());
  // Held back again before running, as the application does at every run.
  ASSERT_EQ(builder_->ControlStream(&PIN_CATEGORY_CAPTURE, nullptr, nullptr, nullptr, nullptr, 0, 0), S_OK);
  // The hold takes effect while the graph is stopped, so the first sample of a next run is already
  // covered.
  EXPECT_TRUE(source_->out()->discarding());
  EXPECT_TRUE(sink_->ends().empty());
  // A stop that names a cookie is always answered, even with nothing flowing.
  ASSERT_EQ(builder_->ControlStream(&PIN_CATEGORY_CAPTURE, nullptr, nullptr, nullptr, nullptr, 0, 7), S_OK);
  ASSERT_EQ(sink_->ends().size(), 1u);
  EXPECT_EQ(sink_->ends()[0].cookie, 7u);
  releasePair();
}

// With no filter given, the call reaches the pins of the category across the whole graph, which is
// why both sources react. It fails when no pin matches, be it by category or by major type.
TEST_F(GraphTest, ControlStreamNeedsAPinOfTheCategory) {
  addPair({i420()}, MEDIASUBTYPE_I420);
  auto* loose = new PacedSource(phone_.phone(), {i420()});  // an unconnected capture pin is controlled too
  ASSERT_EQ(graph_->AddFilter(loose, u"Loose"), S_OK);
  ASSERT_EQ(graph_->Connect(source_->out(), sink_->in()), S_OK);
  ASSERT_EQ(builder_->ControlStream(&PIN_CATEGORY_CAPTURE, nullptr, nullptr, nullptr, nullptr, 0, 0), S_OK);
  EXPECT_TRUE(source_->out()->discarding());
  EXPECT_TRUE(loose->out()->discarding());
  EXPECT_EQ(builder_->ControlStream(&PIN_CATEGORY_STILL, nullptr, nullptr, nullptr, nullptr, 0, 0), E_FAIL);
  // The category matches this source's pin, but its type is video, so the audio filter leaves
  // nothing to control.
  EXPECT_EQ(builder_->ControlStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, source_, nullptr, nullptr, 0, 0),
            E_FAIL);
  loose->Release();
  releasePair();
}

TEST_F(GraphTest, GetEventTimesOutOnThePhoneClockAndTheHandleFollowsTheQueue) {
  long code = 0;
  LONG_PTR param1 = 0, param2 = 0;
  // Time is read from the phone's clock, which moves by exactly the time-out, so the difference is
  // compared for equality.
  const kelo::Duration before = now();
  EXPECT_EQ(events_->GetEvent(&code, &param1, &param2, 5000), E_ABORT);
  EXPECT_EQ(now() - before, kelo::millisecondsToDuration(5000));

  // The graph lends this handle and keeps owning it, so the test does not close it.
  OAEVENT handle = 0;
  ASSERT_EQ(events_->GetEventHandle(&handle), S_OK);
  EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(handle), 0), WAIT_TIMEOUT);
  Ref<IMediaEventSink> sink;
  ASSERT_EQ(graph_->QueryInterface(IID_IMediaEventSink, sink.outVoid()), S_OK);
  ASSERT_EQ(sink->Notify(EC_COMPLETE, 1, 2), S_OK);
  ASSERT_EQ(sink->Notify(0x101, 3, 4), S_OK);
  // Waiting does not use up the signal: the handle is checked again after one of the two events is
  // taken and is still set. It clears when the queue is empty.
  EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(handle), 0), WAIT_OBJECT_0);
  // Events come out in the order they were raised, with the parameters given to Notify.
  ASSERT_EQ(events_->GetEvent(&code, &param1, &param2, 0), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(handle), 0), WAIT_OBJECT_0) << "one event still queued";
  ASSERT_EQ(events_->GetEvent(&code, &param1, &param2, 0), S_OK);
  EXPECT_EQ(code, 0x101);
  EXPECT_EQ(param1, 3);
  EXPECT_EQ(param2, 4);
  EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(handle), 0), WAIT_TIMEOUT);
}

TEST_F(GraphTest, AnEventRaisedWhileWaitingEndsTheWait) {
  Ref<IMediaEventSink> sink;
  ASSERT_EQ(graph_->QueryInterface(IID_IMediaEventSink, sink.outVoid()), S_OK);
  // Ref cannot be copied into the thread's body, so the bare pointer goes in without a reference
  // of its own. The wait at the end of the test keeps the sink alive until the thread has finished
  // with it.
  IMediaEventSink* raw = sink.p;
  kelo::Kernel::ThreadStart start;
  start.body = [raw]() -> uint32_t {
    Sleep(300);
    raw->Notify(EC_STREAM_CONTROL_STOPPED, 0, 11);
    return 0;
  };
  uint32_t error = 0;
  auto thread = phone_.kernel().startThread(std::move(start), error);
  ASSERT_TRUE(thread);
  // The thread's Sleep and this reading share the virtual clock, so the wait must measure exactly
  // the 300 ms before Notify and not the 10000 ms time-out.
  const kelo::Duration before = now();
  long code = 0;
  LONG_PTR param1 = 0, param2 = 0;
  ASSERT_EQ(events_->GetEvent(&code, &param1, &param2, 10000), S_OK);
  EXPECT_EQ(param2, 11);
  EXPECT_EQ(now() - before, kelo::millisecondsToDuration(300));
  // The thread object needs an entry in the handle table before the Win32 wait can be used on it.
  HANDLE handle = phone_.kernel().handles().insert(thread);
  WaitForSingleObject(handle, INFINITE);
  CloseHandle(handle);
}

// Once the test has released its own references, the graph's are the last ones on both filters.
// The graph is left running on purpose, so its release has to do the stopping and disconnecting
// itself.
TEST_F(GraphTest, ReleasingTheGraphLetsItsFiltersGo) {
  // Handed to the source, which sets it when it is destroyed. It is a local of the test, so the
  // source must be gone before the test returns.
  bool destroyed = false;
  auto* source = new PacedSource(phone_.phone(), {i420()}, &PIN_CATEGORY_CAPTURE, nullptr, &destroyed);
  auto* sink = new CountingSink(phone_.phone(), MEDIASUBTYPE_I420);
  ASSERT_EQ(graph_->AddFilter(source, u"Source"), S_OK);
  ASSERT_EQ(graph_->AddFilter(sink, u"Sink"), S_OK);
  ASSERT_EQ(graph_->Connect(source->out(), sink->in()), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);
  source->Release();
  sink->Release();
  Sleep(200);
  // Still false after 200 ms of running, which shows that the graph's references alone keep the
  // source alive.
  EXPECT_FALSE(destroyed);
  // The control, event and builder pointers each keep the graph alive, so all have to go before
  // the last Release can destroy it. Each pointer is nulled because Ref would otherwise release it
  // a second time, and the fixture's destructor would call Stop through a dead control pointer.
  control_->Release();
  control_.p = nullptr;
  events_->Release();
  events_.p = nullptr;
  builder_->Release();
  builder_.p = nullptr;
  graph_->Release();
  graph_.p = nullptr;
  EXPECT_TRUE(destroyed) << "connected, running filters are stopped, disconnected and released";
}

// A search by category, type, connection state or index narrows the pins of a filter; null leaves
// that condition out. FindInterface uses the same filters but also follows connections away from
// the filter it was given.
TEST_F(GraphTest, FindPinAndFindInterfaceByCategoryAndType) {
  auto* source = new PacedSource(phone_.phone(), {i420()}, &PIN_CATEGORY_STILL);
  auto* sink = new CountingSink(phone_.phone(), MEDIASUBTYPE_I420);
  ASSERT_EQ(graph_->AddFilter(source, u"Source"), S_OK);
  ASSERT_EQ(graph_->AddFilter(sink, u"Sink"), S_OK);

  Ref<IPin> pin;
  EXPECT_EQ(builder_->FindPin(source, PINDIR_OUTPUT, &PIN_CATEGORY_STILL, &MEDIATYPE_Video, FALSE, 0, pin.out()),
            S_OK);
  EXPECT_EQ(pin.p, static_cast<IPin*>(source->out()));
  // Shared by the failing searches, which must leave it null: out() hands over the raw pointer
  // without releasing what it held.
  Ref<IPin> none;
  EXPECT_EQ(builder_->FindPin(source, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, nullptr, FALSE, 0, none.out()), E_FAIL);
  EXPECT_EQ(builder_->FindPin(source, PINDIR_OUTPUT, &PIN_CATEGORY_STILL, &MEDIATYPE_Audio, FALSE, 0, none.out()),
            E_FAIL);
  // The index counts matching pins from 0 and the source has one output, so index 1 finds nothing.
  EXPECT_EQ(builder_->FindPin(source, PINDIR_OUTPUT, nullptr, nullptr, FALSE, 1, none.out()), E_FAIL);
  ASSERT_EQ(graph_->Connect(source->out(), sink->in()), S_OK);
  // TRUE asks for unconnected pins only. The connection made just above has used up the source's
  // one output.
  EXPECT_EQ(builder_->FindPin(source, PINDIR_OUTPUT, nullptr, nullptr, TRUE, 0, none.out()), E_FAIL);

  Ref<IAMStreamControl> control;
  EXPECT_EQ(builder_->FindInterface(&PIN_CATEGORY_STILL, &MEDIATYPE_Video, source, IID_IAMStreamControl,
                                    control.outVoid()),
            S_OK);
  EXPECT_EQ(control.p, static_cast<IAMStreamControl*>(source->out()));
  Ref<IKsPropertySet> downstream;
  // The sink's input pin answers IKsPropertySet too; the source's pin comes first.
  EXPECT_EQ(builder_->FindInterface(nullptr, nullptr, sink, IID_IKsPropertySet, downstream.outVoid()), S_OK);
  Ref<IAMStreamControl> upstream;
  EXPECT_EQ(builder_->FindInterface(nullptr, nullptr, sink, IID_IAMStreamControl, upstream.outVoid()), S_OK);
  EXPECT_EQ(upstream.p, static_cast<IAMStreamControl*>(source->out())) << "found upstream of the sink";
  Ref<IFileSinkFilter> nothing;
  // Neither filter offers this interface, so the search runs through both and fails. The pointer
  // has to stay null, or Ref would release something it never received.
  EXPECT_EQ(builder_->FindInterface(nullptr, nullptr, sink, IID_IFileSinkFilter, nothing.outVoid()), E_NOINTERFACE);
  EXPECT_EQ(nothing.p, nullptr);
  source->Release();
  sink->Release();
}

// Pins answer without any graph, so these filters are never added to one.
TEST_F(GraphTest, PinsReportTheirCategoryThroughThePropertySet) {
  auto* source = new PacedSource(phone_.phone(), {i420()}, &PIN_CATEGORY_PREVIEW);
  Ref<IKsPropertySet> properties;
  ASSERT_EQ(source->out()->QueryInterface(IID_IKsPropertySet, properties.outVoid()), S_OK);
  GUID category{};
  DWORD returned = 0;
  // The buffer size counts: a GUID takes 16 bytes, so 16 succeeds and 8 is refused below.
  EXPECT_EQ(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, 16, &returned), S_OK);
  EXPECT_EQ(category, PIN_CATEGORY_PREVIEW);
  EXPECT_EQ(returned, 16u);
  EXPECT_EQ(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, 8, &returned),
            E_UNEXPECTED);
  // Any GUID that is not a property set would do here. An unknown set gives a different error from
  // an unknown property of a known set, as the calls below show.
  EXPECT_EQ(properties->Get(PIN_CATEGORY_CAPTURE, 0, nullptr, 0, &category, 16, &returned), E_PROP_SET_UNSUPPORTED);
  // The category can be read but not written.
  EXPECT_EQ(properties->Set(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, 16),
            E_PROP_ID_UNSUPPORTED);
  auto* sink = new CountingSink(phone_.phone(), MEDIASUBTYPE_I420);
  Ref<IKsPropertySet> plain;
  ASSERT_EQ(sink->in()->QueryInterface(IID_IKsPropertySet, plain.outVoid()), S_OK);
  // This pin has no category, so it knows the property set but not this property.
  EXPECT_EQ(plain->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, 16, &returned),
            E_PROP_ID_UNSUPPORTED);
  source->Release();
  sink->Release();
}

}  // namespace
