// The virtual clock: time stands still while a platform thread runs and jumps to
// the earliest deadline when all are blocked, in the same order on every run.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "kernel/scheduler.h"
#include "kernel/time_convert.h"
#include "kernel_fixture.h"

namespace kelo::test {
namespace {

using ClockTest = KernelTest;

TEST_F(ClockTest, LongSleepAdvancesThePhonesTimeWithoutTakingWallTime) {
  const auto wallStart = std::chrono::steady_clock::now();
  Sleep(300'000);
  EXPECT_EQ(elapsed(), 300'000u);
  // Not a speed goal: five virtual minutes must not be five real ones. The bound
  // is far above what the jump costs, even under a sanitizer.
  EXPECT_LT(std::chrono::steady_clock::now() - wallStart, std::chrono::seconds(60));
}

TEST_F(ClockTest, TimeStandsStillWhileAThreadRuns) {
  std::atomic<bool> stop{false};
  HANDLE busy = spawn([&] {
    while (!stop.load()) std::this_thread::yield();  // runnable, never in a platform wait
    return DWORD{0};
  });
  ASSERT_NE(busy, nullptr);
  // Host time passes; the phone's does not, because a platform thread can run.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(elapsed(), 0u);
  stop = true;
  joinThread(busy);
  EXPECT_EQ(elapsed(), 0u);
}

// Each thread sleeps `start` ms, then sleeps on until the absolute `deadline`, so
// the second waits begin in the order of the starts.
struct Sleeper {
  const char* name;
  DWORD start;
  DWORD deadline;
};

struct Wake {
  std::string name;
  DWORD tick;
  bool operator==(const Wake&) const = default;
};

TEST_F(ClockTest, WakeUpsFollowDeadlinesThenTheOrderTheWaitsBegan) {
  const std::vector<Sleeper> sleepers = {
      {"A", 5, 300'000}, {"B", 1, 60'000}, {"C", 2, 300'000}, {"D", 3, 1'000}, {"E", 4, 60'000},
  };
  const std::vector<Wake> expected = {
      {"D", 1'000}, {"B", 60'000}, {"E", 60'000}, {"C", 300'000}, {"A", 300'000},
  };
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    TempPhone phone;
    Recorder<Wake> wakes;
    const DWORD boot = GetTickCount();
    std::vector<HANDLE> threads;
    for (const Sleeper& sleeper : sleepers) {
      threads.push_back(spawn([&wakes, sleeper, boot] {
        Sleep(sleeper.start);
        Sleep(sleeper.deadline - (GetTickCount() - boot));
        wakes.add({sleeper.name, GetTickCount() - boot});
        return DWORD{0};
      }));
      ASSERT_NE(threads.back(), nullptr);
    }
    ASSERT_EQ(WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, INFINITE),
              WAIT_OBJECT_0);
    for (HANDLE thread : threads) CloseHandle(thread);
    EXPECT_EQ(wakes.values(), expected);
  }
}

TEST_F(ClockTest, ASignalReleasesAWaiterBeforeTimeCanJump) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  DWORD waiterTick = 0;
  DWORD signallerTick = 0;
  HANDLE waiter = spawn([&] {
    EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
    waiterTick = elapsed();
    return DWORD{0};
  });
  Sleep(10);  // returns once the waiter is blocked
  HANDLE signaller = spawn([&] {
    SetEvent(event);
    // The waiter was released by SetEvent and has not necessarily run yet; this
    // Sleep must not move time until it has.
    Sleep(1000);
    signallerTick = elapsed();
    return DWORD{0};
  });
  joinThread(waiter);
  joinThread(signaller);
  EXPECT_EQ(waiterTick, 10u);
  EXPECT_EQ(signallerTick, 1010u);
  CloseHandle(event);
}

TEST_F(ClockTest, AThreadBlockedOutsideThePlatformHoldsTimeStill) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE waiter = spawn([&] { return WaitForSingleObject(event, 5000); });
  HANDLE worker = spawn([&] {
    // Real time on purpose: a host sleep stands for host I/O, which counts as
    // runnable, so the waiter's 5 s deadline must not pass meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    SetEvent(event);
    return DWORD{0};
  });
  EXPECT_EQ(joinThread(waiter), WAIT_OBJECT_0);
  joinThread(worker);
  EXPECT_EQ(elapsed(), 0u);
  CloseHandle(event);
}

TEST_F(ClockTest, WaitsWithoutDeadlineAreNotWokenByTime) {
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE waiter = spawn([&] { return WaitForSingleObject(never, INFINITE); });
  EXPECT_EQ(WaitForSingleObject(waiter, 90'000), WAIT_TIMEOUT);
  EXPECT_EQ(elapsed(), 90'000u);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(waiter, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  SetEvent(never);
  EXPECT_EQ(joinThread(waiter), WAIT_OBJECT_0);
  CloseHandle(never);
}

TEST_F(ClockTest, SleepZeroYieldsWithoutMovingTime) {
  for (int i = 0; i < 100; ++i) Sleep(0);
  EXPECT_EQ(elapsed(), 0u);
}

TEST_F(ClockTest, PerformanceCounterRunsAtTenMegahertzOnThePhonesClock) {
  LARGE_INTEGER frequency{}, before{}, after{};
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(frequency.QuadPart, 10'000'000);
  ASSERT_TRUE(QueryPerformanceCounter(&before));
  Sleep(2500);
  ASSERT_TRUE(QueryPerformanceCounter(&after));
  EXPECT_EQ(after.QuadPart - before.QuadPart, 25'000'000);
}

TEST_F(ClockTest, SettingTheTimeMovesTheCalendarButNotTheTickCount) {
  const SYSTEMTIME newTime = {2030, 1, 0, 15, 8, 30, 0, 0};
  ASSERT_TRUE(SetSystemTime(&newTime));
  const DWORD tick = GetTickCount();
  Sleep(61'000);
  SYSTEMTIME now{};
  GetSystemTime(&now);
  EXPECT_EQ(now.wYear, 2030);
  EXPECT_EQ(now.wDay, 15);
  EXPECT_EQ(now.wHour, 8);
  EXPECT_EQ(now.wMinute, 31);
  EXPECT_EQ(now.wSecond, 1);
  EXPECT_EQ(GetTickCount() - tick, 61'000u);
}

TEST_F(ClockTest, BootTimeOfAVirtualPhoneIsTheDefaultStart) {
  SYSTEMTIME now{};
  GetSystemTime(&now);
  const SYSTEMTIME expected = {2026, 6, 1 /*Monday*/, 1, 9, 0, 0, 0};
  EXPECT_EQ(std::vector<WORD>({now.wYear, now.wMonth, now.wDayOfWeek, now.wDay, now.wHour, now.wMinute}),
            std::vector<WORD>({expected.wYear, expected.wMonth, expected.wDayOfWeek, expected.wDay, expected.wHour,
                               expected.wMinute}));
}

class RealClockTest : public KernelTest {
 protected:
  RealClockTest() : KernelTest(TempPhoneOptions{.clock = ClockMode::Real}) {}
};

TEST_F(RealClockTest, SleepTakesWallTime) {
  // Real time on purpose: this is the real mode of the clock.
  const auto wallStart = std::chrono::steady_clock::now();
  Sleep(30);
  EXPECT_GE(std::chrono::steady_clock::now() - wallStart, std::chrono::milliseconds(30));
  EXPECT_GE(elapsed(), 30u);
}

TEST_F(RealClockTest, WaitTimesOutOnWallTime) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  const auto wallStart = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(event, 25), WAIT_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - wallStart, std::chrono::milliseconds(25));
  CloseHandle(event);
}

TEST_F(RealClockTest, BootTimeIsTheHostsTime) {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const int64_t host = fileTimeFromUnix(std::chrono::system_clock::now());
  EXPECT_LT(std::abs(host - fileTimeValue(now)), 60 * kFileTimeTicksPerSecond);
}

}  // namespace
}  // namespace kelo::test
