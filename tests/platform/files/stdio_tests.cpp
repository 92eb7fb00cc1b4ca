// _wfopen and _wremove: C streams over phone paths.
#include <cerrno>
#include <cstdio>

#include "files_fixture.h"

namespace kelo::test {
namespace {

using FilesStdio = FilesTest;

// Opens C streams on phone paths and compares what they read, write and report with the bytes on
// the host, with errno and with the thread's last error. readStream collects everything from the
// current position to the end, so callers seek first when they want the whole file.
std::string readStream(FILE* stream) {
  std::string text;
  char buffer[256];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) text.append(buffer, n);
  return text;
}

TEST_F(FilesStdio, AppendPlusAppendsEveryWriteAndReadsFromTheStart) {
  FILE* log = _wfopen(u"\\cameralog.txt", u"a+");
  ASSERT_NE(log, nullptr);
  std::fputs("####first####\r\n", log);
  ASSERT_EQ(std::fclose(log), 0);
  EXPECT_EQ(readHost(root() / "cameralog.txt"), "####first####\r\n");

  // Another spelling has to reach the same file; the check on the root's entries at the end shows
  // that no second one was made.
  log = _wfopen(u"\\CAMERALOG.TXT", u"a+");
  ASSERT_NE(log, nullptr);
  std::fputs("second\r\n", log);
  // Reading starts at the beginning; a write after a seek still goes to the end.
  ASSERT_EQ(std::fseek(log, 0, SEEK_SET), 0);
  EXPECT_EQ(readStream(log), "####first####\r\nsecond\r\n");
  // C requires a reposition between reading and writing on one stream. The position is now 0, yet
  // "third" has to land after "second".
  ASSERT_EQ(std::fseek(log, 0, SEEK_SET), 0);
  std::fputs("third\r\n", log);
  ASSERT_EQ(std::fclose(log), 0);
  EXPECT_EQ(readHost(root() / "cameralog.txt"), "####first####\r\nsecond\r\nthird\r\n");
  EXPECT_EQ(rootEntries(), std::set<std::string>{"cameralog.txt"});
}

TEST_F(FilesStdio, ModesOpenCreateAndTruncateAsFopenDoes) {
  makeFile(u"\\f.txt", "old content");
  FILE* stream = _wfopen(u"\\f.txt", u"rb");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(readStream(stream), "old content");
  EXPECT_EQ(std::fputs("x", stream), EOF);  // a read-only stream
  std::fclose(stream);

  stream = _wfopen(u"\\f.txt", u"r+");
  ASSERT_NE(stream, nullptr);
  // "r+" neither truncates nor appends, so three characters replace the first three of "old
  // content" and the rest stays.
  std::fputs("OLD", stream);
  std::fclose(stream);
  EXPECT_EQ(readHost(root() / "f.txt"), "OLD content");

  stream = _wfopen(u"\\f.txt", u"wt");
  ASSERT_NE(stream, nullptr);
  std::fputs("new", stream);
  std::fclose(stream);
  EXPECT_EQ(readHost(root() / "f.txt"), "new");

  EXPECT_EQ(_wfopen(u"\\f.txt", u"wx"), nullptr);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(lastError(), DWORD{ERROR_FILE_EXISTS});
  EXPECT_EQ(_wfopen(u"\\none.txt", u"r"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(lastError(), DWORD{ERROR_FILE_NOT_FOUND});
  // "x" is accepted after "w" above but refused after "a". Clearing errno each round keeps an
  // earlier EINVAL from passing for this one.
  for (const char16_t* mode : {u"", u"q", u"rw", u"r+z", u"ax"}) {
    errno = 0;
    EXPECT_EQ(_wfopen(u"\\f.txt", mode), nullptr);
    EXPECT_EQ(errno, EINVAL);
  }
  EXPECT_EQ(_wfopen(u"\\f.txt", nullptr), nullptr);
  EXPECT_EQ(_wfopen(u"\\..\\f.txt", u"r"), nullptr);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(lastError(), DWORD{ERROR_ACCESS_DENIED});
}

TEST_F(FilesStdio, StreamsShareLikeTheRuntimeAndCountAgainstTheQuota) {
  FILE* stream = _wfopen(u"\\log.txt", u"a");
  ASSERT_NE(stream, nullptr);
  // Open for writing with read and write shared: a reader may join, a deleter may not.
  HANDLE reader = open(u"\\log.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  closeHandle(reader);
  EXPECT_FALSE(DeleteFileW(u"\\log.txt"));
  EXPECT_EQ(lastError(), DWORD{ERROR_SHARING_VIOLATION});

  // Set after the file was opened and while it is empty, so exactly ten more bytes fit.
  files().setFreeBytes(VolumeId::Main, 10);
  std::fputs("0123456789", stream);
  // fputs may only fill the stream's buffer; the flush forces the write that is charged to the
  // quota.
  EXPECT_EQ(std::fflush(stream), 0);
  ULARGE_INTEGER free{};
  ASSERT_TRUE(GetDiskFreeSpaceExW(u"\\", nullptr, nullptr, &free));
  EXPECT_EQ(free.QuadPart, 0u);
  std::fputs("more", stream);
  // The four bytes find no room left, and the error surfaces at the flush, not necessarily at
  // fputs.
  EXPECT_NE(std::fflush(stream), 0);
  EXPECT_EQ(errno, ENOSPC);
  std::fclose(stream);
  EXPECT_EQ(readHost(root() / "log.txt"), "0123456789");
}

TEST_F(FilesStdio, RemoveDeletesAsDeleteFileDoes) {
  makeFile(u"\\gone.txt", "g");
  EXPECT_EQ(_wremove(u"\\GONE.txt"), 0);
  EXPECT_FALSE(fs::exists(root() / "gone.txt"));
  // The name is already gone, so the second removal fails and sets both errno and the last error.
  EXPECT_EQ(_wremove(u"\\gone.txt"), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(lastError(), DWORD{ERROR_FILE_NOT_FOUND});
}

}  // namespace
}  // namespace kelo::test
