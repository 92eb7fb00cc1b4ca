// The C library's string functions on WCHAR and the platform's lstr* calls.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <climits>
#include <string>

#include "strings/unicode.h"
#include "windows.h"

namespace {

// Checks comparison, case mapping, copying, searching and number parsing on 16-bit characters, for
// the C functions and the lstr* calls together where both exist. C promises just the sign of a
// comparison, so sign reduces those results to -1, 0 or 1, while the lstr* calls are expected to
// return exactly these values. The lstr* calls and _wtoi also accept null, which the tests pin
// down. errno is cleared before a parse, because a successful one leaves an older value standing.
int sign(int value) { return (value > 0) - (value < 0); }

TEST(WideString, ComparisonsOrderByCodeUnitAndFoldCase) {
  struct Case {
    const WCHAR* a;
    const WCHAR* b;
    int exact;       // wcscmp and lstrcmpW
    int folded;      // _wcsicmp and lstrcmpiW
  };
  // In the exact column upper case sorts first, since 'A' is 0x41 and 'a' is 0x61. The last row
  // fails if code units are compared as signed 16-bit numbers: FFFF would be -1 and sort before
  // 'a'.
  const Case cases[] = {
      {u"abc", u"abc", 0, 0},
      {u"abc", u"abd", -1, -1},
      {u"ab", u"abc", -1, -1},
      {u"ABC", u"abc", -1, 0},
      {u"Snapcore.DLL", u"snapcore.dll", -1, 0},
      {u"\u00C4RGER", u"\u00E4rger", -1, 0},              // Latin-1
      {u"\u0141\u00F3d\u017A", u"\u0142\u00D3D\u0179", -1, 0},  // Latin Extended-A
      {u"\u0391\u0392\u0393", u"\u03B1\u03B2\u03B3", -1, 0},   // Greek
      {u"\u041C\u0418\u0420", u"\u043C\u0438\u0440", -1, 0},   // Cyrillic
      {u"\uFFFF", u"a", 1, 1},                             // unsigned code units
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kelo::toUtf8(c.a) + " / " + kelo::toUtf8(c.b));
    EXPECT_EQ(sign(wcscmp(c.a, c.b)), c.exact);
    EXPECT_EQ(lstrcmpW(c.a, c.b), c.exact);
    EXPECT_EQ(sign(_wcsicmp(c.a, c.b)), c.folded);
    EXPECT_EQ(lstrcmpiW(c.a, c.b), c.folded);
    // Swapping the arguments must flip the sign.
    EXPECT_EQ(sign(wcscmp(c.b, c.a)), -c.exact);
  }
  // The strings differ in the fourth character, which a limit of 3 leaves out and the limit of 4
  // below takes in.
  EXPECT_EQ(wcsncmp(u"abcX", u"abcY", 3), 0);
  EXPECT_EQ(_wcsnicmp(u"ABCX", u"abcY", 3), 0);
  EXPECT_LT(_wcsnicmp(u"ABCX", u"abcY", 4), 0);
  EXPECT_EQ(lstrcmpW(nullptr, nullptr), 0);
  // Null sorts before the empty string and equals only another null.
  EXPECT_EQ(lstrcmpW(nullptr, u""), -1);
  EXPECT_EQ(lstrcmpiW(u"", nullptr), 1);
}

TEST(WideString, CaseMappingIsOneToOne) {
  // The two strings pair up by index. The distance between partners varies: 0x20 for A, 1 for
  // U+0100, and U+0178 goes down to U+00FF.
  const std::u16string upper = u"AZ\u00C0\u00DE\u0100\u0139\u0178\u0391\u0386\u038F\u0410\u0401";
  const std::u16string lower = u"az\u00E0\u00FE\u0101\u013A\u00FF\u03B1\u03AC\u03CE\u0430\u0451";
  for (size_t i = 0; i < upper.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(_towlower(upper[i]), lower[i]);
    EXPECT_EQ(_towupper(lower[i]), upper[i]);
  }
  // Characters without a simple partner stay as they are.
  for (WCHAR c : std::u16string(u"1_\u00D7\u00F7\u00DF\u0130\u0131\u4E2D")) {
    // U+00D7 and U+00F7 lie 0x20 apart among the Latin-1 letters, so a plain range rule would
    // wrongly map one to the other. U+00DF has no single upper-case letter in the simple mapping.
    EXPECT_EQ(_towlower(c), c);
    EXPECT_EQ(_towupper(c), c);
  }
  WCHAR text[] = u"Mixed \u00C9t\u00E9";
  // The conversion is done in place, so the lower-case call below starts from this result.
  EXPECT_EQ(kelo::toUtf8(_wcsupr(text)), kelo::toUtf8(u"MIXED \u00C9T\u00C9"));
  EXPECT_EQ(kelo::toUtf8(_wcslwr(text)), kelo::toUtf8(u"mixed \u00E9t\u00E9"));
}

TEST(WideString, CopiesAndAppends) {
  std::array<WCHAR, 8> buffer;
  buffer.fill(u'#');
  // wcsncpy pads with zeros and leaves a long source unterminated.
  wcsncpy(buffer.data(), u"ab", 4);
  // The length is passed because the expected text contains zeros, where a plain literal would
  // end.
  EXPECT_EQ(std::u16string(buffer.data(), 5), std::u16string(u"ab\0\0#", 5));
  wcsncpy(buffer.data(), u"abcdef", 4);
  EXPECT_EQ(std::u16string(buffer.data(), 5), u"abcd#");
  // wcsncat looks for the end of the text, and the copy above left none.
  buffer[4] = 0;
  // The limit counts characters taken from the source, and a terminator follows them: 4 + 2 + 1
  // fills 7 of the 8 places.
  wcsncat(buffer.data(), u"xyz", 2);
  EXPECT_EQ(kelo::toUtf8(buffer.data()), "abcdxy");
  wcscpy(buffer.data(), u"ab");
  wcscat(buffer.data(), u"cd");
  EXPECT_EQ(kelo::toUtf8(buffer.data()), "abcd");
  EXPECT_EQ(wcslen(buffer.data()), 4u);

  buffer.fill(u'#');
  // Here the limit includes the terminator, so 4 keeps three characters, unlike wcsncpy above. A
  // limit of 1 gives an empty string and 0 writes nothing.
  EXPECT_EQ(lstrcpynW(buffer.data(), u"abcdef", 4), buffer.data());
  EXPECT_EQ(std::u16string(buffer.data(), 5), std::u16string(u"abc\0#", 5));
  lstrcpynW(buffer.data(), u"abcdef", 1);
  EXPECT_EQ(buffer[0], 0);
  buffer[0] = u'#';
  lstrcpynW(buffer.data(), u"abcdef", 0);
  EXPECT_EQ(buffer[0], u'#');
  EXPECT_EQ(lstrcpyW(buffer.data(), u"xy"), buffer.data());
  EXPECT_EQ(lstrcatW(buffer.data(), u"z"), buffer.data());
  EXPECT_EQ(kelo::toUtf8(buffer.data()), "xyz");
  EXPECT_EQ(lstrlenW(buffer.data()), 3);
  EXPECT_EQ(lstrlenW(nullptr), 0);
  EXPECT_EQ(lstrcpyW(nullptr, u"x"), nullptr);
  EXPECT_EQ(lstrcatW(buffer.data(), nullptr), nullptr);
}

TEST(WideString, Searches) {
  WCHAR path[] = u"\\Windows\\Snapcore.dll";
  WCHAR* last = wcsrchr(path, u'\\');
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last - path, 8);
  // Cutting one past the last backslash keeps the folder with its separator.
  last[1] = 0;
  EXPECT_EQ(kelo::toUtf8(path), "\\Windows\\");

  const WCHAR* text = u"a.b.c";
  EXPECT_EQ(wcschr(text, u'.'), text + 1);
  EXPECT_EQ(wcsrchr(text, u'.'), text + 3);
  EXPECT_EQ(wcschr(text, u'x'), nullptr);
  EXPECT_EQ(wcschr(text, 0), text + 5);  // the terminator is part of the string
  EXPECT_EQ(wcsstr(text, u"b.c"), text + 2);
  EXPECT_EQ(wcsstr(text, u""), text);
  EXPECT_EQ(wcsstr(text, u"c.d"), nullptr);
}

TEST(WideString, ParsesIntegersWithThePhonesLimits) {
  struct Case {
    const WCHAR* text;
    int base;
    long value;
    size_t consumed;
    bool range;
  };
  // Base 0 takes the base from the prefix: 0x means 16 and a leading 0 means 8. consumed includes
  // blanks and the sign, so " \t-12abc" gives 2 + 1 + 2 = 5. "0x" without a digit is the number 0
  // followed by an unread x. Out of range, the value is held at the 32-bit limit, yet all digits
  // are consumed.
  const Case cases[] = {
      {u"0x1A", 0, 26, 4, false},
      {u"010", 0, 8, 3, false},
      {u"0", 0, 0, 1, false},
      {u" \t-12abc", 10, -12, 5, false},
      {u"+7", 10, 7, 2, false},
      {u"zz", 36, 1295, 2, false},
      {u"1A", 16, 26, 2, false},
      {u"0x", 16, 0, 1, false},
      {u"abc", 10, 0, 0, false},
      {u"-", 10, 0, 0, false},
      {u"12", 1, 0, 0, false},
      {u"2147483647", 10, 2147483647, 10, false},
      {u"2147483648", 10, 2147483647, 10, true},
      {u"-2147483648", 10, -2147483647 - 1, 11, false},
      {u"-2147483649", 10, -2147483647 - 1, 11, true},
      {u"99999999999999999999999", 10, 2147483647, 23, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kelo::toUtf8(c.text) + " base " + std::to_string(c.base));
    WCHAR* end = nullptr;
    errno = 0;
    EXPECT_EQ(wcstol(c.text, &end, c.base), c.value);
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed);
    EXPECT_EQ(errno == ERANGE, c.range);
  }

  WCHAR* end = nullptr;
  errno = 0;
  EXPECT_EQ(wcstoul(u"4294967295", &end, 10), 4294967295ul);
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(wcstoul(u"4294967296", &end, 10), 4294967295ul);
  EXPECT_EQ(errno, ERANGE);
  // The minus sign is applied in 32 bits, so -1 wraps to the largest value.
  EXPECT_EQ(wcstoul(u"-1", &end, 10), 4294967295ul);
  EXPECT_EQ(wcstoul(u"FFFFFFFF", nullptr, 16), 4294967295ul);

  EXPECT_EQ(_wtoi(u"  42xyz"), 42);
  EXPECT_EQ(_wtoi(u"-17"), -17);
  // Overflow stops at the limit and does not wrap.
  EXPECT_EQ(_wtoi(u"99999999999"), INT32_MAX);
  EXPECT_EQ(_wtoi(u"x1"), 0);
  EXPECT_EQ(_wtoi(nullptr), 0);
  EXPECT_EQ(_wtol(u"0x10"), 0);  // decimal only
}

}  // namespace
