// Calendar conversions of the platform: SYSTEMTIME fields and FILETIME values
// (100 ns since 1601-01-01 00:00, proleptic Gregorian calendar). Pure functions,
// usable by every area (the file system's time stamps, the still filter's EXIF
// date) without a phone.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "windef.h"

namespace kelo {

inline constexpr int64_t kFileTimeTicksPerSecond = 10'000'000;
inline constexpr int64_t kFileTimeTicksPerDay = 86'400 * kFileTimeTicksPerSecond;
// FILETIME value of 1970-01-01 00:00 UTC.
inline constexpr int64_t kUnixEpochAsFileTime = 116'444'736'000'000'000;

// Every field in range: year 1601..30827, month 1..12, a day of that month,
// hour 0..23, minute and second 0..59, milliseconds 0..999. wDayOfWeek is not
// looked at.
bool isValidSystemTime(const SYSTEMTIME& time);

// Empty when a field is out of range.
std::optional<int64_t> fileTimeFromSystemTime(const SYSTEMTIME& time);

// Empty for negative values (those with the top bit of FILETIME set). wDayOfWeek
// is computed (0 Sunday .. 6 Saturday).
std::optional<SYSTEMTIME> systemTimeFromFileTime(int64_t fileTime);

int64_t fileTimeFromUnix(std::chrono::system_clock::time_point time);

inline int64_t fileTimeValue(const FILETIME& time) {
  return static_cast<int64_t>((uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
}

inline FILETIME makeFileTime(int64_t value) {
  const auto bits = static_cast<uint64_t>(value);
  return FILETIME{static_cast<DWORD>(bits & 0xFFFFFFFFu), static_cast<DWORD>(bits >> 32)};
}

}  // namespace kelo
