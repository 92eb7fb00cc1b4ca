// The GPS receiver's 208-byte position record, as the camera engine hands it to
// the still image filter: read here by its byte offsets (little-endian, unsigned
// 32-bit numbers, a rational being a numerator and then its denominator).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kelo::dshow {

inline constexpr size_t kPositionRecordSize = 208;
using PositionRecord = std::array<uint8_t, kPositionRecordSize>;

struct Rational {
  uint32_t numerator = 0;
  uint32_t denominator = 0;
  bool operator==(const Rational&) const = default;
};

struct GpsPosition {
  char latitudeRef = 'N';           // 'N' or 'S'
  char longitudeRef = 'E';          // 'E' or 'W'
  std::array<Rational, 3> latitude;   // degrees, minutes, seconds
  std::array<Rational, 3> longitude;
  // UTC hour, minute, second of the fix; absent when a denominator is 0.
  std::optional<std::array<Rational, 3>> utcTime;
  // "YYYY-MM-DD" of the fix; absent when the record's text is not such a date.
  std::optional<std::string> utcDate;
};

// Offsets inside the record.
inline constexpr size_t kPositionLatitudeRef = 0;
inline constexpr size_t kPositionLongitudeRef = 1;
inline constexpr size_t kPositionLatitude = 4;
inline constexpr size_t kPositionLongitude = 52;
inline constexpr size_t kPositionUtcTime = 132;
inline constexpr size_t kPositionUtcDate = 156;
inline constexpr size_t kPositionUtcDateLength = 11;
inline constexpr size_t kPositionValid = 192;

// The position held by a record whose valid word is 1; nothing for any other
// valid word, for reference letters other than N/S and E/W, or for a latitude or
// longitude with a zero denominator (a record that cannot be a fix).
std::optional<GpsPosition> readPositionRecord(std::span<const uint8_t, kPositionRecordSize> record);

}  // namespace kelo::dshow
