// The storage card: a host folder mounted as "\Storage Card" at run time.
#include <atomic>
#include <thread>

#include "files_fixture.h"
#include "strings/unicode.h"

namespace kelo::test {
namespace {

// These tests mount a temporary host folder as the card, use it through the Win32 style file
// calls, and compare the results with what lies on the host. The fixture registers a volume
// listener that appends each change to changes_, so a test can check which arrivals and removals
// were announced. The card starts unmounted, and a test that needs it calls mountCard itself.
class FilesCard : public FilesTest {
 protected:
  FilesCard() {
    listener_ = files().addVolumeListener([this](const VolumeChange& change) { changes_.push_back(change); });
  }
  // The listener captures this and writes to changes_, so it has to be removed before the members
  // are destroyed.
  ~FilesCard() override { files().removeVolumeListener(listener_); }

  // The root's entries with their attributes.
  std::map<std::u16string, DWORD> rootListing() {
    std::map<std::u16string, DWORD> entries;
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(u"\\*", &data);
    if (search == INVALID_HANDLE_VALUE) return entries;
    // FindFirstFileW has already delivered the first entry, so it is stored before the search is
    // advanced.
    do entries[data.cFileName] = data.dwFileAttributes;
    while (FindNextFileW(search, &data));
    FindClose(search);
    // These two files are dropped because the tests compare the listing as a whole, and either one
    // would make an exact comparison fail.
    entries.erase(u"debuglog.txt");
    entries.erase(u"registry.reg");
    return entries;
  }

  TempDir card_;
  int listener_ = 0;
  std::vector<VolumeChange> changes_;
};

TEST_F(FilesCard, AMountedCardIsATemporaryFolderOfTheRoot) {
  ASSERT_TRUE(CreateDirectoryW(u"\\Windows", nullptr));
  EXPECT_EQ(rootListing(), (std::map<std::u16string, DWORD>{{u"Windows", FILE_ATTRIBUTE_DIRECTORY}}));

  ASSERT_EQ(files().mountCard(card_.path()), DWORD{ERROR_SUCCESS});
  // 0x110 is the directory bit 0x10 plus the temporary bit 0x100. The temporary bit is what tells
  // the card from an ordinary folder such as Windows.
  EXPECT_EQ(rootListing(), (std::map<std::u16string, DWORD>{{u"Storage Card", 0x110}, {u"Windows", 0x10}}));
  EXPECT_EQ(GetFileAttributesW(u"\\Storage Card"), 0x110u);
  // The bare name, as the camera looks for it.
  WIN32_FIND_DATAW data;
  // Neither the missing backslash nor the lower case matters to the search, and the result carries
  // the name as the card was mounted, not as it was asked for.
  HANDLE search = FindFirstFileW(u"storage card", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::u16string(data.cFileName), u"Storage Card");
  EXPECT_EQ(data.dwFileAttributes, 0x110u);
  FindClose(search);

  // Paths under it are the card's host folder.
  ASSERT_TRUE(CreateDirectoryW(u"\\Storage Card\\DCIM\\", nullptr));
  // The path differs in case from the folder just made, yet the file must land in that same DCIM
  // folder on the host.
  makeFile(u"\\STORAGE CARD\\DCIM\\IMG001.jpg", "on the card");
  EXPECT_EQ(readHost(card_.path() / "DCIM" / "IMG001.jpg"), "on the card");
  // The card is only laid over the root, so mounting and writing to it must not create a folder of
  // its name there.
  EXPECT_FALSE(fs::exists(root() / "Storage Card"));

  ASSERT_EQ(files().unmountCard(), DWORD{ERROR_SUCCESS});
  EXPECT_EQ(rootListing(), (std::map<std::u16string, DWORD>{{u"Windows", FILE_ATTRIBUTE_DIRECTORY}}));
  // The two errors differ by depth. The card's own name is a missing entry in an existing root, so
  // it is a file not found; anything below it lacks its parent, so the path is not found.
  EXPECT_EQ(FindFirstFileW(u"Storage Card", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(lastError(), DWORD{ERROR_FILE_NOT_FOUND});
  EXPECT_EQ(GetFileAttributesW(u"\\Storage Card\\DCIM"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(lastError(), DWORD{ERROR_PATH_NOT_FOUND});
  EXPECT_EQ(open(u"\\Storage Card\\DCIM\\IMG002.jpg", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(lastError(), DWORD{ERROR_PATH_NOT_FOUND});
  EXPECT_FALSE(CreateDirectoryW(u"\\Storage Card", nullptr));  // the name is the card's
  EXPECT_EQ(lastError(), DWORD{ERROR_ACCESS_DENIED});
  ULARGE_INTEGER free;
  EXPECT_FALSE(GetDiskFreeSpaceExW(u"Storage Card", &free, nullptr, nullptr));
  EXPECT_EQ(lastError(), DWORD{ERROR_PATH_NOT_FOUND});
  EXPECT_TRUE(fs::exists(card_.path() / "DCIM" / "IMG001.jpg"));  // taking the card out deletes nothing

  // Exactly two changes are expected, so the failed calls after the removal must not have
  // announced anything.
  ASSERT_EQ(changes_.size(), 2u);
  EXPECT_EQ(changes_[0].kind, VolumeChange::Kind::Arrived);
  EXPECT_EQ(changes_[1].kind, VolumeChange::Kind::Removed);
  EXPECT_EQ(changes_[1].name, u"Storage Card");
}

// Unmounting must break handles and searches that are already open without invalidating them: each
// call reports the removed device until the owner closes them.
TEST_F(FilesCard, OpenFilesOfARemovedCardFailAndLetGo) {
  ASSERT_EQ(files().mountCard(card_.path()), DWORD{ERROR_SUCCESS});
  makeFile(u"\\Storage Card\\clip.mp4", "0123456789");
  HANDLE file = open(u"\\Storage Card\\clip.mp4", GENERIC_READ | GENERIC_WRITE);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(u"\\Storage Card\\*", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  makeFile(u"\\Storage Card\\more.mp4", "");

  ASSERT_EQ(files().unmountCard(), DWORD{ERROR_SUCCESS});
  char buffer[4];
  // The count starts at a value no call here would give, so the check for 0 below shows that the
  // failing read does reset it.
  DWORD moved = 9;
  EXPECT_FALSE(ReadFile(file, buffer, sizeof buffer, &moved, nullptr));
  EXPECT_EQ(lastError(), DWORD{ERROR_DEVICE_REMOVED});
  EXPECT_EQ(moved, 0u);
  EXPECT_FALSE(WriteFile(file, "x", 1, &moved, nullptr));
  EXPECT_EQ(lastError(), DWORD{ERROR_DEVICE_REMOVED});
  EXPECT_EQ(GetFileSize(file, nullptr), INVALID_FILE_SIZE);
  EXPECT_EQ(lastError(), DWORD{ERROR_DEVICE_REMOVED});
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_FALSE(FindNextFileW(search, &data));
  EXPECT_EQ(lastError(), DWORD{ERROR_DEVICE_REMOVED});

  // Put back, the card's files open again; the dead handle holds none of them.
  ASSERT_EQ(files().mountCard(card_.path()), DWORD{ERROR_SUCCESS});
  // Mounting the same folder again must not revive the old handle. It belongs to the earlier mount
  // and keeps failing, while a fresh open works.
  EXPECT_FALSE(ReadFile(file, buffer, sizeof buffer, &moved, nullptr));
  EXPECT_EQ(lastError(), DWORD{ERROR_DEVICE_REMOVED});
  HANDLE again = open(u"\\Storage Card\\clip.mp4", GENERIC_READ | GENERIC_WRITE);
  ASSERT_NE(again, INVALID_HANDLE_VALUE);
  EXPECT_EQ(readAll(again), "0123456789");
  // The old file handle and the old search are still open here, so this delete also shows that
  // neither holds on to the card's files.
  EXPECT_TRUE(DeleteFileW(u"\\Storage Card\\more.mp4"));
  // Closing must still succeed on dead handles, as owners would otherwise have no way to release
  // them.
  EXPECT_TRUE(closeHandle(file));
  EXPECT_TRUE(FindClose(search));
  closeHandle(again);
  // The unchanged content shows that the write refused after the removal left no trace.
  EXPECT_EQ(readHost(card_.path() / "clip.mp4"), "0123456789");
}

TEST_F(FilesCard, TheCardHidesTheRootsOwnEntryOfItsName) {
  fs::create_directories(root() / "storage card");
  writeHost(root() / "storage card" / "stale.txt", "s");
  // The name is reserved even while no card is mounted, so the root's own folder is already hidden
  // before the first mount, whatever its case.
  EXPECT_EQ(rootListing().count(u"storage card"), 0u);
  EXPECT_EQ(GetFileAttributesW(u"\\Storage Card\\stale.txt"), INVALID_FILE_ATTRIBUTES);
  ASSERT_EQ(files().mountCard(card_.path()), DWORD{ERROR_SUCCESS});
  // Exactly one entry may appear, the card's, although the host root holds a folder whose name
  // differs only in case.
  EXPECT_EQ(rootListing(), (std::map<std::u16string, DWORD>{{u"Storage Card", 0x110}}));
  EXPECT_EQ(GetFileAttributesW(u"\\Storage Card\\stale.txt"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FilesCard, MountingChecksItsFolderAndState) {
  // No card is mounted yet, so taking one out is refused as not ready.
  EXPECT_EQ(files().unmountCard(), DWORD{ERROR_NOT_READY});
  // Both directions of overlap are refused, a card folder inside the root and one that contains
  // the root, since either would make one tree part of the other.
  EXPECT_EQ(files().mountCard(root() / "inside"), DWORD{ERROR_ACCESS_DENIED});
  EXPECT_EQ(files().mountCard(root().parent_path()), DWORD{ERROR_ACCESS_DENIED});
  // A wildcard or a separator in the name would make the card unreachable by an ordinary path, so
  // both are rejected.
  EXPECT_EQ(files().setCardName(u"SD*"), DWORD{ERROR_INVALID_NAME});
  EXPECT_EQ(files().setCardName(u"a\\b"), DWORD{ERROR_INVALID_NAME});
  ASSERT_EQ(files().setCardName(u"SD Card"), DWORD{ERROR_SUCCESS});
  // A missing card folder is made.
  const fs::path folder = card_.path() / "new-card";
  ASSERT_EQ(files().mountCard(folder), DWORD{ERROR_SUCCESS});
  EXPECT_TRUE(fs::is_directory(folder));
  // A second mount is refused while one is in place, even for the same folder, and the name is
  // fixed for as long as the card is mounted.
  EXPECT_EQ(files().mountCard(folder), DWORD{ERROR_ALREADY_EXISTS});
  EXPECT_EQ(files().setCardName(u"Other"), DWORD{ERROR_ACCESS_DENIED});
  EXPECT_EQ(GetFileAttributesW(u"\\SD Card"), 0x110u);
  EXPECT_EQ(changes_.back().name, u"SD Card");
  EXPECT_TRUE(files().cardMounted());
  ASSERT_TRUE(files().cardHostFolder());
  // The folder is reported in its resolved form, so the expected path goes through canonical(); a
  // temporary directory reached by a link would otherwise compare unequal.
  EXPECT_EQ(*files().cardHostFolder(), fs::canonical(folder));
}

TEST_F(FilesCard, FilesMoveBetweenMainMemoryAndTheCard) {
  ASSERT_EQ(files().mountCard(card_.path()), DWORD{ERROR_SUCCESS});
  makeFile(u"\\photo.jpg", "jpeg");
  ASSERT_TRUE(SetFileAttributesW(u"\\photo.jpg", FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(MoveFileW(u"\\photo.jpg", u"\\Storage Card\\photo.jpg"));
  EXPECT_FALSE(fs::exists(root() / "photo.jpg"));
  EXPECT_EQ(readHost(card_.path() / "photo.jpg"), "jpeg");
  // The value is compared exactly: the hidden attribute must cross to the card with the contents,
  // and no other bit may be added on the way.
  EXPECT_EQ(GetFileAttributesW(u"\\Storage Card\\photo.jpg"), DWORD{FILE_ATTRIBUTE_HIDDEN});
  ASSERT_TRUE(CreateDirectoryW(u"\\folder", nullptr));
  // Only single files may cross between the two volumes. A folder is refused with its own error,
  // even an empty one.
  EXPECT_FALSE(MoveFileW(u"\\folder", u"\\Storage Card\\folder"));
  EXPECT_EQ(lastError(), DWORD{ERROR_NOT_SAME_DEVICE});
  // The card's root is a mount point and not an entry of the main memory, so it cannot be renamed.
  EXPECT_FALSE(MoveFileW(u"\\Storage Card", u"\\card"));
  EXPECT_EQ(lastError(), DWORD{ERROR_ACCESS_DENIED});
}

TEST_F(FilesCard, ListenersMayCallTheFileSystem) {
  std::vector<DWORD> seen;
  // The listener calls back into the file system, which would hang if changes were announced under
  // a lock that such a call needs. The values seen also fix the order: the card is there when its
  // arrival is announced and gone when its removal is.
  const int id = files().addVolumeListener([&](const VolumeChange&) {
    // As a listener that posts WM_DEVICECHANGE might look first.
    seen.push_back(GetFileAttributesW(u"\\Storage Card"));
  });
  ASSERT_EQ(files().mountCard(card_.path()), DWORD{ERROR_SUCCESS});
  ASSERT_EQ(files().unmountCard(), DWORD{ERROR_SUCCESS});
  // The lambda refers to the local vector, so it must be removed before the test returns.
  files().removeVolumeListener(id);
  EXPECT_EQ(seen, (std::vector<DWORD>{0x110, INVALID_FILE_ATTRIBUTES}));
}

TEST_F(FilesCard, TakingTheCardOutWhileAnotherThreadWritesIsClean) {
  ASSERT_EQ(files().mountCard(card_.path()), DWORD{ERROR_SUCCESS});
  HANDLE file = open(u"\\Storage Card\\rec.tmp", GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  std::atomic<bool> started{false};
  std::atomic<DWORD> failure{0};
  Phone* device = &phone();
  std::thread writer([&] {
    // The file calls find their phone through the thread's context, which a new thread has to set
    // for itself. It is cleared again before the thread ends.
    threadContext().phone = device;
    const std::string block(512, 'r');
    for (;;) {
      DWORD written = 0;
      // A failed write is the only way out of this loop, so the thread ends because the card was
      // removed.
      if (!WriteFile(file, block.data(), 512, &written, nullptr)) {
        failure = lastError();
        break;
      }
      // Set only after a write has succeeded, so the test removes the card from under a writer
      // that is known to be working.
      started = true;
    }
    threadContext().phone = nullptr;
  });
  while (!started) std::this_thread::yield();
  ASSERT_EQ(files().unmountCard(), DWORD{ERROR_SUCCESS});
  // The join comes before the checks, so the error is final and no write can still change the
  // file's size.
  writer.join();
  EXPECT_EQ(failure.load(), DWORD{ERROR_DEVICE_REMOVED});
  EXPECT_EQ(fs::file_size(card_.path() / "rec.tmp") % 512, 0u);  // whole writes only
  closeHandle(file);
}

}  // namespace
}  // namespace kelo::test
