// Events: manual and auto reset, pulses, EventModify, names.
#include <algorithm>
#include <string>
#include <vector>

#include "kernel_fixture.h"

namespace kelo::test {
namespace {

using EventTest = KernelTest;

// Puts events through creation, signalling and naming, and judges them by wait results, last-error
// codes and the phone's elapsed time. The zero-timeout poll here is a real wait, so it consumes
// the signal of an auto-reset event, and the number and order of polls matter. Tests with waiters
// spawn them, sleep until they are blocked, signal the event, then join the threads before reading
// what a Recorder collected.
bool signalled(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

TEST_F(EventTest, InitialStateAndResetKind) {
  const struct {
    BOOL manual;
    BOOL initial;
    bool firstWait;
    bool secondWait;  // an auto-reset event is consumed by the first
  } rows[] = {
      {TRUE, TRUE, true, true},
      {FALSE, TRUE, true, false},
      {TRUE, FALSE, false, false},
      {FALSE, FALSE, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "manual " << row.manual << " initial " << row.initial);
    HANDLE event = CreateEventW(nullptr, row.manual, row.initial, nullptr);
    ASSERT_NE(event, nullptr);
    // A non-null handle alone does not mean a new event, since opening an existing one also
    // succeeds and differs only in the last error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(signalled(event), row.firstWait);
    EXPECT_EQ(signalled(event), row.secondWait);
    EXPECT_TRUE(CloseHandle(event));
  }
}

TEST_F(EventTest, EventModifyOperations) {
  const struct {
    const char* what;
    BOOL manual;
    BOOL initial;
    DWORD operation;
    bool signalledAfter;
  } rows[] = {
      {"set a manual event", TRUE, FALSE, EVENT_SET, true},
      {"reset a manual event", TRUE, TRUE, EVENT_RESET, false},
      {"pulse a manual event without waiters", TRUE, FALSE, EVENT_PULSE, false},
      {"pulse a signalled manual event", TRUE, TRUE, EVENT_PULSE, false},
      {"set an auto event", FALSE, FALSE, EVENT_SET, true},
      {"reset an auto event", FALSE, TRUE, EVENT_RESET, false},
      {"pulse an auto event without waiters", FALSE, FALSE, EVENT_PULSE, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    HANDLE event = CreateEventW(nullptr, row.manual, row.initial, nullptr);
    EXPECT_TRUE(EventModify(event, row.operation));
    EXPECT_EQ(signalled(event), row.signalledAfter);
    CloseHandle(event);
  }
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // A refused operation must also leave the event as it was, which the poll below confirms.
  EXPECT_FALSE(EventModify(event, 4));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(signalled(event));
  CloseHandle(event);
}

TEST_F(EventTest, OperationsOnBadHandlesFail) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  CloseHandle(event);
  HANDLE thread = spawn([] { return DWORD{0}; });
  // The thread is joined only after the loop, so its handle is still open here and is refused for
  // its kind. If the closed event's value were reused for the thread, it would still not name an
  // event.
  const HANDLE bad[] = {nullptr, INVALID_HANDLE_VALUE, event /*closed*/, thread /*not an event*/,
                        reinterpret_cast<HANDLE>(uintptr_t{0x1234})};
  for (HANDLE handle : bad) {
    SCOPED_TRACE(testing::Message() << handle);
    // Cleared on each round, or the error left by the previous handle could satisfy the check.
    SetLastError(0);
    EXPECT_FALSE(SetEvent(handle));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  joinThread(thread);
}

TEST_F(EventTest, AutoResetSignalIsConsumedByExactlyOneOfTwoWaiters) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  Recorder<DWORD> results;
  auto wait = [&] {
    results.add(WaitForSingleObject(event, 1000));
    return DWORD{0};
  };
  HANDLE first = spawn(wait);
  HANDLE second = spawn(wait);
  Sleep(10);  // both are waiting once this returns
  ASSERT_TRUE(SetEvent(event));
  joinThread(first);
  joinThread(second);
  std::vector<DWORD> got = results.values();
  // Either thread may win, so the results are sorted; WAIT_OBJECT_0 is 0 and comes before
  // WAIT_TIMEOUT.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<DWORD>{WAIT_OBJECT_0, WAIT_TIMEOUT}));
  EXPECT_EQ(elapsed(), 1000u);  // the loser waited out its full time
  // The winner's wait used up the signal, so nothing is left for a later poll.
  EXPECT_FALSE(signalled(event));
  CloseHandle(event);
}

TEST_F(EventTest, ManualResetSetReleasesEveryWaiterAndStaysSignalled) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Recorder<DWORD> results;
  std::vector<HANDLE> threads;
  for (int i = 0; i < 3; ++i) threads.push_back(spawn([&] {
    results.add(WaitForSingleObject(event, 1000));
    return DWORD{0};
  }));
  Sleep(10);
  SetEvent(event);
  for (HANDLE thread : threads) joinThread(thread);
  EXPECT_EQ(results.values(), (std::vector<DWORD>(3, WAIT_OBJECT_0)));
  // Three waits have already succeeded on this one signal, so a fourth success shows that waiting
  // does not consume it.
  EXPECT_TRUE(signalled(event));
  CloseHandle(event);
}

TEST_F(EventTest, PulseReleasesTheCurrentWaitersAndLeavesTheEventReset) {
  for (BOOL manual : {TRUE, FALSE}) {
    SCOPED_TRACE(manual ? "manual reset" : "auto reset");
    HANDLE event = CreateEventW(nullptr, manual, FALSE, nullptr);
    Recorder<DWORD> results;
    std::vector<HANDLE> threads;
    for (int i = 0; i < 3; ++i) threads.push_back(spawn([&] {
      results.add(WaitForSingleObject(event, 1000));
      return DWORD{0};
    }));
    // A pulse reaches only threads already waiting. Without this sleep a late thread would miss it
    // and time out, and the manual case would count fewer than 3.
    Sleep(10);
    ASSERT_TRUE(PulseEvent(event));
    EXPECT_FALSE(signalled(event));
    for (HANDLE thread : threads) joinThread(thread);
    const auto got = results.values();
    const auto released = std::count(got.begin(), got.end(), WAIT_OBJECT_0);
    // A manual pulse wakes all three. An auto pulse wakes one, and the other two wait out their
    // 1000 ms and record WAIT_TIMEOUT, which the count leaves out.
    EXPECT_EQ(released, manual ? 3 : 1);
    CloseHandle(event);
  }
}

TEST_F(EventTest, ANameOpensTheSameEvent) {
  HANDLE first = CreateEventW(nullptr, TRUE, FALSE, u"CameraAPExit");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  // Different arguments are ignored for an existing event.
  HANDLE second = CreateEventW(nullptr, FALSE, TRUE, u"CameraAPExit");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_NE(first, second);
  // The second call asked for a signalled event; had that been applied to the existing one, this
  // poll would succeed.
  EXPECT_FALSE(signalled(second));
  SetEvent(second);
  EXPECT_TRUE(signalled(first));
  EXPECT_TRUE(signalled(first));  // still manual reset

  HANDLE opened = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"CameraAPExit");
  EXPECT_NE(opened, nullptr);
  EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"cameraapexit"), nullptr);  // names are case-sensitive
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // Once every handle is closed the name is free again.
  CloseHandle(first);
  CloseHandle(second);
  CloseHandle(opened);
  EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"CameraAPExit"), nullptr);
  HANDLE fresh = CreateEventW(nullptr, FALSE, FALSE, u"CameraAPExit");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  // The earlier event was manual reset and last left signalled, so an unsignalled result means
  // this is a new object and not the old one found again.
  EXPECT_FALSE(signalled(fresh));
  CloseHandle(fresh);
}

TEST_F(EventTest, EmptyNameIsUnnamedAndOverlongNamesAreRefused) {
  HANDLE a = CreateEventW(nullptr, TRUE, FALSE, u"");
  HANDLE b = CreateEventW(nullptr, TRUE, FALSE, u"");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  // Setting one and polling the other tells two separate events from two handles to a shared one.
  SetEvent(a);
  EXPECT_FALSE(signalled(b));
  CloseHandle(a);
  CloseHandle(b);

  const std::u16string tooLong(261, u'x');
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, tooLong.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(EventTest, ANameTakenByAnotherKindOfObjectIsRefused) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, u"Shared");
  ASSERT_NE(mutex, nullptr);
  // Events and mutexes share one set of names. Both creating and opening find the mutex and fail
  // on its kind, so the error is ERROR_INVALID_HANDLE and not ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, u"Shared"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"Shared"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(mutex);
}

TEST_F(EventTest, TheCrossProcessGateLetsOneThroughAtATime) {
  // The camera's "CameraDllWindow" gate: auto reset, created signalled, each
  // visitor waits on it and sets it when done.
  HANDLE gate = CreateEventW(nullptr, FALSE, TRUE, u"CameraDllWindow");
  // Takes the initial signal, which closes the gate to the other thread until the SetEvent below.
  ASSERT_EQ(WaitForSingleObject(gate, INFINITE), WAIT_OBJECT_0);
  DWORD otherGotInAt = 0;
  HANDLE other = spawn([&] {
    // The initial state TRUE is ignored because the gate exists. If it were applied, the gate
    // would reopen and this thread would get in at 0 instead of 2000.
    HANDLE mine = CreateEventW(nullptr, FALSE, TRUE, u"CameraDllWindow");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(WaitForSingleObject(mine, INFINITE), WAIT_OBJECT_0);
    otherGotInAt = elapsed();
    // Hands the gate back; without this the final poll in the test would find it closed.
    SetEvent(mine);
    CloseHandle(mine);
    return DWORD{0};
  });
  // Time advances only once the other thread is blocked on the gate, so its entry is recorded at
  // exactly 2000.
  Sleep(2000);
  SetEvent(gate);
  joinThread(other);
  EXPECT_EQ(otherGotInAt, 2000u);
  EXPECT_TRUE(signalled(gate));
  CloseHandle(gate);
}

}  // namespace
}  // namespace kelo::test
