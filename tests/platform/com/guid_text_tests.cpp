/*
 * Converts GUIDs to text and back, checking the exact form, the buffer limit and the refusal of
 * malformed input. Known pairs go through StringFromGUID2 and then CLSIDFromString, so both
 * directions must agree with the expected text and with each other. The other tests take one
 * direction alone, with short buffers, lower-case digits or spoiled strings.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "objbase.h"

namespace {

struct RoundTrip {
  GUID guid;
  const char16_t* text;
};

TEST(GuidTextTest, WritesUpperCaseAndReadsBack) {
  const RoundTrip cases[] = {
      {IID_IUnknown, u"{00000000-0000-0000-C000-000000000046}"},
      {IID_IClassFactory, u"{00000001-0000-0000-C000-000000000046}"},
      {{0xDEADBEEF, 0xABCD, 0x0123, {0xFF, 0xEE, 0x01, 0x02, 0x9A, 0xBC, 0xDE, 0xF0}},
       u"{DEADBEEF-ABCD-0123-FFEE-01029ABCDEF0}"},
      {{0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
       u"{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}"},
  };
  for (const RoundTrip& c : cases) {
    WCHAR text[40];
    // The result counts the terminating null: 2 braces, 32 digits, 4 dashes and 1 make 39.
    ASSERT_EQ(StringFromGUID2(c.guid, text, 40), 39);
    EXPECT_EQ(std::u16string(text), std::u16string(c.text));
    CLSID read{};
    ASSERT_EQ(CLSIDFromString(text, &read), S_OK);
    EXPECT_TRUE(read == c.guid);
  }
}

TEST(GuidTextTest, ShortBufferGetsNothing) {
  WCHAR text[39];
  // Makes every character 0x5555, so that a write to the start of the buffer shows.
  std::memset(text, 0x55, sizeof text);
  // One character too few gives 0 and no truncated text.
  EXPECT_EQ(StringFromGUID2(IID_IUnknown, text, 38), 0);
  EXPECT_EQ(text[0], 0x5555);
  EXPECT_EQ(StringFromGUID2(IID_IUnknown, nullptr, 39), 0);
  EXPECT_EQ(StringFromGUID2(IID_IUnknown, text, 39), 39);
}

TEST(GuidTextTest, LowerCaseDigitsAreRead) {
  IID read{};
  ASSERT_EQ(IIDFromString(u"{deadbeef-abcd-0123-ffee-01029abcdef0}", &read), S_OK);
  EXPECT_EQ(read.Data1, 0xDEADBEEFu);
  // The last two digits of the text, "f0", are the last byte of Data4.
  EXPECT_EQ(read.Data4[7], 0xF0);
}

TEST(GuidTextTest, MalformedTextIsRefusedAndLeavesTheResult) {
  const char16_t* const cases[] = {
      u"",
      u"{00000001-0000-0000-C000-00000000004}",    // a digit short
      u"{00000001-0000-0000-C000-0000000000466}",  // a digit long
      u"{00000001-0000-0000-C000-000000000046",    // no closing brace
      u"00000001-0000-0000-C000-000000000046}",
      u"{00000001-0000-0000-C000-000000000046}x",  // trailing text
      u"{00000001-0000-0000-C0000-00000000046}",   // dash misplaced
      u"{0000000G-0000-0000-C000-000000000046}",   // not a hex digit
      u"{ 0000001-0000-0000-C000-000000000046}",
      u"{00000001+0000-0000-C000-000000000046}",
  };
  for (const char16_t* text : cases) {
    // Differs from the values in the cases, so a partly stored result would be noticed.
    CLSID read = IID_IUnknown;
    EXPECT_EQ(CLSIDFromString(text, &read), CO_E_CLASSSTRING) << std::string(text, text + std::u16string(text).size());
    EXPECT_TRUE(read == IID_IUnknown);
  }
  CLSID read{};
  // A null argument has its own error, distinct from the one for malformed text.
  EXPECT_EQ(CLSIDFromString(nullptr, &read), E_INVALIDARG);
  EXPECT_EQ(CLSIDFromString(u"{00000001-0000-0000-C000-000000000046}", nullptr), E_INVALIDARG);
}

}  // namespace
