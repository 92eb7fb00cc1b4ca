// MultiByteToWideChar and WideCharToMultiByte over UTF-8.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "kernel/thread_context.h"
#include "strings/unicode.h"
#include "windows.h"

namespace {

// Converts strings in both directions between UTF-16 and UTF-8 and checks the returned sizes, the
// stored text and the error left by a failed call. A source length of -1 makes the terminator part
// of the input and of the result, while an explicit length converts just that many units. Failures
// return 0, and lastError then reads the reason from the calling thread's context, so it has to
// run on the thread that made the call.
DWORD lastError() { return kelo::threadContext().lastError; }

TEST(CodePage, RoundTripsThroughUtf8) {
  const std::u16string wide = u"Gr\u00FC\u00DFe \u20AC \U0001F600";
  // CP_ACP has to meet the same expectations as CP_UTF8, so the default code page is UTF-8 here.
  for (UINT codePage : {CP_UTF8, CP_ACP}) {
    const int bytes = WideCharToMultiByte(codePage, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    ASSERT_EQ(bytes, 17);  // "Gr" 2, two letters of 2 bytes, "e " 2, the euro 3, " " 1, the face 4, NUL 1
    std::string narrow(static_cast<size_t>(bytes), '#');
    ASSERT_EQ(WideCharToMultiByte(codePage, 0, wide.c_str(), -1, narrow.data(), bytes, nullptr, nullptr), bytes);
    EXPECT_EQ(narrow.back(), '\0');

    const int chars = MultiByteToWideChar(codePage, 0, narrow.c_str(), -1, nullptr, 0);
    // wide.size() counts code units: the face is a surrogate pair and counts twice, which gives
    // 10, and the terminator makes 11.
    ASSERT_EQ(chars, static_cast<int>(wide.size()) + 1);
    std::u16string back(static_cast<size_t>(chars), u'#');
    ASSERT_EQ(MultiByteToWideChar(codePage, 0, narrow.c_str(), -1, back.data(), chars), chars);
    // The converted terminator is an element of back, and the comparison with wide would fail on
    // it.
    back.pop_back();
    EXPECT_EQ(back, wide);
  }
}

TEST(CodePage, AnExplicitLengthConvertsNoTerminator) {
  std::array<WCHAR, 4> out;
  out.fill(u'#');
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcdef", 2, out.data(), 4), 2);
  // The third character still holds the fill, so no terminator was stored after "ab".
  EXPECT_EQ(std::u16string(out.data(), 3), u"ab#");
}

TEST(CodePage, MalformedInputIsReplacedOrRefused) {
  std::array<WCHAR, 8> out;
  // C3 announces a second byte that '(' cannot be, so C3 alone is replaced and '(' survives. FF
  // can never occur in UTF-8 and gives the second replacement.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xC3(\xFF", 3, out.data(), 8), 3);
  EXPECT_EQ(std::u16string(out.data(), 3), u"\uFFFD(\uFFFD");
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xC3(", 2, out.data(), 8), 0);
  EXPECT_EQ(lastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  // An overlong form of '/' is not a slash.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xC0\xAF", 2, out.data(), 8), 2);
  // C0 and AF are replaced one by one, hence the count of 2.
  EXPECT_EQ(out[0], u'\uFFFD');

  const WCHAR loneSurrogate[] = {u'a', 0xD800, u'b'};
  std::array<char, 8> narrow;
  // The lone surrogate becomes U+FFFD, which takes 3 bytes: 1 + 3 + 1 = 5.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, loneSurrogate, 3, narrow.data(), 8, nullptr, nullptr), 5);
  // The literal is split before "b" because b is a hex digit and would be read into the \xBD
  // escape.
  EXPECT_EQ(std::string(narrow.data(), 5), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, loneSurrogate, 3, narrow.data(), 8, nullptr, nullptr),
            0);
  EXPECT_EQ(lastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

TEST(CodePage, BadArgumentsFailWithTheirError) {
  std::array<WCHAR, 2> small;
  std::array<char, 2> narrow;
  BOOL used = FALSE;
  struct Case {
    const char* what;
    std::function<int()> call;
    DWORD error;
  };
  // The buffers hold two units, so "abc" with its terminator (4) and the euro with its terminator
  // (4 bytes) are both too long.
  const Case cases[] = {
      {"output too small", [&] { return MultiByteToWideChar(CP_UTF8, 0, "abc", -1, small.data(), 2); },
       ERROR_INSUFFICIENT_BUFFER},
      {"unknown code page", [&] { return MultiByteToWideChar(1252, 0, "abc", -1, small.data(), 2); },
       ERROR_INVALID_PARAMETER},
      {"empty input", [&] { return MultiByteToWideChar(CP_UTF8, 0, "abc", 0, small.data(), 2); },
       ERROR_INVALID_PARAMETER},
      {"null input", [&] { return MultiByteToWideChar(CP_UTF8, 0, nullptr, -1, small.data(), 2); },
       ERROR_INVALID_PARAMETER},
      {"unknown flag", [&] { return MultiByteToWideChar(CP_UTF8, 0x4, "a", -1, small.data(), 2); },
       ERROR_INVALID_FLAGS},
      {"narrow output too small",
       [&] { return WideCharToMultiByte(CP_UTF8, 0, u"\u20AC", -1, narrow.data(), 2, nullptr, nullptr); },
       ERROR_INSUFFICIENT_BUFFER},
      {"default character with UTF-8",
       [&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", -1, narrow.data(), 2, nullptr, &used); },
       ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared per row, so that an error left by the row before cannot pass for this one's.
    kelo::threadContext().lastError = 0;
    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(lastError(), c.error);
  }
}

}  // namespace
