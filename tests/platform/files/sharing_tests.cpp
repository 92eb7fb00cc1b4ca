// Sharing modes between open handles, and deleting or moving files that are open.
#include "files_fixture.h"

namespace kelo::test {
namespace {

using FilesSharing = FilesTest;

constexpr DWORD R = GENERIC_READ;
constexpr DWORD W = GENERIC_WRITE;
constexpr DWORD RW = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD SR = FILE_SHARE_READ;
constexpr DWORD SW = FILE_SHARE_WRITE;
constexpr DWORD SRW = FILE_SHARE_READ | FILE_SHARE_WRITE;

TEST_F(FilesSharing, ASecondOpenNeedsTheFirstsShareAndMustShareWhatTheFirstDoes) {
  struct Case {
    DWORD firstAccess, firstShare, secondAccess, secondShare;
    bool allowed;
  };
  const Case cases[] = {
      {R, 0, R, SRW, false},   // the first shares nothing
      {R, SR, R, SR, true},
      {R, SR, W, SRW, false},  // writing is not shared
      {R, SRW, W, SRW, true},
      {R, SRW, W, SW, false},  // the second must share the first's reading
      {W, SW, W, SW, true},
      {W, SW, R, SW, false},
      {W, SRW, R, SR, false},  // the second must share the first's writing
      {RW, SRW, RW, SRW, true},
      {0, 0, RW, SRW, true},   // a handle for attributes only keeps nobody out...
      {RW, SRW, 0, 0, true},   // ...and is kept out by nobody
  };
  makeFile(u"\\shared.txt", "s");
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "first " << std::hex << c.firstAccess << "/" << c.firstShare << ", second "
                                      << c.secondAccess << "/" << c.secondShare);
    HANDLE first = open(u"\\shared.txt", c.firstAccess, c.firstShare);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    // The second names the file in another case: it is still the same file.
    HANDLE second = open(u"\\SHARED.TXT", c.secondAccess, c.secondShare);
    if (c.allowed) {
      EXPECT_NE(second, INVALID_HANDLE_VALUE);
    } else {
      EXPECT_EQ(second, INVALID_HANDLE_VALUE);
      EXPECT_EQ(lastError(), DWORD{ERROR_SHARING_VIOLATION});
    }
    if (second != INVALID_HANDLE_VALUE) closeHandle(second);
    closeHandle(first);
  }
  // A refused CREATE_ALWAYS truncates nothing.
  HANDLE holder = open(u"\\shared.txt", R, SR);
  EXPECT_EQ(open(u"\\shared.txt", W, SRW, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(readHost(root() / "shared.txt"), "s");
  closeHandle(holder);
}

TEST_F(FilesSharing, DeleteNeedsEveryHandleToShareDelete) {
  makeFile(u"\\del.txt", "d");
  HANDLE holder = open(u"\\del.txt", R, SRW);
  EXPECT_FALSE(DeleteFileW(u"\\del.txt"));
  EXPECT_EQ(lastError(), DWORD{ERROR_SHARING_VIOLATION});
  EXPECT_TRUE(fs::exists(root() / "del.txt"));
  HANDLE sharing = open(u"\\del.txt", R, SRW | FILE_SHARE_DELETE);
  EXPECT_FALSE(DeleteFileW(u"\\DEL.txt"));  // the first handle still refuses
  closeHandle(holder);
  // Only handles that share deleting are left: the name goes, the handle reads on.
  EXPECT_TRUE(DeleteFileW(u"\\del.txt"));
  EXPECT_FALSE(fs::exists(root() / "del.txt"));
  EXPECT_EQ(readAll(sharing), "d");
  closeHandle(sharing);
}

TEST_F(FilesSharing, OpenFilesAndFoldersHoldingThemCannotBeMoved) {
  ASSERT_TRUE(CreateDirectoryW(u"\\dir", nullptr));
  makeFile(u"\\dir\\open.txt", "o");
  HANDLE holder = open(u"\\dir\\open.txt", R, SRW);
  EXPECT_FALSE(MoveFileW(u"\\dir\\open.txt", u"\\dir\\moved.txt"));
  EXPECT_EQ(lastError(), DWORD{ERROR_SHARING_VIOLATION});
  EXPECT_FALSE(MoveFileW(u"\\dir", u"\\dir2"));
  EXPECT_EQ(lastError(), DWORD{ERROR_SHARING_VIOLATION});
  closeHandle(holder);
  EXPECT_TRUE(MoveFileW(u"\\dir", u"\\dir2"));
  EXPECT_TRUE(fs::exists(root() / "dir2" / "open.txt"));
}

TEST_F(FilesSharing, CopyReadsOnlyWhatOthersLetItRead) {
  makeFile(u"\\src.txt", "c");
  HANDLE writer = open(u"\\src.txt", W, SW);
  EXPECT_FALSE(CopyFileW(u"\\src.txt", u"\\copy.txt", FALSE));
  EXPECT_EQ(lastError(), DWORD{ERROR_SHARING_VIOLATION});
  EXPECT_FALSE(fs::exists(root() / "copy.txt"));
  closeHandle(writer);
  // An open target would keep the file the copy replaces.
  makeFile(u"\\target.txt", "t");
  HANDLE target = open(u"\\target.txt", R, SRW);
  EXPECT_FALSE(CopyFileW(u"\\src.txt", u"\\target.txt", FALSE));
  EXPECT_EQ(lastError(), DWORD{ERROR_SHARING_VIOLATION});
  closeHandle(target);
  EXPECT_TRUE(CopyFileW(u"\\src.txt", u"\\target.txt", FALSE));
  EXPECT_EQ(readHost(root() / "target.txt"), "c");
}

}  // namespace
}  // namespace kelo::test
