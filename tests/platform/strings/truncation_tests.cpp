// How each member of the printf family and the StringCch* calls treat a buffer
// that is too small: what they store, whether they terminate, what they return.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "strings/unicode.h"
#include "windows.h"

namespace {

// Shows how each bounded call leaves a buffer that is too small, by filling the buffer with a
// marker and then reading one character past the size the call was given. _snwprintf may leave the
// text unterminated, swprintf cuts it to make room for the terminator, wsprintfW stops at a fixed
// length, and the StringCch* calls cut, terminate and report through an HRESULT. The marker has to
// differ from the test texts and from '0', which stands for a terminator in the expected strings.
constexpr WCHAR kUnwritten = u'#';

// A buffer prefilled with a marker, so that every character a call does not
// write is visible.
struct Buffer {
  std::array<WCHAR, 16> chars;
  Buffer() { chars.fill(kUnwritten); }
  WCHAR* data() { return chars.data(); }
  // The first n characters, terminators shown as '0'.
  std::string first(size_t n) const {
    // n may be at most 16, the size of the array, since the range is not checked.
    std::u16string text(chars.begin(), chars.begin() + static_cast<long>(n));
    for (auto& c : text)
      if (c == 0) c = u'0';
    return kelo::toUtf8(text);
  }
};

// Because stored has count + 1 characters, its last one is the marker unless the call wrote past
// its limit.
struct Case {
  const WCHAR* text;
  size_t count;
  int result;
  const char* stored;  // the first count + 1 characters afterwards
};

TEST(WideFormatTruncation, SnwprintfTerminatesOnlyWhenThereIsRoom) {
  // On overflow the text that fits is still stored, although the result is -1 and not a length.
  // "abcde" into 5 counts as success even without a terminator.
  const Case cases[] = {
      {u"abc", 5, 3, "abc0##"},
      {u"abcd", 5, 4, "abcd0#"},
      {u"abcde", 5, 5, "abcde#"},  // exactly full: no terminator
      {u"abcdefg", 5, -1, "abcde#"},
      {u"abc", 0, -1, "#"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kelo::toUtf8(c.text) + " into " + std::to_string(c.count));
    Buffer buffer;
    EXPECT_EQ(_snwprintf(buffer.data(), c.count, u"%s", c.text), c.result);
    EXPECT_EQ(buffer.first(c.count + 1), c.stored);
  }
}

TEST(WideFormatTruncation, SnwprintfWithoutBufferMeasures) {
  // A null buffer with size 0 asks for the length: "1234-abc" has 8 characters. With any other
  // size, as in the next call, null is an error.
  EXPECT_EQ(_snwprintf(nullptr, 0, u"%d-%s", 1234, u"abc"), 8);
  EXPECT_EQ(_snwprintf(nullptr, 4, u"%d", 1), -1);
}

TEST(WideFormatTruncation, SwprintfAlwaysTerminates) {
  // The terminator has to fit as well, so "abcde" into 5 fails here and keeps four characters,
  // where _snwprintf would store all five. Size 0 leaves no room even for the terminator, and
  // nothing is written.
  const Case cases[] = {
      {u"abc", 5, 3, "abc0##"},
      {u"abcd", 5, 4, "abcd0#"},
      {u"abcde", 5, -1, "abcd0#"},
      {u"abcdefg", 1, -1, "0#"},
      {u"abc", 0, -1, "#"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kelo::toUtf8(c.text) + " into " + std::to_string(c.count));
    Buffer buffer;
    EXPECT_EQ(swprintf(buffer.data(), c.count, u"%s", c.text), c.result);
    EXPECT_EQ(buffer.first(c.count + 1), c.stored);
  }
}

TEST(WideFormatTruncation, WsprintfStopsAt1023Characters) {
  std::u16string longText(2000, u'x');
  std::array<WCHAR, 1100> buffer;
  buffer.fill(kUnwritten);
  // wsprintfW takes no size, so the caller's buffer must have room for 1024 characters: text at 0
  // to 1022 and the terminator at 1023.
  EXPECT_EQ(wsprintfW(buffer.data(), u"%s", longText.c_str()), 1023);
  EXPECT_EQ(buffer[1022], u'x');
  EXPECT_EQ(buffer[1023], 0);
  EXPECT_EQ(buffer[1024], kUnwritten);
  EXPECT_EQ(wsprintfW(nullptr, u"%d", 1), -1);
}

// Like Case, but cch includes the terminator and the outcome is an HRESULT, which tells a cut text
// from an unusable size.
struct SafeCase {
  const WCHAR* text;
  size_t cch;
  HRESULT result;
  const char* stored;
};

TEST(WideFormatTruncation, StringCchPrintfCutsAndReports) {
  const SafeCase cases[] = {
      {u"abc", 5, S_OK, "abc0##"},
      {u"abcd", 5, S_OK, "abcd0#"},
      {u"abcde", 5, STRSAFE_E_INSUFFICIENT_BUFFER, "abcd0#"},
      {u"abc", 1, STRSAFE_E_INSUFFICIENT_BUFFER, "0#"},
      {u"abc", 0, STRSAFE_E_INVALID_PARAMETER, "#"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kelo::toUtf8(c.text) + " into " + std::to_string(c.cch));
    Buffer buffer;
    EXPECT_EQ(StringCchPrintfW(buffer.data(), c.cch, u"%s", c.text), c.result);
    EXPECT_EQ(buffer.first(c.cch + 1), c.stored);
  }
  Buffer buffer;
  // A size above STRSAFE_MAX_CCH is refused before anything is written, so the buffer keeps its
  // marker.
  EXPECT_EQ(StringCchPrintfW(buffer.data(), size_t{STRSAFE_MAX_CCH} + 1, u"x"), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(buffer.first(1), "#");
  // With a usable size and a null format the call fails too, but it leaves an empty string behind.
  EXPECT_EQ(StringCchPrintfW(buffer.data(), 4, nullptr), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(buffer.first(1), "0");
}

TEST(WideFormatTruncation, StringCchCopyCutsAndReports) {
  // Size 1 is enough for the empty text, as it needs the terminator and nothing else.
  const SafeCase cases[] = {
      {u"abcd", 5, S_OK, "abcd0#"},
      {u"abcdef", 5, STRSAFE_E_INSUFFICIENT_BUFFER, "abcd0#"},
      {u"", 1, S_OK, "0#"},
      {u"abc", 0, STRSAFE_E_INVALID_PARAMETER, "#"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kelo::toUtf8(c.text) + " into " + std::to_string(c.cch));
    Buffer buffer;
    EXPECT_EQ(StringCchCopyW(buffer.data(), c.cch, c.text), c.result);
    EXPECT_EQ(buffer.first(c.cch + 1), c.stored);
  }
}

TEST(WideFormatTruncation, StringCchCatAppendsWhatFits) {
  Buffer buffer;
  // The 8 passed here and below is the size of the whole destination, not the room left in it.
  ASSERT_EQ(StringCchCopyW(buffer.data(), 8, u"ab"), S_OK);
  EXPECT_EQ(StringCchCatW(buffer.data(), 8, u"cd"), S_OK);
  EXPECT_EQ(buffer.first(6), "abcd0#");
  // "abcd" leaves four places, so "efg" and the terminator fit and "hij" is dropped.
  EXPECT_EQ(StringCchCatW(buffer.data(), 8, u"efghij"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(buffer.first(9), "abcdefg0#");
  // Already full: not one character can be added, and the old text stays terminated.
  EXPECT_EQ(StringCchCatW(buffer.data(), 8, u"x"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(buffer.first(9), "abcdefg0#");

  // A destination without a terminator inside its size is refused and kept.
  Buffer open;
  EXPECT_EQ(StringCchCatW(open.data(), 4, u"x"), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(open.first(5), "#####");
}

TEST(WideFormatTruncation, StringCchLengthNeedsATerminatorWithinTheLimit) {
  // Starts at a value no call here produces, so that a result left unwritten would show.
  size_t length = 99;
  EXPECT_EQ(StringCchLengthW(u"abc", 4, &length), S_OK);
  EXPECT_EQ(length, 3u);
  // The limit counts the terminator, so three characters need a limit of 4. Failure also sets the
  // length to 0.
  EXPECT_EQ(StringCchLengthW(u"abc", 3, &length), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(StringCchLengthW(nullptr, 3, &length), STRSAFE_E_INVALID_PARAMETER);
  // The length is optional; without it the call just tests for a terminator.
  EXPECT_EQ(StringCchLengthW(u"abc", 10, nullptr), S_OK);
}

}  // namespace
