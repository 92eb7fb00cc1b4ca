// Threads: creation, exit codes, suspension, termination, ExitThread, priorities.
#include <atomic>
#include <string>
#include <vector>

#include "kernel_fixture.h"

namespace kelo::test {
namespace {

using ThreadTest = KernelTest;

TEST_F(ThreadTest, ExitCodeIsStillActiveUntilTheThreadReturns) {
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD id = 0;
  DWORD idInside = 0;
  HANDLE thread = spawn(
      [&] {
        idInside = GetCurrentThreadId();
        WaitForSingleObject(release, INFINITE);
        return DWORD{1234};
      },
      0, &id);
  ASSERT_NE(thread, nullptr);
  // Lets the new thread run up to its wait, so it is alive but blocked when its exit code is asked
  // for.
  Sleep(10);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
  SetEvent(release);
  EXPECT_EQ(joinThread(thread), 1234u);
  // Compared after the join, when the thread has finished writing idInside.
  EXPECT_EQ(idInside, id);
  EXPECT_NE(id, GetCurrentThreadId());
  CloseHandle(release);
}

TEST_F(ThreadTest, CreateThreadRefusesBadArguments) {
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // 0x8 is not an accepted creation flag; spawn then frees the lambda itself.
  EXPECT_EQ(spawn([] { return DWORD{0}; }, 0x8), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(GetExitCodeThread(GetCurrentThread(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(ThreadTest, ASuspendedThreadDoesNotRunAndDoesNotHoldTimeStill) {
  std::atomic<bool> ran{false};
  HANDLE thread = spawn(
      [&] {
        ran = true;
        return DWORD{7};
      },
      CREATE_SUSPENDED);
  ASSERT_NE(thread, nullptr);
  Sleep(20'000);  // returns: the suspended thread is not runnable
  EXPECT_EQ(elapsed(), 20'000u);
  EXPECT_FALSE(ran);
  // Both calls return the count from before the change. Creation left it at 1, this call raises it
  // to 2, and the two resumes report 2 and 1 before it reaches 0 and the thread runs.
  EXPECT_EQ(SuspendThread(thread), 1u);
  EXPECT_EQ(ResumeThread(thread), 2u);
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(joinThread(thread), 7u);
  EXPECT_TRUE(ran);
}

TEST_F(ThreadTest, AThreadThatSuspendsItselfStopsUntilResumed) {
  std::atomic<int> stage{0};
  HANDLE thread = spawn([&] {
    stage = 1;
    // The call does not return until another thread resumes this one, so stage stays 1 through the
    // test's 5000 ms sleep.
    SuspendThread(GetCurrentThread());
    stage = 2;
    return DWORD{0};
  });
  Sleep(5000);
  EXPECT_EQ(stage, 1);
  EXPECT_EQ(ResumeThread(thread), 1u);
  joinThread(thread);
  EXPECT_EQ(stage, 2);
}

TEST_F(ThreadTest, AThreadSuspendedWhileWaitingStaysStoppedAfterItsWaitIsSatisfied) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::atomic<DWORD> wokeAt{0};
  HANDLE thread = spawn([&] {
    WaitForSingleObject(event, INFINITE);
    wokeAt = elapsed();
    return DWORD{0};
  });
  Sleep(10);
  // The previous count is 0: the thread is blocked in its wait but not suspended.
  EXPECT_EQ(SuspendThread(thread), 0u);
  SetEvent(event);
  Sleep(3000);  // the satisfied but suspended thread does not hold time still
  EXPECT_EQ(wokeAt, 0u);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // its wait consumed the signal
  ResumeThread(thread);
  joinThread(thread);
  // The wait was satisfied at 10 ms, but the thread went on after the resume, at 10 + 3000 = 3010.
  EXPECT_EQ(wokeAt, 3010u);
  CloseHandle(event);
}

TEST_F(ThreadTest, TerminateSignalsAtOnceAndTheThreadsWaitsFailFromThenOn) {
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // sleptFor starts at 1 so that the expected 0 must come from the thread.
  DWORD waitResult = 0, waitError = 0, sleptFor = 1;
  HANDLE thread = spawn([&] {
    waitResult = WaitForSingleObject(never, INFINITE);
    waitError = GetLastError();
    const DWORD before = GetTickCount();
    // After the termination this sleep returns at once and the clock does not move.
    Sleep(100'000);
    sleptFor = GetTickCount() - before;
    SetEvent(done);
    return DWORD{5};
  });
  Sleep(10);
  // Marks the thread as ended with code 99 and signals its handle, but the routine itself still
  // runs on: its waits fail, so it soon reaches its end.
  ASSERT_TRUE(TerminateThread(thread, 99));
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, 99u);
  // The thread's handle is already signalled and says nothing about the routine. This event tells
  // that the locals captured by reference have been written and may be read.
  ASSERT_EQ(WaitForSingleObject(done, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(waitResult, WAIT_FAILED);
  EXPECT_EQ(waitError, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(sleptFor, 0u);
  // The routine's own return value does not replace the recorded code, and a
  // second termination keeps it too.
  EXPECT_TRUE(TerminateThread(thread, 100));
  EXPECT_EQ(joinThread(thread), 99u);
  CloseHandle(never);
  CloseHandle(done);
}

DWORD WINAPI markRan(LPVOID flag) {
  *static_cast<std::atomic<bool>*>(flag) = true;
  return 0;
}

TEST_F(ThreadTest, TerminatingASuspendedThreadThatNeverRanEndsIt) {
  std::atomic<bool> ran{false};
  HANDLE thread = CreateThread(nullptr, 0, markRan, &ran, CREATE_SUSPENDED, nullptr);
  // The routine has not begun, so ending the thread must not run it; 3 is the code recorded for
  // it.
  ASSERT_TRUE(TerminateThread(thread, 3));
  EXPECT_EQ(joinThread(thread), 3u);
  EXPECT_FALSE(ran);
}

// Shows whether the stack was unwound, since the flag is set by the destructor.
struct SetOnDestruction {
  std::atomic<bool>* flag;
  ~SetOnDestruction() { *flag = true; }
};

// The guard stands in a frame below the thread's routine, so its destructor runs if ExitThread
// unwinds and does not just stop the thread.
void endFromDeepInside(DWORD code, std::atomic<bool>* unwound) {
  SetOnDestruction guard{unwound};
  ExitThread(code);
}

TEST_F(ThreadTest, ExitThreadEndsTheThreadWithItsCodeAndUnwinds) {
  std::atomic<bool> unwound{false};
  std::atomic<bool> pastExit{false};
  HANDLE thread = spawn([&] {
    endFromDeepInside(42, &unwound);
    pastExit = true;
    return DWORD{0};
  });
  // The same unwinding passes through runBody, whose unique_ptr frees the Body.
  EXPECT_EQ(joinThread(thread), 42u);
  EXPECT_TRUE(unwound);
  EXPECT_FALSE(pastExit);

  HANDLE self = spawn([&] {
    // Terminating the current thread does not return either, so pastExit stays false; 17 is the
    // exit code.
    TerminateThread(GetCurrentThread(), 17);
    pastExit = true;
    return DWORD{0};
  });
  EXPECT_EQ(joinThread(self), 17u);
  EXPECT_FALSE(pastExit);
}

TEST_F(ThreadTest, ExitThreadOnAnAttachedThreadIsRefused) {
  // The test's thread was attached, not started by CreateThread. The call returns, sets the last
  // error and leaves a line in the debug output.
  ExitThread(1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_TRUE(logged("ExitThread"));
}

TEST_F(ThreadTest, PrioritiesAreRememberedAndChecked) {
  HANDLE self = GetCurrentThread();
  EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_NORMAL);
  EXPECT_EQ(CeGetThreadPriority(self), 251);
  const struct {
    int set;
    bool accepted;
  } rows[] = {{THREAD_PRIORITY_TIME_CRITICAL, true}, {THREAD_PRIORITY_IDLE, true}, {THREAD_PRIORITY_HIGHEST, true},
              {-1, false}, {8, false}, {15, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.set);
    const int before = GetThreadPriority(self);
    EXPECT_EQ(SetThreadPriority(self, row.set), row.accepted ? TRUE : FALSE);
    // A refused value must leave the previous priority in place, which is why it is read before
    // each attempt.
    EXPECT_EQ(GetThreadPriority(self), row.accepted ? row.set : before);
  }
  // The finer scale reads 251 for NORMAL. 100 has no named level of its own and reads back as
  // TIME_CRITICAL, while 256 is refused.
  EXPECT_TRUE(CeSetThreadPriority(self, 100));
  EXPECT_EQ(CeGetThreadPriority(self), 100);
  EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_TIME_CRITICAL);
  EXPECT_FALSE(CeSetThreadPriority(self, 256));
  EXPECT_EQ(GetThreadPriority(nullptr), THREAD_PRIORITY_ERROR_RETURN);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // Suspended, so the priority is set before the thread reads it; the value comes back as the exit
  // code.
  HANDLE other = spawn([] { return static_cast<DWORD>(GetThreadPriority(GetCurrentThread())); }, CREATE_SUSPENDED);
  EXPECT_TRUE(SetThreadPriority(other, THREAD_PRIORITY_ABOVE_IDLE));
  ResumeThread(other);
  EXPECT_EQ(joinThread(other), static_cast<DWORD>(THREAD_PRIORITY_ABOVE_IDLE));
}

TEST_F(ThreadTest, AThreadCanWaitForItsOwnProcessAndThreadPseudoHandlesWithoutEnding) {
  EXPECT_EQ(WaitForSingleObject(GetCurrentThread(), 10), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(GetCurrentProcess(), 10), WAIT_TIMEOUT);
  // Closing a pseudo handle succeeds and ends nothing.
  EXPECT_TRUE(CloseHandle(GetCurrentThread()));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(GetCurrentProcess(), &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  // Desktop Windows uses the value of INVALID_HANDLE_VALUE for this pseudo handle; here the two
  // must differ.
  EXPECT_NE(GetCurrentProcess(), INVALID_HANDLE_VALUE);
}

TEST_F(ThreadTest, HandlesAreClosedOnceAndStaleOnesAreCaught) {
  const size_t open = kernel().handles().openCount();
  HANDLE thread = spawn([] { return DWORD{0}; });
  EXPECT_EQ(kernel().handles().openCount(), open + 1);
  // Waits directly instead of using joinThread, which would close the handle that the next lines
  // close themselves.
  WaitForSingleObject(thread, INFINITE);
  EXPECT_TRUE(CloseHandle(thread));
  EXPECT_FALSE(CloseHandle(thread));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(CloseHandle(nullptr));
  // Back to the count from the start: the two refused closes must not have lowered it.
  EXPECT_EQ(kernel().handles().openCount(), open);
}

TEST_F(ThreadTest, ManyShortThreadsComeAndGo) {
  std::atomic<int> count{0};
  for (int round = 0; round < 20; ++round) {
    std::vector<HANDLE> threads;
    // The eight sleeps of a round overlap on the phone's clock, so a round takes 1 ms and not 8.
    // Twenty rounds give 20 * 8 = 160 threads and 20 ms.
    for (int i = 0; i < 8; ++i) threads.push_back(spawn([&] {
      count.fetch_add(1);
      Sleep(1);
      return DWORD{0};
    }));
    // TRUE waits for all eight, so the threads have ended before their handles are closed and the
    // next round begins.
    ASSERT_EQ(WaitForMultipleObjects(8, threads.data(), TRUE, INFINITE), WAIT_OBJECT_0);
    for (HANDLE thread : threads) CloseHandle(thread);
  }
  EXPECT_EQ(count, 160);
  EXPECT_EQ(elapsed(), 20u);
}

}  // namespace
}  // namespace kelo::test
