// Names: found whatever their case, created with the case they are given, the
// characters the phone forbids refused, non-ASCII names stored as UTF-8.
#include "files_fixture.h"
#include "strings/unicode.h"

namespace kelo::test {
namespace {

using FilesNames = FilesTest;

std::u16string foundName(const char16_t* path) {
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(path, &data);
  if (search == INVALID_HANDLE_VALUE) return u"<not found>";
  FindClose(search);
  return data.cFileName;
}

TEST_F(FilesNames, ExistingEntriesAreFoundInAnyCaseAndKeepTheirOwn) {
  ASSERT_TRUE(CreateDirectoryW(u"\\My Documents", nullptr));
  makeFile(u"\\My Documents\\Photo.JPG", "pixels");

  HANDLE file = open(u"\\MY DOCUMENTS\\photo.jpg", GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(readAll(file), "pixels");
  closeHandle(file);
  EXPECT_EQ(foundName(u"\\my documents\\PHOTO.jpg"), u"Photo.JPG");

  // Replacing it under another spelling replaces that file and keeps its name.
  makeFile(u"\\my documents\\PHOTO.JPG", "new");
  EXPECT_EQ(hostNames(root() / "My Documents"), std::set<std::string>{"Photo.JPG"});
  EXPECT_EQ(readHost(root() / "My Documents" / "Photo.JPG"), "new");

  // A new name gets the case it is created with, in the folder found in any case.
  makeFile(u"\\my documents\\Second.Txt", "2");
  EXPECT_EQ(hostNames(root() / "My Documents"), (std::set<std::string>{"Photo.JPG", "Second.Txt"}));
  EXPECT_FALSE(fs::exists(root() / "my documents"));
}

TEST_F(FilesNames, APathWithoutTheLeadingBackslashIsTakenFromTheRoot) {
  makeFile(u"notes.txt", "n");
  EXPECT_TRUE(fs::exists(root() / "notes.txt"));
  EXPECT_NE(GetFileAttributesW(u"\\notes.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributesW(u"NOTES.TXT"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FilesNames, ForbiddenCharactersAreInvalidNames) {
  for (const char16_t* path : {u"\\a*b.txt", u"\\a?b.txt", u"\\a\"b.txt", u"\\a<b.txt", u"\\a>b.txt", u"\\a|b.txt",
                               u"\\a\x01" u"b.txt", u"\\a\x1f" u"b.txt", u"\\a:b.txt", u"\\folder*\\x.txt"}) {
    EXPECT_EQ(open(path, GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(lastError(), DWORD{ERROR_INVALID_NAME}) << toUtf8(path);
    EXPECT_FALSE(CreateDirectoryW(path, nullptr));
    EXPECT_EQ(lastError(), DWORD{ERROR_INVALID_NAME}) << toUtf8(path);
  }
  const char16_t loneSurrogate[] = {u'\\', u'a', 0xD800, u'b', 0};
  EXPECT_EQ(open(loneSurrogate, GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(lastError(), DWORD{ERROR_INVALID_NAME});
  EXPECT_TRUE(rootEntries().empty());
}

TEST_F(FilesNames, OverlongNamesAndPathsAreRefused) {
  const std::u16string longName = u"\\" + std::u16string(256, u'n');
  EXPECT_EQ(open(longName.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(lastError(), DWORD{ERROR_FILENAME_EXCED_RANGE});
  std::u16string longPath;
  while (longPath.size() < 270) longPath += u"\\folder";
  EXPECT_FALSE(CreateDirectoryW(longPath.c_str(), nullptr));
  EXPECT_EQ(lastError(), DWORD{ERROR_FILENAME_EXCED_RANGE});
}

TEST_F(FilesNames, NonAsciiNamesAreUtf16OnThePhoneAndUtf8OnTheHost) {
  ASSERT_TRUE(CreateDirectoryW(u"\\Fotos", nullptr));
  makeFile(u"\\Fotos\\Ünïcødé 照片.jpg", "x");
  EXPECT_TRUE(fs::exists(root() / "Fotos" / u8"Ünïcødé 照片.jpg"));
  // Letters beyond ASCII compare without regard to case too.
  EXPECT_EQ(foundName(u"\\fotos\\ÜNÏCØDÉ 照片.JPG"), u"Ünïcødé 照片.jpg");
  // A name the host made is seen in UTF-16.
  writeHost(root() / "Fotos" / u8"Ярлык.txt", "y");
  EXPECT_EQ(foundName(u"\\Fotos\\ярлык.TXT"), u"Ярлык.txt");
}

TEST_F(FilesNames, HostEntriesThePhoneCannotNameAreNotListed) {
  writeHost(root() / "back\\slash.txt", "1");
  writeHost(root() / "star*.txt", "2");
  writeHost(root() / "plain.txt", "3");
  writeHost(root() / "\xff\xfe-not-utf8.txt", "4");
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(u"\\*.txt", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  std::set<std::u16string> names;
  do names.insert(data.cFileName);
  while (FindNextFileW(search, &data));
  FindClose(search);
  EXPECT_EQ(names, std::set<std::u16string>{u"plain.txt"});
}

TEST_F(FilesNames, ExactNameWinsOverAnotherCase) {
  // Possible on the host only: two names that differ in case.
  writeHost(root() / "Same.txt", "upper");
  writeHost(root() / "same.txt", "lower");
  HANDLE file = open(u"\\same.txt", GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(readAll(file), "lower");
  closeHandle(file);
  // Any other spelling takes the first in byte order, every time.
  file = open(u"\\SAME.TXT", GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(readAll(file), "upper");
  closeHandle(file);
}

}  // namespace
}  // namespace kelo::test
