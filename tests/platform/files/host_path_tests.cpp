// The host-path helpers other areas use to hand phone files to host libraries.
#include "files_fixture.h"

namespace kelo::test {
namespace {

using FilesHostPaths = FilesTest;

// Translates phone paths to host paths and back. hostPathOfExisting() needs the entry to be there,
// hostPathForNew() needs only its folder, and phonePathOfHost() goes the other way for the root
// and a mounted card. Each returns either a path or a Windows error code, so a result is tested
// before it is read.
TEST_F(FilesHostPaths, ExistingEntriesResolveInAnyCase) {
  fs::create_directories(root() / "Windows");
  writeHost(root() / "Windows" / "Snapcore.dll", "module");
  auto host = files().hostPathOfExisting(u"\\WINDOWS\\snapcore.DLL");
  ASSERT_TRUE(host);
  EXPECT_EQ(*host, root() / "Windows" / "Snapcore.dll");
  auto folder = files().hostPathOfExisting(u"\\");
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, root());
  auto missing = files().hostPathOfExisting(u"\\Windows\\none.dll");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), DWORD{ERROR_FILE_NOT_FOUND});
}

TEST_F(FilesHostPaths, NewFilesKeepTheGivenCaseInExistingFolders) {
  fs::create_directories(root() / "My Documents");
  writeHost(root() / "My Documents" / "Old.jpg", "");
  auto fresh = files().hostPathForNew(u"\\my documents\\New.JPG");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(*fresh, root() / "My Documents" / "New.JPG");
  EXPECT_FALSE(fs::exists(*fresh));  // nothing is made
  // When the file already exists, its spelling on the host wins over the one given, so no second
  // file differing only in case can arise.
  auto existing = files().hostPathForNew(u"\\my documents\\OLD.JPG");
  ASSERT_TRUE(existing);
  EXPECT_EQ(*existing, root() / "My Documents" / "Old.jpg");
  struct Case {
    const char16_t* path;
    DWORD error;
  };
  // An existing folder cannot be a file's target, the card's folder is missing because no card is
  // mounted here, and ".." may not climb out of the root.
  for (const Case& c : {Case{u"\\none\\x.jpg", ERROR_PATH_NOT_FOUND}, Case{u"\\My Documents", ERROR_ACCESS_DENIED},
                        Case{u"\\", ERROR_ACCESS_DENIED}, Case{u"\\Storage Card\\x.jpg", ERROR_PATH_NOT_FOUND},
                        Case{u"\\..\\x.jpg", ERROR_ACCESS_DENIED}}) {
    auto result = files().hostPathForNew(c.path);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
}

TEST_F(FilesHostPaths, HostPathsMapBackToPhonePaths) {
  TempDir card;
  // The card must be mounted first: only then does its host folder correspond to \Storage Card.
  ASSERT_EQ(files().mountCard(card.path()), DWORD{ERROR_SUCCESS});
  // Nothing was created at this place, so the mapping does not need the entry to exist.
  auto inRoot = files().phonePathOfHost(root() / "My Documents" / "a.jpg");
  ASSERT_TRUE(inRoot);
  EXPECT_EQ(*inRoot, u"\\My Documents\\a.jpg");
  auto rootItself = files().phonePathOfHost(root());
  ASSERT_TRUE(rootItself);
  EXPECT_EQ(*rootItself, u"\\");
  auto onCard = files().phonePathOfHost(card.path() / "DCIM" / "b.jpg");
  ASSERT_TRUE(onCard);
  EXPECT_EQ(*onCard, u"\\Storage Card\\DCIM\\b.jpg");
  // And the way there and back meets.
  writeHost(card.path() / "c.jpg", "");
  auto there = files().hostPathOfExisting(u"\\Storage Card\\c.jpg");
  ASSERT_TRUE(there);
  auto back = files().phonePathOfHost(*there);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, u"\\Storage Card\\c.jpg");

  // root() / ".." / "x" begins with the root's path and still leads out of it. The attribute store
  // lies inside but is withheld.
  for (const fs::path& outside : {root().parent_path(), fs::path("/etc/passwd"), root() / ".." / "x",
                                  root() / ".kelo-attributes"}) {
    auto result = files().phonePathOfHost(outside);
    ASSERT_FALSE(result) << outside;
    EXPECT_EQ(result.error(), DWORD{ERROR_ACCESS_DENIED});
  }
  // A link inside the root is followed first, and leads outside.
  fs::create_directory_symlink(root().parent_path(), root() / "up");
  // By its text this path is below the root; followed through the link it is x in the root's
  // parent.
  auto linked = files().phonePathOfHost(root() / "up" / "x");
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error(), DWORD{ERROR_ACCESS_DENIED});
}

}  // namespace
}  // namespace kelo::test
