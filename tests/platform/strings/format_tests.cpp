// The wide printf engine: the formats the camera uses, then the format language
// one feature at a time.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "strings/unicode.h"
#include "windows.h"

namespace {

// Runs wsprintfW over tables of rows and compares both the text and the returned length. ROW wraps
// each call in a lambda, because a variadic argument list cannot be stored in a table, and keeps
// the arguments' source text as the label shown on failure. expectRows then gives each lambda a
// fresh buffer. The lambdas capture nothing, so a row can use constants and static variables but
// no ordinary locals.
struct FormatCase {
  const char* call;
  std::u16string expected;
  std::function<int(WCHAR*)> format;
};

// One row: the expected text and the arguments of a wsprintfW call.
#define ROW(expected, ...) \
  FormatCase { #__VA_ARGS__, expected, [](WCHAR* out) { return wsprintfW(out, __VA_ARGS__); } }

void expectRows(const std::vector<FormatCase>& rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.call);
    // Large enough for the longest output: wsprintfW stops at 1023 characters and adds a
    // terminator.
    WCHAR buffer[1024];
    const int length = row.format(buffer);
    // Compared as UTF-8 so that a failure prints readable text.
    EXPECT_EQ(kelo::toUtf8(buffer), kelo::toUtf8(row.expected));
    // The length is in UTF-16 code units without the terminator, so one character outside the
    // basic plane returns 2.
    EXPECT_EQ(length, static_cast<int>(row.expected.size()));
  }
}

// A width is a minimum and never cuts: %03d pads 7 to 007 but prints 1234 whole, and %02d lets 100
// hours through. Without the 0 flag the padding is blanks, as in %4d with the year 999. Floats are
// rounded to their precision, so 45.678 becomes 45.68.
TEST(WideFormat, FormatsTheCameraUses) {
  expectRows({
      ROW(u"\\My Documents\\My Pictures\\IMG007.jpg", u"%s%s%03d.jpg", u"\\My Documents\\My Pictures\\", u"IMG", 7),
      ROW(u"\\Storage Card\\DCIM\\IMG1234.jpg", u"%s%s%03d.jpg", u"\\Storage Card\\DCIM\\", u"IMG", 1234),
      ROW(u"2026-06-01-", u"%d-%02d-%02d-", 2026, 6, 1),
      ROW(u"045k", u"%03d%s", 45, u"k"),
      ROW(u"300k ", u"%03d%s", 300, u"k "),
      ROW(u"01:02:03", u"%02d:%02d:%02d", 1, 2, 3),
      ROW(u"100:00:59", u"%02d:%02d:%02d", 100, 0, 59),
      ROW(u"2:05", u"%d:%02d", 2, 5),
      ROW(u"2026-06-01 09:05", u"%4d-%02d-%02d %02d:%02d", 2026, 6, 1, 9, 5),
      ROW(u" 999-12-31 23:59", u"%4d-%02d-%02d %02d:%02d", 999, 12, 31, 23, 59),
      ROW(u"2026/06/01", u"%4d/%02d/%02d", 2026, 6, 1),
      ROW(u"N  52\u00B0  31' 3.14", u"%c %3d%c %3d' %4.2f", u'N', 52, WCHAR{176}, 31, 3.14159),
      ROW(u"E 113\u00B0   2' 45.68", u"%c %3d%c %3d' %4.2f", u'E', 113, WCHAR{176}, 2, 45.678),
      ROW(u"AM  00:05:09", u"AM  %02d:%02d:%02d", 0, 5, 9),
      ROW(u"0x80004005", u"0x%08x", static_cast<unsigned>(E_FAIL)),
      ROW(u"0x0000001f", u"0x%08x", 0x1F),
      ROW(u"42", u"%lX", 0x42),
      ROW(u"DEADBEEF", u"%lX", 0xDEADBEEFu),
      ROW(u"-5", u"%ld", -5),
      ROW(u"-2147483648", u"%ld", INT32_MIN),
      ROW(u"4294967295", u"%u", 0xFFFFFFFFu),
      ROW(u"PICTURES:65538", u"PICTURES:%u", 65538u),
      ROW(u"ff", u"%x", 255),
      ROW(u"  7%", u"%3d%%", 7),
      ROW(u"\\Windows\\CAMERA.EXE.0409.MUI", u"%sCAMERA.EXE.%02x%02x.MUI", u"\\Windows\\", 4, 9),
      ROW(u"Error in file '.\\cam' line 2121, return value 0x80004005\r\n",
          u"Error in file '%s' line %d, return value 0x%08x\r\n", u".\\cam", 2121, static_cast<unsigned>(E_FAIL)),
      ROW(u"####process: 42 , file:.\\ui, func:CUI::Init, line: 77, hr: 0 ####\r\n",
          u"####process: %lX , file:%s, func:%s, line: %ld, hr: %ld ####\r\n", 0x42, u".\\ui", u"CUI::Init", 77, 0),
  });
}

// Where flags conflict, '+' beats the blank, '-' beats '0', and a precision turns zero padding
// off: %08.3d of 5 is five blanks and 005. A negative '*' width means left alignment, and a
// negative '*' precision counts as none given. Zero gets no 0x prefix from '#', and with precision
// 0 it prints nothing.
TEST(WideFormat, FlagsWidthAndPrecisionOnIntegers) {
  expectRows({
      ROW(u"42   |", u"%-5d|", 42),
      ROW(u"+5 -5", u"%+d %+d", 5, -5),
      ROW(u" 5 -5", u"% d % d", 5, -5),
      ROW(u"+5", u"%+ d", 5),
      ROW(u"-0042", u"%05d", -42),
      ROW(u"-42  ", u"%-05d", -42),
      ROW(u"0xff 0XFF 0", u"%#x %#X %#x", 255, 255, 0),
      ROW(u"0x00ff", u"%#06x", 255),
      ROW(u"010 10 0", u"%#o %o %#o", 8, 8, 0),
      ROW(u"005", u"%.3d", 5),
      ROW(u"[]", u"[%.0d]", 0),
      ROW(u"     005", u"%08.3d", 5),
      ROW(u"-005", u"%.3d", -5),
      ROW(u"   42", u"%*d", 5, 42),
      ROW(u"1   |", u"%-*d|", 4, 1),
      ROW(u"1   |", u"%*d|", -4, 1),
      ROW(u"00042", u"%.*d", 5, 42),
      ROW(u"42", u"%.*d", -1, 42),
      ROW(u"2147483647 -2147483648", u"%d %i", INT32_MAX, INT32_MIN),
  });
}

// The modifier decides how many bits of the argument count: 70000 as a short is 70000 - 65536 =
// 4464, 65537 as an unsigned short is 1, and 255 as a signed char is -1. The size_t rows shift by
// 40, which needs a 64-bit size_t.
TEST(WideFormat, LengthModifiers) {
  expectRows({
      ROW(u"4464", u"%hd", 70000),
      ROW(u"1", u"%hu", 65537),
      ROW(u"-1", u"%hhd", 255),
      ROW(u"-9223372036854775808", u"%I64d", INT64_MIN),
      ROW(u"1099511627776", u"%lld", 1LL << 40),
      ROW(u"18446744073709551615", u"%llu", UINT64_MAX),
      ROW(u"ffffffffff", u"%I64x", 0xFFFFFFFFFFull),
      ROW(u"-7", u"%I32d", -7),
      ROW(u"1099511627776", u"%Iu", static_cast<size_t>(1) << 40),
      ROW(u"1099511627776", u"%zu", static_cast<size_t>(1) << 40),
  });
}

// In this wide function plain %s and %c take wide arguments and %S and %C narrow ones; h forces
// narrow, l and w force wide. Narrow strings are decoded as UTF-8, but a single narrow character
// maps straight to its code, so E9 becomes U+00E9. A precision counts UTF-16 units of output, not
// source bytes: %.1hs reads two bytes to print one letter.
TEST(WideFormat, CharactersAndStrings) {
  const char unterminated[] = {'a', 'b', 'c'};
  const WCHAR unterminatedWide[] = {u'x', u'y'};
  static const char* const kUnterminated = unterminated;
  static const WCHAR* const kUnterminatedWide = unterminatedWide;
  expectRows({
      ROW(u"\u00E9", u"%c", u'\u00E9'),
      ROW(u"A\u00E9", u"%C%C", 'A', '\xE9'),
      ROW(u"AB\u20AC", u"%hc%lc%wc", 'A', u'B', u'\u20AC'),
      ROW(u"[  x][x  ]", u"[%3c][%-3c]", u'x', u'x'),
      ROW(u"(null) (null) (null)", u"%s %S %hs", static_cast<const WCHAR*>(nullptr),
          static_cast<const char*>(nullptr), static_cast<const char*>(nullptr)),
      ROW(u"(nu", u"%.3s", static_cast<const WCHAR*>(nullptr)),
      ROW(u"wide narrow wide wide", u"%s %S %ls %ws", u"wide", "narrow", u"wide", u"wide"),
      ROW(u"\u00FCmlaut \u20AC", u"%hs %S", "\xC3\xBCmlaut", "\xE2\x82\xAC"),
      ROW(u"\uFFFD(", u"%S", "\xC3("),
      ROW(u"ab    |  ab|", u"%-6s|%4s|", u"ab", u"ab"),
      ROW(u"ab", u"%.2s", u"abcdef"),
      ROW(u"abc", u"%.3S", "abcdef"),
      ROW(u"\u00E9", u"%.1hs", "\xC3\xA9z"),
      // A precision lets the text run without a terminator; nothing past it is read.
      ROW(u"abc", u"%.3hs", kUnterminated),
      ROW(u"xy", u"%.2s", kUnterminatedWide),
      ROW(u"\U0001F600", u"%s", u"\U0001F600"),
      // A surrogate pair that does not fit a precision is left out whole.
      ROW(u"a", u"%.2S", "a\xF0\x9F\x98\x80"),
  });
}

// A tie is rounded to the even digit, so 2.5 without decimals prints 2. The sign and the point
// count towards the width: -3.142 has six characters and gets two blanks in a field of 8. %p
// prints 16 hex digits with no prefix.
TEST(WideFormat, FloatsAndPointers) {
  expectRows({
      ROW(u"1.500000", u"%f", 1.5),
      ROW(u"2", u"%.0f", 2.5),
      ROW(u"1.234500e+03 1.234500E+03", u"%e %E", 1234.5, 1234.5),
      ROW(u"0.0001 1e+10", u"%g %g", 0.0001, 1e10),
      ROW(u"  -3.142|", u"%8.3f|", -3.14159),
      ROW(u"2.50    |", u"%-8.2f|", 2.5),
      ROW(u"+2.0", u"%+.1f", 2.0),
      ROW(u"0003.50", u"%07.2f", 3.5),
      ROW(u"   1.5", u"%*.*f", 6, 1, 1.5),
      ROW(u"0000000000001234", u"%p", reinterpret_cast<void*>(0x1234)),
  });
}

// A specification that is unknown or cut off by the end of the format is copied to the output,
// percent sign included. %n falls under this rule too.
TEST(WideFormat, MalformedSpecificationsPrintAsWritten) {
  // Static because the lambda made by ROW captures nothing and could not name a local.
  static int target;
  target = 5;
  static int* const kTarget = &target;
  expectRows({
      ROW(u"100%", u"100%"),
      ROW(u"a%yb", u"a%yb"),
      ROW(u"%5", u"%5"),
      ROW(u"%n", u"%n", kTarget),
  });
  // The text alone would not show a write through the %n argument; the untouched value does.
  EXPECT_EQ(target, 5);
}

}  // namespace
