// The default track, checked sentence by sentence: valid NMEA with correct
// checksums, a valid fix every second from the virtual clock's boot time on,
// one second of sentences per second of the line at 4800 baud, and a slow walk
// that ends where it began.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hardware/gps/nmea_replay.h"
#include "sink_recorder.h"

namespace kelo::hw::test {
namespace {

constexpr size_t kBytesPerSecond = 480;  // 4800 baud, 10 bits a byte

std::vector<std::string> fieldsOf(const std::string& body) {
  std::vector<std::string> fields;
  size_t begin = 0;
  for (;;) {
    const size_t comma = body.find(',', begin);
    fields.push_back(body.substr(begin, comma - begin));
    if (comma == std::string::npos) return fields;
    begin = comma + 1;
  }
}

struct Sentence {
  std::string body;  // between '$' and '*'
  std::vector<std::string> fields;
};

// The track's lines; every one must be "$body*HH\r\n" with HH the XOR of body.
std::vector<Sentence> sentences(const std::string& track) {
  std::vector<Sentence> out;
  size_t begin = 0;
  while (begin < track.size()) {
    const size_t end = track.find("\r\n", begin);
    EXPECT_NE(end, std::string::npos) << "a line without CRLF at byte " << begin;
    if (end == std::string::npos) break;
    const std::string line = track.substr(begin, end - begin);
    begin = end + 2;
    EXPECT_EQ(line.front(), '$') << line;
    const size_t star = line.find('*');
    EXPECT_EQ(star, line.size() - 3) << line;
    if (line.front() != '$' || star != line.size() - 3) continue;
    const std::string body = line.substr(1, star - 1);
    unsigned sum = 0;
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    char expected[3];
    std::snprintf(expected, sizeof expected, "%02X", sum);
    EXPECT_EQ(line.substr(star + 1), expected) << line;
    out.push_back({body, fieldsOf(body)});
  }
  return out;
}

std::string trackText() {
  const auto bytes = NmeaReplay::defaultTrackBytes();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// ddmm.mmmmm to degrees.
double degrees(const std::string& value, size_t degreeDigits) {
  return std::stod(value.substr(0, degreeDigits)) + std::stod(value.substr(degreeDigits)) / 60.0;
}

double metresBetween(double lat1, double lon1, double lat2, double lon2) {
  constexpr double kEarth = 6371000.0, kRadians = 3.14159265358979323846 / 180.0;
  const double north = (lat2 - lat1) * kRadians * kEarth;
  const double east = (lon2 - lon1) * kRadians * kEarth * std::cos(lat1 * kRadians);
  return std::hypot(north, east);
}

TEST(DefaultTrackTest, EverySecondHoldsOneSecondOfTheLine) {
  const std::string track = trackText();
  ASSERT_EQ(track.size() % kBytesPerSecond, 0u);
  EXPECT_GE(track.size() / kBytesPerSecond, 120u);  // a few minutes
  for (size_t second = 0; second < track.size() / kBytesPerSecond; ++second)
    EXPECT_EQ(track.compare(second * kBytesPerSecond, 7, "$GPRMC,"), 0) << "second " << second;
}

TEST(DefaultTrackTest, AValidFixEverySecondFromTheBootTimeOn) {
  const std::string track = trackText();
  const auto all = sentences(track);
  std::vector<const Sentence*> rmc, gga;
  for (const Sentence& s : all) {
    if (s.fields[0] == "GPRMC") rmc.push_back(&s);
    if (s.fields[0] == "GPGGA") gga.push_back(&s);
  }
  ASSERT_EQ(rmc.size(), track.size() / kBytesPerSecond);
  ASSERT_EQ(gga.size(), rmc.size());
  for (size_t i = 0; i < rmc.size(); ++i) {
    SCOPED_TRACE(rmc[i]->body);
    const auto& f = rmc[i]->fields;
    // The 2.3 layout: the mode indicator is field 12, just before the '*'.
    ASSERT_EQ(f.size(), 13u);
    EXPECT_EQ(f[2], "A");
    EXPECT_EQ(f[12], "A");
    EXPECT_EQ(f[9], "010626");
    char expected[32];
    std::snprintf(expected, sizeof expected, "09%02d%02d.000", static_cast<int>(i / 60), static_cast<int>(i % 60));
    EXPECT_EQ(f[1], expected);
    EXPECT_EQ(f[4], "N");
    EXPECT_EQ(f[6], "E");
    // The GGA of the same second agrees and has a GPS fix.
    const auto& g = gga[i]->fields;
    EXPECT_EQ(g[1], f[1]);
    EXPECT_EQ(g[2], f[3]);
    EXPECT_EQ(g[4], f[5]);
    EXPECT_EQ(g[6], "1");
  }
}

TEST(DefaultTrackTest, TheWalkIsSlowAndEndsWhereItBegan) {
  std::vector<std::pair<double, double>> fixes;
  for (const Sentence& s : sentences(trackText()))
    if (s.fields[0] == "GPRMC") fixes.emplace_back(degrees(s.fields[3], 2), degrees(s.fields[5], 3));
  ASSERT_GT(fixes.size(), 2u);
  double longest = 0, farthest = 0;
  for (size_t i = 1; i < fixes.size(); ++i) {
    longest = std::max(longest, metresBetween(fixes[i - 1].first, fixes[i - 1].second, fixes[i].first, fixes[i].second));
    farthest = std::max(farthest, metresBetween(fixes[0].first, fixes[0].second, fixes[i].first, fixes[i].second));
  }
  EXPECT_GT(longest, 0.1);   // it moves
  EXPECT_LT(longest, 2.0);   // at a walking pace, a second apart
  EXPECT_LT(farthest, 100.0);
  const auto& last = fixes.back();
  EXPECT_LT(metresBetween(last.first, last.second, fixes[0].first, fixes[0].second), 2.0);
}

}  // namespace
}  // namespace kelo::hw::test
