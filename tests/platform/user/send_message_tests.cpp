// SendMessageW: at once on the window's own thread, through the queue of any
// other, and never a deadlock between threads that send to each other.
#include <atomic>
#include <memory>
#include <string>

#include "user_fixture.h"

namespace kelo::test {
namespace {

using SendMessageTest = UserTest;

// The handler lets the two windows send to each other in turn with wParam 0, 1, 2 and 3. The
// fourth call answers 100 and the three outer ones add 10 as they return, so the first sender gets
// 130.
TEST_F(SendMessageTest, SendingToOwnWindowRunsTheProcedureAtOnceAndReentrantly) {
  HWND a = create('A', WS_POPUP);
  HWND b = create('B', WS_POPUP);
  // Creating the windows sends messages too; they must be gone or the table below would not match.
  log_.clear();
  onMessage([&](HWND window, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (message != WM_USER) return std::nullopt;
    // Each level sends one level deeper before it answers.
    if (wParam < 3) return 10 + SendMessageW(window == a ? b : a, WM_USER, wParam + 1, 0);
    return 100;
  });
  EXPECT_EQ(SendMessageW(a, WM_USER, 0, 0), 130);
  log_.expect({
      {WM_USER, 'A', 0},
      {WM_USER, 'B', 1},
      {WM_USER, 'A', 2},
      {WM_USER, 'B', 3},
  });
  // Nothing went through the queue.
  MSG message;
  EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
}

// What a test needs to reach a second thread. The handle belongs to the caller, which passes it to
// join(), and that closes it.
struct OtherThread {
  HWND window = nullptr;
  DWORD threadId = 0;
  HANDLE thread = nullptr;
};

// A thread with a window of the recording class that runs a message loop until
// WM_QUIT (posted when its window is destroyed).
OtherThread startWindowThread() {
  // The thread fills this local through a reference, so the function may not return before the
  // event is set. After SetEvent the thread leaves it alone.
  OtherThread other;
  HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  other.thread = spawn([&other, ready] {
    other.threadId = GetCurrentThreadId();
    other.window = CreateWindowExW(0, UserTest::kClass, u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SetEvent(ready);
    // The loop's result is the code given to PostQuitMessage, so a clean end shows up as exit code
    // 0 in join().
    return static_cast<DWORD>(messageLoop());
  });
  WaitForSingleObject(ready, INFINITE);
  CloseHandle(ready);
  return other;
}

TEST_F(SendMessageTest, AnotherThreadsWindowAnswersOnItsOwnThreadWhileTheSenderWaits) {
  // Written by the handler on the window's thread and read here, hence atomic.
  std::atomic<DWORD> handledOn{0};
  onMessage([&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_USER) {
      handledOn = GetCurrentThreadId();
      Sleep(250);  // the sender waits, on the phone's clock
      return static_cast<LRESULT>(wParam * 2);
    }
    // Runs on the thread that owns the window, so the quit message reaches that thread's loop.
    // Without it join() would never return.
    if (message == WM_DESTROY) PostQuitMessage(0);
    return std::nullopt;
  });
  OtherThread other = startWindowThread();
  log_.name('B', other.window);
  const DWORD before = elapsed();
  EXPECT_EQ(SendMessageW(other.window, WM_USER, 21, 0), 42);
  // An exact match works because both times come from the phone's clock: the handler's Sleep is
  // the whole difference.
  EXPECT_EQ(elapsed() - before, 250u);
  EXPECT_EQ(handledOn.load(), other.threadId);
  EXPECT_NE(handledOn.load(), GetCurrentThreadId());
  EXPECT_TRUE(DestroyWindow(other.window));
  EXPECT_EQ(join(other.thread), 0u);
}

TEST_F(SendMessageTest, ThreadsThatSendToEachOtherBothGetTheirAnswers) {
  HWND a = create('A', WS_POPUP);
  HWND b = nullptr;
  // b is written before this event is set and read after the wait, which orders the two threads'
  // use of it.
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<LRESULT> answerToB{0};
  onMessage([&](HWND window, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    // The answer tells who handled the message: 5 sent to A gives 1005, 3 sent to B gives 2003.
    if (message == WM_USER) return static_cast<LRESULT>(window == a ? 1000 + wParam : 2000 + wParam);
    if (message == WM_USER + 1) {
      // B, while handling A's message, sends back to A, whose thread is waiting
      // in SendMessageW.
      return SendMessageW(a, WM_USER, 7, 0) + 1;
    }
    return std::nullopt;
  });
  HANDLE thread = spawn([&] {
    b = CreateWindowExW(0, kClass, u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SetEvent(ready);
    // Both threads send at the same moment; each handles the other's message
    // while it waits for its own answer.
    answerToB = SendMessageW(a, WM_USER, 5, 0);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    return DWORD{0};
  });
  WaitForSingleObject(ready, INFINITE);
  log_.name('B', b);
  EXPECT_EQ(SendMessageW(b, WM_USER, 3, 0), 2003);
  // B asks A with 7 and gets 1007, then adds 1. A deadlock would show here as a call that never
  // returns.
  EXPECT_EQ(SendMessageW(b, WM_USER + 1, 0, 0), 1008);
  // This handler posts no quit message on WM_DESTROY, so the loop is ended from here.
  EXPECT_TRUE(PostThreadMessageW(GetWindowThreadProcessId(b, nullptr), WM_QUIT, 0, 0));
  join(thread);
  EXPECT_EQ(answerToB.load(), 1005);
  CloseHandle(ready);
}

TEST_F(SendMessageTest, ASenderIsReleasedWhenTheReceivingThreadEnds) {
  HWND b = nullptr;
  HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE thread = spawn([&] {
    b = CreateWindowExW(0, kClass, u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SetEvent(ready);
    Sleep(300);  // never reads its queue, then ends
    return DWORD{0};
  });
  WaitForSingleObject(ready, INFINITE);
  // A procedure may also answer 0, so the error code is what tells a lost receiver from an answer;
  // clearing it first shows that the send set it.
  SetLastError(0);
  EXPECT_EQ(SendMessageW(b, WM_USER, 0, 0), 0);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_WINDOW_HANDLE});
  EXPECT_EQ(elapsed(), 300u);
  join(thread);
  CloseHandle(ready);
}

TEST_F(SendMessageTest, SendMessageTimeoutGivesUpOnThePhonesClock) {
  HWND b = nullptr;
  HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // Keeps B's thread alive but away from its queue, so that the timeout alone can end the send.
  HANDLE leave = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE thread = spawn([&] {
    b = CreateWindowExW(0, kClass, u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SetEvent(ready);
    WaitForSingleObject(leave, INFINITE);
    return DWORD{0};
  });
  WaitForSingleObject(ready, INFINITE);
  // A marker value: still 99 afterwards, it shows that a timed-out send leaves the result
  // untouched.
  DWORD_PTR result = 99;
  EXPECT_EQ(SendMessageTimeoutW(b, WM_USER, 0, 0, SMTO_NORMAL, 400, &result), 0);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_TIMEOUT});
  EXPECT_EQ(result, DWORD_PTR{99});
  EXPECT_EQ(elapsed(), 400u);
  SetEvent(leave);
  join(thread);
  CloseHandle(ready);
  CloseHandle(leave);
}

// The receiver reads WM_COPYDATA's data after the sender gave up and freed it:
// it reads the copy made when the message was sent.
TEST_F(SendMessageTest, CopyDataOutlivesASenderThatStoppedWaiting) {
  // Written by the handler on B's thread and read after join(), so no lock is needed.
  std::u16string received;
  ULONG_PTR tag = 0;
  onMessage([&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (message != WM_COPYDATA) return std::nullopt;
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    tag = data->dwData;
    // cbData counts bytes: the 36 characters of the path are 72 bytes, with no terminator among
    // them.
    received.assign(static_cast<const char16_t*>(data->lpData), data->cbData / sizeof(char16_t));
    return 1;
  });
  HWND b = nullptr;
  HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE leave = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE thread = spawn([&] {
    b = CreateWindowExW(0, kClass, u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SetEvent(ready);
    WaitForSingleObject(leave, INFINITE);  // busy: the sender times out meanwhile
    MSG msg;
    // Nothing is posted to this thread; looking at the queue is enough to have the waiting sent
    // message handled, even with PM_NOREMOVE.
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    return DWORD{0};
  });
  WaitForSingleObject(ready, INFINITE);
  {
    // Text and structure live on the heap in this inner block, so both are freed before the
    // receiver is let go.
    auto text = std::make_unique<std::u16string>(u"\\My Documents\\My Pictures\\IMG001.jpg");
    auto data = std::make_unique<COPYDATASTRUCT>();
    data->dwData = 42;
    data->cbData = static_cast<DWORD>(text->size() * sizeof(char16_t));
    data->lpData = text->data();
    DWORD_PTR result = 0;
    EXPECT_EQ(SendMessageTimeoutW(b, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(data.get()), SMTO_NORMAL, 400, &result),
              0);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_TIMEOUT});
  }
  SetEvent(leave);
  join(thread);
  EXPECT_EQ(tag, ULONG_PTR{42});
  EXPECT_EQ(received, u"\\My Documents\\My Pictures\\IMG001.jpg");
  CloseHandle(ready);
  CloseHandle(leave);
}

TEST_F(SendMessageTest, NotifyMessagesDoNotWaitForTheOtherThread) {
  std::atomic<int> handled{0};
  onMessage([&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_USER) {
      // A notification counts as a sent message while it is handled, although its sender has gone
      // on.
      EXPECT_TRUE(InSendMessage());
      ++handled;
    }
    if (message == WM_DESTROY) PostQuitMessage(0);
    return std::nullopt;
  });
  OtherThread other = startWindowThread();
  EXPECT_TRUE(SendNotifyMessageW(other.window, WM_USER, 0, 0));
  EXPECT_TRUE(DestroyWindow(other.window));  // waits, so the notification came first
  EXPECT_EQ(handled.load(), 1);
  join(other.thread);
  EXPECT_FALSE(InSendMessage());
}

TEST_F(SendMessageTest, ReplyMessageReleasesTheSenderEarly) {
  HANDLE replied = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  onMessage([&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_USER) {
      // The first reply fixes the sender's answer at 77. The second finds nobody waiting and
      // fails, and the 5 returned at the end is dropped.
      EXPECT_TRUE(ReplyMessage(77));
      EXPECT_FALSE(ReplyMessage(78));
      Sleep(1000);
      SetEvent(replied);
      return 5;
    }
    if (message == WM_DESTROY) PostQuitMessage(0);
    return std::nullopt;
  });
  OtherThread other = startWindowThread();
  EXPECT_EQ(SendMessageW(other.window, WM_USER, 0, 0), 77);
  // No time has passed on the phone's clock, so the sender did not sit through the handler's
  // Sleep(1000).
  EXPECT_EQ(elapsed(), 0u);
  // Lets the handler finish before its window is destroyed.
  WaitForSingleObject(replied, INFINITE);
  DestroyWindow(other.window);
  join(other.thread);
  CloseHandle(replied);
}

}  // namespace
}  // namespace kelo::test
