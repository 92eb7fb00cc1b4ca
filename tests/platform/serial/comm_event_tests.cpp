// WaitCommEvent: which events it reports and when, on the phone's clock, and the
// two ways another thread releases it (a new mask, closing the handle).
#include <algorithm>
#include <atomic>
#include <string>

#include "serial_fixture.h"

namespace kelo::test {
namespace {

// The tests open a port at 4800 baud, cause an event from the device, by a write or from a second
// thread, and compare the reported bits with the phone time that passed. Times are compared
// exactly, so start is read right before the step being timed. Where a second thread waits, its
// results go into atomics that the main thread reads once that thread has finished or signalled.
// One byte takes 100,000,000 / 4800 = 20833 ticks, the fraction dropped.
constexpr int64_t kByteTime = 10 * 10'000'000 / 4800;  // 8N1 at 4800 baud, in ticks
constexpr int64_t ms(int64_t milliseconds) { return milliseconds * 10'000; }

class CommEventTest : public SerialTest {
 protected:
  // A fresh port has an empty mask, with which a wait fails; the tests that wait for EV_RXCHAR
  // without setting a mask rely on configureLikeGpsReader for it. EXPECT is used because ASSERT
  // can't return from a function with a result.
  HANDLE openAt4800() {
    HANDLE port = openPort();
    EXPECT_TRUE(configureLikeGpsReader(port));
    return port;
  }
};

TEST_F(CommEventTest, AReceivedCharacterEndsTheWaitWhenItArrives) {
  HANDLE port = openAt4800();
  const int64_t start = now();
  ASSERT_TRUE(device().writePaced("ab"));
  DWORD events = 0;
  ASSERT_TRUE(WaitCommEvent(port, &events, nullptr));
  EXPECT_EQ(events, static_cast<DWORD>(EV_RXCHAR));
  // The byte counts as received when its whole frame has passed, not when the device writes it.
  EXPECT_EQ(now() - start, kByteTime);
  // The event was reported: the next wait lasts until the next byte.
  ASSERT_TRUE(WaitCommEvent(port, &events, nullptr));
  // Doubling the rounded time works for two bytes: 2 * 20833 = 41666, and 200,000,000 / 4800 also
  // rounds down to 41666. For three it would be one tick short, 62499 against 62500.
  EXPECT_EQ(now() - start, 2 * kByteTime);
  // Waiting takes nothing out of the input queue, so both bytes are still there to read.
  EXPECT_EQ(readText(port, 8), "ab");
  CloseHandle(port);
}

TEST_F(CommEventTest, AnEventBeforeTheWaitIsReportedAtOnceAndOnce) {
  HANDLE port = openAt4800();
  ASSERT_TRUE(device().write("$"));
  Sleep(250);
  // Taken after the sleep, so a wait that finds the event already pending must add no time at all.
  const int64_t start = now();
  DWORD events = 0;
  ASSERT_TRUE(WaitCommEvent(port, &events, nullptr));
  EXPECT_EQ(events, static_cast<DWORD>(EV_RXCHAR));
  EXPECT_EQ(now(), start);
  HANDLE sender = spawn([this] {
    Sleep(300);
    device().write("G");
  });
  // "$" is still unread here. A wait that looked at queued bytes instead of new events would end
  // at once, not after 300 ms.
  ASSERT_TRUE(WaitCommEvent(port, &events, nullptr));
  EXPECT_EQ(now() - start, ms(300));
  join(sender);
  EXPECT_EQ(readText(port, 8), "$G");
  CloseHandle(port);
}

TEST_F(CommEventTest, EachEventIsReportedOnlyWithinTheMask) {
  HANDLE port = openAt4800();
  DCB dcb{};
  ASSERT_TRUE(GetCommState(port, &dcb));
  // Without this the two "\n" cases would not be about the event character; the setting holds for
  // the whole table.
  dcb.EvtChar = '\n';
  ASSERT_TRUE(SetCommState(port, &dcb));
  struct Case {
    const char* what;
    DWORD mask;
    // A plain function pointer, so the lambdas capture nothing and get the device and the handle
    // passed in.
    void (*cause)(hw::VirtualSerialDevice&, HANDLE);
    DWORD expected;
  };
  const Case cases[] = {
      {"a character", EV_RXCHAR | EV_TXEMPTY, [](hw::VirtualSerialDevice& d, HANDLE) { d.write("x"); }, EV_RXCHAR},
      {"the event character", EV_RXCHAR | EV_RXFLAG, [](hw::VirtualSerialDevice& d, HANDLE) { d.write("\n"); },
       EV_RXCHAR | EV_RXFLAG},
      {"the event character outside the mask", EV_RXCHAR, [](hw::VirtualSerialDevice& d, HANDLE) { d.write("\n"); },
       EV_RXCHAR},
      {"a write", EV_RXCHAR | EV_TXEMPTY,
       [](hw::VirtualSerialDevice&, HANDLE handle) {
         DWORD done = 0;
         WriteFile(handle, "AT", 2, &done, nullptr);
       },
       EV_TXEMPTY},
      {"a character and a write", EV_TXEMPTY,
       [](hw::VirtualSerialDevice& d, HANDLE handle) {
         d.write("x");  // outside the mask: not kept for later either
         DWORD done = 0;
         WriteFile(handle, "AT", 2, &done, nullptr);
       },
       EV_TXEMPTY},
      {"the buffer 80% full", EV_RX80FULL,
       [](hw::VirtualSerialDevice& d, HANDLE) { d.write(std::string(3277, 'x')); }, EV_RX80FULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Bytes left by earlier cases would count towards the fill level, and the 80% case has to
    // start from an empty queue.
    ASSERT_TRUE(PurgeComm(port, PURGE_RXCLEAR));
    // Setting the mask also drops events still pending from the case before, so it has to come
    // ahead of the cause.
    ASSERT_TRUE(SetCommMask(port, c.mask));
    c.cause(device(), port);
    DWORD events = 0;
    const int64_t start = now();
    ASSERT_TRUE(WaitCommEvent(port, &events, nullptr));
    EXPECT_EQ(events, c.expected);
    EXPECT_EQ(now(), start);
  }
  CloseHandle(port);
}

// 80% of the 4096-byte buffer is 3276.8 bytes, so 3276 stay below the mark and the 3277 of the
// table above reach it.
TEST_F(CommEventTest, ABufferJustBelow80PercentRaisesNoEvent) {
  HANDLE port = openAt4800();
  ASSERT_TRUE(SetCommMask(port, EV_RX80FULL | EV_TXEMPTY));
  ASSERT_TRUE(device().write(std::string(3276, 'x')));
  DWORD done = 0;
  // The write supplies an event that ends the wait, which would otherwise have nothing to report.
  // An EV_RX80FULL raised by mistake would show up as an extra bit.
  ASSERT_TRUE(WriteFile(port, "!", 1, &done, nullptr));
  DWORD events = 0;
  ASSERT_TRUE(WaitCommEvent(port, &events, nullptr));
  EXPECT_EQ(events, static_cast<DWORD>(EV_TXEMPTY));
  CloseHandle(port);
}

TEST_F(CommEventTest, WaitingWithAnEmptyMaskFails) {
  HANDLE port = openAt4800();
  ASSERT_TRUE(SetCommMask(port, 0));
  // Starts non-zero so that the 0 expected below can only have been written by the failing call.
  DWORD events = 0xFF;
  SetLastError(0);
  EXPECT_FALSE(WaitCommEvent(port, &events, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(events, 0u);
  CloseHandle(port);
}

TEST_F(CommEventTest, OverlappedWaitsAreRefused) {
  HANDLE port = openAt4800();
  DWORD events = 0;
  // Being non-null is all that matters about the last argument; events merely lends its address.
  EXPECT_FALSE(WaitCommEvent(port, &events, reinterpret_cast<LPOVERLAPPED>(&events)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(port);
}

// The way the camera's GPS reader is stopped: its thread waits for a character
// that never comes, and another thread sets the mask again.
TEST_F(CommEventTest, SetCommMaskFromAnotherThreadReleasesTheWaitWithNoEvent) {
  HANDLE port = openAt4800();
  std::atomic<DWORD> events{0xFF};
  std::atomic<BOOL> waited{FALSE};
  std::atomic<int64_t> releasedAt{0};
  const int64_t start = now();
  HANDLE reader = spawn([&] {
    DWORD got = 0xFF;
    waited = WaitCommEvent(port, &got, nullptr);
    events = got;
    releasedAt = now();
  });
  Sleep(700);
  ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
  // The limit turns a wait that is never released into a failed check instead of a hanging test.
  EXPECT_EQ(WaitForSingleObject(reader, 5000), WAIT_OBJECT_0);
  CloseHandle(reader);
  // The released wait succeeds with no event bits, so a reader has to look at the events as well
  // as the result to notice that it was stopped.
  EXPECT_TRUE(waited);
  EXPECT_EQ(events, 0u);
  EXPECT_EQ(releasedAt - start, ms(700));
  CloseHandle(port);
}

TEST_F(CommEventTest, ClosingTheHandleFromAnotherThreadFailsTheWait) {
  HANDLE port = openAt4800();
  std::atomic<BOOL> waited{TRUE};
  std::atomic<DWORD> error{0};
  std::atomic<int64_t> releasedAt{0};
  const int64_t start = now();
  HANDLE reader = spawn([&] {
    DWORD got = 0;
    waited = WaitCommEvent(port, &got, nullptr);
    // Read before any other call in this thread, since the last error belongs to the thread and
    // later calls may change it.
    error = GetLastError();
    releasedAt = now();
  });
  Sleep(450);
  ASSERT_TRUE(CloseHandle(port));
  // The handle is already closed, so unlike in the other tests only the reader is left to clean
  // up.
  join(reader);
  EXPECT_FALSE(waited);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(releasedAt - start, ms(450));
  // The port is free again.
  HANDLE again = openPort();
  CloseHandle(again);
}

TEST_F(CommEventTest, TerminatingTheWaitingThreadEndsItsWait) {
  HANDLE port = openAt4800();
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<BOOL> waited{TRUE};
  std::atomic<DWORD> error{0};
  HANDLE reader = spawn([&] {
    DWORD got = 0;
    waited = WaitCommEvent(port, &got, nullptr);
    error = GetLastError();
    SetEvent(done);
  });
  Sleep(100);
  ASSERT_TRUE(TerminateThread(reader, 3));
  // The event is set after both results are stored, so they can be read once it is signalled. It
  // also shows that the thread's code runs on past the aborted wait.
  ASSERT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
  EXPECT_FALSE(waited);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  join(reader);
  CloseHandle(done);
  CloseHandle(port);
}

TEST_F(CommEventTest, AWaitEndsWhenThePhoneShutsDown) {
  HANDLE port = openAt4800();
  // Starts as TRUE, so the check below passes only if the wait really returned with a failure.
  std::atomic<BOOL> waited{TRUE};
  HANDLE reader = spawn([&] {
    DWORD got = 0;
    waited = WaitCommEvent(port, &got, nullptr);
  });
  Sleep(100);
  phone().shutdown();  // joins the reader
  EXPECT_FALSE(waited);
  CloseHandle(reader);
  CloseHandle(port);
}

TEST_F(CommEventTest, AnEventIsReportedToOneWaiterOnly) {
  HANDLE port = openAt4800();
  std::atomic<int64_t> otherAt{0};
  HANDLE other = spawn([&] {
    DWORD got = 0;
    EXPECT_TRUE(WaitCommEvent(port, &got, nullptr));
    EXPECT_EQ(got, static_cast<DWORD>(EV_RXCHAR));
    otherAt = now();
  });
  Sleep(10);  // the other thread is waiting by now
  const int64_t start = now();
  ASSERT_TRUE(device().writePaced("ab"));
  DWORD events = 0;
  ASSERT_TRUE(WaitCommEvent(port, &events, nullptr));
  const int64_t mineAt = now();
  join(other);
  // Which waiter wakes first is the host's choice; each byte wakes one.
  EXPECT_EQ(std::min<int64_t>(mineAt, otherAt) - start, kByteTime);
  // Were one event given to both waiters, both would end after the first byte and this later time
  // would be one byte time, not two.
  EXPECT_EQ(std::max<int64_t>(mineAt, otherAt) - start, 2 * kByteTime);
  CloseHandle(port);
}

}  // namespace
}  // namespace kelo::test
