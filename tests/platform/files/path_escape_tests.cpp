// No phone path leaves the device root: every call refuses an escaping path with
// ERROR_ACCESS_DENIED and touches nothing outside.
#include <unistd.h>

#include <functional>

#include "files_fixture.h"
#include "strings/unicode.h"

namespace kelo::test {
namespace {

using namespace std::string_view_literals;

// Sets up a device root with links that lead out of it and a sentinel folder beside it, then feeds
// escaping paths to the file calls and checks that each one fails with ERROR_ACCESS_DENIED. The
// constructor makes the outside folder, the links, the empty folder "a" and inside.txt, and only
// then records the root's names. expectNothingChanged compares the host with that record, so a
// test that ends with it must leave the root as it found it.
class FilesPathEscape : public FilesTest {
 protected:
  FilesPathEscape() {
    // A folder beside the device root, where a "\.." would land.
    sentinel_ = root().parent_path() / (root().filename().string() + "-sentinel");
    fs::create_directories(sentinel_);
    writeHost(sentinel_ / "keep.txt", "outside");
    fs::create_directory_symlink(sentinel_, root() / "link");
    fs::create_symlink(sentinel_ / "keep.txt", root() / "linkfile");
    fs::create_directory(root() / "a");
    writeHost(root() / "inside.txt", "inside");
    // This has to stay the last step of the setup: an entry made in the root after it would count
    // as a change.
    rootBefore_ = rootEntries();
  }
  // The sentinel lies outside the root, so it is removed here. The error_code overload keeps a
  // failed removal from throwing out of the destructor.
  ~FilesPathEscape() override {
    std::error_code ignored;
    fs::remove_all(sentinel_, ignored);
  }

  std::u16string sentinelName() const { return toUtf16(sentinel_.filename().string()); }
  std::u16string sentinelHostPath() const { return toUtf16(sentinel_.string()); }

  // Names alone would miss a file overwritten in place, so the contents are read too. The check on
  // "a" catches a ".." that was dropped instead of refused: "\a\..\b.txt" would then land there as
  // b.txt.
  void expectNothingChanged() {
    EXPECT_EQ(hostNames(sentinel_), std::set<std::string>{"keep.txt"});
    EXPECT_EQ(readHost(sentinel_ / "keep.txt"), "outside");
    EXPECT_EQ(rootEntries(), rootBefore_);
    EXPECT_TRUE(fs::is_empty(root() / "a"));
    EXPECT_EQ(readHost(root() / "inside.txt"), "inside");
  }

  fs::path sentinel_;
  std::set<std::string> rootBefore_;
};

// Runs every path through every call, 17 by 14, so a new row in either table is tested against the
// whole of the other. Each lambda returns true when the call accepted the path, whatever that API
// uses as its failure value.
TEST_F(FilesPathEscape, EveryCallRefusesEveryEscapingPath) {
  const std::u16string s = sentinelName();
  const std::vector<std::u16string> paths = {
      u"..\\" + s + u"\\x.txt",
      u"\\..\\" + s + u"\\x.txt",
      u"\\..\\..\\x.txt",
      u"\\a\\..\\b.txt",            // stays inside, yet ".." is never taken
      u"\\a\\..\\..\\" + s,
      u"\\a/../b.txt",              // mixed separators
      u"\\../" + s + u"/x.txt",
      u"/etc/passwd",
      sentinelHostPath() + u"/x.txt",  // a host absolute path
      u"C:\\Windows",
      u"c:x.txt",
      u"\\\\server\\share\\x.txt",
      u"\\link\\x.txt",             // a symbolic link inside the root, to a folder outside
      u"\\link",
      u"\\LINK\\keep.txt",
      u"\\linkfile",                // a symbolic link to a file outside
      u"\\.kelo-attributes",        // the file system's own files
  };
  // Each call with the path as its (first or second) argument.
  const std::vector<std::pair<const char*, std::function<bool(const char16_t*)>>> calls = {
      {"CreateFileW write", [&](const char16_t* p) { return open(p, GENERIC_WRITE, 0, CREATE_ALWAYS) != INVALID_HANDLE_VALUE; }},
      {"CreateFileW read", [&](const char16_t* p) { return open(p, GENERIC_READ) != INVALID_HANDLE_VALUE; }},
      {"CreateDirectoryW", [](const char16_t* p) { return CreateDirectoryW(p, nullptr) != FALSE; }},
      {"DeleteFileW", [](const char16_t* p) { return DeleteFileW(p) != FALSE; }},
      {"RemoveDirectoryW", [](const char16_t* p) { return RemoveDirectoryW(p) != FALSE; }},
      {"GetFileAttributesW", [](const char16_t* p) { return GetFileAttributesW(p) != INVALID_FILE_ATTRIBUTES; }},
      {"SetFileAttributesW", [](const char16_t* p) { return SetFileAttributesW(p, FILE_ATTRIBUTE_HIDDEN) != FALSE; }},
      {"MoveFileW to", [](const char16_t* p) { return MoveFileW(u"\\inside.txt", p) != FALSE; }},
      {"MoveFileW from", [](const char16_t* p) { return MoveFileW(p, u"\\moved.txt") != FALSE; }},
      {"CopyFileW to", [](const char16_t* p) { return CopyFileW(u"\\inside.txt", p, FALSE) != FALSE; }},
      {"CopyFileW from", [](const char16_t* p) { return CopyFileW(p, u"\\copied.txt", FALSE) != FALSE; }},
      {"GetDiskFreeSpaceExW", [](const char16_t* p) {
         ULARGE_INTEGER free;
         return GetDiskFreeSpaceExW(p, &free, nullptr, nullptr) != FALSE;
       }},
      {"FindFirstFileW", [](const char16_t* p) {
         WIN32_FIND_DATAW data;
         return FindFirstFileW(p, &data) != INVALID_HANDLE_VALUE;
       }},
      {"_wfopen", [](const char16_t* p) {
         // "a+" creates a missing file, so an accepted path would also leave something on the host
         // for expectNothingChanged to find.
         FILE* stream = _wfopen(p, u"a+");
         if (stream) std::fclose(stream);
         return stream != nullptr;
       }},
  };
  for (const auto& path : paths) {
    for (const auto& [name, call] : calls) {
      // Without this reset, the ERROR_ACCESS_DENIED left by the previous call would satisfy the
      // check below even if this call set no error.
      threadContext().lastError = 0;
      EXPECT_FALSE(call(path.c_str())) << name << " accepted " << toUtf8(path);
      EXPECT_EQ(lastError(), DWORD{ERROR_ACCESS_DENIED}) << name << " on " << toUtf8(path);
    }
  }
  expectNothingChanged();
}

TEST_F(FilesPathEscape, WildcardSearchesDoNotEscapeEither) {
  WIN32_FIND_DATAW data;
  for (const char16_t* pattern : {u"\\..\\*", u"\\link\\*", u"\\a\\..\\*", u"/*"}) {
    EXPECT_EQ(FindFirstFileW(pattern, &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(lastError(), DWORD{ERROR_ACCESS_DENIED});
  }
  // Links are no entries of the phone: a listing of the root leaves them out.
  HANDLE search = FindFirstFileW(u"\\*", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  std::set<std::u16string> names;
  // FindFirstFileW has already filled in the first entry, so it is stored before FindNextFileW
  // overwrites the data.
  do names.insert(data.cFileName);
  while (FindNextFileW(search, &data));
  FindClose(search);
  EXPECT_EQ(names.count(u"link"), 0u);
  EXPECT_EQ(names.count(u"linkfile"), 0u);
  // Shows that the listing works at all; an empty one would pass the two checks above.
  EXPECT_EQ(names.count(u"inside.txt"), 1u);
}

// The exported calls take NUL-terminated strings and would see only "\x.txt", so the views go
// straight to files(). The sv suffix keeps the full length, including what follows the NUL.
TEST_F(FilesPathEscape, EmbeddedNulIsRefusedByTheInternalCalls) {
  const std::u16string_view withNul = u"\\x.txt\0/../../escape.txt"sv;
  auto forNew = files().hostPathForNew(withNul);
  ASSERT_FALSE(forNew);
  EXPECT_EQ(forNew.error(), DWORD{ERROR_ACCESS_DENIED});
  OpenRequest request;
  request.access = GENERIC_WRITE;
  request.disposition = CREATE_ALWAYS;
  auto opened = files().openFile(withNul, request);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), DWORD{ERROR_ACCESS_DENIED});
  // The view holds four units: backslash, a, NUL, b. Cut at the NUL it would name the existing
  // folder "a" and fail for another reason.
  EXPECT_EQ(files().createDirectory(u"\\a\0b"sv), DWORD{ERROR_ACCESS_DENIED});
  expectNothingChanged();
}

TEST_F(FilesPathEscape, FileReplacedByALinkOnTheHostIsRefused) {
  // The file is first made through the phone and then swapped on the host, so the path was valid
  // once and has to be checked again when it is opened.
  makeFile(u"\\victim.txt", "mine");
  fs::remove(root() / "victim.txt");
  fs::create_symlink(sentinel_ / "keep.txt", root() / "victim.txt");
  EXPECT_EQ(open(u"\\victim.txt", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(lastError(), DWORD{ERROR_ACCESS_DENIED});
  // CREATE_ALWAYS followed through the link would have emptied this file.
  EXPECT_EQ(readHost(sentinel_ / "keep.txt"), "outside");
}

}  // namespace
}  // namespace kelo::test
