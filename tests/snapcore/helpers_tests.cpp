/*
 * Calls the camera's registry, text, file, time, storage and resource helpers against a temporary
 * phone and compares what comes back with fixed expectations. SetUp opens a registry key on that
 * phone for each test, and TearDown closes it again. The tests store values directly through the
 * registry API where a reader must meet data its matching writer would not produce, such as an
 * eight-byte number or a text without terminator. Output variables often start with a marker
 * value, so that a helper that leaves them alone can be told from one that writes. A second
 * fixture works on a phone with an installed image, because it loads texts from a resource DLL.
 */
#include "helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "camera_registry.h"
#include "debug/debug_log.h"
#include "files/file_system.h"
#include "support/temp_phone.h"

namespace {

using kelo::test::createKey;
using kelo::test::TempPhone;

const WCHAR kKey[] = u"SOFTWARE\\KELO\\TEST";

class HelpersTest : public ::testing::Test {
 protected:
  void SetUp() override { key_ = createKey(kKey); }
  void TearDown() override { RegCloseKey(key_); }

  void store(const WCHAR* name, DWORD value) {
    RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  }
  void storeBytes(const WCHAR* name, const void* data, DWORD size, DWORD type = REG_BINARY) {
    RegSetValueExW(key_, name, 0, type, static_cast<const BYTE*>(data), size);
  }

  // Constructed before SetUp and destroyed after TearDown, so the key is opened and closed while
  // the phone exists.
  TempPhone phone_;
  HKEY key_ = nullptr;
};

struct IntCase {
  const char* what;
  // False leaves the value deleted, so the default is what must come back.
  bool stored;
  DWORD value;
  int defaultValue, min, max;
  DWORD expected;
};

TEST_F(HelpersTest, RegReadIntKeepsTheValueOnlyInsideTheRange) {
  // The bounds are compared as signed numbers. 0xFFFFFFFF is -1, which is below 1 and gives the
  // default 4; 0xFFFFFFFE is -2, which lies in -5 to 5 and comes back with its bits unchanged.
  const IntCase cases[] = {
      {"in range", true, 2, 7, 0, 2, 2},
      {"above the range", true, 5, 1, 0, 2, 1},
      {"below the range", true, 0, 1, 1, 999, 1},
      {"min equal to max: no check", true, 1234, 9, -1, -1, 1234},
      {"negative stored, signed range", true, 0xFFFFFFFF, 4, 1, 999, 4},
      {"negative inside a signed range", true, 0xFFFFFFFE, 0, -5, 5, 0xFFFFFFFE},
      {"missing", false, 0, 3, 0, 9, 3},
  };
  for (const IntCase& c : cases) {
    // Removes what the previous case stored, otherwise the "missing" case would find it.
    RegDeleteValueW(key_, u"v");
    if (c.stored) store(u"v", c.value);
    // No case expects 0xAAAA, so an output that was not written fails the comparison.
    DWORD out = 0xAAAA;
    // The result is 0 even when the default replaces a missing or out-of-range value, so a caller
    // cannot tell the two apart by it.
    EXPECT_EQ(RegReadInt(key_, u"v", &out, c.defaultValue, c.min, c.max), 0) << c.what;
    EXPECT_EQ(out, c.expected) << c.what;
  }
}

TEST_F(HelpersTest, RegReadUIntComparesUnsigned) {
  store(u"v", 0xFFFFFFFF);
  DWORD out = 0;
  RegReadUInt(key_, u"v", &out, 7, 1, 999);
  EXPECT_EQ(out, 7u);
  RegReadUInt(key_, u"v", &out, 7, 0xFFFFFFFF, 0xFFFFFFFF);
  EXPECT_EQ(out, 0xFFFFFFFFu);
  store(u"v", 0x80000000);
  // As a signed number 0x80000000 would be below 1 and the default 7 would come back. This is the
  // check that separates the two readers.
  RegReadUInt(key_, u"v", &out, 7, 1, 0xFFFFFFF0);
  EXPECT_EQ(out, 0x80000000u) << "a value above INT_MAX is inside an unsigned range";
}

TEST_F(HelpersTest, RegReadIntRejectsValuesLongerThanFourBytes) {
  const unsigned char eight[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  storeBytes(u"v", eight, sizeof(eight));
  DWORD out = 0;
  // Equal bounds switch the range check off, so 42 can come only from the length being refused.
  // Reading just the first four bytes would give 1.
  RegReadInt(key_, u"v", &out, 42, 0, 0);
  EXPECT_EQ(out, 42u);
}

TEST_F(HelpersTest, RegReadFlagAcceptsOnlyZeroAndOne) {
  const struct {
    DWORD stored;
    // The default 5 is neither 0 nor 1, so the last two rows show that the default was used and
    // not a stored value turned into a flag.
    int expected;
  } cases[] = {{0, 0}, {1, 1}, {2, 5}, {0xFFFFFFFF, 5}};
  for (const auto& c : cases) {
    store(u"f", c.stored);
    int out = -1;
    RegReadFlag(key_, u"f", &out, 5);
    EXPECT_EQ(out, c.expected) << c.stored;
  }
}

TEST_F(HelpersTest, RegReadStringFallsBackToATruncatedDefault) {
  WCHAR out[16];
  // Twenty letters meet a buffer of 16: fifteen letters, A to O, and the terminator fit.
  RegReadString(key_, u"missing", out, 16, u"ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(std::u16string(out), u"ABCDEFGHIJKLMNO");

  RegWriteString(key_, u"s15", u"123456789012345");
  RegReadString(key_, u"s15", out, 16, u"IMG");
  EXPECT_EQ(std::u16string(out), u"123456789012345");

  // Sixteen characters need 17 places with the terminator. A stored text that is too long is
  // replaced by the default, not cut, whereas the 15 characters above fit exactly.
  RegWriteString(key_, u"s16", u"1234567890123456");
  RegReadString(key_, u"s16", out, 16, u"IMG");
  EXPECT_EQ(std::u16string(out), u"IMG");
}

TEST_F(HelpersTest, RegReadStringTerminatesAStoredTextWithoutTerminator) {
  const WCHAR unterminated[3] = {u'A', u'B', u'C'};
  storeBytes(u"raw", unterminated, sizeof(unterminated), REG_SZ);
  WCHAR out[16];
  // With the buffer full of 'x', a missing terminator would show as "ABCxxx" and so on.
  for (WCHAR& c : out) c = u'x';
  RegReadString(key_, u"raw", out, 16, u"IMG");
  EXPECT_EQ(std::u16string(out), u"ABC");

  WCHAR full[16];
  for (WCHAR& c : full) c = u'Z';
  // The 16 characters fill the output without a terminator, so the last one must give way to it
  // and 15 remain.
  storeBytes(u"full", full, sizeof(full), REG_SZ);
  RegReadString(key_, u"full", out, 16, u"IMG");
  EXPECT_EQ(std::u16string(out).size(), 15u);
}

TEST_F(HelpersTest, RegWriteStringWritesTheTerminator) {
  EXPECT_EQ(RegWriteString(key_, u"empty", u""), S_OK);
  DWORD type = 0, size = 0;
  ASSERT_EQ(RegQueryValueExW(key_, u"empty", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  // Two bytes are one WCHAR: the size of an empty text counts its terminator.
  EXPECT_EQ(size, 2u);
  // 0x80070057 is E_INVALIDARG. A null text is refused, unlike the empty one above.
  EXPECT_EQ(RegWriteString(key_, u"null", nullptr), static_cast<HRESULT>(0x80070057));
  EXPECT_EQ(RegWriteDword(key_, u"d", 10), S_OK);
  EXPECT_EQ(kelo::test::getDword(kKey, u"d"), 10u);
}

TEST_F(HelpersTest, HasForbiddenChar) {
  const struct {
    const WCHAR* text;
    BOOL expected;
  } cases[] = {
      {u"IMG", FALSE}, {u"IMG?", TRUE}, {u"a\\b", TRUE}, {u"a/b", TRUE}, {u"a:b", TRUE}, {u"a*", TRUE},
      {u"\"", TRUE},   {u"<", TRUE},    {u">", TRUE},    {u"|", TRUE},   {u"", FALSE},    {nullptr, TRUE},
      {u"2026-06-01-", FALSE},
  };
  for (const auto& c : cases) EXPECT_EQ(HasForbiddenChar(c.text), c.expected);
}

TEST_F(HelpersTest, FileExists) {
  EXPECT_FALSE(FileExists(nullptr));
  EXPECT_FALSE(FileExists(u"\\nothing.jpg"));
  CreateDirectoryW(u"\\Folder", nullptr);
  EXPECT_TRUE(FileExists(u"\\Folder"));
  // A folder counts as existing, and the name is matched without regard to case.
  EXPECT_TRUE(FileExists(u"\\FOLDER"));
}

TEST_F(HelpersTest, UtcToLocalTimeAppliesThePhonesZone) {
  EXPECT_EQ(UtcToLocalTime(nullptr, nullptr), E_POINTER);
  // The fields run year, month, day of week, day, hour, minute: Monday 1 June 2026, 23:30.
  SYSTEMTIME utc = {2026, 6, 1, 1, 23, 30, 0, 0};
  SYSTEMTIME local = {};
  EXPECT_EQ(UtcToLocalTime(&utc, nullptr), E_POINTER);
  EXPECT_EQ(UtcToLocalTime(&utc, &local), S_OK);
  EXPECT_EQ(local.wHour, 23);  // the phone's zone is UTC unless configured
}

TEST_F(HelpersTest, FindStorageCardFolderWithoutACardLeavesTheOutput) {
  // An ordinary folder in the root must not be taken for a card.
  CreateDirectoryW(u"\\Plain Folder", nullptr);
  WCHAR out[MAX_PATH] = u"untouched";
  EXPECT_FALSE(FindStorageCardFolder(out));
  EXPECT_EQ(std::u16string(out), u"untouched");
}

TEST_F(HelpersTest, FindStorageCardFolderFindsAMountedCard) {
  kelo::test::TempDir card;
  ASSERT_EQ(phone_.phone().files().mountCard(card.path()), static_cast<DWORD>(ERROR_SUCCESS));
  WCHAR out[MAX_PATH] = u"untouched";
  EXPECT_TRUE(FindStorageCardFolder(out));
  EXPECT_EQ(std::u16string(out), u"Storage Card");
  EXPECT_TRUE(phone_.phone().debug().contains(u"Find File Name: Storage Card"));
  // The card is unmounted while its directory still exists; card is destroyed when the test body
  // ends.
  phone_.phone().files().unmountCard();
}

TEST_F(HelpersTest, GetFreeBytesFollowsTheVolumeQuota) {
  phone_.phone().files().setFreeBytes(kelo::VolumeId::Main, 123456);
  EXPECT_EQ(GetFreeBytes(u"\\"), 123456u);
}

TEST_F(HelpersTest, GetFreeBytesReportsAllBitsWhenUnreadable) {
  // All bits set is the failure value, so callers must test for it before treating the result as a
  // huge amount of free space.
  EXPECT_EQ(GetFreeBytes(u"\\no\\such\\folder"), ~ULONGLONG{0});
  EXPECT_NE(GetFreeBytes(u"\\"), ~ULONGLONG{0});
}

class ResourceHelpersTest : public ::testing::Test {
 protected:
  TempPhone phone_{{.installImage = true}};
};

TEST_F(ResourceHelpersTest, LoadTextAndModuleFolder) {
  HINSTANCE resources = LoadLibraryW(u"KeloCameraRs.dll");
  ASSERT_NE(resources, nullptr);

  WCHAR own[kTextBufferLength];
  EXPECT_EQ(LoadText(resources, 2211, own), own);
  EXPECT_EQ(std::u16string(own), u"Kelo Camera");

  // Without a caller's buffer the text goes to the global textBuffer, and the returned pointer is
  // that buffer.
  WCHAR* shared = LoadText(resources, 1999, nullptr);
  EXPECT_EQ(shared, textBuffer);
  EXPECT_EQ(shared[0], 0) << "a missing text is an empty string";

  // A text longer than the caller's buffer is cut to it and nothing after the
  // buffer is written.
  struct {
    WCHAR text[8];
    WCHAR after[8];
  } held;
  // The marker sits directly behind the 8-character buffer, so a write past its end changes it.
  std::fill(std::begin(held.after), std::end(held.after), WCHAR{0xAAAA});
  EXPECT_EQ(LoadText(resources, 2313, held.text), held.text);
  EXPECT_EQ(std::u16string(held.text), u"No GPS ");
  // A plain pointer carries no array size, so the length is passed: 4 leaves room for "No " and
  // the terminator.
  WCHAR* pointer = held.text;
  EXPECT_EQ(std::u16string(LoadText(resources, 2313, pointer, 4)), u"No ");
  for (WCHAR c : held.after) EXPECT_EQ(c, WCHAR{0xAAAA});

  WCHAR folder[MAX_PATH];
  EXPECT_EQ(GetModuleFolder(resources, folder, MAX_PATH), S_OK);
  // The folder ends with a backslash, so a file name can be appended directly.
  EXPECT_EQ(std::u16string(folder), u"\\Windows\\");
  FreeLibrary(resources);
}

}  // namespace
