// The camera's GPS receiver on a real pseudo-terminal, as `--gps tty:PATH` plugs
// it in: a host serial device on the phone's COM1:, on the real clock. It needs
// real time because the host's terminal delivers the bytes when it does; every
// wait is bounded, so a fault fails instead of hanging.
#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "gps.h"
#include "hardware/gps/host_serial_device.h"
#include "serial/serial_ports.h"
#include "support/temp_phone.h"

namespace {

using kelo::test::TempPhone;
using kelo::test::TempPhoneOptions;

// A fix at 48 degrees 7.038' N on 23 March 2094, as a receiver sends it.
constexpr char kFixSentence[] = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,A*07\r\n";

LRESULT CALLBACK QuietProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

// A window of its own class for the receiver's messages.
HWND quietWindow(const char16_t* className) {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = QuietProc;
  windowClass.lpszClassName = className;
  RegisterClassW(&windowClass);
  return CreateWindowExW(0, className, u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

// Opens a pseudo-terminal: the test keeps the leader end; the follower's path
// is for the device, which opens its own descriptor.
bool openPseudoTerminal(int& leader, std::string& path) {
  int follower = -1;
  if (openpty(&leader, &follower, nullptr, nullptr, nullptr) != 0) return false;
  path = ttyname(follower);
  close(follower);
  return true;
}

// Dispatches the thread's messages until done() holds or 10 s have passed;
// done()'s last answer.
template <class Done>
bool pumpUntil(Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  MSG message;
  while (!done() && std::chrono::steady_clock::now() < end) {
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(50);
  }
  return done();
}

TEST(GpsRealtime, AReceiverOnAPseudoTerminalGivesAFixAndStopEndsTheReader) {
  int leader = -1;
  std::string path;
  ASSERT_TRUE(openPseudoTerminal(leader, path));

  {
    TempPhone phone(TempPhoneOptions{.clock = kelo::ClockMode::Real});
    auto opened = kelo::hw::HostSerialDevice::open(path);
    ASSERT_TRUE(opened.device) << opened.error;
    ASSERT_EQ(kelo::attachReceiver(phone.phone(), u"COM1:", opened.device), static_cast<DWORD>(ERROR_SUCCESS));

    HWND window = quietWindow(u"GpsRealtimeWindow");
    CGps gps;
    ASSERT_EQ(gps.Init(window), S_OK);
    ASSERT_EQ(gps.Start(TRUE), S_OK);

    // The far end sends a sentence every 200 ms, as a receiver would, until the
    // test has what it waits for.
    std::atomic<bool> sending{true};
    std::thread receiver([&] {
      const std::string sentence = kFixSentence;
      while (sending) {
        if (::write(leader, sentence.data(), sentence.size()) < 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    });

    pumpUntil([&] { return gps.gpsState == 2; });
    EXPECT_EQ(gps.gpsState, 2) << "no fix within 10 s";
    const GpsFixRecord fix = gps.Fix();
    EXPECT_EQ(fix.valid, 1u);
    EXPECT_EQ(fix.latitude[0], 48u);
    EXPECT_EQ(fix.latitude[4], 227u);
    EXPECT_STREQ(fix.utcDate, "2094-03-23");

    // The reader waits in WaitCommEvent while sentences keep coming; Stop must
    // end it within its bound rather than give up and terminate it.
    const auto stopStart = std::chrono::steady_clock::now();
    EXPECT_EQ(gps.Stop(), S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - stopStart, std::chrono::seconds(5));
    EXPECT_EQ(gps.readerThread, nullptr);
    EXPECT_EQ(gps.gpsState, 0);

    sending = false;
    receiver.join();
    gps.Uninit();
    DestroyWindow(window);
    kelo::detachReceiver(phone.phone(), u"COM1:");
  }
  close(leader);
}

// The far end of the terminal closes under a reader that has a fix: the device
// hangs up, the reads fail, and the receiver stops with a port failure (the
// camera's receiver notice) instead of keeping the old fix on the screen.
TEST(GpsRealtime, APseudoTerminalClosedUnderTheReaderStopsItWithAPortFailure) {
  int leader = -1;
  std::string path;
  ASSERT_TRUE(openPseudoTerminal(leader, path));

  TempPhone phone(TempPhoneOptions{.clock = kelo::ClockMode::Real});
  auto opened = kelo::hw::HostSerialDevice::open(path);
  ASSERT_TRUE(opened.device) << opened.error;
  ASSERT_EQ(kelo::attachReceiver(phone.phone(), u"COM1:", opened.device), static_cast<DWORD>(ERROR_SUCCESS));

  HWND window = quietWindow(u"GpsHangUpWindow");
  CGps gps;
  ASSERT_EQ(gps.Init(window), S_OK);
  ASSERT_EQ(gps.Start(TRUE), S_OK);

  const std::string sentence = kFixSentence;
  EXPECT_TRUE(pumpUntil([&] {
    if (::write(leader, sentence.data(), sentence.size()) < 0) return true;
    return gps.gpsState.load() == 2;
  })) << "no fix within 10 s";

  close(leader);
  EXPECT_TRUE(pumpUntil([&] { return gps.gpsState.load() == 0; })) << "the reader still runs 10 s after the hang-up";
  EXPECT_EQ(gps.gpsError, 2);
  EXPECT_EQ(gps.Fix().valid, 0u);
  EXPECT_FALSE(opened.device->failure().empty());

  gps.Uninit();
  DestroyWindow(window);
  kelo::detachReceiver(phone.phone(), u"COM1:");
}

}  // namespace
