// SHGetSpecialFolderPathW: the phone's personal, picture and system folders.
#include "files_fixture.h"

namespace kelo::test {
namespace {

using FilesSpecialFolders = FilesTest;

// Checks what SHGetSpecialFolderPathW writes to the caller's buffer, what it creates on the host
// and which errors it leaves. The steps inside a test build on each other: creating the pictures
// folder also creates its parent, which the later lookup without creation relies on.
TEST_F(FilesSpecialFolders, FoldersAreCreatedWhenAskedAndHaveNoTrailingBackslash) {
  WCHAR path[MAX_PATH] = u"untouched";
  EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_MYPICTURES, FALSE));
  EXPECT_EQ(lastError(), DWORD{ERROR_FILE_NOT_FOUND});
  EXPECT_EQ(std::u16string(path), u"untouched");
  EXPECT_FALSE(fs::exists(root() / "My Documents"));

  ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_MYPICTURES, TRUE));
  EXPECT_EQ(std::u16string(path), u"\\My Documents\\My Pictures");
  EXPECT_TRUE(fs::is_directory(root() / "My Documents" / "My Pictures"));
  ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_PERSONAL, FALSE));
  EXPECT_EQ(std::u16string(path), u"\\My Documents");
  // The create flag inside the folder id is enough, even though the last argument is FALSE.
  ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_WINDOWS | CSIDL_FLAG_CREATE, FALSE));
  EXPECT_EQ(std::u16string(path), u"\\Windows");
  EXPECT_TRUE(fs::is_directory(root() / "Windows"));
}

TEST_F(FilesSpecialFolders, AnExistingFolderInAnotherCaseIsTheFolder) {
  fs::create_directories(root() / "my documents" / "MY PICTURES");
  WCHAR path[MAX_PATH] = {};
  ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_MYPICTURES, TRUE));
  // The returned path has the standard spelling, not the host's; it still works because lookups
  // ignore case. The host checks below show that no second folder was made.
  EXPECT_EQ(std::u16string(path), u"\\My Documents\\My Pictures");
  EXPECT_EQ(rootEntries(), std::set<std::string>{"my documents"});
  EXPECT_EQ(hostNames(root() / "my documents"), std::set<std::string>{"MY PICTURES"});
}

TEST_F(FilesSpecialFolders, UnknownFoldersAndAFileInTheWayFail) {
  WCHAR path[MAX_PATH] = {};
  EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, path, 0x1A, TRUE));
  EXPECT_EQ(lastError(), DWORD{ERROR_INVALID_PARAMETER});
  EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, nullptr, CSIDL_PERSONAL, TRUE));
  EXPECT_EQ(lastError(), DWORD{ERROR_INVALID_PARAMETER});
  makeFile(u"\\My Documents", "a file");
  EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_MYPICTURES, TRUE));
  // The file stands where the parent folder would go, so creation stops there and the file keeps
  // its content.
  EXPECT_EQ(lastError(), DWORD{ERROR_FILE_EXISTS});
  EXPECT_EQ(readHost(root() / "My Documents"), "a file");
}

}  // namespace
}  // namespace kelo::test
