// WaitForSingleObject and WaitForMultipleObjects over events, mutexes and
// semaphores.
#include <string>
#include <vector>

#include "kernel/scheduler.h"
#include "kernel/waitable.h"
#include "kernel_fixture.h"

namespace kelo::test {
namespace {

using WaitTest = KernelTest;

// The events start unsignalled and belong to the caller, who passes them to closeAll(). With
// manual FALSE, a completed wait resets the event it took; with TRUE, the event stays signalled.
std::vector<HANDLE> makeEvents(int count, BOOL manual) {
  std::vector<HANDLE> events;
  for (int i = 0; i < count; ++i) events.push_back(CreateEventW(nullptr, manual, FALSE, nullptr));
  return events;
}

void closeAll(const std::vector<HANDLE>& handles) {
  for (HANDLE handle : handles) CloseHandle(handle);
}

TEST_F(WaitTest, AnyReturnsTheLowestSignalledIndexAndConsumesOnlyIt) {
  const struct {
    // In the order in which the events are set. {2, 1} sets 2 first and still expects 1: the index
    // decides, not the time of signalling.
    std::vector<int> set;
    DWORD expected;
  } rows[] = {
      {{0}, WAIT_OBJECT_0},
      {{3}, WAIT_OBJECT_0 + 3},
      {{2, 1}, WAIT_OBJECT_0 + 1},
      {{3, 0, 2}, WAIT_OBJECT_0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "expected " << row.expected);
    auto events = makeEvents(4, FALSE);
    for (int index : row.set) SetEvent(events[index]);
    // A timeout of 0 only looks at the objects and never blocks. For {3, 0, 2} this wait takes 0,
    // the loop takes the other two, and the last wait finds nothing.
    EXPECT_EQ(WaitForMultipleObjects(4, events.data(), FALSE, 0), row.expected);
    // The others stay signalled: the next wait takes the next lowest.
    for (size_t taken = 1; taken < row.set.size(); ++taken) {
      EXPECT_NE(WaitForMultipleObjects(4, events.data(), FALSE, 0), WAIT_TIMEOUT);
    }
    EXPECT_EQ(WaitForMultipleObjects(4, events.data(), FALSE, 0), WAIT_TIMEOUT);
    closeAll(events);
  }
}

TEST_F(WaitTest, AnyTimesOutOnThePhonesClock) {
  auto events = makeEvents(2, TRUE);
  EXPECT_EQ(WaitForMultipleObjects(2, events.data(), FALSE, 4500), WAIT_TIMEOUT);
  // Compared exactly, without a tolerance, because the time is the phone's and not the host's.
  EXPECT_EQ(elapsed(), 4500u);
  // A wait with timeout 0 must not move the clock.
  EXPECT_EQ(WaitForSingleObject(events[0], 0), WAIT_TIMEOUT);
  EXPECT_EQ(elapsed(), 4500u);
  closeAll(events);
}

TEST_F(WaitTest, AWaiterWakesOnTheEventAnotherThreadSets) {
  auto events = makeEvents(3, FALSE);
  HANDLE setter = spawn([&] {
    Sleep(700);
    SetEvent(events[2]);
    return DWORD{0};
  });
  EXPECT_EQ(WaitForMultipleObjects(3, events.data(), FALSE, INFINITE), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(elapsed(), 700u);
  // The thread's lambda refers to the local vector, so it has to end before the events are closed
  // and the vector goes away.
  joinThread(setter);
  closeAll(events);
}

TEST_F(WaitTest, AllWaitsForEveryObjectAndTakesThemTogether) {
  auto events = makeEvents(3, FALSE);
  SetEvent(events[0]);
  SetEvent(events[2]);
  // Event 1 is missing, so the wait runs for its full 100 ms.
  EXPECT_EQ(WaitForMultipleObjects(3, events.data(), TRUE, 100), WAIT_TIMEOUT);
  // Nothing was consumed by the wait that did not complete.
  EXPECT_EQ(WaitForSingleObject(events[0], 0), WAIT_OBJECT_0);
  // The check above used up event 0, so it has to be signalled again for the second wait.
  SetEvent(events[0]);

  HANDLE setter = spawn([&] {
    Sleep(300);
    SetEvent(events[1]);
    return DWORD{0};
  });
  EXPECT_EQ(WaitForMultipleObjects(3, events.data(), TRUE, INFINITE), WAIT_OBJECT_0);
  // 100 ms of the wait that timed out plus the 300 ms the setter slept.
  EXPECT_EQ(elapsed(), 400u);
  // These events reset themselves, so a timeout on each shows that the one wait consumed all
  // three.
  for (HANDLE event : events) EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  joinThread(setter);
  closeAll(events);
}

TEST_F(WaitTest, BadArgumentsFailWithTheirError) {
  // Manual reset and already signalled: a wait on it would succeed at once, so WAIT_FAILED can
  // come only from the arguments. In the row with the null handle, the signalled object in front
  // of it must not hide the bad one.
  HANDLE good = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  CloseHandle(closed);
  const struct {
    const char* what;
    std::vector<HANDLE> handles;
    BOOL all;
    DWORD error;
  } rows[] = {
      {"null handle", {good, nullptr}, FALSE, ERROR_INVALID_HANDLE},
      {"closed handle", {closed}, FALSE, ERROR_INVALID_HANDLE},
      {"invalid handle value", {INVALID_HANDLE_VALUE}, FALSE, ERROR_INVALID_HANDLE},
      {"made-up handle", {reinterpret_cast<HANDLE>(uintptr_t{0x40000004})}, FALSE, ERROR_INVALID_HANDLE},
      {"no handles", {}, FALSE, ERROR_INVALID_PARAMETER},
      {"too many handles", std::vector<HANDLE>(MAXIMUM_WAIT_OBJECTS + 1, good), FALSE, ERROR_INVALID_PARAMETER},
      {"one object twice in a wait for all", {good, good}, TRUE, ERROR_INVALID_PARAMETER},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(row.handles.size()), row.handles.data(), row.all, 0),
              WAIT_FAILED);
    EXPECT_EQ(GetLastError(), row.error);
  }
  EXPECT_EQ(WaitForMultipleObjects(1, nullptr, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The same object twice is fine when any one will do.
  const HANDLE twice[] = {good, good};
  // Both entries are signalled, and the lower index is reported.
  EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
  CloseHandle(good);
}

TEST_F(WaitTest, MutexIsRecursiveAndOwnedByOneThread) {
  // Created already owned, so this thread holds it once here and twice after the next wait. It
  // takes two releases to free it.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // the owner again
  HANDLE other = spawn([&] {
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    const DWORD result = WaitForSingleObject(mutex, INFINITE);
    // Read before the release, as the moment at which the mutex was obtained.
    const DWORD at = elapsed();
    ReleaseMutex(mutex);
    // The time travels back as the thread's exit code. 0 stands for a failed wait and cannot be
    // mistaken for the expected 100.
    return result == WAIT_OBJECT_0 ? at : DWORD{0};
  });
  // Lets the other thread make its checks and block while the mutex is held twice.
  Sleep(50);
  EXPECT_TRUE(ReleaseMutex(mutex));
  Sleep(50);  // still held once
  EXPECT_TRUE(ReleaseMutex(mutex));
  // The first release, at 50 ms, must not wake the waiter; only the second, at 100 ms, does.
  EXPECT_EQ(joinThread(other), 100u);
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  CloseHandle(mutex);
}

TEST_F(WaitTest, AMutexWhoseOwnerEndsIsHandedOnAsAbandoned) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, u"Lock");
  // The thread takes the mutex and ends without a release, which is what abandons it.
  HANDLE owner = spawn([&] { return WaitForSingleObject(mutex, 0); });
  EXPECT_EQ(joinThread(owner), WAIT_OBJECT_0);
  HANDLE events[] = {CreateEventW(nullptr, TRUE, FALSE, nullptr), mutex};
  // The mutex is at index 1, and the index is added to WAIT_ABANDONED_0 just as it is to
  // WAIT_OBJECT_0.
  EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 0), WAIT_ABANDONED_0 + 1);
  // Now owned normally by this thread.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  // Two releases, because the wait that reported the abandonment also gave ownership, and the wait
  // after it added a second hold.
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(events[0]);
  CloseHandle(mutex);
}

TEST_F(WaitTest, NamedMutexIsShared) {
  HANDLE a = CreateMutexW(nullptr, TRUE, u"Lock");
  // A newly created object clears the last error; this is how a caller tells creating from
  // opening, as both return a handle.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE b = CreateMutexW(nullptr, TRUE, u"Lock");  // the initial owner flag is ignored when it exists
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  HANDLE c = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, u"Lock");
  ASSERT_NE(c, nullptr);
  // Ownership belongs to the thread and not to a handle, so a hold gained through a can be
  // released through c. Had the second create counted as a hold as well, the release through b
  // would still succeed.
  EXPECT_TRUE(ReleaseMutex(c));
  EXPECT_FALSE(ReleaseMutex(b));
  CloseHandle(a);
  CloseHandle(b);
  CloseHandle(c);
}

TEST_F(WaitTest, SemaphoreCountsDownAndRefusesToPassItsMaximum) {
  HANDLE semaphore = CreateSemaphoreW(nullptr, 2, 3, nullptr);
  ASSERT_NE(semaphore, nullptr);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
  LONG previous = -1;
  // The count is 0 at this point, and releasing 3 fills the semaphore exactly to its maximum.
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 3, &previous));
  EXPECT_EQ(previous, 0);
  // 3 + 1 would pass the maximum, so the release is refused as a whole.
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, &previous));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  Recorder<DWORD> ticks;
  std::vector<HANDLE> threads;
  // Five waiters for a count of 3. Their lambdas use the semaphore and the recorder by reference,
  // so all are joined before either goes away.
  for (int i = 0; i < 5; ++i) threads.push_back(spawn([&] {
    if (WaitForSingleObject(semaphore, INFINITE) == WAIT_OBJECT_0) ticks.add(elapsed());
    return DWORD{0};
  }));
  Sleep(1000);  // three got through, two wait
  EXPECT_EQ(ticks.values().size(), 3u);
  ReleaseSemaphore(semaphore, 2, &previous);
  // A previous count of 0 shows that the first three waiters had used up everything.
  EXPECT_EQ(previous, 0);
  for (HANDLE thread : threads) joinThread(thread);
  EXPECT_EQ(ticks.values(), (std::vector<DWORD>{0, 0, 0, 1000, 1000}));
  CloseHandle(semaphore);
}

TEST_F(WaitTest, SemaphoreArgumentsAreChecked) {
  // The maximum has to be at least 1, and the initial count has to lie between 0 and the maximum.
  const struct {
    LONG initial;
    LONG maximum;
  } rows[] = {{0, 0}, {-1, 5}, {6, 5}, {0, -1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.initial << "/" << row.maximum);
    EXPECT_EQ(CreateSemaphoreW(nullptr, row.initial, row.maximum, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

// A waitable object as another area builds one: state under the kernel lock,
// signalChanged() after every change.
class Doorbell : public Waitable {
 public:
  // Only reports the state. The ring is used up in acquire(), so a look that does not complete a
  // wait loses nothing.
  bool isSignaled(const ThreadObject&) const override { return rung_; }
  // Clears the flag, so one ring satisfies one wait, like an event that resets itself.
  Acquired acquire(ThreadObject&) override {
    rung_ = false;
    return Acquired::Normally;
  }
  // The flag changes and the waiters are told under one hold of the lock, so no waiter can check
  // the old state and then miss the news.
  void ring(Scheduler& scheduler) {
    auto lock = scheduler.lock();
    rung_ = true;
    scheduler.signalChanged(lock);
  }

 private:
  bool rung_ = false;
};

TEST_F(WaitTest, AWaitableOfAnotherAreaWorksWithTheWaitFunctions) {
  // The test keeps its own pointer, since the ringer calls the object directly and not through the
  // handle.
  auto bell = std::make_shared<Doorbell>();
  HANDLE handle = kernel().handles().insert(bell);
  HANDLE ringer = spawn([&] {
    Sleep(250);
    bell->ring(kernel().scheduler());
    return DWORD{0};
  });
  EXPECT_EQ(WaitForSingleObject(handle, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(elapsed(), 250u);
  EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_TIMEOUT);  // consumed
  joinThread(ringer);
  CloseHandle(handle);
}

TEST_F(WaitTest, AnExtraConditionEndsAWaitAsMessageWaitsWill) {
  // Never rung, so the wait can end only through the extra condition or the deadline.
  Doorbell bell;
  int queued = 0;  // guarded by the kernel lock, like a message queue's state
  Scheduler& scheduler = kernel().scheduler();
  HANDLE poster = spawn([&] {
    Sleep(40);
    auto lock = scheduler.lock();
    ++queued;
    scheduler.signalChanged(lock);
    return DWORD{0};
  });
  Waitable* objects[] = {&bell};
  const std::function<bool()> input = [&] { return queued > 0; };
  ObjectWaitResult result;
  {
    // The poster needs this same lock to raise the count, so the wait has to give it up while it
    // blocks. The inner scope ends the hold before the results are checked and the poster is
    // joined.
    auto lock = scheduler.lock();
    // The deadline lies far beyond the 40 ms of the poster, so a missed wake-up would show as a
    // different status and time. The condition is passed by address and has to outlive the call.
    result = scheduler.waitForObjects(lock, objects, WaitFor::Any, scheduler.deadlineAfterMilliseconds(1000), &input);
  }
  EXPECT_EQ(result.status, WaitStatus::Satisfied);
  EXPECT_EQ(result.index, 1u);  // one past the objects: the extra condition
  EXPECT_EQ(elapsed(), 40u);
  joinThread(poster);
}

}  // namespace
}  // namespace kelo::test
