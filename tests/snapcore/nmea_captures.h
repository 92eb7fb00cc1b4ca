// The real receiver captures beside the checkout and the CSV rows that list their
// expected results.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kelo::test {

inline std::filesystem::path nmeaCaptures() { return std::filesystem::path(KELO_TESTDATA_DIR) / "nmea"; }

// One CSV line as fields; a quoted field may hold commas and doubled quotes.
inline std::vector<std::string> splitCsv(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') fields.back() += '"', ++i;
      else if (c == '"') quoted = false;
      else fields.back() += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

}  // namespace kelo::test
