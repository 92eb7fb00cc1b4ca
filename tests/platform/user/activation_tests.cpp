// Activation, focus and z-order.
#include <mutex>
#include <vector>

#include "user_fixture.h"

namespace kelo::test {
namespace {

using ActivationTest = UserTest;

// Creates windows known by a letter and checks who is active, who has the focus and how the
// windows are stacked after each call. The message log gives the order in which the windows were
// told, and the tests clear it after the setup so that a list holds just the messages of the step
// in question. Stacking is read by walking the top-level windows, with topmost windows forming a
// band above the ordinary ones. One test puts a window on a second thread and uses events to wait
// for it.
LPARAM param(HWND window) { return reinterpret_cast<LPARAM>(window); }
// The focus messages name the other window in wParam, while WM_ACTIVATE names it in lParam; hence
// two helpers.
WPARAM wparam(HWND window) { return reinterpret_cast<WPARAM>(window); }

// Top-level windows from the top of the z-order down.
std::vector<HWND> zOrder(HWND any) {
  // The walk first goes to the top of the stack, so any top-level window will do as the start.
  std::vector<HWND> order;
  for (HWND w = GetWindow(any, GW_HWNDFIRST); w; w = GetWindow(w, GW_HWNDNEXT)) order.push_back(w);
  return order;
}

TEST_F(ActivationTest, ActivationMovingBetweenTwoWindowsTellsBothWithTheOther) {
  HWND a = create('A');
  log_.clear();
  HWND b = create('B');
  // Both windows hear of the activation before the focus moves, and the one that loses is told
  // first each time.
  log_.expect({
      {WM_NCCREATE, 'B'},
      {WM_CREATE, 'B'},
      {WM_SIZE, 'B'},
      {WM_MOVE, 'B'},
      {WM_SHOWWINDOW, 'B', TRUE},
      {WM_ACTIVATE, 'A', WA_INACTIVE, param(b)},
      {WM_ACTIVATE, 'B', WA_ACTIVE, param(a)},
      {WM_KILLFOCUS, 'A', wparam(b)},
      {WM_SETFOCUS, 'B', wparam(a)},
  });
  // The result is the window that was active before.
  EXPECT_EQ(SetActiveWindow(a), b);
  log_.expect({
      {WM_ACTIVATE, 'B', WA_INACTIVE, param(a)},
      {WM_ACTIVATE, 'A', WA_ACTIVE, param(b)},
      {WM_KILLFOCUS, 'B', wparam(a)},
      {WM_SETFOCUS, 'A', wparam(b)},
  });
  EXPECT_EQ(GetActiveWindow(), a);
  EXPECT_EQ(GetForegroundWindow(), a);
  EXPECT_EQ(GetFocus(), a);
  // Activating the active window again says nothing.
  EXPECT_TRUE(SetForegroundWindow(a));
  log_.expect({});
}

TEST_F(ActivationTest, DestroyingTheActiveWindowActivatesTheNextOne) {
  HWND a = create('A');
  HWND b = create('B');
  log_.clear();
  ASSERT_TRUE(DestroyWindow(b));
  // The activation passes on before WM_DESTROY, so B still hears that it lost activation and
  // focus.
  log_.expect({
      {WM_ACTIVATE, 'B', WA_INACTIVE, param(a)},
      {WM_ACTIVATE, 'A', WA_ACTIVE, param(b)},
      {WM_KILLFOCUS, 'B', wparam(a)},
      {WM_SETFOCUS, 'A', wparam(b)},
      {WM_DESTROY, 'B'},
      {WM_NCDESTROY, 'B'},
  });
  EXPECT_EQ(GetActiveWindow(), a);
  ASSERT_TRUE(DestroyWindow(a));
  // No window is left to take over, so the other window is 0 and no WM_SETFOCUS follows.
  log_.expect({
      {WM_ACTIVATE, 'A', WA_INACTIVE, 0},
      {WM_KILLFOCUS, 'A', 0},
      {WM_DESTROY, 'A'},
      {WM_NCDESTROY, 'A'},
  });
  EXPECT_EQ(GetActiveWindow(), nullptr);
  EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(ActivationTest, ClosingAnOwnedWindowGivesTheActivationBackToItsOwner) {
  HWND owner = create('O');
  // Created after the owner and so stacked above it; going by z-order alone, X would be next when
  // the popup closes.
  create('X');
  HWND popup = create('P', WS_POPUP | WS_VISIBLE, owner);
  log_.clear();
  DestroyWindow(popup);
  EXPECT_EQ(GetActiveWindow(), owner);
}

TEST_F(ActivationTest, ActivatingBringsAWindowToTheTopOfItsBand) {
  HWND top = create('T', WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 10, 10}, WS_EX_TOPMOST);
  HWND a = create('A');
  HWND b = create('B');
  // T was created first, yet it stays above both later windows because of its band.
  EXPECT_EQ(zOrder(a), (std::vector<HWND>{top, b, a}));
  SetForegroundWindow(a);
  EXPECT_EQ(zOrder(a), (std::vector<HWND>{top, a, b}));
  // HWND_TOPMOST moves a window into the top band; HWND_NOTOPMOST takes it out.
  SetWindowPos(b, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // B enters at the top of the band, above T, which was there before.
  EXPECT_EQ(zOrder(a), (std::vector<HWND>{b, top, a}));
  EXPECT_TRUE(GetWindowLongW(b, GWL_EXSTYLE) & WS_EX_TOPMOST);
  SetWindowPos(b, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // Leaving the band puts B at the top of the ordinary windows, above A even though A is active.
  EXPECT_EQ(zOrder(a), (std::vector<HWND>{top, b, a}));
  EXPECT_EQ(GetActiveWindow(), a);  // SWP_NOACTIVATE kept it
  SetWindowPos(b, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(zOrder(a), (std::vector<HWND>{top, a, b}));
}

TEST_F(ActivationTest, AnOwnerMovedToTheTopOfABandKeepsItsOwnedWindowsAboveIt) {
  // A full-screen owner that is topmost while active and leaves the band when its
  // dialog takes the activation.
  HWND owner = create('O', WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 10, 10}, WS_EX_TOPMOST);
  HWND owned = create('P', WS_POPUP | WS_VISIBLE, owner);
  HWND other = create('X');
  SetWindowPos(owner, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // The owner lands at the top of the ordinary band, above the newer X, with its popup still above
  // it.
  EXPECT_EQ(zOrder(owner), (std::vector<HWND>{owned, owner, other}));
  // Puts X on top first, so that raising the owner has something to change.
  SetWindowPos(other, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SetWindowPos(owner, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(zOrder(owner), (std::vector<HWND>{owned, owner, other}));
  // Into the topmost band: the owned window goes with it and stays above it.
  SetWindowPos(owner, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(zOrder(owner), (std::vector<HWND>{owned, owner, other}));
  // The popup was created without the topmost style; it gets the style from its owner's move.
  EXPECT_TRUE(GetWindowLongW(owned, GWL_EXSTYLE) & WS_EX_TOPMOST);
}

TEST_F(ActivationTest, TheLowestBitFormAlsoRaisesTheOwnedWindows) {
  HWND owner = create('O');
  HWND owned = create('P', WS_POPUP | WS_VISIBLE, owner);
  HWND other = create('X');
  EXPECT_EQ(zOrder(owner), (std::vector<HWND>{other, owned, owner}));

  EXPECT_TRUE(SetForegroundWindow(owner));
  // Plain activation raises the owner alone and leaves its popup at the bottom, which is what the
  // flagged form below changes.
  EXPECT_EQ(zOrder(owner), (std::vector<HWND>{owner, other, owned}));
  SetForegroundWindow(other);
  log_.clear();
  // The lowest bit of the handle is used as a flag. The call has to remove it before it looks the
  // window up, and GetForegroundWindow reports the plain handle.
  const auto flagged = reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(owner) | 1);
  EXPECT_TRUE(SetForegroundWindow(flagged));
  EXPECT_EQ(zOrder(owner), (std::vector<HWND>{owned, owner, other}));
  EXPECT_EQ(GetForegroundWindow(), owner);
  log_.expect({
      {WM_ACTIVATE, 'X', WA_INACTIVE, param(owner)},
      {WM_ACTIVATE, 'O', WA_ACTIVE, param(other)},
      {WM_KILLFOCUS, 'X'},
      {WM_SETFOCUS, 'O'},
      maybe({WM_PAINT}),
  });
}

TEST_F(ActivationTest, ActivationOfAnotherThreadsWindowReachesItThroughItsQueue) {
  HWND a = create('A');
  HWND b = nullptr;
  HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE focused = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // Each window's own messages, in the order its thread handled them.
  std::mutex mutex;
  std::vector<Received> ofA, ofB;
  onMessage([&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
    if (message != WM_ACTIVATE && message != WM_SETFOCUS && message != WM_KILLFOCUS) {
      // Runs on B's thread, so the quit message ends that thread's loop and lets the join return.
      if (message == WM_DESTROY && window == b) PostQuitMessage(0);
      return std::nullopt;
    }
    {
      std::lock_guard guard(mutex);
      (window == a ? ofA : ofB).push_back(Received{window, message, wParam, lParam, GetCurrentThreadId()});
    }
    // Set after the message is recorded, so both of B's entries are in the list when the waiting
    // thread wakes.
    if (message == WM_SETFOCUS && window == b) SetEvent(focused);
    return std::nullopt;
  });
  DWORD threadB = 0;
  HANDLE thread = spawn([&] {
    threadB = GetCurrentThreadId();
    // Created without WS_VISIBLE, so the creation does not activate it and the activation comes
    // from the other thread's call.
    b = CreateWindowExW(0, kClass, u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // b is assigned before the event is set, and the main thread reads it after the wait.
    SetEvent(ready);
    return static_cast<DWORD>(messageLoop());
  });
  WaitForSingleObject(ready, INFINITE);
  ShowWindow(b, SW_SHOWNA);  // waits for B's thread to hear WM_SHOWWINDOW
  EXPECT_TRUE(SetForegroundWindow(b));
  WaitForSingleObject(focused, INFINITE);
  // A's two messages are handled on this thread, so it has to pump before they can be counted.
  pumpPending();  // what B's thread told this one meanwhile
  EXPECT_EQ(GetForegroundWindow(), b);
  // Another thread's window is active: this thread has neither activation nor focus.
  EXPECT_EQ(GetActiveWindow(), nullptr);
  EXPECT_EQ(GetFocus(), nullptr);
  {
    std::lock_guard guard(mutex);
    ASSERT_EQ(ofA.size(), 2u);
    EXPECT_EQ(ofA[0].message, UINT{WM_ACTIVATE});
    EXPECT_EQ(ofA[0].wParam, WPARAM{WA_INACTIVE});
    EXPECT_EQ(ofA[0].lParam, param(b));
    EXPECT_EQ(ofA[1].message, UINT{WM_KILLFOCUS});
    ASSERT_EQ(ofB.size(), 2u);
    EXPECT_EQ(ofB[0].message, UINT{WM_ACTIVATE});
    EXPECT_EQ(ofB[0].wParam, WPARAM{WA_ACTIVE});
    EXPECT_EQ(ofB[0].lParam, param(a));
    EXPECT_EQ(ofB[0].thread, threadB);
    EXPECT_EQ(ofB[1].message, UINT{WM_SETFOCUS});
  }
  DestroyWindow(b);
  join(thread);
  CloseHandle(ready);
  CloseHandle(focused);
}

TEST_F(ActivationTest, FocusMovesWithinTheActiveWindowAndActivatesItsTopLevelWindow) {
  HWND a = create('A');
  HWND b = create('B');
  HWND child = create('C', WS_CHILD | WS_VISIBLE, a, {0, 0, 10, 10});
  log_.clear();
  EXPECT_EQ(SetFocus(child), b);
  // Activating A first gives A itself the focus, and the focus then moves on to the child. That
  // makes two pairs of focus messages, with A receiving and losing it in between.
  log_.expect({
      {WM_ACTIVATE, 'B', WA_INACTIVE, param(a)},
      {WM_ACTIVATE, 'A', WA_ACTIVE, param(b)},
      {WM_KILLFOCUS, 'B', wparam(a)},
      {WM_SETFOCUS, 'A', wparam(b)},
      {WM_KILLFOCUS, 'A', wparam(child)},
      {WM_SETFOCUS, 'C', wparam(a)},
      maybe({WM_PAINT}),
  });
  EXPECT_EQ(GetFocus(), child);
  // Null takes the focus away from every window but leaves the activation with A.
  EXPECT_EQ(SetFocus(nullptr), child);
  log_.expect({{WM_KILLFOCUS, 'C', 0}});
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_EQ(GetActiveWindow(), a);
}

TEST_F(ActivationTest, HidingTheActiveWindowActivatesAnother) {
  HWND a = create('A');
  HWND b = create('B');
  ShowWindow(b, SW_HIDE);
  EXPECT_EQ(GetActiveWindow(), a);
  EXPECT_FALSE(IsWindowVisible(b));
  // The result tells whether the window was visible before the call, not whether the call
  // succeeded.
  EXPECT_TRUE(ShowWindow(a, SW_SHOW));
}

}  // namespace
}  // namespace kelo::test
