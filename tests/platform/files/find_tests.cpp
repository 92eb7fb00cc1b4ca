// FindFirstFileW and FindNextFileW: patterns, single entries and what they report.
#include "files_fixture.h"
#include "strings/unicode.h"

namespace kelo::test {
namespace {

// Runs searches over a small folder that the constructor builds anew for each test. FindFirstFileW
// delivers the first entry together with the handle, FindNextFileW delivers the others until
// ERROR_NO_MORE_FILES, and FindClose ends the search. names() wraps that sequence and turns a
// failed start into a one-element list such as "<error 2>", so one table can compare matches and
// failures alike.
class FilesFind : public FilesTest {
 protected:
  FilesFind() {
    // EXPECT and not ASSERT, because a fatal assertion returns from the function, which a
    // constructor does not allow.
    EXPECT_TRUE(CreateDirectoryW(u"\\Pics", nullptr));
    makeFile(u"\\Pics\\IMG001.jpg", "12345");
    makeFile(u"\\Pics\\IMG002.JPG", "");
    makeFile(u"\\Pics\\img010.jpeg", "");
    makeFile(u"\\Pics\\Video.mp4", "");
    makeFile(u"\\Pics\\notes", "");
    EXPECT_TRUE(CreateDirectoryW(u"\\Pics\\sub", nullptr));
  }

  // Every name the search yields, in its order; "<error N>" when it fails.
  std::vector<std::u16string> names(const char16_t* pattern) {
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(pattern, &data);
    if (search == INVALID_HANDLE_VALUE) return {u"<error " + toUtf16(std::to_string(lastError())) + u">"};
    std::vector<std::u16string> found;
    // The body runs before the first FindNextFileW because data already holds an entry.
    do found.push_back(data.cFileName);
    while (FindNextFileW(search, &data));
    // Checked before FindClose, which could change the last error.
    EXPECT_EQ(lastError(), DWORD{ERROR_NO_MORE_FILES});
    EXPECT_TRUE(FindClose(search));
    return found;
  }
};

using Names = std::vector<std::u16string>;

TEST_F(FilesFind, PatternsMatchWithoutRegardToCaseInNameOrder) {
  struct Case {
    const char16_t* pattern;
    Names expected;
  };
  // The order ignores case: by character code "Video.mp4" would come before "img010.jpeg". "*.*"
  // also matches "notes" and "sub", which have no dot, while "*.jpg" does not take in ".jpeg".
  // Five question marks match the five letters of "notes" but not the three of "sub".
  const Case cases[] = {
      {u"\\Pics\\*", {u"IMG001.jpg", u"IMG002.JPG", u"img010.jpeg", u"notes", u"sub", u"Video.mp4"}},
      {u"\\pics\\*.*", {u"IMG001.jpg", u"IMG002.JPG", u"img010.jpeg", u"notes", u"sub", u"Video.mp4"}},
      {u"\\Pics\\*.jpg", {u"IMG001.jpg", u"IMG002.JPG"}},
      {u"\\Pics\\IMG00?.jpg", {u"IMG001.jpg", u"IMG002.JPG"}},
      {u"\\Pics\\img*", {u"IMG001.jpg", u"IMG002.JPG", u"img010.jpeg"}},
      {u"\\Pics\\*0?0*", {u"img010.jpeg"}},
      {u"\\Pics\\?????", {u"notes"}},
      {u"\\Pics\\*.mp4", {u"Video.mp4"}},
      {u"Pics\\video.MP4", {u"Video.mp4"}},  // a bare name finds that entry
      {u"\\PICS", {u"Pics"}},
      {u"\\Pics\\", {u"Pics"}},             // a folder named with its backslash
      {u"\\Pics\\x*", {u"<error 2>"}},      // ERROR_FILE_NOT_FOUND
      {u"\\Pics\\none.jpg", {u"<error 2>"}},
      {u"\\None\\*", {u"<error 3>"}},       // ERROR_PATH_NOT_FOUND
      {u"\\Pics\\notes\\*", {u"<error 3>"}},
      {u"\\", {u"<error 2>"}},
  };
  for (const Case& c : cases) EXPECT_EQ(names(c.pattern), c.expected) << toUtf8(c.pattern);
}

TEST_F(FilesFind, EntriesCarryAttributesSizesAndTimes) {
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(u"\\Pics\\IMG001.jpg", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes, DWORD{FILE_ATTRIBUTE_ARCHIVE});
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_EQ(data.nFileSizeHigh, 0u);
  EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
  EXPECT_NE(data.ftCreationTime.dwHighDateTime, 0u);
  // A pattern without wildcards gives one entry, so the next step already ends the search.
  EXPECT_FALSE(FindNextFileW(search, &data));
  EXPECT_EQ(lastError(), DWORD{ERROR_NO_MORE_FILES});
  EXPECT_TRUE(FindClose(search));

  search = FindFirstFileW(u"\\Pics\\s*", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::u16string(data.cFileName), u"sub");
  EXPECT_EQ(data.dwFileAttributes, DWORD{FILE_ATTRIBUTE_DIRECTORY});
  EXPECT_EQ(data.nFileSizeLow, 0u);
  EXPECT_TRUE(FindClose(search));
  // The first close removed the handle, so a second one fails.
  EXPECT_FALSE(FindClose(search));
  EXPECT_EQ(lastError(), DWORD{ERROR_INVALID_HANDLE});
  EXPECT_EQ(openHandles(), 0u);
}

TEST_F(FilesFind, ASearchIsTheListingOfWhenItBegan) {
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(u"\\Pics\\*.mp4", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  // The new name matches the pattern, yet the running search must not report it.
  makeFile(u"\\Pics\\Later.mp4", "");
  EXPECT_FALSE(FindNextFileW(search, &data));
  EXPECT_EQ(lastError(), DWORD{ERROR_NO_MORE_FILES});
  FindClose(search);
}

TEST_F(FilesFind, FindCloseTakesOnlySearchHandles) {
  HANDLE file = open(u"\\Pics\\notes", GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(FindClose(file));
  EXPECT_EQ(lastError(), DWORD{ERROR_INVALID_HANDLE});
  WIN32_FIND_DATAW data;
  EXPECT_FALSE(FindNextFileW(file, &data));
  EXPECT_EQ(lastError(), DWORD{ERROR_INVALID_HANDLE});
  // The refused FindClose must leave the file handle open.
  EXPECT_EQ(openHandles(), 1u);
  closeHandle(file);
}

}  // namespace
}  // namespace kelo::test
