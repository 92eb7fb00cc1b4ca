// SYSTEMTIME and FILETIME conversions, the phone's time zone bias, and the calendar
// functions on the phone's clock.
#include <cstdio>
#include <string>
#include <vector>

#include "kernel/clock.h"
#include "kernel/time_convert.h"
#include "kernel_fixture.h"

namespace kelo::test {
namespace {

// Turns all eight fields into one string, so a single EXPECT_EQ compares the whole date and a
// failure prints it readably. Even with five digits in each field the text is 40 digits plus 11
// separators, which fits the buffer.
std::string show(const SYSTEMTIME& t) {
  char text[64];
  std::snprintf(text, sizeof(text), "%04u-%02u-%02u %02u:%02u:%02u.%03u dow %u", t.wYear, t.wMonth, t.wDay, t.wHour,
                t.wMinute, t.wSecond, t.wMilliseconds, t.wDayOfWeek);
  return text;
}

// The day of the week is the last parameter here but the third member of SYSTEMTIME, hence the
// reordering below. It defaults to 0, a Sunday, so a value that is compared through show() has to
// pass the real day.
SYSTEMTIME at(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0, WORD ms = 0,
              WORD dayOfWeek = 0) {
  return SYSTEMTIME{year, month, dayOfWeek, day, hour, minute, second, ms};
}

struct CalendarRow {
  SYSTEMTIME time;  // with the day of the week it has
  // Signed, so the last row of the table holds the largest value there is.
  int64_t fileTime;
};

// Values computed independently (proleptic Gregorian calendar, 100 ns since 1601).
const CalendarRow kCalendar[] = {
    {at(1601, 1, 1, 0, 0, 0, 0, 1), 0},
    {at(1900, 3, 1, 0, 0, 0, 0, 4), 94405824000000000},
    {at(1970, 1, 1, 0, 0, 0, 0, 4), 116444736000000000},
    {at(2000, 2, 29, 23, 59, 59, 999, 2), 125963423999990000},
    {at(2024, 2, 29, 12, 34, 56, 789, 4), 133536836967890000},
    {at(2026, 6, 1, 9, 0, 0, 0, 1), 134247780000000000},
    {at(9999, 12, 31, 23, 59, 59, 999, 5), 2650467743999990000},
    {at(30828, 9, 14, 2, 48, 5, 477, 4), 0x7FFFFFFFFFFFFFFF},
};

TEST(TimeConvert, SystemTimeToFileTimeAndBack) {
  for (const CalendarRow& row : kCalendar) {
    SCOPED_TRACE(show(row.time));
    FILETIME fileTime{};
    // Encoding stops at year 30827, so the row for 30828 is checked only in the decoding
    // direction. Its value ends in 4775807 units of 100 ns, that is 0.4775807 s, and decoding cuts
    // this to 477 ms instead of rounding to 478.
    if (row.time.wYear <= 30827) {
      SYSTEMTIME input = row.time;
      // No row falls on a Saturday, so 6 is the wrong day for each of them.
      input.wDayOfWeek = 6;  // ignored on input
      ASSERT_TRUE(SystemTimeToFileTime(&input, &fileTime));
      EXPECT_EQ(fileTimeValue(fileTime), row.fileTime);
    }
    // Decoding starts from the table's value, not from the result above, so the two directions are
    // checked independently.
    fileTime = makeFileTime(row.fileTime);
    SYSTEMTIME output{};
    ASSERT_TRUE(FileTimeToSystemTime(&fileTime, &output));
    EXPECT_EQ(show(output), show(row.time));
  }
}

TEST(TimeConvert, TheDefaultVirtualStartIsItsDocumentedDate) {
  const auto time = systemTimeFromFileTime(kDefaultVirtualStart);
  ASSERT_TRUE(time);
  EXPECT_EQ(show(*time), show(at(2026, 6, 1, 9, 0, 0, 0, 1)));
}

// Each row spoils one field and keeps the others valid, so a failure names the check that is
// missing. 1900 is divisible by 100 but not by 400 and has no 29 February, while kCalendar shows
// that 2000 has one.
TEST(TimeConvert, OutOfRangeFieldsAreRefused) {
  const struct {
    const char* what;
    SYSTEMTIME time;
  } rows[] = {
      {"year before 1601", at(1600, 12, 31)},
      {"year after 30827", at(30828, 1, 1)},
      {"month 0", at(2024, 0, 1)},
      {"month 13", at(2024, 13, 1)},
      {"day 0", at(2024, 5, 0)},
      {"29 February of a common year", at(2023, 2, 29)},
      {"29 February 1900", at(1900, 2, 29)},
      {"30 February of a leap year", at(2024, 2, 30)},
      {"31 April", at(2024, 4, 31)},
      {"hour 24", at(2024, 1, 1, 24)},
      {"minute 60", at(2024, 1, 1, 0, 60)},
      {"second 60", at(2024, 1, 1, 0, 0, 60)},
      {"millisecond 1000", at(2024, 1, 1, 0, 0, 0, 1000)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // 42 is a marker: a refused conversion must leave the output as it was.
    FILETIME untouched = makeFileTime(42);
    // Cleared for each row, or the error left by the previous row would satisfy the check.
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&row.time, &untouched));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(fileTimeValue(untouched), 42);
  }
}

TEST(TimeConvert, FileTimesWithTheTopBitSetAreRefused) {
  // One above the largest value in kCalendar, and negative when read as a signed number.
  const FILETIME negative = makeFileTime(static_cast<int64_t>(0x8000000000000000ull));
  SYSTEMTIME out{};
  EXPECT_FALSE(FileTimeToSystemTime(&negative, &out));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(SystemTimeToFileTime(nullptr, nullptr));
}

TEST(TimeConvert, CompareFileTimeOrdersAsUnsignedValues) {
  // Read as signed, the second value would be the smallest of all and sort before 5. Comparison
  // accepts it although FileTimeToSystemTime refuses it.
  const FILETIME early = makeFileTime(5), late = makeFileTime(static_cast<int64_t>(0x8000000000000000ull));
  EXPECT_EQ(CompareFileTime(&early, &late), -1);
  EXPECT_EQ(CompareFileTime(&late, &early), 1);
  EXPECT_EQ(CompareFileTime(&early, &early), 0);
}

// Local time = UTC - bias (minutes).
struct LocalRow {
  const char* what;
  // Negative east of UTC: with -120, 23:30 UTC becomes 01:30 local time on the next day.
  int bias;
  SYSTEMTIME utc;
  SYSTEMTIME local;
};

// Each row with a bias crosses a date line, so day, month, year and day of the week have to carry.
// For example 02:00 on 2 June less 210 minutes is 22:30 on 1 June.
const LocalRow kLocal[] = {
    {"UTC+2 into a leap day", -120, at(2024, 2, 28, 23, 30, 0, 0, 3), at(2024, 2, 29, 1, 30, 0, 0, 4)},
    {"UTC-5 back into a leap day", 300, at(2024, 3, 1, 3, 0, 0, 0, 5), at(2024, 2, 29, 22, 0, 0, 0, 4)},
    {"UTC+1 into a new year", -60, at(2023, 12, 31, 23, 59, 59, 500, 0), at(2024, 1, 1, 0, 59, 59, 500, 1)},
    {"UTC-3:30 before midnight", 210, at(2026, 6, 2, 2, 0, 0, 0, 2), at(2026, 6, 1, 22, 30, 0, 0, 1)},
    {"UTC", 0, at(2026, 6, 1, 9, 0, 0, 0, 1), at(2026, 6, 1, 9, 0, 0, 0, 1)},
};

TEST(TimeZone, FileTimeConversionsApplyThePhonesBias) {
  for (const LocalRow& row : kLocal) {
    SCOPED_TRACE(row.what);
    // The bias is fixed when the phone is built, so each row needs a phone of its own, made before
    // the first conversion that depends on it.
    TempPhone phone(TempPhoneOptions{.timeZoneBiasMinutes = row.bias});
    FILETIME utc{}, local{}, back{};
    ASSERT_TRUE(SystemTimeToFileTime(&row.utc, &utc));
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    SYSTEMTIME shown{};
    ASSERT_TRUE(FileTimeToSystemTime(&local, &shown));
    EXPECT_EQ(show(shown), show(row.local));
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
    EXPECT_EQ(fileTimeValue(back), fileTimeValue(utc));
  }
}

TEST(TimeZone, ConversionsThatLeaveTheRangeAreRefused) {
  // One hour is 36,000,000,000 units. Taking it from 0 gives a negative time, and adding it to the
  // largest value overflows 64 bits, so both ends are covered by one bias.
  TempPhone phone(TempPhoneOptions{.timeZoneBiasMinutes = 60});
  const FILETIME start = makeFileTime(0);
  // 7 is a marker that both refused calls must leave alone; it is checked once, after the second.
  FILETIME out = makeFileTime(7);
  EXPECT_FALSE(FileTimeToLocalFileTime(&start, &out));  // before 1601
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  const FILETIME last = makeFileTime(0x7FFFFFFFFFFFFFFF);
  EXPECT_FALSE(LocalFileTimeToFileTime(&last, &out));
  EXPECT_EQ(fileTimeValue(out), 7);
}

TEST(TimeZone, LocalTimeFollowsThePhonesClockAcrossMidnightAndALeapDay) {
  // Booted 2024-02-28 23:00 UTC in UTC+2.
  TempPhone phone(TempPhoneOptions{.bootTimeUtc = 133536348000000000, .timeZoneBiasMinutes = -120});
  SYSTEMTIME utc{}, local{};
  GetSystemTime(&utc);
  GetLocalTime(&local);
  EXPECT_EQ(show(utc), show(at(2024, 2, 28, 23, 0, 0, 0, 3)));
  EXPECT_EQ(show(local), show(at(2024, 2, 29, 1, 0, 0, 0, 4)));
  // One hour and 1.234 seconds on the phone's clock: UTC goes from 23:00 to 00:00:01.234 and
  // enters the leap day, where local time already was.
  Sleep(3'600'000 + 1'234);
  GetSystemTime(&utc);
  GetLocalTime(&local);
  EXPECT_EQ(show(utc), show(at(2024, 2, 29, 0, 0, 1, 234, 4)));
  EXPECT_EQ(show(local), show(at(2024, 2, 29, 2, 0, 1, 234, 4)));

  TIME_ZONE_INFORMATION zone{};
  // The Windows answer for a zone without daylight saving time.
  EXPECT_EQ(GetTimeZoneInformation(&zone), TIME_ZONE_ID_UNKNOWN);
  EXPECT_EQ(zone.Bias, -120);
}

TEST(TimeZone, SetLocalTimeMovesThePhonesUtcByTheBias) {
  TempPhone phone(TempPhoneOptions{.timeZoneBiasMinutes = -60});
  // The day of the week stays at its default although this date is a Wednesday; the input's day is
  // ignored, and UTC comes back as a Tuesday.
  const SYSTEMTIME newYear = at(2025, 1, 1);
  ASSERT_TRUE(SetLocalTime(&newYear));
  SYSTEMTIME utc{};
  GetSystemTime(&utc);
  EXPECT_EQ(show(utc), show(at(2024, 12, 31, 23, 0, 0, 0, 2)));

  // 2025 is a common year. Both setters must check the date before they touch the clock.
  const SYSTEMTIME bad = at(2025, 2, 29);
  EXPECT_FALSE(SetLocalTime(&bad));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(SetSystemTime(&bad));
  GetSystemTime(&utc);
  // The year is enough, since either refused call would have moved the clock into 2025.
  EXPECT_EQ(utc.wYear, 2024);  // unchanged by the refused calls
}

}  // namespace
}  // namespace kelo::test
