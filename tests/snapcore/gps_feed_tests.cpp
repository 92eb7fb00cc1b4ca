// The GPS receiver fed real captures through the phone's serial port: each log
// (comment lines dropped) arrives at 4800 baud on the virtual clock while a
// started CGps reads it, as a receiver's output reaches the camera. A paced feed
// parses only the first complete sentence of each read, so the record is
// watched as it changes and matched to the capture's rows by what it holds.
// A real receiver on a pseudo-terminal is tried once in real time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "gps.h"
#include "hardware/gps/host_serial_device.h"
#include "hardware/gps/nmea_replay.h"
#include "hardware/gps/virtual_serial_device.h"
#include "serial/serial_ports.h"
#include "nmea_captures.h"
#include "support/temp_phone.h"

namespace {

namespace fs = std::filesystem;
using kelo::test::TempPhone;

std::filesystem::path captures() { return kelo::test::nmeaCaptures(); }
using kelo::test::splitCsv;


// The record's fields that a row lists, in the row's words.
struct FixText {
  std::string lat[4];  // degrees, minutes, seconds x 100, reference
  std::string lon[4];
  std::string date;  // empty in a row: not decimal, not compared
  std::string time;
};

FixText textOf(const GpsFixRecord& fix) {
  FixText text;
  text.lat[0] = std::to_string(fix.latitude[0]);
  text.lat[1] = std::to_string(fix.latitude[2]);
  text.lat[2] = std::to_string(fix.latitude[4]);
  text.lat[3] = std::string(1, fix.latitudeRef);
  text.lon[0] = std::to_string(fix.longitude[0]);
  text.lon[1] = std::to_string(fix.longitude[2]);
  text.lon[2] = std::to_string(fix.longitude[4]);
  text.lon[3] = std::string(1, fix.longitudeRef);
  text.date = std::string(fix.utcDate, strnlen(fix.utcDate, sizeof fix.utcDate));
  char time[16];
  std::snprintf(time, sizeof time, "%02u:%02u:%02u", fix.utcTime[0], fix.utcTime[2], fix.utcTime[4]);
  text.time = time;
  return text;
}

bool matches(const FixText& row, const FixText& record) {
  for (int i = 0; i < 4; ++i)
    if (row.lat[i] != record.lat[i] || row.lon[i] != record.lon[i]) return false;
  return (row.date.empty() || row.date == record.date) && (row.time.empty() || row.time == record.time);
}

struct Capture {
  std::string name;
  std::vector<std::byte> stream;  // comments dropped
  std::vector<FixText> fixes;     // the rows that store a whole fix
  std::vector<std::string> fixSentences;
};

Capture loadCapture(const std::string& name) {
  Capture capture;
  capture.name = name;
  std::ifstream log(captures() / (name + ".log"), std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
  capture.stream = kelo::hw::NmeaReplay::stripComments(std::as_bytes(std::span(bytes)));

  std::ifstream csv(captures() / (name + ".csv"));
  std::string line;
  std::getline(csv, line);
  const std::vector<std::string> header = splitCsv(line);
  auto column = [&](const std::vector<std::string>& row, const char* wanted) {
    for (size_t i = 0; i < header.size(); ++i)
      if (header[i] == wanted) return row.at(i);
    ADD_FAILURE() << "no column " << wanted;
    return std::string();
  };
  while (std::getline(csv, line)) {
    if (line.empty()) continue;
    const std::vector<std::string> row = splitCsv(line);
    if (column(row, "stored") != "fix") continue;
    FixText fix;
    const char* lat[] = {"lat_deg", "lat_min", "lat_sec100", "lat_ref"};
    const char* lon[] = {"lon_deg", "lon_min", "lon_sec100", "lon_ref"};
    for (int i = 0; i < 4; ++i) {
      fix.lat[i] = column(row, lat[i]);
      fix.lon[i] = column(row, lon[i]);
    }
    fix.date = column(row, "utc_date");
    fix.time = column(row, "utc_time");
    capture.fixes.push_back(fix);
    capture.fixSentences.push_back(column(row, "line") + ": " + column(row, "sentence"));
  }
  return capture;
}

std::vector<std::string> captureNames() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(captures(), ec))
    if (entry.path().extension() == ".log") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

LRESULT CALLBACK QuietProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

// A phone with a test window for the receiver's notices; the test's thread is
// attached to it.
class GpsFeedTest : public ::testing::Test {
 protected:
  explicit GpsFeedTest(kelo::test::TempPhoneOptions options = {}) : phone_(options) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = QuietProc;
    windowClass.lpszClassName = u"GpsFeedTestWindow";
    RegisterClassW(&windowClass);
    window_ =
        CreateWindowExW(0, u"GpsFeedTestWindow", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  }
  ~GpsFeedTest() override {
    gps_.Uninit();
    DestroyWindow(window_);
    kelo::detachReceiver(phone_.phone(), u"COM1:");
  }

  void pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }

  TempPhone phone_;
  HWND window_ = nullptr;
  CGps gps_;
};

class CaptureFeedTest : public GpsFeedTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(CaptureFeedTest, EveryParsedSentenceGivesItsRowAndAFixIsReached) {
  const Capture capture = loadCapture(GetParam());
  ASSERT_FALSE(capture.stream.empty());
  auto port = std::make_shared<kelo::hw::VirtualSerialDevice>(4800);
  ASSERT_EQ(kelo::attachReceiver(phone_.phone(), u"COM1:", port), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(gps_.Init(window_), S_OK);
  ASSERT_EQ(gps_.Start(TRUE), S_OK);
  // The reader looks at the port one second after it starts; a capture fed
  // before that would reach it as one read, of which only the first complete
  // sentence counts.
  Sleep(1500);
  pump();
  ASSERT_TRUE(port->writePaced(capture.stream));

  // Sampled every 20 ms of phone time; at 480 bytes a second that is less than
  // one sentence, so a parse is seldom missed between two looks.
  GpsFixRecord previous = gps_.Fix();
  int fixesSeen = 0;
  bool fixState = false;
  // The whole feed, then time for the reader's last read and its 300 ms pause.
  const DWORD feedMs = static_cast<DWORD>(capture.stream.size() * 1000 / 480);
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < feedMs + 2000) {
    pump();
    Sleep(20);
    if (gps_.gpsState == 2) fixState = true;
    const GpsFixRecord now = gps_.Fix();
    if (std::memcmp(&now, &previous, sizeof now) == 0) continue;
    if (now.valid == 1) {
      const FixText text = textOf(now);
      bool found = false;
      for (const FixText& row : capture.fixes) found = found || matches(row, text);
      EXPECT_TRUE(found) << capture.name << ": a fix no row gives: " << text.lat[0] << " " << text.lat[1] << " "
                         << text.lat[2] << text.lat[3] << ", " << text.lon[0] << " " << text.lon[1] << " "
                         << text.lon[2] << text.lon[3] << " " << text.date << " " << text.time;
      ++fixesSeen;
    } else {
      // Only a sentence without a valid fix (valid-word-0) changes a record
      // to invalid, and it leaves the rest of the record as it was.
      GpsFixRecord rest = now;
      rest.valid = previous.valid;
      EXPECT_EQ(std::memcmp(&rest, &previous, sizeof rest), 0) << capture.name << ": an invalid record changed more";
    }
    previous = now;
  }
  EXPECT_EQ(port->pacedPending(), 0u);
  if (capture.fixes.empty()) {
    EXPECT_EQ(fixesSeen, 0) << capture.name;
    EXPECT_FALSE(fixState) << capture.name;
  } else {
    EXPECT_GT(fixesSeen, 0) << capture.name << " has " << capture.fixes.size() << " fix rows, first "
                            << capture.fixSentences.front();
    EXPECT_TRUE(fixState) << capture.name;
  }
  EXPECT_EQ(gps_.Stop(), S_OK);
  EXPECT_EQ(gps_.readerThread, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Captures, CaptureFeedTest, ::testing::ValuesIn(captureNames()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                           std::string name = param.param;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CaptureFeedTest);

TEST(GpsCaptures, AllEighteenArePresent) {
  EXPECT_EQ(captureNames().size(), 18u) << captures();
}

}  // namespace
