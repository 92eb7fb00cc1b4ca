// The phone's file system over host folders: main memory is the device root, the
// storage card a separate host folder mounted as a folder of the root while it
// is in, stream devices ("COM1:") are drivers registered by name, and each volume
// reports the host's free space or a quota set for it. The API of fileapi.h and
// shlobj.h is a thin layer over this class; the other platform areas and the
// simulator call it directly. Thread-safe.
//
// Phone paths are "\"-rooted (a path without the leading backslash is taken from
// the root), names resolve without regard to case and keep the case they were
// created with, and no path leaves the volume it names: ".." components, "/",
// drive and UNC prefixes, embedded NULs and symbolic links on the host are
// refused with ERROR_ACCESS_DENIED.
//
// Attributes (READONLY, HIDDEN, SYSTEM, ARCHIVE) are kept in a side store in each
// volume's root (see AttributeStore); a host file whose owner may not write it
// reports READONLY as well.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "files/file_result.h"
#include "files/share_table.h"
#include "files/stream_device.h"
#include "files/volume.h"
#include "windef.h"

namespace kelo {

class FileObject;
class FindObject;
struct PhonePath;

struct VolumeChange {
  enum class Kind { Arrived, Removed };
  Kind kind;
  std::u16string name;  // the card's folder in the root, "Storage Card"
};

struct FreeSpace {
  uint64_t availableToCaller = 0;
  uint64_t total = 0;
  uint64_t free = 0;
};

struct OpenRequest {
  DWORD access = 0;              // GENERIC_READ, GENERIC_WRITE
  DWORD share = 0;               // FILE_SHARE_*
  DWORD disposition = 3;         // CREATE_NEW .. TRUNCATE_EXISTING (3: OPEN_EXISTING)
  DWORD flagsAndAttributes = 0;  // as CreateFileW takes them
  bool append = false;           // every write goes to the end (stdio "a" modes)
};

struct OpenedFile {
  std::shared_ptr<FileObject> file;
  bool existed = false;  // the file was there before the call
};

enum class IfExists { Replace, Fail };

class FileSystem {
 public:
  static constexpr std::u16string_view kDefaultCardName = u"Storage Card";

  // root: the device root, an existing host folder.
  explicit FileSystem(std::filesystem::path root);
  ~FileSystem();
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  const std::filesystem::path& root() const { return root_; }

  // --- Host paths, for the areas that hand files to host libraries (modules,
  // encoders). Writes through a host path bypass the free-space accounting;
  // openFile or _wfopen keep it.

  // The host path of an existing file or folder (the root and the card's folder
  // included); ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND when missing.
  FileResult<std::filesystem::path> hostPathOfExisting(std::u16string_view phonePath) const;
  // Where a file of this phone path is or would be created: its folder must
  // exist; an existing file keeps its case on disk, a new name the given case.
  // Creates nothing. ERROR_ACCESS_DENIED for a folder or the card while out.
  FileResult<std::filesystem::path> hostPathForNew(std::u16string_view phonePath) const;
  // The phone path of a host path inside the device root or the mounted card
  // (whether it exists or not); ERROR_ACCESS_DENIED for anything else, symbolic
  // links being followed first.
  FileResult<std::u16string> phonePathOfHost(const std::filesystem::path& host) const;

  // --- Files and folders: the behaviour of the API calls of the same names,
  // returning the error code that the API layer sets as the last error.

  FileResult<OpenedFile> openFile(std::u16string_view phonePath, const OpenRequest& request);
  DWORD deleteFile(std::u16string_view phonePath);
  DWORD moveFile(std::u16string_view from, std::u16string_view to);
  DWORD copyFile(std::u16string_view from, std::u16string_view to, IfExists ifExists);
  DWORD createDirectory(std::u16string_view phonePath);
  DWORD removeDirectory(std::u16string_view phonePath);
  FileResult<DWORD> attributes(std::u16string_view phonePath) const;
  DWORD setAttributes(std::u16string_view phonePath, DWORD attributes);
  // A folder followed by a name or a pattern (see FindFirstFileW).
  FileResult<std::shared_ptr<FindObject>> find(std::u16string_view pattern) const;

  // The phone path of a special folder (CSIDL_*), created when missing if asked.
  FileResult<std::u16string> specialFolder(int csidl, bool create);

  // --- Free space. A quota makes the volume report exactly that many free bytes,
  // less what is written and plus what is deleted or cut off from then on; a
  // write that does not fit fails with ERROR_DISK_FULL.

  // The volume of an existing file or folder.
  FileResult<FreeSpace> freeSpace(std::u16string_view pathOnVolume) const;
  void setFreeBytes(VolumeId volume, uint64_t bytes);
  // Back to the host's own free space.
  void clearFreeBytes(VolumeId volume);
  // Makes the volume's medium fail: once afterBytes more bytes were written to
  // its files, every write to them fails with the host's I/O error and writes
  // nothing, until mendWrites.
  void failWrites(VolumeId volume, uint64_t afterBytes = 0);
  void mendWrites(VolumeId volume);

  // --- The storage card. Its name in the root belongs to the card: while a card
  // is in, the name is the card's folder (FILE_ATTRIBUTE_DIRECTORY |
  // FILE_ATTRIBUTE_TEMPORARY, an attribute no other folder can get); while none
  // is, nothing of that name is listed, found or created there (paths below it
  // fail with ERROR_PATH_NOT_FOUND), even if the device root's host folder has
  // an entry of that name.

  std::u16string cardName() const;
  // Renames the card's folder (one valid name); only while no card is in
  // (ERROR_ACCESS_DENIED otherwise).
  DWORD setCardName(std::u16string_view name);
  // Mounts a host folder, created when missing, as the card. It must lie outside
  // the device root, and the root outside it (ERROR_ACCESS_DENIED);
  // ERROR_ALREADY_EXISTS when a card is in.
  DWORD mountCard(const std::filesystem::path& hostFolder);
  // Takes the card out: its open files fail from now on with
  // ERROR_DEVICE_REMOVED and let go of their host files. ERROR_NOT_READY when
  // no card is in.
  DWORD unmountCard();
  bool cardMounted() const;
  std::optional<std::filesystem::path> cardHostFolder() const;

  // Listeners hear of every mount and unmount, after it happened, on the thread
  // that made it, with no lock of the file system held (they may call it).
  using VolumeListener = std::function<void(const VolumeChange&)>;
  int addVolumeListener(VolumeListener listener);
  void removeVolumeListener(int id);

  // --- Stream devices.
  StreamDriverTable& devices() { return devices_; }

  // What a phone path resolved to; defined with the implementation.
  struct Resolved;

 private:
  FileResult<Resolved> resolve(const PhonePath& path) const;
  FileResult<Resolved> resolveText(std::u16string_view text) const;
  DWORD attributesOf(const Resolved& entry) const;
  std::shared_ptr<Volume> volume(VolumeId id) const { return id == VolumeId::Main ? main_ : card_; }
  void notify(const VolumeChange& change);

  const std::filesystem::path root_;
  const std::filesystem::path canonicalRoot_;
  const std::shared_ptr<Volume> main_;
  const std::shared_ptr<Volume> card_;
  const std::shared_ptr<ShareTable> shares_;
  StreamDriverTable devices_;

  mutable std::mutex mutex_;  // cardName_ and listeners_
  std::u16string cardName_{kDefaultCardName};
  std::map<int, VolumeListener> listeners_;
  int nextListener_ = 1;
  std::mutex mountMutex_;  // serialises mounts and unmounts
};

}  // namespace kelo
