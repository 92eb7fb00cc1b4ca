// Paced bytes arrive at the line rate of the port's framing, on the phone's
// clock: exact to the tick, the same on every run, without waiting for the host.
#include <chrono>
#include <string>
#include <vector>

#include "serial_fixture.h"

namespace kelo::test {
namespace {

constexpr int64_t kTicksPerSecond = 10'000'000;

class PacingTest : public SerialTest {
 protected:
  HANDLE openAt4800() {
    HANDLE port = openPort();
    EXPECT_TRUE(configureLikeGpsReader(port));
    return port;
  }
};

std::string pattern(size_t size) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('!' + i % 90);
  return text;
}

TEST_F(PacingTest, BytesWrittenAt4800BaudArriveAt480ASecond) {
  HANDLE port = openAt4800();
  const std::string sent = pattern(480);
  const int64_t start = now();
  ASSERT_TRUE(device().writePaced(sent));
  std::string received;
  std::vector<int64_t> arrivals;
  while (received.size() < sent.size()) {
    DWORD events = 0;
    ASSERT_TRUE(WaitCommEvent(port, &events, nullptr));
    ASSERT_EQ(events, static_cast<DWORD>(EV_RXCHAR));
    arrivals.push_back(now() - start);
    received += readText(port, 64);
  }
  EXPECT_EQ(received, sent);
  ASSERT_EQ(arrivals.size(), sent.size());  // each wait ended with the one byte that had come
  for (size_t i = 0; i < arrivals.size(); ++i) {
    // Byte i is complete after (i + 1) frames of 10 bits.
    EXPECT_EQ(arrivals[i], static_cast<int64_t>(i + 1) * 10 * kTicksPerSecond / 4800) << "byte " << i;
  }
  EXPECT_EQ(arrivals.back(), kTicksPerSecond);
  CloseHandle(port);
}

TEST_F(PacingTest, TheFramingOfThePortSetsTheRate) {
  const struct {
    DWORD baud;
    BYTE byteSize, parity, stopBits;
    DWORD afterOneSecond;  // baud / bits a byte, rounded down
  } rows[] = {
      {4800, 8, NOPARITY, ONESTOPBIT, 480},    // 10 bits
      {9600, 8, NOPARITY, ONESTOPBIT, 960},    // 10 bits
      {1200, 8, NOPARITY, ONESTOPBIT, 120},    // 10 bits
      {4800, 7, EVENPARITY, TWOSTOPBITS, 436}, // 11 bits
      {4800, 8, ODDPARITY, ONESTOPBIT, 436},   // 11 bits
      {4800, 5, NOPARITY, ONE5STOPBITS, 640},  // 7.5 bits
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.baud << " baud, " << int{row.byteSize} << " bits, parity "
                                    << int{row.parity} << ", stop " << int{row.stopBits});
    HANDLE port = openAt4800();
    DCB dcb{};
    ASSERT_TRUE(GetCommState(port, &dcb));
    dcb.BaudRate = row.baud;
    dcb.ByteSize = row.byteSize;
    dcb.Parity = row.parity;
    dcb.StopBits = row.stopBits;
    ASSERT_TRUE(SetCommState(port, &dcb));
    ASSERT_TRUE(device().writePaced(pattern(row.afterOneSecond + 50)));
    Sleep(1000);
    EXPECT_EQ(queued(port), row.afterOneSecond);
    CloseHandle(port);
    Sleep(2000);  // the rest of the line drains into the closed port
  }
}

TEST_F(PacingTest, ADeviceWithARateOfItsOwnKeepsIt) {
  auto own = std::make_shared<hw::VirtualSerialDevice>(4800);
  ASSERT_EQ(attachReceiver(phone(), u"COM2:", own), static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE port = openPort(u"COM2:");
  DCB dcb{};
  ASSERT_TRUE(GetCommState(port, &dcb));
  ASSERT_EQ(dcb.BaudRate, static_cast<DWORD>(CBR_9600));
  ASSERT_TRUE(own->writePaced(pattern(1000)));
  Sleep(1000);
  EXPECT_EQ(queued(port), 480u);
  CloseHandle(port);
  EXPECT_EQ(detachReceiver(phone(), u"COM2:"), static_cast<DWORD>(ERROR_SUCCESS));
}

TEST_F(PacingTest, WritesQueueBehindTheLineAndAnIdleLineStartsAgain) {
  HANDLE port = openAt4800();
  constexpr int64_t byteTime = 10 * kTicksPerSecond / 4800;
  ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
  const int64_t start = now();
  ASSERT_TRUE(device().writePaced("ab"));
  ASSERT_TRUE(device().writePaced("c"));  // behind "b"
  Sleep(100);
  EXPECT_EQ(readText(port, 8), "abc");
  // Reading leaves the events of "abc" unreported; a new mask forgets them.
  ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
  ASSERT_TRUE(device().writePaced("d"));  // the line has been idle since "c"
  DWORD events = 0;
  ASSERT_TRUE(WaitCommEvent(port, &events, nullptr));
  EXPECT_EQ(now() - start, 100 * 10'000 + byteTime);
  EXPECT_EQ(readText(port, 8), "d");
  CloseHandle(port);
}

// The camera's reader over a minute of the line: every byte arrives, in order,
// and the minute passes on the virtual clock. The wall-time bound is there
// because a port that waited for the host's clock would take the whole minute.
TEST_F(PacingTest, AMinuteOfTheLineTakesNoMinuteOfTheHost) {
  HANDLE port = openAt4800();
  const std::string sent = pattern(480 * 60);
  const auto wallStart = std::chrono::steady_clock::now();
  const int64_t start = now();
  ASSERT_TRUE(device().writePaced(sent));
  std::string received;
  while (received.size() < sent.size()) {
    DWORD events = 0;
    ASSERT_TRUE(WaitCommEvent(port, &events, nullptr));
    received += readText(port, 1024);
    Sleep(300);
  }
  EXPECT_EQ(received, sent);
  EXPECT_GE(now() - start, 60 * kTicksPerSecond);
  EXPECT_LT(std::chrono::steady_clock::now() - wallStart, std::chrono::seconds(30));
  CloseHandle(port);
}

TEST_F(PacingTest, AFullBufferDropsTheNewestBytesAndReportsTheOverrun) {
  HANDLE port = openAt4800();
  const std::string sent = pattern(5000);
  ASSERT_TRUE(device().write(sent));
  SerialPort& serial = *SerialPorts::of(phone()).port(kPort);
  EXPECT_EQ(serial.droppedBytes(), 904u);
  DWORD errors = 0;
  COMSTAT status{};
  ASSERT_TRUE(ClearCommError(port, &errors, &status));
  EXPECT_EQ(errors, static_cast<DWORD>(CE_RXOVER));
  EXPECT_EQ(status.cbInQue, 4096u);
  ASSERT_TRUE(ClearCommError(port, &errors, &status));
  EXPECT_EQ(errors, 0u);  // reported once
  EXPECT_EQ(readText(port, 5000), sent.substr(0, 4096));

  // Room again: nothing more is lost.
  ASSERT_TRUE(device().write(sent.substr(0, 100)));
  ASSERT_TRUE(ClearCommError(port, &errors, &status));
  EXPECT_EQ(errors, 0u);
  EXPECT_EQ(status.cbInQue, 100u);
  EXPECT_EQ(serial.droppedBytes(), 904u);
  CloseHandle(port);
}

TEST_F(PacingTest, AnUnreadLineOverflowsAtItsPace) {
  HANDLE port = openAt4800();
  const std::string sent = pattern(480 * 12);
  ASSERT_TRUE(device().writePaced(sent));
  Sleep(10'000);  // 4800 bytes arrive into 4096 bytes of buffer
  SerialPort& serial = *SerialPorts::of(phone()).port(kPort);
  EXPECT_EQ(serial.droppedBytes(), 704u);
  EXPECT_EQ(readText(port, 8192), sent.substr(0, 4096));
  Sleep(2000);  // the last two seconds find room
  EXPECT_EQ(readText(port, 8192), sent.substr(4800, 960));
  EXPECT_EQ(serial.droppedBytes(), 704u);
  CloseHandle(port);
}

TEST_F(PacingTest, ALargerInputQueueHoldsMore) {
  HANDLE port = openAt4800();
  ASSERT_TRUE(SetupComm(port, 8192, 1024));
  ASSERT_TRUE(device().write(pattern(5000)));
  EXPECT_EQ(queued(port), 5000u);
  // A smaller size keeps what is there; only new bytes find the buffer full.
  ASSERT_TRUE(SetupComm(port, 4096, 1024));
  EXPECT_EQ(queued(port), 5000u);
  ASSERT_TRUE(device().write("x"));
  DWORD errors = 0;
  ASSERT_TRUE(ClearCommError(port, &errors, nullptr));
  EXPECT_EQ(errors, static_cast<DWORD>(CE_RXOVER));
  EXPECT_EQ(queued(port), 5000u);
  CloseHandle(port);
}

TEST_F(PacingTest, AClosedPortHearsNothingAndReopensEmpty) {
  HANDLE port = openAt4800();
  ASSERT_TRUE(device().write("before"));
  CloseHandle(port);
  ASSERT_TRUE(device().write("while closed"));
  ASSERT_TRUE(device().writePaced("paced while closed"));
  Sleep(1000);
  port = openAt4800();
  EXPECT_EQ(queued(port), 0u);
  ASSERT_TRUE(device().write("after"));
  EXPECT_EQ(readText(port, 64), "after");
  CloseHandle(port);
}

}  // namespace
}  // namespace kelo::test
