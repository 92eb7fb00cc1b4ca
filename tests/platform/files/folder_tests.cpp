// Folders, moving, copying, deleting and attributes.
#include "files_fixture.h"

namespace kelo::test {
namespace {

using FilesFolders = FilesTest;

// Changes the folder tree through path-based calls and checks the result on the host, where the
// real spelling of names shows. Paths are looked up without regard to case, but a new entry keeps
// the case it was given. Failures separate a missing last part (ERROR_FILE_NOT_FOUND) from a
// missing folder on the way to it (ERROR_PATH_NOT_FOUND). Attributes belong to the entry: they
// follow it through moves and copies and are read back from the device folder after a reboot.
TEST_F(FilesFolders, CreateAndRemoveFolders) {
  EXPECT_TRUE(CreateDirectoryW(u"\\My Documents", nullptr));
  EXPECT_TRUE(fs::is_directory(root() / "My Documents"));
  EXPECT_TRUE(CreateDirectoryW(u"\\my documents\\My Pictures\\", nullptr));  // a trailing backslash is fine
  EXPECT_TRUE(fs::is_directory(root() / "My Documents" / "My Pictures"));

  struct Case {
    const char16_t* path;
    DWORD error;
  };
  // Names in another case and the root itself count as existing. Only one level is created at a
  // time, so a missing parent is an error.
  const Case creates[] = {{u"\\My Documents", ERROR_ALREADY_EXISTS},
                          {u"\\MY DOCUMENTS", ERROR_ALREADY_EXISTS},
                          {u"\\", ERROR_ALREADY_EXISTS},
                          {u"\\missing\\child", ERROR_PATH_NOT_FOUND}};
  for (const Case& c : creates) {
    EXPECT_FALSE(CreateDirectoryW(c.path, nullptr));
    EXPECT_EQ(lastError(), c.error);
  }
  makeFile(u"\\My Documents\\file.txt", "f");
  // A file blocks the name just as a folder does.
  EXPECT_FALSE(CreateDirectoryW(u"\\My Documents\\file.txt", nullptr));
  EXPECT_EQ(lastError(), DWORD{ERROR_ALREADY_EXISTS});

  // "My Documents" still holds a folder and a file here, so it is not empty. The root is refused
  // outright.
  const Case removes[] = {{u"\\My Documents", ERROR_DIR_NOT_EMPTY},
                          {u"\\My Documents\\file.txt", ERROR_DIRECTORY},
                          {u"\\nothing", ERROR_FILE_NOT_FOUND},
                          {u"\\nothing\\deeper", ERROR_PATH_NOT_FOUND},
                          {u"\\", ERROR_ACCESS_DENIED}};
  for (const Case& c : removes) {
    EXPECT_FALSE(RemoveDirectoryW(c.path));
    EXPECT_EQ(lastError(), c.error);
  }
  // Only the inner folder goes; its parent still holds file.txt.
  EXPECT_TRUE(RemoveDirectoryW(u"\\MY DOCUMENTS\\my pictures"));
  EXPECT_FALSE(fs::exists(root() / "My Documents" / "My Pictures"));
}

TEST_F(FilesFolders, DeleteFileReportsWhatIsMissing) {
  ASSERT_TRUE(CreateDirectoryW(u"\\dir", nullptr));
  // A folder is not deleted as a file, even when it is empty.
  EXPECT_FALSE(DeleteFileW(u"\\dir"));
  EXPECT_EQ(lastError(), DWORD{ERROR_ACCESS_DENIED});
  EXPECT_FALSE(DeleteFileW(u"\\dir\\none.txt"));
  EXPECT_EQ(lastError(), DWORD{ERROR_FILE_NOT_FOUND});
  EXPECT_FALSE(DeleteFileW(u"\\none\\none.txt"));
  EXPECT_EQ(lastError(), DWORD{ERROR_PATH_NOT_FOUND});
  makeFile(u"\\dir\\x.txt", "x");
  EXPECT_TRUE(DeleteFileW(u"\\DIR\\X.TXT"));
  EXPECT_TRUE(fs::is_empty(root() / "dir"));
}

TEST_F(FilesFolders, MoveRenamesWithoutReplacing) {
  makeFile(u"\\a.txt", "a");
  makeFile(u"\\b.txt", "b");
  // "B.TXT" means the existing b.txt, so the move would replace it and is refused.
  EXPECT_FALSE(MoveFileW(u"\\a.txt", u"\\B.TXT"));
  EXPECT_EQ(lastError(), DWORD{ERROR_ALREADY_EXISTS});
  EXPECT_EQ(readHost(root() / "b.txt"), "b");
  EXPECT_FALSE(MoveFileW(u"\\none.txt", u"\\c.txt"));
  EXPECT_EQ(lastError(), DWORD{ERROR_FILE_NOT_FOUND});
  EXPECT_FALSE(MoveFileW(u"\\a.txt", u"\\none\\c.txt"));
  EXPECT_EQ(lastError(), DWORD{ERROR_PATH_NOT_FOUND});

  // The same entry in another case is a change of case.
  EXPECT_TRUE(MoveFileW(u"\\a.txt", u"\\A.TXT"));
  EXPECT_EQ(rootEntries(), (std::set<std::string>{"A.TXT", "b.txt"}));

  ASSERT_TRUE(CreateDirectoryW(u"\\dir", nullptr));
  // The path still says a.txt although the entry is now A.TXT on the host.
  EXPECT_TRUE(MoveFileW(u"\\a.txt", u"\\dir\\moved.txt"));
  EXPECT_EQ(readHost(root() / "dir" / "moved.txt"), "a");
  // A folder cannot be moved below itself.
  EXPECT_FALSE(MoveFileW(u"\\dir", u"\\dir\\inner"));
  EXPECT_EQ(lastError(), DWORD{ERROR_ACCESS_DENIED});
  EXPECT_TRUE(MoveFileW(u"\\dir", u"\\Renamed"));
  EXPECT_EQ(readHost(root() / "Renamed" / "moved.txt"), "a");
  EXPECT_FALSE(MoveFileW(u"\\", u"\\root2"));
  EXPECT_EQ(lastError(), DWORD{ERROR_ACCESS_DENIED});
}

TEST_F(FilesFolders, CopyReplacesWholeOrFailsIfAsked) {
  makeFile(u"\\src.txt", "source data");
  makeFile(u"\\dst.txt", "old");
  // TRUE as the last argument forbids replacing, and DST.txt finds dst.txt.
  EXPECT_FALSE(CopyFileW(u"\\src.txt", u"\\DST.txt", TRUE));
  EXPECT_EQ(lastError(), DWORD{ERROR_FILE_EXISTS});
  EXPECT_EQ(readHost(root() / "dst.txt"), "old");
  EXPECT_TRUE(CopyFileW(u"\\SRC.TXT", u"\\dst.txt", FALSE));
  EXPECT_EQ(readHost(root() / "dst.txt"), "source data");
  EXPECT_TRUE(CopyFileW(u"\\src.txt", u"\\new.txt", TRUE));
  EXPECT_EQ(readHost(root() / "new.txt"), "source data");
  // No temporary copy is left behind, nor seen.
  EXPECT_EQ(rootEntries(), (std::set<std::string>{"dst.txt", "new.txt", "src.txt"}));

  // Source and target are the same file. Replacing is allowed here, so the refusal comes from the
  // file being in use by its own copy.
  EXPECT_FALSE(CopyFileW(u"\\src.txt", u"\\src.txt", FALSE));
  EXPECT_EQ(lastError(), DWORD{ERROR_SHARING_VIOLATION});
  EXPECT_FALSE(CopyFileW(u"\\none.txt", u"\\x.txt", FALSE));
  EXPECT_EQ(lastError(), DWORD{ERROR_FILE_NOT_FOUND});
  ASSERT_TRUE(CreateDirectoryW(u"\\dir", nullptr));
  // Folders are refused both as the source and, below, as the target.
  EXPECT_FALSE(CopyFileW(u"\\dir", u"\\dir2", FALSE));
  EXPECT_EQ(lastError(), DWORD{ERROR_ACCESS_DENIED});
  EXPECT_FALSE(CopyFileW(u"\\src.txt", u"\\dir", FALSE));
  EXPECT_EQ(lastError(), DWORD{ERROR_ACCESS_DENIED});
}

TEST_F(FilesFolders, AttributesAreKeptFollowMovesAndSurviveAReboot) {
  makeFile(u"\\a.txt", "a");
  ASSERT_TRUE(CreateDirectoryW(u"\\dir", nullptr));
  EXPECT_EQ(GetFileAttributesW(u"\\a.txt"), DWORD{FILE_ATTRIBUTE_ARCHIVE});
  EXPECT_EQ(GetFileAttributesW(u"\\dir"), DWORD{FILE_ATTRIBUTE_DIRECTORY});
  EXPECT_EQ(GetFileAttributesW(u"\\"), DWORD{FILE_ATTRIBUTE_DIRECTORY});

  // Setting replaces the set: archive disappears because it is not named, and the directory bit is
  // dropped because it cannot turn a file into a folder.
  ASSERT_TRUE(SetFileAttributesW(u"\\A.TXT", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(GetFileAttributesW(u"\\a.txt"), DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM});
  // The other way round, a folder keeps its directory bit when the caller leaves it out.
  ASSERT_TRUE(SetFileAttributesW(u"\\dir", FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(GetFileAttributesW(u"\\dir"), DWORD{FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN});

  ASSERT_TRUE(MoveFileW(u"\\a.txt", u"\\dir\\b.txt"));
  EXPECT_EQ(GetFileAttributesW(u"\\dir\\b.txt"), DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM});
  // Renaming the folder must carry along the attributes of what lies inside it, not just its own.
  ASSERT_TRUE(MoveFileW(u"\\dir", u"\\folder"));
  EXPECT_EQ(GetFileAttributesW(u"\\folder\\b.txt"), DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM});
  ASSERT_TRUE(CopyFileW(u"\\folder\\b.txt", u"\\copy.txt", TRUE));
  EXPECT_EQ(GetFileAttributesW(u"\\copy.txt"), DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM});

  // The new phone boots from the same folder, so the attributes it reports must have been stored
  // there.
  reboot();
  EXPECT_EQ(GetFileAttributesW(u"\\folder"), DWORD{FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN});
  EXPECT_EQ(GetFileAttributesW(u"\\folder\\b.txt"), DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM});

  // A deleted file's attributes go with it.
  ASSERT_TRUE(DeleteFileW(u"\\folder\\b.txt"));
  // The same path as the deleted file; hidden and system must not return with the new one.
  makeFile(u"\\folder\\b.txt", "again");
  EXPECT_EQ(GetFileAttributesW(u"\\folder\\b.txt"), DWORD{FILE_ATTRIBUTE_ARCHIVE});

  EXPECT_EQ(GetFileAttributesW(u"\\none"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(lastError(), DWORD{ERROR_FILE_NOT_FOUND});
  EXPECT_EQ(GetFileAttributesW(u"\\none\\x"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(lastError(), DWORD{ERROR_PATH_NOT_FOUND});
  EXPECT_FALSE(SetFileAttributesW(u"\\", FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(lastError(), DWORD{ERROR_ACCESS_DENIED});
}

TEST_F(FilesFolders, AFileTheHostMadeReadOnlyIsReadOnly) {
  makeFile(u"\\host.txt", "h");
  // Write permission is taken away on the host, behind the phone's back. The phone must derive
  // read-only from it without any attribute having been set.
  fs::permissions(root() / "host.txt", fs::perms::owner_write, fs::perm_options::remove);
  EXPECT_EQ(GetFileAttributesW(u"\\host.txt"), DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE});
  EXPECT_EQ(open(u"\\host.txt", GENERIC_WRITE), INVALID_HANDLE_VALUE);
  EXPECT_EQ(lastError(), DWORD{ERROR_ACCESS_DENIED});
  // Leaving out read-only has to lift the restriction set on the host, so that the open for
  // writing below succeeds.
  ASSERT_TRUE(SetFileAttributesW(u"\\host.txt", FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(GetFileAttributesW(u"\\host.txt"), DWORD{FILE_ATTRIBUTE_ARCHIVE});
  HANDLE file = open(u"\\host.txt", GENERIC_WRITE);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  closeHandle(file);
}

TEST_F(FilesFolders, ADamagedAttributeStoreLosesOnlyItsBadLines) {
  makeFile(u"\\kept.txt", "k");
  // Puts one good entry into the store, which must survive the damage.
  ASSERT_TRUE(SetFileAttributesW(u"\\kept.txt", FILE_ATTRIBUTE_HIDDEN));
  {
    // Appending keeps that entry, and the block closes the stream so the lines are on the host
    // before the reboot reads them.
    std::ofstream store(root() / ".kelo-attributes", std::ios::app);
    // In order: no value at all, a value without a name, a value that is no number, an absolute
    // path, and a well-formed entry for a file that does not exist.
    store << "garbage\n00000002\nZZZZZZZZ kept.txt\n00000004 /absolute\n00000004 gone.txt\n";
  }
  reboot();
  EXPECT_EQ(GetFileAttributesW(u"\\kept.txt"), DWORD{FILE_ATTRIBUTE_HIDDEN});
  makeFile(u"\\gone.txt", "new");  // a stale entry does not reach a new file
  EXPECT_EQ(GetFileAttributesW(u"\\gone.txt"), DWORD{FILE_ATTRIBUTE_ARCHIVE});
}

}  // namespace
}  // namespace kelo::test
