// Window and thread timers on the phone's clock.
#include <atomic>
#include <chrono>
#include <vector>

#include "user_fixture.h"

namespace kelo::test {
namespace {

using TimerTest = UserTest;

// The times (since start) at which the next `count` WM_TIMER messages arrive.
std::vector<DWORD> timerTicks(DWORD start, int count, std::vector<WPARAM>* ids = nullptr) {
  std::vector<DWORD> times;
  MSG message;
  // The count is tested before GetMessageW, so the loop does not block for one more message after
  // the last tick. WM_QUIT or an error ends it early with fewer times than asked for.
  while (static_cast<int>(times.size()) < count && GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER) {
      // The time is taken before the dispatch, so a slow window procedure does not shift it.
      times.push_back(GetTickCount() - start);
      if (ids) ids->push_back(message.wParam);
    }
    DispatchMessageW(&message);
  }
  return times;
}

TEST_F(TimerTest, AFiveSecondTimerTicksTwelveTimesAVirtualMinute) {
  HWND a = create('A', WS_POPUP);
  const auto wallStart = std::chrono::steady_clock::now();
  ASSERT_EQ(SetTimer(a, 1, 5000, nullptr), UINT_PTR{1});
  std::vector<DWORD> expected;
  for (DWORD t = 5000; t <= 60000; t += 5000) expected.push_back(t);
  EXPECT_EQ(timerTicks(start_, 12), expected);
  // The minute passed on the virtual clock only. (Wall time is read here to show
  // that: a real minute would be far above the bound.)
  EXPECT_LT(std::chrono::steady_clock::now() - wallStart, std::chrono::seconds(20));
  EXPECT_TRUE(KillTimer(a, 1));
}

TEST_F(TimerTest, ATimerDueSeveralTimesYieldsOneMessageAndKeepsItsBeat) {
  HWND a = create('A', WS_POPUP);
  SetTimer(a, 2, 1000, nullptr);
  // The timer falls due at 1000, 2000, 3000, 4000 and 5000 during this sleep, yet the queue yields
  // one message for all five.
  Sleep(5500);
  MSG message;
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, UINT{WM_TIMER});
  EXPECT_EQ(message.wParam, WPARAM{2});
  EXPECT_EQ(message.hwnd, a);
  EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  // The beat counts from when the timer was set, not from when its message was read: 6000 and
  // 7000, not 6500 and 7500.
  EXPECT_EQ(timerTicks(start_, 2), (std::vector<DWORD>{6000, 7000}));
}

TEST_F(TimerTest, PeekingWithoutRemovingLeavesTheTimerDue) {
  HWND a = create('A', WS_POPUP);
  SetTimer(a, 2, 100, nullptr);
  Sleep(100);
  MSG message;
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(message.message, UINT{WM_TIMER});
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, UINT{WM_TIMER});
  // The removing peek used up the tick, and the clock has not moved on to the next one.
  EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(TimerTest, SettingATimerAgainRestartsItWithTheNewPeriod) {
  HWND a = create('A', WS_POPUP);
  SetTimer(a, 3, 1000, nullptr);
  Sleep(700);
  SetTimer(a, 3, 2000, nullptr);
  SetTimer(a, 4, 2500, nullptr);
  std::vector<WPARAM> ids;
  // Timer 3 restarts at 700 with a period of 2000, so it ticks at 2700 and 4700 and its old tick
  // at 1000 never comes. Timer 4 is set at 700 too and ticks at 3200.
  EXPECT_EQ(timerTicks(start_, 3, &ids), (std::vector<DWORD>{2700, 3200, 4700}));
  EXPECT_EQ(ids, (std::vector<WPARAM>{3, 4, 3}));
}

TEST_F(TimerTest, AKilledTimerSendsNothingMore) {
  HWND a = create('A', WS_POPUP);
  SetTimer(a, 5, 300, nullptr);
  EXPECT_TRUE(KillTimer(a, 5));
  EXPECT_FALSE(KillTimer(a, 5));
  // Long enough for three periods of the killed timer.
  Sleep(1000);
  MSG message;
  EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
}

// The timer procedure is a plain function and can capture nothing, so it reports through these
// globals. They outlive a test, so each test that checks the count sets it to 0 first.
std::atomic<int> procedureCalls{0};
std::atomic<UINT_PTR> procedureId{0};

void CALLBACK countingTimer(HWND, UINT message, UINT_PTR id, DWORD) {
  if (message == WM_TIMER) ++procedureCalls;
  procedureId = id;
}

TEST_F(TimerTest, ThreadTimersWithAProcedureAreCalledByDispatch) {
  procedureCalls = 0;
  // Without a window the caller does not choose the id. It passes 0 and must keep the returned one
  // to kill the timer.
  const UINT_PTR id = SetTimer(nullptr, 0, 250, countingTimer);
  ASSERT_NE(id, 0u);
  const UINT_PTR other = SetTimer(nullptr, 0, 250, countingTimer);
  EXPECT_NE(other, id);
  // With the second timer gone, the single call and the id checked below can belong only to the
  // first.
  KillTimer(nullptr, other);
  MSG message;
  ASSERT_EQ(GetMessageW(&message, nullptr, 0, 0), TRUE);
  EXPECT_EQ(message.hwnd, nullptr);
  // The message carries the procedure in lParam, and DispatchMessageW calls it in place of a
  // window procedure.
  EXPECT_EQ(message.lParam, reinterpret_cast<LPARAM>(countingTimer));
  DispatchMessageW(&message);
  EXPECT_EQ(procedureCalls.load(), 1);
  EXPECT_EQ(procedureId.load(), id);
  EXPECT_EQ(elapsed(), 250u);
  KillTimer(nullptr, id);
}

TEST_F(TimerTest, APostedTimerMessageCannotNameAProcedure) {
  HWND a = create('A', WS_POPUP);
  procedureCalls = 0;
  // Drops the messages of the window's creation, so the table below needs just one entry.
  log_.clear();
  // A WM_TIMER from anywhere else names no timer this thread set.
  PostMessageW(a, WM_TIMER, 9, reinterpret_cast<LPARAM>(countingTimer));
  pumpPending();
  EXPECT_EQ(procedureCalls.load(), 0);
  // The message is still delivered, but to the window's own procedure, with its wParam unchanged.
  log_.expect({{WM_TIMER, 'A', 9}});
}

TEST_F(TimerTest, AnotherThreadSetsATimerOnAWindowAndItsThreadGetsIt) {
  HWND a = create('A', WS_POPUP);
  HANDLE setter = spawn([a] {
    // The timer is set at 100 on the phone's clock, so its ticks come at 1100 and 2100.
    Sleep(100);
    return SetTimer(a, 4, 1000, nullptr) == 4 ? DWORD{0} : DWORD{1};
  });
  // This thread is already waiting when the timer is set; it must still wake
  // on time.
  EXPECT_EQ(timerTicks(start_, 2), (std::vector<DWORD>{1100, 2100}));
  EXPECT_EQ(join(setter), 0u);
}

TEST_F(TimerTest, AWindowsTimersGoWithIt) {
  HWND a = create('A', WS_POPUP);
  SetTimer(a, 1, 100, nullptr);
  DestroyWindow(a);
  // Five periods pass with no message, as destroying the window has removed its timer.
  Sleep(500);
  MSG message;
  EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(KillTimer(a, 1));
  // A destroyed window cannot be given a new timer: 0 is the failure value, and the error names
  // the handle.
  EXPECT_EQ(SetTimer(a, 1, 100, nullptr), 0u);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_WINDOW_HANDLE});
}

}  // namespace
}  // namespace kelo::test
