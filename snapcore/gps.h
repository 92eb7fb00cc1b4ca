// CGps, the GPS receiver: reads NMEA 0183 from a serial port and keeps the last
// $GPRMC fix as the position record the still image filter reads.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

// The position record, byte for byte as the still image filter reads it. Numbers
// are unsigned 32-bit little-endian; a rational is a numerator and a denominator.
struct GpsFixRecord {
  char latitudeRef;   // 'N' or 'S'
  char longitudeRef;  // 'E' or 'W'
  uint16_t zero0;
  uint32_t latitude[6];  // degrees/1, minutes/1, seconds x 100 / 100
  uint32_t latitudeCopy[6];
  uint32_t longitude[6];
  uint32_t longitudeCopy[6];
  SYSTEMTIME utc;
  SYSTEMTIME local;
  uint32_t utcTime[6];  // hour/1, minute/1, second/1
  char utcDate[11];     // "YYYY-MM-DD"
  uint8_t zero1[25];
  uint32_t valid;  // 1 when the record holds a fix
  uint8_t zero2[12];
};
static_assert(sizeof(GpsFixRecord) == 208);
static_assert(offsetof(GpsFixRecord, latitude) == 4);
static_assert(offsetof(GpsFixRecord, longitude) == 52);
static_assert(offsetof(GpsFixRecord, utc) == 100);
static_assert(offsetof(GpsFixRecord, local) == 116);
static_assert(offsetof(GpsFixRecord, utcTime) == 132);
static_assert(offsetof(GpsFixRecord, utcDate) == 156);
static_assert(offsetof(GpsFixRecord, valid) == 192);

class CGps {
 public:
  CGps();
  ~CGps();
  CGps(const CGps&) = delete;
  CGps& operator=(const CGps&) = delete;

  // Parses one $GPRMC sentence: the bytes from its '$' up to the first CR or LF
  // (or `length`). Sets `status` to 2 for a valid fix, 1 otherwise, and stores the
  // fix. E_POINTER for no sentence or one of at most one byte; E_FAIL for a bad
  // checksum, a date or time of the wrong length, or a malformed checksum field
  // (then nothing at all is stored).
  HRESULT ParseRmc(const char* sentence, size_t length, int* status);

  // Writes the fix under fixLock; without a valid fix only the valid word is
  // cleared and the rest of the record stays.
  void StoreFix(double latitude, char latitudeRef, double longitude, char longitudeRef, const SYSTEMTIME& utc);

  // A copy of the record, taken under fixLock.
  GpsFixRecord Fix();

  GpsFixRecord fixRecord = {};
  std::atomic<LONG> fixValid{0};
  CRITICAL_SECTION fixLock;
};
