/*
 * Decodes the receiver's fixed-size record into a GpsPosition. The valid word, reference letters
 * and coordinates are required, and a bad one rejects the whole record; time and date are
 * optional, and a bad one is left out while the position is kept.
 */
#include "dshow/still/position_record.h"

namespace kelo::dshow {

namespace {

uint32_t word(std::span<const uint8_t, kPositionRecordSize> record, size_t offset) {
  // Each byte is widened before its shift, so a top byte of 0x80 or more cannot run into the sign
  // of an int.
  return uint32_t{record[offset]} | uint32_t{record[offset + 1]} << 8 | uint32_t{record[offset + 2]} << 16 |
         uint32_t{record[offset + 3]} << 24;
}

std::array<Rational, 3> triple(std::span<const uint8_t, kPositionRecordSize> record, size_t offset) {
  std::array<Rational, 3> out;
  // Each rational takes 8 bytes: for the latitude at 4, the numerators lie at 4, 12 and 20 and the
  // denominators at 8, 16 and 24.
  for (size_t i = 0; i < 3; ++i) out[i] = {word(record, offset + i * 8), word(record, offset + i * 8 + 4)};
  return out;
}

bool denominatorsSet(const std::array<Rational, 3>& values) {
  for (const Rational& value : values)
    if (value.denominator == 0) return false;
  return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<GpsPosition> readPositionRecord(std::span<const uint8_t, kPositionRecordSize> record) {
  if (word(record, kPositionValid) != 1) return std::nullopt;
  GpsPosition position;
  position.latitudeRef = static_cast<char>(record[kPositionLatitudeRef]);
  position.longitudeRef = static_cast<char>(record[kPositionLongitudeRef]);
  if (position.latitudeRef != 'N' && position.latitudeRef != 'S') return std::nullopt;
  if (position.longitudeRef != 'E' && position.longitudeRef != 'W') return std::nullopt;
  position.latitude = triple(record, kPositionLatitude);
  position.longitude = triple(record, kPositionLongitude);
  if (!denominatorsSet(position.latitude) || !denominatorsSet(position.longitude)) return std::nullopt;

  auto time = triple(record, kPositionUtcTime);
  if (denominatorsSet(time)) position.utcTime = time;

  // "%4d-%02d-%02d", zero-terminated inside its 11 bytes.
  std::string date;
  for (size_t i = 0; i < kPositionUtcDateLength && record[kPositionUtcDate + i]; ++i)
    date.push_back(static_cast<char>(record[kPositionUtcDate + i]));
  // Only the shape is checked, which addGps relies on when it replaces the dashes. A year padded
  // with a space fails, while "2011-13-45" passes.
  const bool wellFormed = date.size() == 10 && date[4] == '-' && date[7] == '-' && isDigit(date[0]) &&
                          isDigit(date[1]) && isDigit(date[2]) && isDigit(date[3]) && isDigit(date[5]) &&
                          isDigit(date[6]) && isDigit(date[8]) && isDigit(date[9]);
  if (wellFormed) position.utcDate = date;
  return position;
}

}  // namespace kelo::dshow
