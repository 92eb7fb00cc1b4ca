// A real pseudo-terminal behind a phone's port, on the real clock: what the far
// end writes reaches ReadFile and WaitCommEvent, what the phone writes reaches
// the far end. It needs real time because the host's terminal delivers the
// bytes when it does; the waits below are bounded so a fault fails instead of
// hanging.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "hardware/gps/host_serial_device.h"
#include "serial_fixture.h"

namespace kelo::test {
namespace {

constexpr const char16_t* kHostPort = u"COM3:";

class RealTimeSerialTest : public SerialTest {
 protected:
  RealTimeSerialTest() : SerialTest(TempPhoneOptions{.clock = ClockMode::Real}) {
    int follower = -1;
    if (openpty(&leader_, &follower, nullptr, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "openpty failed";
      return;
    }
    const std::string path = ttyname(follower);
    close(follower);  // the device opens its own descriptor
    auto opened = hw::HostSerialDevice::open(path);
    if (!opened.device) {
      ADD_FAILURE() << opened.error;
      return;
    }
    host_ = opened.device;
    EXPECT_EQ(attachReceiver(phone(), kHostPort, host_), static_cast<DWORD>(ERROR_SUCCESS));
  }
  ~RealTimeSerialTest() override {
    detachReceiver(phone(), kHostPort);
    if (leader_ >= 0) close(leader_);
  }

  void send(const std::string& text) const {
    ASSERT_EQ(::write(leader_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // What the far end reads within the time limit.
  std::string receive(size_t size, std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (got.size() < size && std::chrono::steady_clock::now() < end) {
      pollfd fd{leader_, POLLIN, 0};
      if (poll(&fd, 1, 50) <= 0) continue;
      char buffer[256];
      const ssize_t n = ::read(leader_, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }

  int leader_ = -1;
  std::shared_ptr<hw::HostSerialDevice> host_;
};

TEST_F(RealTimeSerialTest, APseudoTerminalFeedsThePortBothWays) {
  ASSERT_TRUE(host_);
  HANDLE port = openPort(kHostPort);
  ASSERT_TRUE(configureLikeGpsReader(port));

  const std::string sentence = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";
  send(sentence);
  // Wait up to five seconds for the first byte, then take what has come until
  // the sentence is whole.
  ASSERT_TRUE(setTimeouts(port, MAXDWORD, MAXDWORD, 5000));
  std::string received;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (received.size() < sentence.size() && std::chrono::steady_clock::now() < end)
    received += readText(port, sentence.size() - received.size());
  EXPECT_EQ(received, sentence);

  // A character from the far end ends a wait for one.
  send("$");
  DWORD events = 0;
  ASSERT_TRUE(WaitCommEvent(port, &events, nullptr));
  EXPECT_EQ(events, static_cast<DWORD>(EV_RXCHAR));
  EXPECT_EQ(readText(port, 8), "$");

  // What the phone writes goes out to the far end.
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(port, "$PSRF100,1,4800,8,1,0*0E\r\n", 26, &written, nullptr));
  EXPECT_EQ(written, 26u);
  EXPECT_EQ(receive(26), "$PSRF100,1,4800,8,1,0*0E\r\n");
  CloseHandle(port);
}

TEST_F(RealTimeSerialTest, AFarEndThatHangsUpIsReported) {
  ASSERT_TRUE(host_);
  close(leader_);
  leader_ = -1;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (host_->failure().empty() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(host_->failure().empty());
}

TEST(HostSerialDeviceTest, OnlyTerminalsAreOpened) {
  TempDir dir;
  const std::filesystem::path plain = dir.path() / "plain";
  close(::open(plain.c_str(), O_CREAT | O_WRONLY, 0600));
  const struct {
    std::filesystem::path path;
    const char* says;
  } rows[] = {
      {plain, "not a serial device"},
      {dir.path() / "missing", "cannot open"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path.filename().string());
    auto opened = hw::HostSerialDevice::open(row.path);
    EXPECT_FALSE(opened.device);
    EXPECT_NE(opened.error.find(row.says), std::string::npos) << opened.error;
  }
}

}  // namespace
}  // namespace kelo::test
