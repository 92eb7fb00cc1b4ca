// The synthesised receiver: an hour of its output read as the port draws it,
// every second a complete set of sentences with good checksums, its times one
// second apart without a gap or a repeat (across midnight too), its position
// where the route says.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "hardware/gps/nmea_synth.h"

namespace kelo::hw {
namespace {

// 2026-12-31 23:30:00.250 UTC as a FILETIME.
constexpr int64_t kStart = (1798759800LL * 10000000LL) + 116444736000000000LL + 2500000;

// XORs the characters between '$' and the last '*' and compares the result with the two upper-case
// hex digits after the star. The size test makes sure both digits are there.
bool checksumOk(const std::string& line) {
  const size_t star = line.rfind('*');
  if (line.empty() || line[0] != '$' || star == std::string::npos || star + 3 > line.size()) return false;
  unsigned value = 0;
  for (size_t i = 1; i < star; ++i) value ^= static_cast<unsigned char>(line[i]);
  char expected[3];
  std::snprintf(expected, sizeof expected, "%02X", value);
  return line.compare(star + 1, 2, expected) == 0;
}

// Splits at commas and stops at the star, leaving the checksum out. Empty fields are kept, so
// positions stay fixed: "$GPRMC,,V*" gives "$GPRMC", "" and "V".
std::vector<std::string> field(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t comma = line.find_first_of(",*", start);
    fields.push_back(line.substr(start, comma - start));
    if (comma == std::string::npos || line[comma] == '*') return fields;
    start = comma + 1;
  }
}

TEST(NmeaSynth, AnHourOfSentencesKeepsTimeSecondBySecond) {
  // The clock here stands still at kStart, so the times in the stream can only advance with the
  // bytes drawn.
  NmeaSynth synth([] { return kStart; }, walkingLoop());
  synth.connect(nullptr);
  constexpr int kSeconds = 3600;
  std::string stream(NmeaSynth::kBytesPerSecond * kSeconds, '\0');
  // The port draws in chunks of its own choosing.
  for (size_t done = 0; done < stream.size();) {
    const size_t chunk = std::min<size_t>(97, stream.size() - done);
    // Each draw must be filled completely, since the slices below rely on a stream without holes.
    ASSERT_EQ(synth.transmit(std::as_writable_bytes(std::span(stream.data() + done, chunk))), chunk);
    done += chunk;
  }
  int previous = -1;
  std::string previousDate;
  int seconds = 0;
  for (int s = 0; s < kSeconds; ++s) {
    // Second s starts at exactly s * kBytesPerSecond, so a sentence that ran over into the next
    // slice would fail the search for its line end.
    const std::string second =
        stream.substr(static_cast<size_t>(s) * NmeaSynth::kBytesPerSecond, NmeaSynth::kBytesPerSecond);
    std::vector<std::string> kinds;
    size_t at = 0;
    while ((at = second.find('$', at)) != std::string::npos) {
      const size_t end = second.find("\r\n", at);
      ASSERT_NE(end, std::string::npos);
      const std::string line = second.substr(at, end - at);
      ASSERT_TRUE(checksumOk(line)) << line;
      kinds.push_back(line.substr(1, 5));
      if (kinds.back() == "GPRMC") {
        // Field 0 is the sentence name, 1 the time, 2 the status and 9 the date.
        const auto f = field(line);
        ASSERT_EQ(f.size(), 13u) << line;
        EXPECT_EQ(f[2], "A");
        const int hh = std::stoi(f[1].substr(0, 2)), mm = std::stoi(f[1].substr(2, 2)),
                  ss = std::stoi(f[1].substr(4, 2));
        EXPECT_EQ(f[1].substr(6), ".250") << "the phone's time, to the millisecond";
        const int now = hh * 3600 + mm * 60 + ss;
        if (previous >= 0) {
          // Adding a day before the remainder carries the step over midnight: from 23:59:59 to
          // 00:00:00 it is (0 - 86399 + 86400) % 86400 = 1.
          const int step = (now - previous + 86400) % 86400;
          EXPECT_EQ(step, 1) << line;
          if (now < previous) {
            EXPECT_NE(f[9], previousDate) << "the date moves on at midnight";
          }
        }
        previous = now;
        previousDate = f[9];
        ++seconds;
      }
      // Moves past this sentence; otherwise the search would find the same '$' again.
      at = end;
    }
    // Comparing the whole list fixes the order as well as the number of sentences in a second.
    EXPECT_EQ(kinds, (std::vector<std::string>{"GPRMC", "GPGGA", "GPGSA", "GPGSV", "GPGSV", "GPGSV", "GPGSV"}))
        << "second " << s;
  }
  EXPECT_EQ(seconds, kSeconds);
  // The hour starts at 23:30 on 31 December 2026, so its last second falls on 1 January 2027,
  // written day, month, year.
  EXPECT_EQ(previousDate, "010127");
}

TEST(NmeaSynth, SentencesSayWhereTheRouteIsOrThatThereIsNoFix) {
  struct Case {
    GpsRoute route;
    const char* rmcStart;  // after the time
    const char* gga;       // the fix quality field
  };
  // Positions are degrees followed by minutes, with the sign moved into the letter: -33.8568 is 33
  // degrees and 0.8568 * 60 = 51.408 minutes, hence 3351.40800,S. Longitude has three degree
  // digits, so -0.125 becomes 00007.50000,W. While searching, the position fields are empty but
  // the date remains.
  const Case cases[] = {
      {standingAt(-33.8568, 151.2153, 58), ",A,3351.40800,S,15112.91800,E,000.0,000.0,311226,,,A", "1"},
      {standingAt(51.5, -0.125, 11), ",A,5130.00000,N,00007.50000,W,000.0,000.0,311226,,,A", "1"},
      {searching(), ",V,,,,,,,311226,,,N", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rmcStart);
    const std::string text = nmeaSecond(kStart, c.route(0));
    const std::string rmc = text.substr(0, text.find("\r\n"));
    // The name, its comma and the ten characters of the time make 17, which is where the
    // comparison with rmcStart begins.
    EXPECT_EQ(rmc.substr(0, 17), "$GPRMC,233000.250");
    EXPECT_EQ(rmc.substr(17, rmc.find('*') - 17), c.rmcStart);
    const std::string gga = text.substr(text.find("$GPGGA"));
    EXPECT_EQ(field(gga.substr(0, gga.find("\r\n")))[6], c.gga);
  }
}

}  // namespace
}  // namespace kelo::hw
