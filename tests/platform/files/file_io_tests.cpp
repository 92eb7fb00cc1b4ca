// CreateFileW dispositions, reading, writing, the file pointer, the end of the
// file and what a handle may do.
#include "files_fixture.h"

namespace kelo::test {
namespace {

using FilesIo = FilesTest;

// Drives files through handles and checks outcomes from two sides: the return value with the
// thread's last error, and the bytes the host file holds under root(). Each test gets its own
// fixture and so its own device folder. open() defaults to no sharing and OPEN_EXISTING,
// writeAll() and readAll() move the handle's file pointer, and closeHandle() drops the entry that
// openHandles() counts. The last error belongs to the latest call that set it, so it is read
// before another API call is made.
TEST_F(FilesIo, DispositionsCreateOpenAndTruncate) {
  struct Case {
    DWORD disposition;
    bool existsBefore;
    DWORD failure;     // 0: the open succeeds
    DWORD lastError;   // after a successful open
    const char* after; // the file's content afterwards, null: no file
  };
  // Five dispositions, each against a missing and an existing file. Rows that fail never have
  // their lastError compared, so the 0 there means nothing. CREATE_ALWAYS and OPEN_ALWAYS return a
  // valid handle and still report ERROR_ALREADY_EXISTS, so a caller must judge success by the
  // handle and not by the last error.
  const Case cases[] = {
      {CREATE_NEW, false, 0, ERROR_SUCCESS, ""},
      {CREATE_NEW, true, ERROR_FILE_EXISTS, 0, "old"},
      {CREATE_ALWAYS, false, 0, ERROR_SUCCESS, ""},
      {CREATE_ALWAYS, true, 0, ERROR_ALREADY_EXISTS, ""},
      {OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, 0, nullptr},
      {OPEN_EXISTING, true, 0, ERROR_SUCCESS, "old"},
      {OPEN_ALWAYS, false, 0, ERROR_SUCCESS, ""},
      {OPEN_ALWAYS, true, 0, ERROR_ALREADY_EXISTS, "old"},
      {TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, 0, nullptr},
      {TRUNCATE_EXISTING, true, 0, ERROR_SUCCESS, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "disposition " << c.disposition << (c.existsBefore ? ", existing" : ", missing"));
    std::error_code ignored;
    // The rows share one file name, so what the previous row left is removed first. The error_code
    // overload keeps a removal failure from throwing.
    fs::remove(root() / "f.txt", ignored);
    if (c.existsBefore) writeHost(root() / "f.txt", "old");
    // A value that no row expects: a row with ERROR_SUCCESS passes only if the open itself resets
    // the last error.
    threadContext().lastError = 12345;
    // Write access is asked for throughout because TRUNCATE_EXISTING is refused without it.
    // Sharing nothing works since each row closes its handle before the next one opens the file.
    HANDLE file = open(u"\\f.txt", GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
    if (c.failure) {
      EXPECT_EQ(file, INVALID_HANDLE_VALUE);
      EXPECT_EQ(lastError(), c.failure);
    } else {
      ASSERT_NE(file, INVALID_HANDLE_VALUE);
      EXPECT_EQ(lastError(), c.lastError);
      closeHandle(file);
    }
    // This tests the pointer, not the text: "" is not null and takes the content branch, and only
    // nullptr demands that the file be absent.
    if (c.after) {
      EXPECT_EQ(readHost(root() / "f.txt"), c.after);
    } else {
      EXPECT_FALSE(fs::exists(root() / "f.txt"));
    }
  }
  // Refused opens must not leave an entry in the handle table either.
  EXPECT_EQ(openHandles(), 0u);
}

TEST_F(FilesIo, ReadWriteAndSeekFromEachOrigin) {
  HANDLE file = open(u"\\data.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  writeAll(file, "hello world");
  // The write left the pointer at 11, the length of the text; offset 6 is the 'w'.
  EXPECT_EQ(SetFilePointer(file, 6, nullptr, FILE_BEGIN), 6u);
  EXPECT_EQ(readAll(file, 5), "world");
  EXPECT_EQ(readAll(file), "");  // at the end: success with nothing read
  // Reading "world" moved the pointer to 11 and the empty read left it there, so 11 - 5 = 6. From
  // the end, 11 - 11 = 0.
  EXPECT_EQ(SetFilePointer(file, -5, nullptr, FILE_CURRENT), 6u);
  EXPECT_EQ(SetFilePointer(file, -11, nullptr, FILE_END), 0u);
  // Writing in the middle overwrites in place: one byte replaces the 'h' and the other ten stay.
  writeAll(file, "J");
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_BEGIN), 0u);
  // readAll() asks for up to 4096 bytes and gets 11, which leaves the pointer at 11. The check
  // after the refused seek relies on that.
  EXPECT_EQ(readAll(file), "Jello world");

  // Before the start: refused, and the position stays.
  EXPECT_EQ(SetFilePointer(file, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(lastError(), DWORD{ERROR_NEGATIVE_SEEK});
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 11u);
  // 7 is none of the three origins, so even a distance of zero is refused.
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, 7), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(lastError(), DWORD{ERROR_INVALID_PARAMETER});

  // Past the end: the gap reads as zeros once written after.
  EXPECT_EQ(SetFilePointer(file, 3, nullptr, FILE_END), 14u);
  writeAll(file, "!");
  // The host file is read while the handle is still open, so the write must show without a close.
  // The content is 11 old bytes, 3 zeros and the '!' at offset 14. The explicit length 15 is
  // needed because a string built from the literal alone would stop at the first zero.
  EXPECT_EQ(readHost(root() / "data.bin"), std::string("Jello world\0\0\0!", 15));
  closeHandle(file);
}

TEST_F(FilesIo, PositionsAndSizesBeyondFourGigabytesUseTheHighPart) {
  HANDLE file = open(u"\\big.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  LONG high = 1;
  // High part 1 and low part 16 make the position 4 GiB + 16. The return value carries the low
  // half and high is overwritten with the upper half.
  EXPECT_EQ(SetFilePointer(file, 16, &high, FILE_BEGIN), 16u);
  EXPECT_EQ(high, 1);
  writeAll(file, "x");  // a sparse file of 4 GiB + 17 bytes
  DWORD sizeHigh = 0;
  // The size splits the same way: 1 in the high part and 17 in the low part.
  EXPECT_EQ(GetFileSize(file, &sizeHigh), 17u);
  EXPECT_EQ(sizeHigh, 1u);
  EXPECT_EQ(lastError(), DWORD{ERROR_SUCCESS});

  // A low part of 0xFFFFFFFF is a position, told apart by the last error.
  high = -1;
  // Both halves at -1 form the 64-bit distance -1, which lies before the start. The return value
  // equals that of a valid position further down, so only the last error shows the failure.
  EXPECT_EQ(SetFilePointer(file, -1, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(lastError(), DWORD{ERROR_NEGATIVE_SEEK});
  high = 1;
  // Starts from a non-zero last error, so that ERROR_SUCCESS below must come from the seek itself.
  threadContext().lastError = 99;
  // With high at 1 the low half is taken as unsigned: the position is 0x1FFFFFFFF, one byte short
  // of 8 GiB, and not 4 GiB - 1.
  EXPECT_EQ(SetFilePointer(file, -1, &high, FILE_BEGIN), 0xFFFFFFFFu);
  EXPECT_EQ(high, 1);
  EXPECT_EQ(lastError(), DWORD{ERROR_SUCCESS});

  // Without the high part a position that needs one is refused.
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(lastError(), DWORD{ERROR_INVALID_PARAMETER});
  high = 0;
  // Moving by zero reads the position back. It is still 0x1FFFFFFFF, so the refused seek to the
  // end did not move the pointer. high is input as well as output and has to be 0 for the distance
  // to be zero.
  EXPECT_EQ(SetFilePointer(file, 0, &high, FILE_CURRENT), 0xFFFFFFFFu);
  EXPECT_EQ(high, 1);
  closeHandle(file);
}

TEST_F(FilesIo, SetEndOfFileCutsAndExtendsAtThePosition) {
  HANDLE file = open(u"\\end.txt", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  writeAll(file, "0123456789");
  // SetEndOfFile takes no size; the file pointer is the new length, so each call needs a seek
  // before it.
  SetFilePointer(file, 4, nullptr, FILE_BEGIN);
  ASSERT_TRUE(SetEndOfFile(file));
  EXPECT_EQ(GetFileSize(file, nullptr), 4u);
  // The file is 4 bytes long here and the seek goes past its end. The extension to 8 must give
  // zeros for bytes 4 to 7, not the "4567" that was cut off.
  SetFilePointer(file, 8, nullptr, FILE_BEGIN);
  ASSERT_TRUE(SetEndOfFile(file));
  EXPECT_EQ(readHost(root() / "end.txt"), std::string("0123\0\0\0\0", 8));
  closeHandle(file);
}

TEST_F(FilesIo, AHandleDoesOnlyWhatItsAccessAllows) {
  makeFile(u"\\a.txt", "abc");
  // Both opens share reading and writing, because each has to tolerate the access of the other for
  // the two handles to exist together.
  HANDLE reader = open(u"\\a.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  HANDLE writer = open(u"\\a.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  // Starts at 7 so that the 0 expected below shows that a refused write clears the count.
  DWORD moved = 7;
  char buffer[4];
  EXPECT_FALSE(WriteFile(reader, "x", 1, &moved, nullptr));
  EXPECT_EQ(lastError(), DWORD{ERROR_ACCESS_DENIED});
  EXPECT_EQ(moved, 0u);
  EXPECT_FALSE(SetEndOfFile(reader));
  EXPECT_EQ(lastError(), DWORD{ERROR_ACCESS_DENIED});
  EXPECT_FALSE(FlushFileBuffers(reader));
  EXPECT_FALSE(ReadFile(writer, buffer, sizeof buffer, &moved, nullptr));
  EXPECT_EQ(lastError(), DWORD{ERROR_ACCESS_DENIED});
  EXPECT_TRUE(FlushFileBuffers(writer));
  // Truncation needs write access even though the file exists.
  EXPECT_EQ(open(u"\\a.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, TRUNCATE_EXISTING),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(lastError(), DWORD{ERROR_ACCESS_DENIED});
  closeHandle(reader);
  closeHandle(writer);
  // Neither the refused write nor the refused truncating open has changed the content.
  EXPECT_EQ(readHost(root() / "a.txt"), "abc");
}

TEST_F(FilesIo, ClosedAndForeignHandlesAreInvalid) {
  HANDLE file = open(u"\\c.txt", GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(closeHandle(file));
  DWORD written = 0;
  // The handle still has its old value, but its table entry is gone.
  EXPECT_FALSE(WriteFile(file, "x", 1, &written, nullptr));
  EXPECT_EQ(lastError(), DWORD{ERROR_INVALID_HANDLE});
  EXPECT_EQ(GetFileSize(INVALID_HANDLE_VALUE, nullptr), INVALID_FILE_SIZE);
  EXPECT_EQ(lastError(), DWORD{ERROR_INVALID_HANDLE});
  // A search handle is no file.
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(u"\\c.txt", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(SetFilePointer(search, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(lastError(), DWORD{ERROR_INVALID_HANDLE});
  FindClose(search);
  EXPECT_EQ(openHandles(), 0u);
}

TEST_F(FilesIo, FoldersAndBadArgumentsAreRefused) {
  ASSERT_TRUE(CreateDirectoryW(u"\\Folder", nullptr));
  EXPECT_EQ(open(u"\\Folder", GENERIC_READ), INVALID_HANDLE_VALUE);
  EXPECT_EQ(lastError(), DWORD{ERROR_ACCESS_DENIED});
  EXPECT_EQ(open(u"\\", GENERIC_READ), INVALID_HANDLE_VALUE);
  EXPECT_EQ(lastError(), DWORD{ERROR_ACCESS_DENIED});
  // Disposition 0 is below CREATE_NEW, the lowest valid one. The next case passes a share bit
  // outside the defined ones.
  EXPECT_EQ(open(u"\\x.txt", GENERIC_WRITE, 0, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(lastError(), DWORD{ERROR_INVALID_PARAMETER});
  EXPECT_EQ(open(u"\\x.txt", GENERIC_WRITE, 0x80, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(lastError(), DWORD{ERROR_INVALID_PARAMETER});
  // Calls CreateFileW directly, since open() has no parameter for flags.
  EXPECT_EQ(CreateFileW(u"\\x.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_OVERLAPPED, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(lastError(), DWORD{ERROR_INVALID_PARAMETER});
  // A null path is a bad argument, whereas an empty one counts as a path that cannot be found.
  EXPECT_EQ(open(nullptr, GENERIC_READ), INVALID_HANDLE_VALUE);
  EXPECT_EQ(lastError(), DWORD{ERROR_INVALID_PARAMETER});
  EXPECT_EQ(open(u"", GENERIC_READ), INVALID_HANDLE_VALUE);
  EXPECT_EQ(lastError(), DWORD{ERROR_PATH_NOT_FOUND});
  // Creating a file does not create its parent folder.
  EXPECT_EQ(open(u"\\missing\\x.txt", GENERIC_WRITE, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(lastError(), DWORD{ERROR_PATH_NOT_FOUND});
  // The three refused creations of this name must fail before anything is made on the host.
  EXPECT_FALSE(fs::exists(root() / "x.txt"));
}

TEST_F(FilesIo, ReadOnlyFilesCannotBeWrittenOrDeleted) {
  HANDLE file = CreateFileW(u"\\ro.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_READONLY, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  writeAll(file, "kept");  // the handle that created it may still write
  closeHandle(file);
  // The archive attribute is added although the creation asked only for read-only.
  EXPECT_EQ(GetFileAttributesW(u"\\ro.txt"), DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE});
  EXPECT_EQ(open(u"\\ro.txt", GENERIC_WRITE), INVALID_HANDLE_VALUE);
  EXPECT_EQ(lastError(), DWORD{ERROR_ACCESS_DENIED});
  // CREATE_ALWAYS would empty the file, so it is refused even when the handle asks only for
  // reading.
  EXPECT_EQ(open(u"\\ro.txt", GENERIC_READ, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(lastError(), DWORD{ERROR_ACCESS_DENIED});
  EXPECT_FALSE(DeleteFileW(u"\\ro.txt"));
  EXPECT_EQ(lastError(), DWORD{ERROR_ACCESS_DENIED});
  EXPECT_EQ(readHost(root() / "ro.txt"), "kept");
  HANDLE reader = open(u"\\ro.txt", GENERIC_READ);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  closeHandle(reader);

  // Setting attributes replaces the whole set, so NORMAL drops both read-only and archive, and
  // deletion is allowed again.
  ASSERT_TRUE(SetFileAttributesW(u"\\ro.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesW(u"\\ro.txt"), DWORD{FILE_ATTRIBUTE_NORMAL});
  EXPECT_TRUE(DeleteFileW(u"\\ro.txt"));
}

TEST_F(FilesIo, FileTimesAreTheHostsAndTheWriteTimeCanBeSet) {
  HANDLE file = open(u"\\t.txt", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  FILETIME created{}, accessed{}, written{};
  ASSERT_TRUE(GetFileTime(file, &created, &accessed, &written));
  // The low half wraps after 2^32 steps of 100 ns, about 429 seconds, so a present-day time has a
  // non-zero high half.
  EXPECT_NE(written.dwHighDateTime, 0u);
  // 2020-01-01 00:00:00 UTC.
  const uint64_t value = 132223104000000000ull;
  const FILETIME wanted{static_cast<DWORD>(value & 0xFFFFFFFFu), static_cast<DWORD>(value >> 32)};
  // Null pointers leave the creation and access times out of the request.
  ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &wanted));
  ASSERT_TRUE(GetFileTime(file, nullptr, nullptr, &written));
  EXPECT_EQ(written.dwLowDateTime, wanted.dwLowDateTime);
  EXPECT_EQ(written.dwHighDateTime, wanted.dwHighDateTime);
  // The host keeps no creation time to set: refused rather than ignored.
  EXPECT_FALSE(SetFileTime(file, &wanted, nullptr, nullptr));
  EXPECT_EQ(lastError(), DWORD{ERROR_NOT_SUPPORTED});
  closeHandle(file);
}

TEST_F(FilesIo, FilesLeftOpenOutliveTheirPhoneSafely) {
  // This handle is deliberately not closed: the reboot has to release it.
  HANDLE file = open(u"\\left.txt", GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  FILE* stream = _wfopen(u"\\stream.txt", u"w");
  ASSERT_NE(stream, nullptr);
  // The phone goes down with both still open: its file system is gone before
  // its handle table lets go of the file.
  reboot();
  // The stream still belongs to the caller and closes cleanly.
  EXPECT_GT(std::fputs("late", stream), 0);
  EXPECT_EQ(std::fclose(stream), 0);
  EXPECT_EQ(readHost(root() / "stream.txt"), "late");
  // Nothing of the old phone holds the file now.
  HANDLE again = open(u"\\left.txt", GENERIC_WRITE);
  // The open shares nothing and asks for writing, so it would collide with a handle of the old
  // phone that still held the file.
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  closeHandle(again);
}

}  // namespace
}  // namespace kelo::test
