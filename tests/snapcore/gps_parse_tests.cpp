// $GPRMC parsing and the position record, on hand-made sentences and on real
// receiver captures with their expected results.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gps.h"
#include "nmea_captures.h"
#include "support/temp_phone.h"

namespace {

using kelo::test::TempPhone;

// Appends the checksum ("*hh") that makes a sentence valid.
std::string withChecksum(const std::string& body) {
  // XOR of the bytes after the '$', up to but not including the star. The 123519 sentence used
  // throughout these tests gives 07. A XOR of bytes stays within one byte, so two hex digits are
  // enough.
  unsigned sum = 0;
  for (size_t i = 1; i < body.size(); ++i) sum ^= static_cast<unsigned char>(body[i]);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X", sum);
  return body + tail;
}

// Both outcomes are needed because they vary separately: a sentence with status V is S_OK with
// status 1, while a stored fix is S_OK with status 2.
struct Parsed {
  HRESULT result;
  int status;
};

Parsed parse(CGps& gps, const std::string& sentence) {
  Parsed parsed{};
  // The length is passed along with the pointer, so a sentence may contain a NUL byte.
  parsed.result = gps.ParseRmc(sentence.data(), sentence.size(), &parsed.status);
  return parsed;
}

// The phone is declared before the receiver, so it is there when CGps is constructed and still
// there when it is destroyed.
class GpsParseTest : public ::testing::Test {
 protected:
  TempPhone phone_;
  CGps gps_;
};

TEST_F(GpsParseTest, TheWorkedExample) {
  const auto parsed = parse(gps_, withChecksum("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,A"));
  EXPECT_EQ(parsed.result, S_OK);
  EXPECT_EQ(parsed.status, 2);
  const GpsFixRecord fix = gps_.Fix();
  EXPECT_EQ(fix.valid, 1u);
  EXPECT_EQ(fix.latitudeRef, 'N');
  EXPECT_EQ(fix.longitudeRef, 'E');
  // Each pair is a value and its divisor. 4807.038 is 48 degrees and 7.038 minutes; the 0.038 is
  // 2.28 seconds, kept in hundredths. The exact product is 228, but the expected value is 227, so
  // a change to the arithmetic or the rounding shows up here.
  const uint32_t latitude[6] = {48, 1, 7, 1, 227, 100};
  const uint32_t longitude[6] = {11, 1, 31, 1, 0, 100};
  EXPECT_EQ(std::vector<uint32_t>(fix.latitude, fix.latitude + 6), std::vector<uint32_t>(latitude, latitude + 6));
  EXPECT_EQ(std::vector<uint32_t>(fix.latitudeCopy, fix.latitudeCopy + 6), std::vector<uint32_t>(latitude, latitude + 6));
  EXPECT_EQ(std::vector<uint32_t>(fix.longitude, fix.longitude + 6), std::vector<uint32_t>(longitude, longitude + 6));
  EXPECT_EQ(fix.utc.wYear, 2094) << "the year is 2000 + yy";
  EXPECT_EQ(fix.utc.wMonth, 3);
  EXPECT_EQ(fix.utc.wDay, 23);
  EXPECT_EQ(fix.utc.wDayOfWeek, 0);
  EXPECT_EQ(fix.utc.wHour, 12);
  EXPECT_EQ(fix.utcTime[0], 12u);
  EXPECT_EQ(fix.utcTime[2], 35u);
  EXPECT_EQ(fix.utcTime[4], 19u);
  EXPECT_STREQ(fix.utcDate, "2094-03-23");
  EXPECT_EQ(fix.local.wHour, 12) << "the phone's zone is UTC";
}

// Failures come in two kinds. A wrong or absent checksum and a date or time of the wrong length
// clear the valid word, while a non-hex checksum or a 13th field before the star leaves it at 1.
// The date and time rows carry a correct checksum, so only the field length can fail them.
TEST_F(GpsParseTest, SentenceRules) {
  const std::string good = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,A";
  const struct {
    const char* what;
    std::string sentence;
    HRESULT result;
    int status;
    uint32_t valid;  // the record's valid word afterwards (a fix is stored first)
  } cases[] = {
      {"status V", withChecksum("$GPRMC,123519,V,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,A"), S_OK, 1, 0},
      {"wrong checksum digit", good + "*6B", E_FAIL, 1, 0},
      {"lower-case checksum digits", [&] {
         std::string s = withChecksum(good);
         for (size_t i = s.find('*'); i < s.size(); ++i)
           s[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
         return s;
       }(), S_OK, 2, 1},
      {"non-hex checksum", good + "*6G", E_FAIL, 1, 1},
      {"no star", good, E_FAIL, 1, 0},
      {"date of 5", withChecksum("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,23039,003.1,W,A"), E_FAIL, 1, 0},
      {"date of 7", withChecksum("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,2303944,003.1,W,A"), E_FAIL, 1, 0},
      {"time of 4", withChecksum("$GPRMC,1235,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,A"), E_FAIL, 1, 0},
      {"time with fraction", withChecksum("$GPRMC,123519.000,A,4807.038,N,01131.000,E,0,0,230394,0,W,A"), S_OK, 2, 1},
      {"field 13 before star", withChecksum("$GPRMC,123519,A,4807.038,N,01131.000,E,0,0,230394,0,W,A,V"), E_FAIL, 1, 1},
      {"cut at CR", withChecksum(good) + "\r\n$GPRMC,garbage", S_OK, 2, 1},
  };
  for (const auto& c : cases) {
    // Every case starts from a stored fix, so a cleared valid word can be told from one that was
    // never set.
    ASSERT_EQ(parse(gps_, withChecksum(good)).status, 2);
    const GpsFixRecord before = gps_.Fix();
    const auto parsed = parse(gps_, c.sentence);
    EXPECT_EQ(parsed.result, c.result) << c.what;
    EXPECT_EQ(parsed.status, c.status) << c.what;
    GpsFixRecord after = gps_.Fix();
    EXPECT_EQ(after.valid, c.valid) << c.what;
    // The valid word has been checked by now; making it equal lets memcmp judge the remaining
    // fields alone.
    after.valid = before.valid;
    // Rows that store a new fix are left out, since their record may rightly change.
    if (c.valid == 0 || c.result == E_FAIL) {
      EXPECT_EQ(std::memcmp(&after, &before, sizeof(after)), 0) << c.what << ": the rest of the record stays";
    }
  }
}

TEST_F(GpsParseTest, OlderLayoutNeedsAZeroChecksum) {
  // The star closes field 11: the expected checksum stays 0.
  const std::string older = "$GPRMC,225446,A,4916.45,N,12311.12,W,000.5,054.7,191194,020.3,E";
  // The XOR of this sentence is 68 hex, which cannot equal an expected checksum of 0, so even a
  // correctly summed sentence is refused.
  EXPECT_EQ(parse(gps_, withChecksum(older)).result, E_FAIL);
}

// Zero is a real position, not a missing one: the fix is stored, and the seconds keep their
// divisor of 100. Empty references become N and E.
TEST_F(GpsParseTest, ZeroLatitudeAndEmptyReferences) {
  ASSERT_EQ(parse(gps_, withChecksum("$GPRMC,000000,A,0000.000,,00000.000,,0,0,010126,0,,A")).status, 2);
  const GpsFixRecord fix = gps_.Fix();
  EXPECT_EQ(fix.latitude[0], 0u);
  EXPECT_EQ(fix.latitude[2], 0u);
  EXPECT_EQ(fix.latitude[4], 0u);
  EXPECT_EQ(fix.latitude[5], 100u);
  EXPECT_EQ(fix.latitudeRef, 'N');
  EXPECT_EQ(fix.longitudeRef, 'E');
}

// A strange number does not make the sentence fail; it is still a fix with status 2. Values too
// large for 32 bits stop at 4294967295, and negative ones and nan become 0.
TEST_F(GpsParseTest, CoordinatesOutOfRangeAreClamped) {
  const struct {
    const char* latitude;
    uint32_t degrees;
  } cases[] = {{"1e300", 4294967295u}, {"-4807.038", 0}, {"nan", 0}, {"inf", 4294967295u}};
  for (const auto& c : cases) {
    // The checksum is computed over the altered text, so the sentence reaches the conversion of
    // the coordinate.
    const std::string sentence = withChecksum(std::string("$GPRMC,123519,A,") + c.latitude +
                                              ",N,01131.000,E,022.4,084.4,230394,003.1,W,A");
    ASSERT_EQ(parse(gps_, sentence).status, 2) << c.latitude;
    EXPECT_EQ(gps_.Fix().latitude[0], c.degrees) << c.latitude;
  }
}

TEST_F(GpsParseTest, MissingOrTinySentences) {
  // 7 is a value the parser does not return here, so the 1 below proves that status is written
  // even when the pointer is null.
  int status = 7;
  EXPECT_EQ(gps_.ParseRmc(nullptr, 10, &status), E_POINTER);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(gps_.ParseRmc("$", 1, &status), E_POINTER);
}

TEST_F(GpsParseTest, ANulByteHidesNothing) {
  // A NUL in the speed field changes no checksum; the date after it must still be read.
  std::string sentence = withChecksum("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,A");
  // Inserted after the checksum was made; XOR with 0 changes nothing, so the old digits still fit.
  sentence.insert(sentence.find("022.4"), 1, '\0');
  const auto parsed = parse(gps_, sentence);
  EXPECT_EQ(parsed.result, S_OK);
  EXPECT_EQ(parsed.status, 2);
  EXPECT_STREQ(gps_.Fix().utcDate, "2094-03-23");
}

// ---- Real captures ------------------------------------------------------------


std::string unescape(const std::string& text) {
  // Turns the table's escapes back into raw bytes: \x0D becomes one carriage return and a doubled
  // backslash becomes one. Any other backslash is copied as it stands.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Both hex digits must lie inside the text; a cut-off escape at the end is copied literally.
    if (text[i] == '\\' && i + 3 < text.size() + 0 && text[i + 1] == 'x') {
      out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      // Taking the pair together keeps its second backslash from starting an escape: a doubled
      // backslash followed by x41 stays the text \x41 and does not become A.
      out += '\\';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::filesystem::path captures() { return kelo::test::nmeaCaptures(); }
using kelo::test::splitCsv;

TEST(GpsCaptureTest, EverySentenceGivesItsExpectedResult) {
  ASSERT_TRUE(std::filesystem::is_directory(captures())) << captures() << " is missing";
  TempPhone phone;
  int files = 0;
  int rows = 0;
  for (const auto& entry : std::filesystem::directory_iterator(captures())) {
    if (entry.path().extension() != ".csv") continue;
    ++files;
    std::ifstream csv(entry.path());
    std::string line;
    std::getline(csv, line);
    const std::vector<std::string> header = splitCsv(line);
    // Columns are found by header name, so their order in the table is free. A missing name is
    // reported and yields an empty string, and the row goes on.
    auto column = [&](const std::vector<std::string>& row, const char* name) {
      for (size_t i = 0; i < header.size(); ++i)
        if (header[i] == name) return row.at(i);
      ADD_FAILURE() << "no column " << name;
      return std::string();
    };
    // One receiver serves a whole table, because a row's effect on the record is judged against
    // what the rows before it left there.
    CGps gps;
    while (std::getline(csv, line)) {
      if (line.empty()) continue;
      const std::vector<std::string> row = splitCsv(line);
      const std::string where = entry.path().filename().string() + " line " + column(row, "line");
      const std::string sentence = unescape(column(row, "sentence"));
      const GpsFixRecord before = gps.Fix();
      const Parsed parsed = parse(gps, sentence);
      ++rows;
      // Anything but S_OK counts as E_FAIL, so the table does not tell failure codes apart.
      EXPECT_EQ(parsed.result == S_OK ? "S_OK" : "E_FAIL", column(row, "result")) << where;
      EXPECT_EQ(std::to_string(parsed.status), column(row, "status")) << where;
      const GpsFixRecord after = gps.Fix();
      const std::string stored = column(row, "stored");
      // Three outcomes are possible: the record is untouched, only its valid word drops to 0, or a
      // whole fix is stored.
      if (stored == "none") {
        EXPECT_EQ(std::memcmp(&after, &before, sizeof(after)), 0) << where;
      } else if (stored == "valid-word-0") {
        EXPECT_EQ(after.valid, 0u) << where;
        GpsFixRecord rest = after;
        rest.valid = before.valid;
        EXPECT_EQ(std::memcmp(&rest, &before, sizeof(rest)), 0) << where;
      } else {
        // An unknown word in the column must stop the test, or it would be checked as a fix.
        ASSERT_EQ(stored, "fix") << where;
        EXPECT_EQ(after.valid, 1u) << where;
        EXPECT_EQ(std::to_string(after.latitude[0]), column(row, "lat_deg")) << where;
        EXPECT_EQ(std::to_string(after.latitude[2]), column(row, "lat_min")) << where;
        EXPECT_EQ(std::to_string(after.latitude[4]), column(row, "lat_sec100")) << where;
        EXPECT_EQ(std::string(1, after.latitudeRef), column(row, "lat_ref")) << where;
        EXPECT_EQ(std::to_string(after.longitude[0]), column(row, "lon_deg")) << where;
        EXPECT_EQ(std::to_string(after.longitude[2]), column(row, "lon_min")) << where;
        EXPECT_EQ(std::to_string(after.longitude[4]), column(row, "lon_sec100")) << where;
        EXPECT_EQ(std::string(1, after.longitudeRef), column(row, "lon_ref")) << where;
        // An empty date or time cell means there is nothing to compare, not that the field must be
        // empty.
        if (const std::string date = column(row, "utc_date"); !date.empty()) {
          EXPECT_EQ(std::string(after.utcDate), date) << where;
        }
        if (const std::string time = column(row, "utc_time"); !time.empty()) {
          char text[16];
          std::snprintf(text, sizeof text, "%02u:%02u:%02u", after.utcTime[0], after.utcTime[2], after.utcTime[4]);
          EXPECT_EQ(std::string(text), time) << where;
        }
      }
    }
  }
  // These totals keep the test from passing on an empty or shortened set of tables, where the
  // loops would check little or nothing.
  EXPECT_EQ(files, 18);
  EXPECT_GT(rows, 600);
}

}  // namespace
