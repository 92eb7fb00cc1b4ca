// Free space: the host's own, or exactly a quota set for a volume, which what is
// written takes from and what is deleted or cut off gives back.
#include <atomic>
#include <thread>

#include "files_fixture.h"

namespace kelo::test {
namespace {

using FilesQuota = FilesTest;

// The volume's total number of free bytes, as the camera reads it.
uint64_t freeBytes(const char16_t* path) {
  ULARGE_INTEGER available{}, total{}, free{};
  if (!GetDiskFreeSpaceExW(path, &available, &total, &free)) return UINT64_MAX;
  EXPECT_GE(total.QuadPart, free.QuadPart);
  EXPECT_LE(available.QuadPart, free.QuadPart);
  return free.QuadPart;
}

TEST_F(FilesQuota, WritesUntilFullThenDiskFull) {
  files().setFreeBytes(VolumeId::Main, 10000);
  ULARGE_INTEGER available{}, free{};
  ASSERT_TRUE(GetDiskFreeSpaceExW(u"\\", &available, nullptr, &free));
  EXPECT_EQ(available.QuadPart, 10000u);  // a quota leaves nothing reserved
  EXPECT_EQ(free.QuadPart, 10000u);
  HANDLE file = open(u"\\fill.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const std::string block(4096, 'b');
  writeAll(file, block);
  writeAll(file, block);
  EXPECT_EQ(freeBytes(u"\\"), 10000u - 8192u);

  DWORD written = 77;
  EXPECT_FALSE(WriteFile(file, block.data(), 4096, &written, nullptr));
  EXPECT_EQ(lastError(), DWORD{ERROR_DISK_FULL});
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(GetFileSize(file, nullptr), 8192u);  // nothing of it was written
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 8192u);
  EXPECT_EQ(freeBytes(u"\\"), 1808u);

  writeAll(file, std::string(1808, 'c'));
  EXPECT_EQ(freeBytes(u"\\"), 0u);
  EXPECT_FALSE(WriteFile(file, "x", 1, &written, nullptr));
  EXPECT_EQ(lastError(), DWORD{ERROR_DISK_FULL});

  // Writing over what is there needs no room.
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  writeAll(file, block);
  EXPECT_EQ(freeBytes(u"\\"), 0u);
  closeHandle(file);
  EXPECT_EQ(fs::file_size(root() / "fill.bin"), 10000u);

  ASSERT_TRUE(DeleteFileW(u"\\fill.bin"));
  EXPECT_EQ(freeBytes(u"\\"), 10000u);
}

TEST_F(FilesQuota, CuttingAndExtendingAFileMovesTheFreeBytes) {
  makeFile(u"\\f.bin", std::string(3000, 'a'));
  files().setFreeBytes(VolumeId::Main, 5000);
  HANDLE file = open(u"\\f.bin", GENERIC_WRITE);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  SetFilePointer(file, 1000, nullptr, FILE_BEGIN);
  ASSERT_TRUE(SetEndOfFile(file));
  EXPECT_EQ(freeBytes(u"\\"), 7000u);
  SetFilePointer(file, 9000, nullptr, FILE_BEGIN);
  EXPECT_FALSE(SetEndOfFile(file));
  EXPECT_EQ(lastError(), DWORD{ERROR_DISK_FULL});
  EXPECT_EQ(GetFileSize(file, nullptr), 1000u);
  // A write past the end pays for the gap too.
  DWORD written = 0;
  EXPECT_FALSE(WriteFile(file, "x", 1, &written, nullptr));
  SetFilePointer(file, 7999, nullptr, FILE_BEGIN);
  writeAll(file, "x");
  EXPECT_EQ(freeBytes(u"\\"), 0u);
  closeHandle(file);
  // Re-creating a file gives its old content back first.
  file = open(u"\\F.BIN", GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(freeBytes(u"\\"), 8000u);
  closeHandle(file);
}

TEST_F(FilesQuota, EachVolumeHasItsOwnQuotaAndAnyPathOnItNamesIt) {
  TempDir card;
  ASSERT_EQ(files().mountCard(card.path()), DWORD{ERROR_SUCCESS});
  files().setFreeBytes(VolumeId::Main, 5000);
  files().setFreeBytes(VolumeId::Card, 900);
  makeFile(u"\\Storage Card\\a.txt", "123");
  makeFile(u"\\main.txt", "12345");
  ASSERT_TRUE(CreateDirectoryW(u"\\Storage Card\\DCIM", nullptr));
  EXPECT_EQ(freeBytes(u"Storage Card"), 897u);
  EXPECT_EQ(freeBytes(u"\\Storage Card\\DCIM\\"), 897u);
  EXPECT_EQ(freeBytes(u"\\Storage Card\\a.txt"), 897u);
  EXPECT_EQ(freeBytes(u"\\"), 4995u);
  EXPECT_EQ(freeBytes(u"\\main.txt"), 4995u);
  EXPECT_EQ(freeBytes(nullptr), 4995u);
  EXPECT_EQ(freeBytes(u"\\missing"), UINT64_MAX);
  EXPECT_EQ(lastError(), DWORD{ERROR_PATH_NOT_FOUND});

  // Between volumes, the target pays and the source gets its room back.
  ASSERT_TRUE(MoveFileW(u"\\main.txt", u"\\Storage Card\\main.txt"));
  EXPECT_EQ(freeBytes(u"\\"), 5000u);
  EXPECT_EQ(freeBytes(u"Storage Card"), 892u);
  // A copy that does not fit leaves no target.
  makeFile(u"\\big.bin", std::string(1000, 'b'));
  EXPECT_FALSE(CopyFileW(u"\\big.bin", u"\\Storage Card\\big.bin", FALSE));
  EXPECT_EQ(lastError(), DWORD{ERROR_DISK_FULL});
  EXPECT_FALSE(fs::exists(card.path() / "big.bin"));
  EXPECT_EQ(freeBytes(u"Storage Card"), 892u);
  EXPECT_FALSE(MoveFileW(u"\\big.bin", u"\\Storage Card\\big.bin"));
  EXPECT_EQ(lastError(), DWORD{ERROR_DISK_FULL});
  EXPECT_TRUE(fs::exists(root() / "big.bin"));
}

TEST_F(FilesQuota, WithoutAQuotaTheHostsFreeSpaceIsReported) {
  const uint64_t host = fs::space(root()).free;
  const uint64_t reported = freeBytes(u"\\");
  // The host's own number moves with whatever else the machine does.
  EXPECT_NEAR(static_cast<double>(reported), static_cast<double>(host), 64.0 * 1024 * 1024);
  files().setFreeBytes(VolumeId::Main, 1);
  EXPECT_EQ(freeBytes(u"\\"), 1u);
  files().clearFreeBytes(VolumeId::Main);
  EXPECT_NEAR(static_cast<double>(freeBytes(u"\\")), static_cast<double>(host), 64.0 * 1024 * 1024);
}

TEST_F(FilesQuota, ConcurrentWritersAreChargedExactly) {
  constexpr int kThreads = 4;
  constexpr int kBlocks = 50;
  constexpr DWORD kBlock = 100;
  files().setFreeBytes(VolumeId::Main, 15000);
  // Two handles on one file and two on their own files, all appending.
  HANDLE shared[2];
  for (HANDLE& handle : shared) {
    handle = open(u"\\shared.bin", GENERIC_WRITE, FILE_SHARE_WRITE, OPEN_ALWAYS);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  }
  HANDLE own[2] = {open(u"\\one.bin", GENERIC_WRITE, 0, CREATE_NEW), open(u"\\two.bin", GENERIC_WRITE, 0, CREATE_NEW)};
  const HANDLE handles[kThreads] = {shared[0], shared[1], own[0], own[1]};
  std::atomic<uint64_t> accepted{0};
  std::vector<std::thread> threads;
  Phone* device = &phone();
  for (HANDLE handle : handles) {
    threads.emplace_back([&, handle] {
      threadContext().phone = device;
      const std::string block(kBlock, 'w');
      for (int i = 0; i < kBlocks; ++i) {
        SetFilePointer(handle, 0, nullptr, FILE_END);
        DWORD written = 0;
        if (WriteFile(handle, block.data(), kBlock, &written, nullptr)) accepted += written;
      }
      threadContext().phone = nullptr;
    });
  }
  for (auto& thread : threads) thread.join();
  for (HANDLE handle : handles) closeHandle(handle);
  const uint64_t onDisk =
      fs::file_size(root() / "shared.bin") + fs::file_size(root() / "one.bin") + fs::file_size(root() / "two.bin");
  EXPECT_EQ(freeBytes(u"\\"), 15000u - onDisk);
  EXPECT_LE(onDisk, accepted.load());  // two handles may write over each other's end
  EXPECT_LE(onDisk, 15000u);
}

TEST_F(FilesQuota, AFailedMediumFailsEveryWriteUntilMended) {
  files().setFreeBytes(VolumeId::Main, 100000);
  files().failWrites(VolumeId::Main, 5000);
  HANDLE file = open(u"\\bad.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const std::string block(4096, 'b');
  writeAll(file, block);
  DWORD written = 77;
  EXPECT_FALSE(WriteFile(file, block.data(), 4096, &written, nullptr));
  EXPECT_EQ(lastError(), DWORD{ERROR_GEN_FAILURE});
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(GetFileSize(file, nullptr), 4096u);  // nothing of it was written
  EXPECT_EQ(freeBytes(u"\\"), 100000u - 4096u);
  // A failed medium stays failed, small writes and overwrites alike.
  EXPECT_FALSE(WriteFile(file, "x", 1, &written, nullptr));
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  EXPECT_FALSE(WriteFile(file, "x", 1, &written, nullptr));
  EXPECT_EQ(lastError(), DWORD{ERROR_GEN_FAILURE});
  files().mendWrites(VolumeId::Main);
  writeAll(file, block);
  closeHandle(file);
  EXPECT_EQ(fs::file_size(root() / "bad.bin"), 4096u);
}

}  // namespace
}  // namespace kelo::test
