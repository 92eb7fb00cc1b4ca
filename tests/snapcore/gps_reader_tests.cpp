// The GPS receiver on the phone's serial port, on the virtual clock.
#include <gtest/gtest.h>

#include "gps.h"
#include "debug/debug_log.h"
#include "hardware/gps/nmea_replay.h"
#include "hardware/gps/virtual_serial_device.h"
#include "serial/serial_ports.h"
#include "support/temp_phone.h"

namespace {

using kelo::test::TempPhone;

// The window only has to exist as a target for the receiver's notices; the tests read the state
// from CGps itself.
LRESULT CALLBACK QuietProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

class GpsReaderTest : public ::testing::Test {
 protected:
  GpsReaderTest() {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = QuietProc;
    windowClass.lpszClassName = u"GpsTestWindow";
    RegisterClassW(&windowClass);
    window_ = CreateWindowExW(0, u"GpsTestWindow", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  }
  // The receiver is shut down first, while its window and port still exist. The detach also runs
  // after the test that attached nothing, so its result is not looked at.
  ~GpsReaderTest() override {
    gps_.Uninit();
    DestroyWindow(window_);
    kelo::detachReceiver(phone_.phone(), u"COM1:");
  }

  // Pumps the window's messages until `done` or `ms` of phone time have passed.
  template <class Done>
  bool pumpUntil(Done done, DWORD ms) {
    // The condition is tested before the time, so one that already holds succeeds at once. Waiting
    // messages are dispatched without a pause and only an empty queue sleeps 50 ms. The unsigned
    // subtraction stays right when the tick count wraps.
    const DWORD start = GetTickCount();
    MSG message;
    while (!done()) {
      if (GetTickCount() - start > ms) return false;
      if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
      else Sleep(50);
    }
    return true;
  }

  // Declared first so that it is built before the window and the receiver and destroyed after
  // them.
  TempPhone phone_;
  HWND window_ = nullptr;
  CGps gps_;
};

TEST_F(GpsReaderTest, NoReceiverIsAPortFailure) {
  ASSERT_EQ(gps_.Init(window_), S_OK);
  EXPECT_EQ(gps_.Start(TRUE), E_FAIL);
  EXPECT_EQ(gps_.gpsError, 2);
  EXPECT_EQ(gps_.gpsState, 0);
  MSG message;
  // The notice is taken straight from the queue by its number, which shows that the failed Start
  // posted it to the window given to Init.
  EXPECT_TRUE(PeekMessageW(&message, window_, CGps::kMsgGpsStatus, CGps::kMsgGpsStatus, PM_REMOVE));
}

TEST_F(GpsReaderTest, TheDefaultTrackGivesAFixAndStopEndsTheReader) {
  ASSERT_EQ(kelo::attachReceiver(phone_.phone(), u"COM1:", kelo::hw::NmeaReplay::defaultTrack()),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(gps_.Init(window_), S_OK);
  ASSERT_EQ(gps_.Start(TRUE), S_OK);
  EXPECT_EQ(gps_.Start(FALSE), S_OK) << "starting while searching does nothing";
  EXPECT_TRUE(pumpUntil([&] { return gps_.gpsState == 2; }, 20000));
  // Copied before Stop, because stopping clears the record.
  const GpsFixRecord fix = gps_.Fix();
  EXPECT_EQ(fix.valid, 1u);
  EXPECT_EQ(fix.utc.wYear, 2026);
  EXPECT_EQ(gps_.Stop(), S_OK);
  EXPECT_EQ(gps_.gpsState, 0);
  EXPECT_EQ(gps_.readerThread, nullptr);
  EXPECT_EQ(gps_.Fix().valid, 0u) << "the record is cleared when the port closes";
}

TEST_F(GpsReaderTest, ASentenceSplitAcrossTwoReadsIsCompleted) {
  auto port = std::make_shared<kelo::hw::VirtualSerialDevice>();
  ASSERT_EQ(kelo::attachReceiver(phone_.phone(), u"COM1:", port), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(gps_.Init(window_), S_OK);
  ASSERT_EQ(gps_.Start(TRUE), S_OK);
  // The reader first looks at the port about a second after it starts, so this makes sure it is
  // already reading when the first half arrives.
  Sleep(1500);
  port->write("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,");
  // Longer than the reader's pause between reads, so the first half is read by itself and has to
  // be kept until the rest comes.
  Sleep(700);
  port->write("084.4,230394,003.1,W,A*07\r\n");
  EXPECT_TRUE(pumpUntil([&] { return gps_.gpsState == 2; }, 5000));
  // Element 4 holds seconds times 100. In 4807.038 the fraction gives 0.038 x 60 = 2.28 seconds,
  // exactly 228 hundredths; the stored value is one lower, and the test pins that.
  EXPECT_EQ(gps_.Fix().latitude[4], 227u);
}

TEST_F(GpsReaderTest, FiveMinutesWithoutAFixStopTheReceiver) {
  ASSERT_EQ(kelo::attachReceiver(phone_.phone(), u"COM1:", std::make_shared<kelo::hw::VirtualSerialDevice>()),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(gps_.Init(window_), S_OK);
  ASSERT_EQ(gps_.Start(TRUE), S_OK);
  // Ticks are handed in directly, so no phone time has to pass. Every tick below the limit returns
  // 0, and the one that reaches it returns 1 and stops the receiver with error 1, distinct from
  // the port failure's 2.
  for (int tick = 1; tick < CGps::kSearchLimit; ++tick) ASSERT_EQ(gps_.OnTick(), 0) << tick;
  // The frame moves on by one each tick and runs 0 to 3, so after n ticks it is n % 4.
  EXPECT_EQ(gps_.animFrame, (CGps::kSearchLimit - 1) % 4);
  EXPECT_EQ(gps_.OnTick(), 1);
  EXPECT_EQ(gps_.gpsError, 1);
  EXPECT_EQ(gps_.gpsState, 0);
}

// A receiver that goes away under a running reader: the reads that follow fail,
// and the fourth stops the receiver with a port failure, which the camera shows
// as its receiver notice. Pulled out (the device hangs up) or taken away by the
// phone (unplugged as removed), the camera sees the same.
TEST_F(GpsReaderTest, AReceiverThatGoesAwayStopsTheReaderWithAPortFailure) {
  for (const bool pulled : {true, false}) {
    SCOPED_TRACE(pulled ? "pulled out" : "unplugged");
    // Each round has its own receiver object, so no state or error is carried from the first way
    // of losing the device to the second.
    CGps gps;
    auto port = std::make_shared<kelo::hw::VirtualSerialDevice>();
    ASSERT_EQ(kelo::attachReceiver(phone_.phone(), u"COM1:", port), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(gps.Init(window_), S_OK);
    ASSERT_EQ(gps.Start(TRUE), S_OK);
    Sleep(1500);
    port->write("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,A*07\r\n");
    // A fix must be held first; otherwise the later check that the record is invalid would prove
    // nothing.
    ASSERT_TRUE(pumpUntil([&] { return gps.gpsState == 2; }, 5000));

    if (pulled) {
      EXPECT_TRUE(port->hangUp());
    } else {
      EXPECT_EQ(kelo::detachReceiver(phone_.phone(), u"COM1:", kelo::SerialPort::Unplugged::Removed),
                static_cast<DWORD>(ERROR_SUCCESS));
    }
    EXPECT_TRUE(pumpUntil([&] { return gps.gpsState == 0; }, 5000)) << "the reader ends";
    EXPECT_EQ(gps.gpsState, 0);
    EXPECT_EQ(gps.gpsError, 2) << "a port failure: notice 2314";
    EXPECT_EQ(gps.Fix().valid, 0u) << "pictures get no fix from before";
    size_t failedReads = 0;
    // Counts the failed reads in the phone's debug log. Both ways of losing the receiver must log
    // the same error value, exactly four times.
    for (const std::string& line : phone_.phone().debug().snapshot())
      if (line.find("Read Commport failed. Error values : 1617") != std::string::npos) ++failedReads;
    EXPECT_EQ(failedReads, 4u);
    // Both rounds share one phone and its log, so without this the second would count eight
    // failures.
    phone_.phone().debug().clear();
    // Nothing to start again on: the port is gone until a receiver comes back.
    EXPECT_EQ(gps.Start(TRUE), E_FAIL);
    gps.Uninit();
    kelo::detachReceiver(phone_.phone(), u"COM1:");
    MSG drain;
    // The window is shared too, so notices left from this round are thrown away before the next.
    while (PeekMessageW(&drain, window_, 0, 0, PM_REMOVE)) {
    }
  }
}

}  // namespace
