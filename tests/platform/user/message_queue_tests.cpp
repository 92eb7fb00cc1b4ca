// The per-thread queue: what GetMessageW and PeekMessageW return and in which
// order, WM_QUIT, thread messages, MsgWaitForMultipleObjects and modal loops.
#include <vector>

#include "user/message_pump.h"
#include "user_fixture.h"

namespace kelo::test {
namespace {

using MessageQueueTest = UserTest;

// Empties the calling thread's queue without blocking and returns the message numbers in the order
// they came. Some tests ignore the result and call it just to clear the queue.
std::vector<UINT> drain() {
  std::vector<UINT> seen;
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    seen.push_back(message.message);
    // PeekMessageW returns TRUE for WM_QUIT as well, so the loop has to stop on it explicitly. It
    // is recorded but not dispatched.
    if (message.message == WM_QUIT) break;
    DispatchMessageW(&message);
  }
  return seen;
}

// WM_QUIT waits behind posted messages, even those posted after PostQuitMessage. The thread
// message has no window but keeps its place in the same order.
TEST_F(MessageQueueTest, QuitComesOnceThePostedMessagesAreGone) {
  HWND a = create('A', WS_POPUP);
  PostMessageW(a, WM_USER + 1, 0, 0);
  PostQuitMessage(3);
  PostMessageW(a, WM_USER + 2, 0, 0);
  PostThreadMessageW(GetCurrentThreadId(), WM_USER + 3, 0, 0);
  std::vector<UINT> order;
  MSG message;
  // BOOL rather than bool, because GetMessageW can also return -1. The test for > 0 ends the loop
  // on an error as well as on WM_QUIT.
  BOOL got;
  while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) order.push_back(message.message);
  EXPECT_EQ(got, FALSE);
  EXPECT_EQ(message.message, UINT{WM_QUIT});
  EXPECT_EQ(message.wParam, WPARAM{3});
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_USER + 3}));
  // Taken once.
  EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
}

// The order of service is posted messages, WM_QUIT, WM_PAINT, then WM_TIMER, whatever the order in
// which they became ready. Here the timer is ready first and comes last.
TEST_F(MessageQueueTest, PaintAndTimersWaitForAnOtherwiseEmptyQueue) {
  HWND a = create('A', WS_POPUP | WS_VISIBLE);
  pumpPending();
  // Leaves no update area over from creation, so the only paint is the one asked for below.
  ValidateRect(a, nullptr);
  SetTimer(a, 1, 100, nullptr);
  Sleep(150);  // the timer is due
  InvalidateRect(a, nullptr, FALSE);
  PostMessageW(a, WM_USER, 0, 0);
  PostQuitMessage(0);
  std::vector<UINT> order;
  MSG message;
  for (int i = 0; i < 4 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
    order.push_back(message.message);
    // Without this the update area would stay, and the next peek would return WM_PAINT again
    // instead of WM_TIMER.
    if (message.message == WM_PAINT) ValidateRect(a, nullptr);
  }
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER, WM_QUIT, WM_PAINT, WM_TIMER}));
}

// Each row removes one message, so the rows depend on their order. Filtering on the parent finds
// the child's WM_USER + 2 first, as it is older than the parent's own message. The window value -1
// takes thread messages only, and a null window takes what is left. A range of 0 to 0 filters
// nothing out.
TEST_F(MessageQueueTest, FiltersTakeTheirWindowItsChildrenAndTheirRange) {
  HWND a = create('A', WS_POPUP);
  HWND child = create('C', WS_CHILD, a);
  HWND b = create('B', WS_POPUP);
  PostMessageW(b, WM_USER + 1, 0, 0);
  PostMessageW(child, WM_USER + 2, 0, 0);
  PostMessageW(a, WM_USER + 3, 0, 0);
  PostThreadMessageW(GetCurrentThreadId(), WM_USER + 4, 0, 0);
  const struct {
    HWND window;
    UINT first, last;
    UINT expected;
  } rows[] = {
      {a, 0, 0, WM_USER + 2},
      {a, WM_USER + 3, WM_USER + 9, WM_USER + 3},
      {reinterpret_cast<HWND>(static_cast<intptr_t>(-1)), 0, 0, WM_USER + 4},
      {nullptr, 0, 0, WM_USER + 1},
  };
  for (const auto& row : rows) {
    MSG message;
    // Looking without removing and then removing must give the same message.
    ASSERT_TRUE(PeekMessageW(&message, row.window, row.first, row.last, PM_NOREMOVE));
    EXPECT_EQ(message.message, row.expected);
    ASSERT_TRUE(PeekMessageW(&message, row.window, row.first, row.last, PM_REMOVE));
    EXPECT_EQ(message.message, row.expected);
  }
  MSG message;
  EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  // A filter naming no window of this thread is an error.
  DestroyWindow(b);
  // GetMessageW returns -1 here, which is neither FALSE for WM_QUIT nor TRUE, so a loop that tests
  // only for nonzero would go on.
  EXPECT_EQ(GetMessageW(&message, b, 0, 0), -1);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_WINDOW_HANDLE});
}

TEST_F(MessageQueueTest, GetMessageBlocksUntilAnotherThreadPosts) {
  // Taken here because inside the lambda GetCurrentThreadId would name the poster.
  const DWORD self = GetCurrentThreadId();
  HANDLE poster = spawn([self] {
    Sleep(1500);
    return PostThreadMessageW(self, WM_USER, 9, 0) ? DWORD{0} : DWORD{1};
  });
  MSG message;
  ASSERT_EQ(GetMessageW(&message, nullptr, 0, 0), TRUE);
  EXPECT_EQ(message.message, UINT{WM_USER});
  EXPECT_EQ(message.wParam, WPARAM{9});
  // The time stamp is that of the post, and it equals the current tick count because the clock has
  // not moved since.
  EXPECT_EQ(message.time, GetTickCount());
  EXPECT_EQ(elapsed(), 1500u);
  EXPECT_EQ(join(poster), 0u);
}

// The spawned thread makes no call that needs a message queue, so posting to it fails although it
// is alive and its id is valid.
TEST_F(MessageQueueTest, ThreadMessagesNeedTheThreadsQueue) {
  HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE leave = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  DWORD threadId = 0;
  HANDLE thread = spawn([&] {
    threadId = GetCurrentThreadId();
    SetEvent(ready);
    WaitForSingleObject(leave, INFINITE);
    return DWORD{0};
  });
  // threadId is written before the event is set, so it is safe to read after this wait. The thread
  // then stays alive until leave is set.
  WaitForSingleObject(ready, INFINITE);
  EXPECT_FALSE(PostThreadMessageW(threadId, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_THREAD_ID});
  EXPECT_FALSE(PostThreadMessageW(0xDEAD, WM_USER, 0, 0));
  SetEvent(leave);
  join(thread);
  CloseHandle(ready);
  CloseHandle(leave);
}

// WM_KEYDOWN and WM_KEYUP are both queued before TranslateMessage runs. The character must still
// come out between them, not at the end of the queue.
TEST_F(MessageQueueTest, TranslateMessagePostsTheCharacterBeforeWhatFollows) {
  HWND a = create('A', WS_POPUP);
  log_.clear();
  const struct {
    WPARAM key;
    bool shift;
    std::optional<WPARAM> character;
  } rows[] = {
      {'A', false, u'a'}, {'A', true, u'A'},       {'7', false, u'7'},     {VK_SPACE, false, u' '},
      {VK_RETURN, false, u'\r'}, {VK_TSTAR, false, u'*'}, {VK_LEFT, false, std::nullopt}, {VK_F1, false, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "key " << row.key);
    // The posted key message says nothing of Shift, so the translation has to find it in the key
    // state.
    if (row.shift) keybd_event(VK_SHIFT, 0, 0, 0);
    PostMessageW(a, WM_KEYDOWN, row.key, 1);
    PostMessageW(a, WM_KEYUP, row.key, 0xC0000001);
    MSG message;
    std::vector<Expect> expected = {{WM_KEYDOWN, 'A', row.key}};
    // The character takes over the repeat count 1 from the key message's lParam.
    if (row.character) expected.push_back({WM_CHAR, 'A', *row.character, 1});
    expected.push_back({WM_KEYUP, 'A', row.key});
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      // TranslateMessage returns TRUE for each key message, even for F1, which gives no character.
      // For WM_CHAR it may return FALSE.
      EXPECT_TRUE(TranslateMessage(&message) || message.message == WM_CHAR);
      DispatchMessageW(&message);
    }
    log_.expect(expected);
    if (row.shift) keybd_event(VK_SHIFT, 0, KEYEVENTF_KEYUP, 0);
  }
}

// elapsed() runs on from step to step: 700 after the timeout, + 300 = 1000 at the post, + 200 =
// 1200 at the event, + 500 = 1700 at the timer.
TEST_F(MessageQueueTest, MsgWaitReturnsForObjectsInputOrTime) {
  HWND a = create('A', WS_POPUP);
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 700, QS_ALLINPUT), WAIT_TIMEOUT);
  EXPECT_EQ(elapsed(), 700u);

  HANDLE poster = spawn([a] {
    Sleep(300);
    PostMessageW(a, WM_USER, 0, 0);
    return DWORD{0};
  });
  // Input is reported as the index after the last handle, so one handle gives WAIT_OBJECT_0 + 1.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(elapsed(), 1000u);
  join(poster);
  // Input of another kind does not end the wait; the event does.
  HANDLE setter = spawn([event] {
    Sleep(200);
    SetEvent(event);
    return DWORD{0};
  });
  // The posted WM_USER is still in the queue, but QS_KEY does not cover it.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_KEY), WAIT_OBJECT_0);
  EXPECT_EQ(elapsed(), 1200u);
  join(setter);
  // Takes that WM_USER, which the waits reported but left in the queue.
  drain();
  // A timer coming due is input of QS_TIMER.
  SetTimer(a, 4, 500, nullptr);
  // With no handles the index for input is 0, so WAIT_OBJECT_0 here means input and not an object.
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_TIMER, 0), WAIT_OBJECT_0);
  EXPECT_EQ(elapsed(), 1700u);
  KillTimer(a, 4);
  CloseHandle(event);
}

// The high word tells which kinds are in the queue now, the low word which have arrived since the
// last call.
TEST_F(MessageQueueTest, GetQueueStatusTellsWhatWaitsAndWhatArrived) {
  HWND a = create('A', WS_POPUP);
  // Called for its effect: it clears the record of what arrived during creation.
  GetQueueStatus(QS_ALLINPUT);
  PostMessageW(a, WM_USER, 0, 0);
  DWORD status = GetQueueStatus(QS_ALLINPUT);
  EXPECT_EQ(HIWORD(status), QS_POSTMESSAGE);
  EXPECT_EQ(LOWORD(status), QS_POSTMESSAGE);
  // The message still waits, but nothing new has come since the previous call, so only the high
  // word keeps the bit.
  status = GetQueueStatus(QS_ALLINPUT);
  EXPECT_EQ(HIWORD(status), QS_POSTMESSAGE);
  EXPECT_EQ(LOWORD(status), 0);
  drain();
  EXPECT_EQ(GetQueueStatus(QS_ALLINPUT), 0u);
}

TEST_F(MessageQueueTest, AModalLoopPumpsTheSameQueueAndTheOuterLoopGoesOn) {
  HWND a = create('A', WS_POPUP);
  log_.clear();
  bool done = false;
  int depth = 0;
  std::vector<std::pair<UINT, int>> seen;
  onMessage([&](HWND window, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    // Recorded before anything else is done, so depth tells which loop dispatched the message: 0
    // for the outer, 1 for the nested one.
    seen.emplace_back(message, depth);
    if (message == WM_COMMAND && wParam == 100) {
      ++depth;
      SetTimer(window, 1, 1000, nullptr);
      user::ModalLoop loop;
      loop.done = [&] { return done; };
      // The nested loop first dispatches WM_USER + 2, then waits for the timer. The timer's
      // handler posts WM_USER + 1, whose handler sets done.
      EXPECT_EQ(user::runModalLoop(loop), user::LoopEnd::Done);
      KillTimer(window, 1);
      // Lowered before WM_USER + 3 is posted, so that message counts as the outer loop's.
      --depth;
      PostMessageW(window, WM_USER + 3, 0, 0);
      return 0;
    }
    if (message == WM_TIMER) PostMessageW(window, WM_USER + 1, 0, 0);
    if (message == WM_USER + 1) done = true;
    if (message == WM_USER + 3) PostQuitMessage(0);
    return std::nullopt;
  });
  PostMessageW(a, WM_COMMAND, 100, 0);
  PostMessageW(a, WM_USER + 2, 0, 0);
  EXPECT_EQ(messageLoop(), 0);
  // The nested loop takes what the outer one queued and the timer it set, and
  // the outer loop goes on with what came after.
  EXPECT_EQ(seen, (std::vector<std::pair<UINT, int>>{
                      {WM_COMMAND, 0},
                      {WM_USER + 2, 1},
                      {WM_TIMER, 1},
                      {WM_USER + 1, 1},
                      {WM_USER + 3, 0},
                  }));
  EXPECT_EQ(elapsed(), 1000u);
}

// done never becomes true, so only WM_QUIT can end the nested loop. That loop takes the message
// from the queue, so without a second post the outer loop would wait forever.
TEST_F(MessageQueueTest, AModalLoopEndedByQuitPostsItAgainForTheOuterLoop) {
  HWND a = create('A', WS_POPUP);
  onMessage([&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_USER) {
      PostQuitMessage(6);
      int code = 0;
      user::ModalLoop loop;
      loop.done = [] { return false; };
      EXPECT_EQ(user::runModalLoop(loop, &code), user::LoopEnd::Quit);
      EXPECT_EQ(code, 6);
      return 0;
    }
    return std::nullopt;
  });
  PostMessageW(a, WM_USER, 0, 0);
  // The exit code must survive the second post.
  EXPECT_EQ(messageLoop(), 6);
}

TEST_F(MessageQueueTest, APostedQueueHasALimit) {
  HWND a = create('A', WS_POPUP);
  // Counts accepted posts only, as a failed post ends the loop before the increment. The 20000
  // stops the loop should there be no limit.
  int posted = 0;
  while (PostMessageW(a, WM_USER, 0, 0) && posted < 20000) ++posted;
  // The 10001st post is the one refused, and it sets the last error checked next.
  EXPECT_EQ(posted, 10000);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_ENOUGH_QUOTA});
}

TEST_F(MessageQueueTest, AMessageLoopEndsWhenThePhoneShutsDown) {
  HANDLE started = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // A value the loop does not return, so that 0 at the end proves the loop finished.
  DWORD loopResult = 1234;
  HANDLE thread = spawn([&] {
    CreateWindowExW(0, kClass, u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SetEvent(started);
    loopResult = static_cast<DWORD>(messageLoop());
    return DWORD{0};
  });
  WaitForSingleObject(started, INFINITE);
  CloseHandle(started);
  CloseHandle(thread);
  // Shutting down aborts the loop's wait; GetMessageW ends it as WM_QUIT would.
  kernel().shutdown();
  // Read without a join, as the thread's handle is closed already: shutdown must not return before
  // the thread has finished.
  EXPECT_EQ(loopResult, 0u);
}

// The window created last hears first, so B comes before A, and the child C not at all.
TEST_F(MessageQueueTest, ABroadcastReachesEveryTopLevelWindowButNoChild) {
  HWND a = create('A', WS_POPUP);
  create('C', WS_CHILD, a);
  create('B', WS_POPUP);
  log_.clear();
  EXPECT_TRUE(PostMessageW(HWND_BROADCAST, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0));
  pumpPending();
  log_.expect({{WM_DEVICECHANGE, 'B', DBT_DEVICEARRIVAL}, {WM_DEVICECHANGE, 'A', DBT_DEVICEARRIVAL}});
  // The sent broadcast is logged without pumping, unlike the posted one above.
  SendMessageW(HWND_BROADCAST, WM_USER, 1, 0);
  log_.expect({{WM_USER, 'B', 1}, {WM_USER, 'A', 1}});
}

// WaitMessage only reports that something came; the peek afterwards must still find it.
TEST_F(MessageQueueTest, WaitMessageReturnsWhenSomethingArrivesAndLeavesItQueued) {
  HWND a = create('A', WS_POPUP);
  HANDLE poster = spawn([a] {
    Sleep(800);
    PostMessageW(a, WM_USER, 0, 0);
    return DWORD{0};
  });
  EXPECT_TRUE(WaitMessage());
  EXPECT_EQ(elapsed(), 800u);
  MSG message;
  EXPECT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, UINT{WM_USER});
  join(poster);
}

}  // namespace
}  // namespace kelo::test
