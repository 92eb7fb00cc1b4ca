// ReadFile on a port under the time-out rules: how much a read returns and
// when, on the phone's clock, with the bytes paced at 4800 baud.
#include <string>

#include "serial_fixture.h"

namespace kelo::test {
namespace {

// At 4800 baud 8N1 byte n (from 1) of a paced write is in after n x 10 / 4800 s.
constexpr int64_t byteTimes(int64_t n) { return n * 10 * 10'000'000 / 4800; }
constexpr int64_t ms(int64_t milliseconds) { return milliseconds * 10'000; }

class ReadTimeoutTest : public SerialTest {
 protected:
  HANDLE openAt4800() {
    HANDLE port = openPort();
    EXPECT_TRUE(configureLikeGpsReader(port));
    return port;
  }
};

TEST_F(ReadTimeoutTest, WhatAReadReturnsAndWhen) {
  const struct {
    const char* what;
    COMMTIMEOUTS timeouts;
    const char* waiting;  // in the buffer before the read
    const char* paced;    // sent at 4800 baud as the read starts
    size_t asked;
    std::string expected;
    int64_t ticks;  // the read's duration on the phone's clock
  } rows[] = {
      {"MAXDWORD interval alone, nothing there", {MAXDWORD, 0, 0, 0, 0}, "", "", 16, "", 0},
      {"MAXDWORD interval alone takes what has arrived", {MAXDWORD, 0, 0, 0, 0}, "abc", "defgh", 16, "abc", 0},
      {"MAXDWORD interval alone, more waiting than asked", {MAXDWORD, 0, 0, 0, 0}, "abcdef", "", 4, "abcd", 0},
      {"first-byte wait when none comes", {MAXDWORD, MAXDWORD, 500, 0, 0}, "", "", 16, "", ms(500)},
      {"first-byte wait ends with the first byte", {MAXDWORD, MAXDWORD, 500, 0, 0}, "", "xyz", 16, "x", byteTimes(1)},
      {"first-byte wait returns at once with bytes there", {MAXDWORD, MAXDWORD, 500, 0, 0}, "ab", "cd", 16, "ab", 0},
      {"total time-out runs out", {0, 10, 100, 0, 0}, "", "hello", 20, "hello", ms(10 * 20 + 100)},
      {"total time-out ends when all have come", {0, 10, 100, 0, 0}, "", "hello!", 5, "hello", byteTimes(5)},
      {"constant alone runs out", {0, 0, 250, 0, 0}, "", "", 10, "", ms(250)},
      {"interval after the last byte", {50, 0, 0, 0, 0}, "", "abc", 16, "abc", byteTimes(3) + ms(50)},
      {"interval from the start for bytes that were there", {50, 0, 0, 0, 0}, "ab", "", 16, "ab", ms(50)},
      {"interval cut short by the total", {50, 0, 20, 0, 0}, "", "abc", 16, "abc", ms(20)},
      {"no time-outs waits for all", {0, 0, 0, 0, 0}, "", "abcdef", 4, "abcd", byteTimes(4)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    HANDLE port = openAt4800();
    ASSERT_TRUE(SetCommTimeouts(port, const_cast<COMMTIMEOUTS*>(&row.timeouts)));
    ASSERT_TRUE(device().write(row.waiting));
    ASSERT_TRUE(device().writePaced(row.paced));
    const int64_t start = now();
    EXPECT_EQ(readText(port, row.asked), row.expected);
    EXPECT_EQ(now() - start, row.ticks);
    CloseHandle(port);
    Sleep(1000);  // what is still on the line arrives at a closed port and is gone
  }
}

TEST_F(ReadTimeoutTest, AnIntervalReadEndsAtTheFirstPauseLongerThanTheInterval) {
  HANDLE port = openAt4800();
  ASSERT_TRUE(setTimeouts(port, 100, 0, 0));
  HANDLE sender = spawn([this] {
    device().writePaced("12");
    Sleep(60);  // shorter than the interval: the read goes on
    device().writePaced("34");
    Sleep(300);  // longer: the read has ended before this arrives
    device().writePaced("56");
  });
  const int64_t start = now();
  EXPECT_EQ(readText(port, 16), "1234");
  EXPECT_EQ(now() - start, ms(60) + byteTimes(2) + ms(100));
  join(sender);
  EXPECT_EQ(readText(port, 16), "56");
  CloseHandle(port);
}

TEST_F(ReadTimeoutTest, PurgeAbortEndsABlockedReadWithWhatItHas) {
  HANDLE port = openAt4800();
  ASSERT_TRUE(setTimeouts(port, 0, 0, 0));
  ASSERT_TRUE(device().write("par"));
  HANDLE purger = spawn([port] {
    Sleep(400);
    EXPECT_TRUE(PurgeComm(port, PURGE_RXABORT));
  });
  const int64_t start = now();
  EXPECT_EQ(readText(port, 100), "par");
  EXPECT_EQ(now() - start, ms(400));
  join(purger);
  CloseHandle(port);
}

TEST_F(ReadTimeoutTest, PurgeClearDropsTheBufferButNotTheLine) {
  HANDLE port = openAt4800();
  ASSERT_TRUE(device().write("old"));
  ASSERT_TRUE(device().writePaced("new"));
  ASSERT_EQ(queued(port), 3u);
  ASSERT_TRUE(PurgeComm(port, PURGE_RXCLEAR));
  EXPECT_EQ(queued(port), 0u);
  Sleep(10);
  EXPECT_EQ(readText(port, 16), "new");
  CloseHandle(port);
}

TEST_F(ReadTimeoutTest, AZeroLengthReadReturnsAtOnce) {
  HANDLE port = openAt4800();
  ASSERT_TRUE(setTimeouts(port, 0, 0, 0));
  DWORD done = 7;
  const int64_t start = now();
  EXPECT_TRUE(ReadFile(port, nullptr, 0, &done, nullptr));
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(now(), start);
  CloseHandle(port);
}

}  // namespace
}  // namespace kelo::test
