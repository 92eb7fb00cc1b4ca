/*
 * Turns one $GPRMC sentence into the position record and guards that record with fixLock. ParseRmc
 * splits the text into fields while it computes the checksum, decides whether the fix counts, sets
 * fixValid and then calls StoreFix, which relies on that flag. StoreFix converts the coordinates
 * and times to rationals under the lock, and Fix hands out a copy, so a reader does not see a
 * half-written record.
 */
#include "gps.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "helpers.h"

namespace {

// One kept field of a sentence, at most 63 characters.
struct Field {
  char text[64] = {};
  size_t length = 0;
  // Characters past the 63rd are dropped, which keeps the last byte NUL for strtod.
  void add(char c) {
    if (length < sizeof(text) - 1) text[length++] = c;
  }
};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Expects two decimal digits and does not check them; the caller only makes sure that enough
// characters are there.
int twoDigits(const char* text) { return (text[0] - '0') * 10 + (text[1] - '0'); }

// A number for the record. The text of a coordinate can be anything strtod
// reads ("1e300", "-5", "nan"); what does not fit an unsigned 32-bit number is
// clamped to it (NaN gives 0) instead of being converted out of range.
uint32_t toRecordNumber(double value) {
  if (!(value > 0)) return 0;
  if (value >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(value);
}

// NMEA ddmm.mmmm (or dddmm.mmmm) as degrees, whole minutes and seconds x 100.
void toRationals(double value, uint32_t* out) {
  const double degrees = std::trunc(value * 0.01);
  const double minutes = value - degrees * 100;
  const double wholeMinutes = std::trunc(minutes);
  const double seconds100 = std::trunc((minutes - wholeMinutes) * 6000);
  const uint32_t numbers[6] = {toRecordNumber(degrees), 1, toRecordNumber(wholeMinutes), 1,
                               toRecordNumber(seconds100), 100};
  std::memcpy(out, numbers, sizeof(numbers));
}

}  // namespace

CGps::CGps() { InitializeCriticalSection(&fixLock); }

CGps::~CGps() { DeleteCriticalSection(&fixLock); }

GpsFixRecord CGps::Fix() {
  EnterCriticalSection(&fixLock);
  const GpsFixRecord copy = fixRecord;
  LeaveCriticalSection(&fixLock);
  return copy;
}

void CGps::StoreFix(double latitude, char latitudeRef, double longitude, char longitudeRef, const SYSTEMTIME& utc) {
  EnterCriticalSection(&fixLock);
  // fixValid must be set before the call, since it and not the arguments decides whether the fix
  // is stored.
  if (!fixValid) {
    fixRecord.valid = 0;
    LeaveCriticalSection(&fixLock);
    return;
  }
  fixRecord.latitudeRef = latitudeRef;
  fixRecord.longitudeRef = longitudeRef;
  toRationals(latitude, fixRecord.latitude);
  std::memcpy(fixRecord.latitudeCopy, fixRecord.latitude, sizeof(fixRecord.latitude));
  toRationals(longitude, fixRecord.longitude);
  std::memcpy(fixRecord.longitudeCopy, fixRecord.longitude, sizeof(fixRecord.longitude));
  fixRecord.utc = utc;
  UtcToLocalTime(&utc, &fixRecord.local);
  const uint32_t time[6] = {utc.wHour, 1, utc.wMinute, 1, utc.wSecond, 1};
  std::memcpy(fixRecord.utcTime, time, sizeof(time));
  char date[32];
  std::snprintf(date, sizeof(date), "%4d-%02d-%02d", utc.wYear, utc.wMonth, utc.wDay);
  // The formatted date has 10 characters, which fill the field up to the NUL set next.
  std::memcpy(fixRecord.utcDate, date, sizeof(fixRecord.utcDate) - 1);
  fixRecord.utcDate[sizeof(fixRecord.utcDate) - 1] = 0;
  fixRecord.valid = 1;
  LeaveCriticalSection(&fixLock);
}

// `field` is 0 after '$' and grows at each comma and at '*', so the checksum digits are field 13
// only after twelve commas and the star.
HRESULT CGps::ParseRmc(const char* sentence, size_t length, int* status) {
  *status = 1;
  if (!sentence || length <= 1) return E_POINTER;

  int field = -1;
  char latitudeRef = 'N';
  char longitudeRef = 'E';
  bool starSeen = false;
  bool valid = false;
  int expected = 0;
  int checksum = 0;
  size_t count = 0;  // characters of the current field
  bool inChecksummed = false;
  Field time, latitudeText, longitudeText, date;

  for (size_t i = 0; i < length; ++i) {
    const char c = sentence[i];
    if (c == '\r' || c == '\n') break;
    // The checksum is the XOR of the characters between '$' and '*', commas included and both
    // marks excluded. This runs before the separators are handled because their branches skip the
    // rest of the loop.
    if (c == '*' && inChecksummed) inChecksummed = false;
    else if (inChecksummed) checksum ^= static_cast<unsigned char>(c);
    if (c == '$') {
      if (i == 0) inChecksummed = true;
      field = 0;
      count = 0;
      continue;
    }
    if (c == ',') {
      ++field;
      count = 0;
      continue;
    }
    if (c == '*') {
      starSeen = true;
      ++field;
      count = 0;
      continue;
    }
    switch (field) {
      case 1: time.add(c); break;
      case 2: valid = valid || c == 'A'; break;
      case 3: latitudeText.add(c); break;
      case 4: latitudeRef = c; break;
      case 5: longitudeText.add(c); break;
      case 6: longitudeRef = c; break;
      case 9: date.add(c); break;
      case 13: {
        if (!starSeen) return E_FAIL;
        const int digit = hexValue(c);
        if (digit < 0) return E_FAIL;
        // The first digit is the high half: "6A" gives 96, then 96 | 10 = 106. Further digits are
        // checked but not used.
        if (count == 0) expected = digit << 4;
        else if (count == 1) expected |= digit;
        break;
      }
      default: break;
    }
    ++count;
  }

  SYSTEMTIME utc = {};
  if (!starSeen || checksum != expected) {
    // Clearing the flag first makes StoreFix mark the record invalid and ignore the zeros passed
    // to it.
    fixValid = 0;
    StoreFix(0, latitudeRef, 0, longitudeRef, utc);
    return E_FAIL;
  }
  const double latitude = latitudeText.length ? std::strtod(latitudeText.text, nullptr) : 0;
  const double longitude = longitudeText.length ? std::strtod(longitudeText.text, nullptr) : 0;
  // The date must be exactly ddmmyy, while the time may carry a fraction after hhmmss, as in
  // "123519.00".
  if (date.length != 6 || time.length < 6) {
    fixValid = 0;
    StoreFix(latitude, latitudeRef, longitude, longitudeRef, utc);
    return E_FAIL;
  }
  utc.wDay = static_cast<WORD>(twoDigits(date.text));
  utc.wMonth = static_cast<WORD>(twoDigits(date.text + 2));
  utc.wYear = static_cast<WORD>(2000 + twoDigits(date.text + 4));
  utc.wHour = static_cast<WORD>(twoDigits(time.text));
  utc.wMinute = static_cast<WORD>(twoDigits(time.text + 2));
  utc.wSecond = static_cast<WORD>(twoDigits(time.text + 4));
  // A well-formed sentence without 'A' still returns S_OK, but with status 1 and an invalid
  // record.
  fixValid = valid ? 1 : 0;
  *status = valid ? 2 : 1;
  StoreFix(latitude, latitudeRef, longitude, longitudeRef, utc);
  return S_OK;
}
