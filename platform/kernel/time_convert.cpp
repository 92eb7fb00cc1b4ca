/*
 * Converts between calendar fields, 100 ns ticks since 1601 and the system clock, with a day
 * number as the middle step. Going in, the fields are checked first, since the day arithmetic
 * takes month and day as given. Going out, ticks split into whole days and a rest within the day.
 * The day arithmetic counts from 1970, so both directions shift by the same constant to reach
 * 1601.
 */
#include "kernel/time_convert.h"

namespace kelo {

namespace {

constexpr bool isLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

constexpr unsigned daysInMonth(int64_t year, unsigned month) {
  constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a civil date, and back: the era-based algorithm over
// 400-year cycles of 146097 days, with years starting in March so that the leap
// day falls at the end of a year.
constexpr int64_t daysFromCivil(int64_t year, unsigned month, unsigned day) {
  // January and February count as months 10 and 11 of the year before.
  year -= month <= 2 ? 1 : 0;
  // Division truncates toward zero, so 399 is taken off first to round down: year -1 gives era -1
  // and yearOfEra 399.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  // Gives 0 for 1 March and 337 + 28 = 365 for 29 February.
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + int64_t{dayOfEra} - 719468;
}

struct CivilDate {
  int64_t year;
  unsigned month;
  unsigned day;
};

constexpr CivilDate civilFromDays(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  // The corrections remove leap days before dividing. On the last day, 146096 - 100 + 4 - 1 =
  // 145999 gives year 399; without the final term it would give 400.
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
  const unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  return {int64_t{yearOfEra} + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

constexpr int64_t kDaysFrom1601To1970 = -daysFromCivil(1601, 1, 1);
// Ties the day arithmetic to the header's constant: 134774 days lie between the two epochs.
static_assert(kDaysFrom1601To1970 * kFileTimeTicksPerDay == kUnixEpochAsFileTime);

}  // namespace

bool isValidSystemTime(const SYSTEMTIME& time) {
  if (time.wYear < 1601 || time.wYear > 30827) return false;
  if (time.wMonth < 1 || time.wMonth > 12) return false;
  // Must follow the month check, because the month indexes the table of lengths.
  if (time.wDay < 1 || time.wDay > daysInMonth(time.wYear, time.wMonth)) return false;
  return time.wHour < 24 && time.wMinute < 60 && time.wSecond < 60 && time.wMilliseconds < 1000;
}

std::optional<int64_t> fileTimeFromSystemTime(const SYSTEMTIME& time) {
  if (!isValidSystemTime(time)) return std::nullopt;
  const int64_t days = daysFromCivil(time.wYear, time.wMonth, time.wDay) + kDaysFrom1601To1970;
  const int64_t seconds = ((days * 24 + time.wHour) * 60 + time.wMinute) * 60 + time.wSecond;
  return seconds * kFileTimeTicksPerSecond + int64_t{time.wMilliseconds} * 10'000;
}

std::optional<SYSTEMTIME> systemTimeFromFileTime(int64_t fileTime) {
  // A negative value would leave a negative rest within the day.
  if (fileTime < 0) return std::nullopt;
  const int64_t days = fileTime / kFileTimeTicksPerDay;
  const int64_t inDay = fileTime % kFileTimeTicksPerDay;
  const CivilDate date = civilFromDays(days - kDaysFrom1601To1970);
  SYSTEMTIME result{};
  // Even the largest int64_t only reaches year 30828, which fits a WORD.
  result.wYear = static_cast<WORD>(date.year);
  result.wMonth = static_cast<WORD>(date.month);
  result.wDay = static_cast<WORD>(date.day);
  result.wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  result.wHour = static_cast<WORD>(inDay / (3600 * kFileTimeTicksPerSecond));
  result.wMinute = static_cast<WORD>(inDay / (60 * kFileTimeTicksPerSecond) % 60);
  result.wSecond = static_cast<WORD>(inDay / kFileTimeTicksPerSecond % 60);
  // Ticks below a millisecond are dropped.
  result.wMilliseconds = static_cast<WORD>(inDay / 10'000 % 1000);
  return result;
}

int64_t fileTimeFromUnix(std::chrono::system_clock::time_point time) {
  // Times before 1970 have a negative count and so land below the epoch constant.
  return kUnixEpochAsFileTime +
         std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>>(time.time_since_epoch())
             .count();
}

}  // namespace kelo
