// Windows coming and going: the creation and destruction messages, handles that
// stay invalid, windows that go with their thread or their phone.
#include <string>
#include <vector>

#include "strings/unicode.h"
#include "user/window_manager.h"
#include "user_fixture.h"

namespace kelo::test {
namespace {

using WindowLifecycleTest = UserTest;

// Creates and destroys windows of the recording class and compares the order of their messages,
// then checks what the old handles answer. A typical test makes its windows, empties the log, does
// one thing and matches the log against a table. Where a second thread is involved, it is started
// with spawn, publishes its window handle before it signals an event, and is joined before the
// test returns, since the lambdas use the test's locals by reference. A static count of window
// records shows whether ended threads and rebooted phones leave anything behind.
TEST_F(WindowLifecycleTest, CreationSendsNcCreateCreateSizeMoveThenShowsAndActivates) {
  CREATESTRUCTW seen{};
  onMessage([&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    // The structure is copied because lParam is good only while the message is being handled.
    if (message == WM_CREATE) seen = *reinterpret_cast<CREATESTRUCTW*>(lParam);
    return std::nullopt;
  });
  int parameter = 7;
  HWND a = CreateWindowExW(WS_EX_TOPMOST, kClass, u"Title", WS_POPUP | WS_VISIBLE, 10, 20, 30, 40, nullptr, nullptr,
                           nullptr, &parameter);
  ASSERT_NE(a, nullptr);
  // The letter can be given after the fact: the log keeps handles, and letters matter only once
  // expect() compares.
  log_.name('A', a);
  // WM_SIZE carries the client size, which equals the full 30 by 40 because this popup has no
  // border or caption.
  log_.expect({
      {WM_NCCREATE, 'A', 0},
      {WM_CREATE, 'A', 0},
      {WM_SIZE, 'A', SIZE_RESTORED, MAKELPARAM(30, 40)},
      {WM_MOVE, 'A', 0, MAKELPARAM(10, 20)},
      {WM_SHOWWINDOW, 'A', TRUE, 0},
      {WM_ACTIVATE, 'A', WA_ACTIVE, 0},
      {WM_SETFOCUS, 'A', 0},
  });
  EXPECT_EQ(seen.lpCreateParams, &parameter);
  EXPECT_EQ(seen.x, 10);
  EXPECT_EQ(seen.cy, 40);
  EXPECT_EQ(seen.dwExStyle, DWORD{WS_EX_TOPMOST});
  EXPECT_EQ(std::u16string(seen.lpszName), u"Title");
  EXPECT_TRUE(IsWindowVisible(a));
  EXPECT_EQ(GetActiveWindow(), a);
  EXPECT_EQ(GetFocus(), a);
}

// Each creation message has its own way to refuse: FALSE for WM_NCCREATE, -1 for WM_CREATE. A
// window refused at WM_NCCREATE never saw WM_CREATE, so it gets WM_NCDESTROY without WM_DESTROY.
TEST_F(WindowLifecycleTest, RefusalsDuringCreationDestroyTheWindow) {
  const struct {
    UINT refusing;
    LRESULT answer;
    std::vector<Expect> sequence;
  } rows[] = {
      {WM_NCCREATE, FALSE, {{WM_NCCREATE}, {WM_NCDESTROY}}},
      {WM_CREATE, -1, {{WM_NCCREATE}, {WM_CREATE}, {WM_DESTROY}, {WM_NCDESTROY}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(messageName(row.refusing));
    HWND seen = nullptr;
    onMessage([&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
      // CreateWindowExW returns null here, so the procedure is the only place to learn the handle.
      // For the same reason the tables name no window.
      seen = window;
      if (message == row.refusing) return row.answer;
      return std::nullopt;
    });
    EXPECT_EQ(CreateWindowExW(0, kClass, u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
    // This also empties the log, so the next row starts afresh.
    log_.expect(row.sequence);
    EXPECT_FALSE(IsWindow(seen));
  }
}

TEST_F(WindowLifecycleTest, DestroyTakesOwnedWindowsFirstThenDestroyParentsFirstAndNcDestroyChildrenFirst) {
  HWND a = create('A', WS_POPUP);
  HWND b = create('B', WS_CHILD, a);
  HWND c = create('C', WS_CHILD, b);
  HWND d = create('D', WS_POPUP, a);  // owned by A
  HWND e = create('E', WS_CHILD, a);
  log_.clear();
  // GetParent answers with the owner for a popup and with the parent for a child, so D and C take
  // different routes to their answers.
  EXPECT_EQ(GetWindow(d, GW_OWNER), a);
  EXPECT_EQ(GetParent(d), a);
  EXPECT_EQ(GetParent(c), b);

  // D is finished completely before A hears anything. WM_DESTROY then goes down the tree as A, E,
  // B, C, and WM_NCDESTROY comes back up as E, C, B, A, so a parent's WM_NCDESTROY finds its
  // children already gone.
  ASSERT_TRUE(DestroyWindow(a));
  // Children are kept top of the z-order first: E was created after B.
  log_.expect({
      {WM_DESTROY, 'D'},
      {WM_NCDESTROY, 'D'},
      {WM_DESTROY, 'A'},
      {WM_DESTROY, 'E'},
      {WM_DESTROY, 'B'},
      {WM_DESTROY, 'C'},
      {WM_NCDESTROY, 'E'},
      {WM_NCDESTROY, 'C'},
      {WM_NCDESTROY, 'B'},
      {WM_NCDESTROY, 'A'},
  });
  for (HWND gone : {a, b, c, d, e}) EXPECT_FALSE(IsWindow(gone));
}

TEST_F(WindowLifecycleTest, AChildWithoutAParentIsRefused) {
  EXPECT_EQ(CreateWindowExW(0, kClass, u"", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_TLW_WITH_WSCHILD});
  // A popup needs no parent, so only the unknown class can be the cause of this refusal.
  EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_CANNOT_FIND_WND_CLASS});
}

TEST_F(WindowLifecycleTest, HandlesAreSmallNumbersThatRoundTripThroughText) {
  HWND a = create('A');
  const auto value = reinterpret_cast<uintptr_t>(a);
  // Handles have to survive a trip through a 32-bit decimal number, so the value must fit in 31
  // bits for the UINT cast below to lose nothing.
  EXPECT_LT(value, uintptr_t{0x80000000});
  EXPECT_EQ(value & 1, 0u);
  WCHAR text[32];
  wsprintfW(text, u"PICTURES:%u", static_cast<UINT>(value));
  // Skips the nine characters of "PICTURES:" to reach the digits.
  const auto parsed = static_cast<uintptr_t>(std::stoul(toUtf8(text + 9)));
  EXPECT_EQ(reinterpret_cast<HWND>(parsed), a);
  EXPECT_TRUE(IsWindow(reinterpret_cast<HWND>(parsed)));
}

TEST_F(WindowLifecycleTest, AHandleStaysInvalidAfterItsSlotIsReused) {
  HWND a = create('A');
  ASSERT_TRUE(DestroyWindow(a));
  // B is created right after A has gone, so it may take over A's place, yet it must get a
  // different handle.
  HWND b = create('B');
  EXPECT_NE(a, b);
  EXPECT_FALSE(IsWindow(a));
  // 0 is also an ordinary answer to a message, so only the last error tells that the window was
  // missing.
  SetLastError(0);
  EXPECT_EQ(SendMessageW(a, WM_USER, 0, 0), 0);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_WINDOW_HANDLE});
  EXPECT_FALSE(PostMessageW(a, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_WINDOW_HANDLE});
  EXPECT_FALSE(DestroyWindow(a));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_WINDOW_HANDLE});
  EXPECT_FALSE(SetWindowTextW(a, u"x"));
  RECT rect;
  EXPECT_FALSE(GetWindowRect(a, &rect));
}

TEST_F(WindowLifecycleTest, AProcedureThatDestroysItsWindowDuringDispatchIsSafe) {
  HWND a = create('A', WS_POPUP);
  onMessage([&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_USER) {
      DestroyWindow(window);
      // The handle is already invalid inside the procedure's own message.
      EXPECT_FALSE(IsWindow(window));
      // The answer must still come back through DispatchMessageW although the window no longer
      // exists.
      return 5;
    }
    return std::nullopt;
  });
  ASSERT_TRUE(PostMessageW(a, WM_USER, 0, 0));
  // A second message, left in the queue while the first is dispatched, so that the destruction has
  // something to discard.
  ASSERT_TRUE(PostMessageW(a, WM_USER + 1, 0, 0));
  MSG message;
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(DispatchMessageW(&message), 5);
  // What was still queued for it went with it.
  EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowLifecycleTest, WmCloseDestroysThroughTheDefaultProcedure) {
  HWND a = create('A', WS_POPUP);
  log_.clear();
  // No handler is installed, so DefWindowProcW gets WM_CLOSE and is what destroys the window.
  SendMessageW(a, WM_CLOSE, 0, 0);
  log_.expect({{WM_CLOSE, 'A'}, {WM_DESTROY, 'A'}, {WM_NCDESTROY, 'A'}});
  EXPECT_FALSE(IsWindow(a));
}

TEST_F(WindowLifecycleTest, AThreadThatEndsTakesItsWindowsAlong) {
  HWND left = nullptr;
  // Taken before the thread starts, so that equality at the end means the window's record was
  // freed and not just its handle made invalid.
  const size_t before = user::WindowManager::windowRecords();
  HANDLE thread = spawn([&] {
    // The thread returns without destroying its window, so only the thread's end can remove it.
    left = create('T', WS_POPUP, nullptr, {0, 0, 10, 10}, 0, u"Left behind");
    return DWORD{0};
  });
  join(thread);
  ASSERT_NE(left, nullptr);
  EXPECT_FALSE(IsWindow(left));
  EXPECT_EQ(FindWindowW(kClass, u"Left behind"), nullptr);
  SetLastError(0);
  EXPECT_EQ(SendMessageW(left, WM_USER, 0, 0), 0);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_WINDOW_HANDLE});
  EXPECT_EQ(user::WindowManager::windowRecords(), before);
}

TEST_F(WindowLifecycleTest, AWindowOwnedByAnEndedThreadsWindowIsDestroyedByItsOwnThread) {
  HWND owner = nullptr;
  HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE leave = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE thread = spawn([&] {
    owner = create('O', WS_POPUP);
    SetEvent(ready);
    WaitForSingleObject(leave, INFINITE);
    return DWORD{0};
  });
  WaitForSingleObject(ready, INFINITE);
  // P belongs to the test thread while its owner belongs to the other one, so O's end cannot run
  // P's procedure directly.
  HWND owned = create('P', WS_POPUP, owner);
  log_.clear();
  SetEvent(leave);
  join(thread);
  EXPECT_FALSE(IsWindow(owner));
  // The owned window hears of it at its own thread's next message call.
  pumpPending();
  // The table has rows for P alone: nothing is recorded for O when its thread ends.
  log_.expect({{WM_DESTROY, 'P'}, {WM_NCDESTROY, 'P'}});
  EXPECT_FALSE(IsWindow(owned));
  CloseHandle(ready);
  CloseHandle(leave);
}

TEST_F(WindowLifecycleTest, NoWindowOutlivesItsPhone) {
  const size_t before = user::WindowManager::windowRecords();
  HWND a = create('A');
  create('B', WS_CHILD | WS_VISIBLE, a);
  // Neither window is destroyed by the test, so the drop back to before is the work of reboot().
  EXPECT_EQ(user::WindowManager::windowRecords(), before + 2);
  phone_.reboot();
  EXPECT_EQ(user::WindowManager::windowRecords(), before);
  // The new phone knows nothing of the old one's windows.
  EXPECT_FALSE(IsWindow(a));
}

TEST_F(WindowLifecycleTest, DestroyingAnotherThreadsWindowRunsOnThatThreadAndWaits) {
  HWND b = nullptr;
  DWORD destroyedOn = 0;
  HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  onMessage([&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_DESTROY) {
      destroyedOn = GetCurrentThreadId();
      // PostQuitMessage posts to the calling thread. Since WM_DESTROY runs on the window's thread,
      // this ends that thread's messageLoop with code 0, which join returns below.
      PostQuitMessage(0);
    }
    return std::nullopt;
  });
  DWORD threadId = 0;
  HANDLE thread = spawn([&] {
    threadId = GetCurrentThreadId();
    b = create('B', WS_POPUP);
    SetEvent(ready);
    // The loop keeps the thread handling messages, which it must do for a DestroyWindow call from
    // another thread to be carried out.
    return static_cast<DWORD>(messageLoop());
  });
  WaitForSingleObject(ready, INFINITE);
  // The call returns only when the destruction is over, so destroyedOn and the handle can be
  // checked at once, without a further wait.
  EXPECT_TRUE(DestroyWindow(b));
  EXPECT_FALSE(IsWindow(b));
  EXPECT_EQ(destroyedOn, threadId);
  EXPECT_EQ(join(thread), 0u);
  CloseHandle(ready);
}

TEST_F(WindowLifecycleTest, DestroyingAnOwnerOnAnotherThreadTakesThisThreadsOwnedWindowAlong) {
  // The camera's teardown: its window is owned by a window of another program,
  // and destroying that owner must take the camera's window, on the camera's
  // thread, while the camera waits.
  HWND owner = nullptr;
  HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  onMessage([&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_DESTROY && window == owner) PostQuitMessage(0);
    return std::nullopt;
  });
  DWORD ownerThread = 0;
  HANDLE thread = spawn([&] {
    ownerThread = GetCurrentThreadId();
    owner = create('O', WS_POPUP | WS_VISIBLE);
    SetEvent(ready);
    return static_cast<DWORD>(messageLoop());
  });
  WaitForSingleObject(ready, INFINITE);
  HWND camera = create('C', WS_POPUP | WS_VISIBLE, owner);
  EXPECT_EQ(GetParent(camera), owner);
  // Both windows are visible, so activation, focus and painting messages can mix with the
  // destruction. Ignoring them leaves only the order under test.
  log_.ignore(WM_ACTIVATE);
  log_.ignore(WM_SETFOCUS);
  log_.ignore(WM_KILLFOCUS);
  log_.ignore(WM_PAINT);
  log_.ignore(WM_ERASEBKGND);
  log_.clear();
  const DWORD self = GetCurrentThreadId();
  std::vector<DWORD> threads;
  onMessage([&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_DESTROY || message == WM_NCDESTROY) threads.push_back(GetCurrentThreadId());
    // The test for owner matters: C's WM_DESTROY runs on the test thread, and a quit posted there
    // would land in the wrong queue.
    if (message == WM_DESTROY && window == owner) PostQuitMessage(0);
    return std::nullopt;
  });
  // This thread has to run C's procedure while it is still inside the call. If it merely blocked,
  // C could not be destroyed and the call would not return.
  ASSERT_TRUE(DestroyWindow(owner));
  log_.expect({{WM_DESTROY, 'C'}, {WM_NCDESTROY, 'C'}, {WM_DESTROY, 'O'}, {WM_NCDESTROY, 'O'}});
  // The first pair is C's two messages on this thread, the second pair O's on its own.
  EXPECT_EQ(threads, (std::vector<DWORD>{self, self, ownerThread, ownerThread}));
  EXPECT_FALSE(IsWindow(camera));
  EXPECT_FALSE(IsWindow(owner));
  join(thread);
  CloseHandle(ready);
}

}  // namespace
}  // namespace kelo::test
