/*
 * Maps phone paths to host paths on two volumes, the device's root folder and an optional card,
 * and carries out file and folder calls there. A path is parsed, then resolve walks it into a
 * Resolved; the call checks its place, kind and attributes, acts on the host and brings the
 * attribute store up to date. Opening, deleting, moving and copying hold the share table's lock
 * over both the sharing check and the host change, and take space locks inside it. mountMutex_
 * serialises card changes and is taken before mutex_, which guards the card's name and the
 * listeners.
 */
#include "files/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fileapi.h"
#include "files/file_object.h"
#include "files/find_object.h"
#include "files/host_io.h"
#include "files/host_replace.h"
#include "files/phone_path.h"
#include "shlobj.h"
#include "strings/unicode.h"

namespace kelo {

namespace fs = std::filesystem;

// What resolve found, as a snapshot: the host can change right afterwards, so openFile and
// copyFile look again through the descriptor they open. status is filled only when the entry
// exists, so identity() has a meaning only then. For UnmountedCard the mount is not filled in, and
// neither its root nor its attributes may be used.
struct FileSystem::Resolved {
  enum class Place { DeviceRoot, CardRoot, UnmountedCard, Entry };
  enum class Kind { Missing, File, Folder };

  std::shared_ptr<Volume> volume;
  Volume::Mount mount;
  Place place = Place::Entry;
  Kind kind = Kind::Missing;
  fs::path host;                      // where the entry is, or would be
  std::string relative;               // inside the volume, "/"-separated; empty for its root
  std::vector<std::u16string> names;  // from the device root, in the case found on disk
  struct stat status {};              // when it exists
  bool trailingSeparator = false;

  bool exists() const { return kind != Kind::Missing; }
  bool isVolumeRoot() const { return place == Place::DeviceRoot || place == Place::CardRoot; }
  FileIdentity identity() const {
    return {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
  }
};

namespace {

using Place = FileSystem::Resolved::Place;  // NOLINT: private type, named for this file only
using Kind = FileSystem::Resolved::Kind;

// Closes a host descriptor unless released.
class DescriptorGuard {
 public:
  explicit DescriptorGuard(int fd) : fd_(fd) {}
  ~DescriptorGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  DescriptorGuard(const DescriptorGuard&) = delete;
  DescriptorGuard& operator=(const DescriptorGuard&) = delete;
  int get() const { return fd_; }
  // Leaves -1 behind, so the destructor closes nothing once the descriptor has a new owner.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// GENERIC_ALL gives both bits. A request with neither gives 0: openFile then opens the host file
// for reading, but the FileObject refuses reads and writes alike.
DWORD accessBits(DWORD access) {
  DWORD bits = 0;
  if (access & (GENERIC_READ | GENERIC_ALL)) bits |= kAccessRead;
  if (access & (GENERIC_WRITE | GENERIC_ALL)) bits |= kAccessWrite;
  return bits;
}

// An empty folder stands for the volume root, so "Docs" stays "Docs" with no leading slash; the
// attribute store skips keys that start with one when it loads.
std::string joinRelative(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// Whether inner is outer or lies below it (both absolute and normalised).
bool isWithin(const fs::path& outer, const fs::path& inner) {
  // The comparison goes by whole components: from "/r", "/r/a" gives "a" and "/rx" gives "../rx",
  // which is outside. "/r" itself gives "." and so counts as within.
  const fs::path relative = inner.lexically_relative(outer);
  return !relative.empty() && *relative.begin() != "..";
}

// When exists is false both names keep the spelling asked for, which is the one a new entry is
// then created with.
struct Found {
  bool exists = false;
  std::string hostName;
  std::u16string phoneName;
  struct stat status {};
};

// Looks a name up in a host folder: the exact name first, then any entry that
// equals it without regard to case (the first in byte order, should there be
// several).
FileResult<Found> lookup(const fs::path& folder, std::u16string_view name) {
  auto host = hostName(name);
  if (!host) return FileError{host.error()};
  Found found;
  found.hostName = std::move(*host);
  found.phoneName = std::u16string(name);
  // lstat reports a link as itself, so that resolve can refuse it instead of following it.
  if (::lstat((folder / found.hostName).c_str(), &found.status) == 0) {
    found.exists = true;
    return found;
  }
  if (errno != ENOENT) return FileError{errorFromErrno(errno)};

  DIR* directory = ::opendir(folder.c_str());
  // ENOENT here means the folder itself has vanished, so the path is at fault and not the name.
  if (!directory) return FileError{errno == ENOENT ? DWORD{ERROR_PATH_NOT_FOUND} : errorFromErrno(errno)};
  std::optional<std::string> best;
  std::u16string bestName;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string_view entryName = entry->d_name;
    auto decoded = toUtf16Strict(entryName);
    if (!decoded || !isAddressableName(*decoded) || !equalsIgnoreCase(*decoded, name)) continue;
    // readdir promises no order; taking the smallest name makes the same request find the same
    // entry each time.
    if (!best || entryName < *best) {
      best = std::string(entryName);
      bestName = std::move(*decoded);
    }
  }
  ::closedir(directory);
  if (!best) return found;
  if (::lstat((folder / *best).c_str(), &found.status) != 0) return found;  // gone meanwhile
  found.exists = true;
  found.hostName = std::move(*best);
  found.phoneName = std::move(bestName);
  return found;
}

WIN32_FIND_DATAW findData(std::u16string_view name, const struct stat& status, DWORD attributes,
                          const fs::path& host) {
  WIN32_FIND_DATAW data{};
  data.dwFileAttributes = attributes;
  // No descriptor is open for a listed entry, hence -1; the host path is passed instead.
  const HostTimes times = hostTimes(status, -1, host);
  data.ftCreationTime = toFiletime(times.creation);
  data.ftLastAccessTime = toFiletime(times.lastAccess);
  data.ftLastWriteTime = toFiletime(times.lastWrite);
  if (S_ISREG(status.st_mode)) {
    const auto size = static_cast<uint64_t>(status.st_size);
    // A file of 0x100000005 bytes is split into high 1 and low 5. For folders both halves stay 0.
    data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
  }
  data.dwOID = static_cast<DWORD>(status.st_ino & 0xFFFFFFFFu);
  // A longer name is cut to leave room for the terminating zero.
  const size_t length = std::min(name.size(), static_cast<size_t>(MAX_PATH - 1));
  std::copy_n(name.data(), length, data.cFileName);
  data.cFileName[length] = 0;
  return data;
}

// Copies an open file into a new temporary file of the target's folder, then
// renames it onto the target, so the target is replaced whole or not at all. The
// copy outlasts a power loss once made (a move across volumes deletes its
// source next).
DWORD copyInto(int source, const struct stat& sourceStatus, const fs::path& target, IfExists ifExists) {
  HostReplacement replacement;
  // The temporary file lies in the target's own folder because a rename cannot cross host file
  // systems.
  if (const int error = replacement.create(target, target.parent_path() / ".kelo-copy-XXXXXX"))
    return errorFromErrno(error);
  const int fd = replacement.fd();
  std::vector<unsigned char> buffer(1 << 20);
  uint64_t offset = 0;
  for (;;) {
    // Reading by offset leaves the source descriptor's own position alone. The loop runs until a
    // read returns 0, so it follows the real length and not sourceStatus.
    const int64_t n = readAllAt(source, buffer.data(), buffer.size(), offset);
    if (n < 0) return errorFromErrno(errno);
    if (n == 0) break;
    if (writeAllAt(fd, buffer.data(), static_cast<size_t>(n), offset) != static_cast<size_t>(n))
      return errorFromErrno(errno);
    offset += static_cast<uint64_t>(n);
  }
  const timespec times[2] = {sourceStatus.st_atim, sourceStatus.st_mtim};
  // Set before install, so the target appears with its permissions and times already in place. The
  // mask 0777 drops the set-user-ID, set-group-ID and sticky bits.
  if (::fchmod(fd, sourceStatus.st_mode & 0777) != 0 || ::futimens(fd, times) != 0) return errorFromErrno(errno);
  const int error = replacement.install(
      Durability::Lasting, ifExists == IfExists::Fail ? IfTargetExists::Fail : IfTargetExists::Replace);
  if (error == EEXIST) return ERROR_FILE_EXISTS;
  return error == 0 ? ERROR_SUCCESS : errorFromErrno(error);
}

// Renames without replacing anything. Host file systems that do not know the
// flag get a check and a plain rename.
int renameNoReplace(const fs::path& from, const fs::path& to) {
  // Like rename, this returns 0, or -1 with errno set; moveFile depends on telling EEXIST and
  // EXDEV apart.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (hostLstat(to)) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(from.c_str(), to.c_str());
}

}  // namespace

namespace {
fs::path canonicalOrAsGiven(const fs::path& path) {
  std::error_code error;
  // The weak form accepts a path whose last parts do not exist yet.
  fs::path canonical = fs::weakly_canonical(path, error);
  return error ? path : canonical;
}
}  // namespace

FileSystem::FileSystem(fs::path root)
    : root_(std::move(root)),
      canonicalRoot_(canonicalOrAsGiven(root_)),
      main_(std::make_shared<Volume>(VolumeId::Main)),
      card_(std::make_shared<Volume>(VolumeId::Card)),
      shares_(std::make_shared<ShareTable>()) {
  // resolve dereferences main_->mount() without a check and relies on this attach.
  main_->attach(root_);
}

// Files still open keep their volume and the share table alive by themselves.
FileSystem::~FileSystem() = default;

// --- Resolution ---

FileResult<FileSystem::Resolved> FileSystem::resolveText(std::u16string_view text) const {
  auto parsed = parsePhonePath(text);
  if (!parsed) return FileError{parsed.error()};
  return resolve(*parsed);
}

FileResult<FileSystem::Resolved> FileSystem::resolve(const PhonePath& path) const {
  Resolved entry;
  entry.trailingSeparator = path.trailingSeparator;
  const auto& parts = path.components;
  size_t next = 0;

  // Copied once, so that the comparison and the reported name agree even if the name is changed
  // during the walk.
  const std::u16string card = cardName();
  // The card's name is tested before the main volume is searched, mounted or not, so a root entry
  // of the same name stays hidden.
  if (!parts.empty() && equalsIgnoreCase(parts[0], card)) {
    entry.volume = card_;
    entry.names.push_back(card);
    auto mount = card_->mount();
    if (!mount) {
      // Below an unmounted card there is nothing to find, but the card's own name resolves to
      // UnmountedCard, so that each caller can choose its error.
      if (parts.size() > 1) return FileError{ERROR_PATH_NOT_FOUND};
      entry.place = Place::UnmountedCard;
      return entry;
    }
    entry.mount = std::move(*mount);
    next = 1;
    if (parts.size() == 1) {
      entry.place = Place::CardRoot;
      entry.kind = Kind::Folder;
      entry.host = entry.mount.root;
      // stat and not lstat: the root folder itself may be a link on the host, unlike the entries
      // below it.
      if (::stat(entry.host.c_str(), &entry.status) != 0) return FileError{ERROR_PATH_NOT_FOUND};
      return entry;
    }
  } else {
    entry.volume = main_;
    entry.mount = *main_->mount();
    if (parts.empty()) {
      entry.place = Place::DeviceRoot;
      entry.kind = Kind::Folder;
      entry.host = entry.mount.root;
      if (::stat(entry.host.c_str(), &entry.status) != 0) return FileError{ERROR_PATH_NOT_FOUND};
      return entry;
    }
  }

  fs::path folder = entry.mount.root;
  std::string relative;
  // With "Docs" on disk, \docs\new.txt ends with the host path root/Docs/new.txt, the relative
  // path "Docs/new.txt" and the names "Docs" and "new.txt".
  for (size_t i = next; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    auto found = lookup(folder, parts[i]);
    if (!found) return FileError{found.error()};
    relative = joinRelative(relative, found->hostName);
    folder /= found->hostName;
    entry.names.push_back(found->phoneName);
    if (!found->exists) {
      // A missing last component is no error: kind stays Missing, and host and relative say where
      // the entry would be created. A missing folder before it fails the whole path.
      if (!last) return FileError{ERROR_PATH_NOT_FOUND};
      break;
    }
    const mode_t mode = found->status.st_mode;
    // Links could point anywhere on the host; special files are no files of the phone.
    if (S_ISLNK(mode) || (!S_ISDIR(mode) && !S_ISREG(mode))) return FileError{ERROR_ACCESS_DENIED};
    if (!last && !S_ISDIR(mode)) return FileError{ERROR_PATH_NOT_FOUND};
    if (last) {
      entry.kind = S_ISDIR(mode) ? Kind::Folder : Kind::File;
      entry.status = found->status;
    }
  }
  entry.host = folder;
  entry.relative = relative;
  // "a.txt\" cannot name a file. A missing entry passes with the flag kept, since createDirectory
  // accepts the separator while openFile refuses it.
  if (entry.trailingSeparator && entry.kind == Kind::File) return FileError{ERROR_PATH_NOT_FOUND};
  return entry;
}

// The entry must exist on a mounted volume. The two roots have fixed bits and no entry in the
// store; the card's root is told apart by TEMPORARY.
DWORD FileSystem::attributesOf(const Resolved& entry) const {
  if (entry.place == Place::DeviceRoot) return FILE_ATTRIBUTE_DIRECTORY;
  if (entry.place == Place::CardRoot) return FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY;
  const std::optional<DWORD> stored = entry.mount.attributes->find(entry.relative);
  if (entry.kind == Kind::Folder) return FILE_ATTRIBUTE_DIRECTORY | stored.value_or(kDefaultFolderAttributes);
  DWORD bits = stored.value_or(kDefaultFileAttributes);
  // A file its host owner may not write is read-only whatever the store says, which is why
  // setAttributes also has to change the host mode to clear the bit.
  if (!(entry.status.st_mode & S_IWUSR)) bits |= FILE_ATTRIBUTE_READONLY;
  // NORMAL stands for "no other bit" and is never combined; a folder does not need it because it
  // has DIRECTORY.
  return bits ? bits : FILE_ATTRIBUTE_NORMAL;
}

// --- Host paths ---

FileResult<fs::path> FileSystem::hostPathOfExisting(std::u16string_view phonePath) const {
  auto entry = resolveText(phonePath);
  if (!entry) return FileError{entry.error()};
  if (!entry->exists()) return FileError{ERROR_FILE_NOT_FOUND};
  return entry->host;
}

// Gives a path that may be created or replaced, so an existing file is accepted. The parent folder
// must exist, or resolve has already failed.
FileResult<fs::path> FileSystem::hostPathForNew(std::u16string_view phonePath) const {
  auto entry = resolveText(phonePath);
  if (!entry) return FileError{entry.error()};
  if (entry->place != Place::Entry || entry->kind == Kind::Folder) return FileError{ERROR_ACCESS_DENIED};
  if (entry->trailingSeparator) return FileError{ERROR_INVALID_NAME};
  return entry->host;
}

FileResult<std::u16string> FileSystem::phonePathOfHost(const fs::path& host) const {
  std::error_code error;
  // Links are resolved on both sides before the comparison; otherwise a path that reaches the root
  // through a link would look foreign.
  const fs::path absolute = fs::weakly_canonical(fs::absolute(host, error), error);
  if (error) return FileError{ERROR_ACCESS_DENIED};

  std::vector<std::u16string> names;
  fs::path relative;
  const std::u16string card = cardName();
  const auto cardMount = card_->mount();
  // The card is tried first, and its name then takes the place of its host folder in the phone
  // path.
  if (cardMount && isWithin(fs::weakly_canonical(cardMount->root, error), absolute)) {
    names.push_back(card);
    relative = absolute.lexically_relative(fs::weakly_canonical(cardMount->root, error));
  } else if (isWithin(canonicalRoot_, absolute)) {
    relative = absolute.lexically_relative(canonicalRoot_);
  } else {
    return FileError{ERROR_ACCESS_DENIED};
  }
  for (const fs::path& part : relative) {
    // The volume root itself is "." relative to itself and adds no name.
    if (part == ".") continue;
    auto name = toUtf16Strict(part.native());
    if (!name) return FileError{ERROR_INVALID_NAME};
    if (isReservedName(*name)) return FileError{ERROR_ACCESS_DENIED};
    if (!isAddressableName(*name)) return FileError{ERROR_INVALID_NAME};
    // The root's own entry of the card's name is hidden by the card.
    if (names.empty() && equalsIgnoreCase(*name, card)) return FileError{ERROR_ACCESS_DENIED};
    names.push_back(std::move(*name));
  }
  const std::u16string path = joinPhonePath(names);
  if (path.size() > kMaxPhonePath) return FileError{ERROR_FILENAME_EXCED_RANGE};
  return path;
}

// --- Files ---

FileResult<OpenedFile> FileSystem::openFile(std::u16string_view phonePath, const OpenRequest& request) {
  const DWORD disposition = request.disposition;
  // The five dispositions are consecutive values, so a range check covers them.
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) return FileError{ERROR_INVALID_PARAMETER};
  if (request.share & ~DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE}) {
    return FileError{ERROR_INVALID_PARAMETER};
  }
  if (request.flagsAndAttributes & (FILE_FLAG_OVERLAPPED | FILE_FLAG_DELETE_ON_CLOSE)) {
    return FileError{ERROR_INVALID_PARAMETER};
  }
  const DWORD access = accessBits(request.access);
  auto parsed = parsePhonePath(phonePath);
  if (!parsed) return FileError{parsed.error()};
  const bool creates = disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;

  // The host may change between the lookup and the open (another handle creates
  // or deletes the file): look again a few times before giving up.
  for (int attempt = 0; attempt < 8; ++attempt) {
    auto entry = resolve(*parsed);
    if (!entry) return FileError{entry.error()};
    if (entry->isVolumeRoot() || entry->kind == Kind::Folder) return FileError{ERROR_ACCESS_DENIED};
    if (entry->place == Place::UnmountedCard) return FileError{creates ? DWORD{ERROR_ACCESS_DENIED} : DWORD{ERROR_FILE_NOT_FOUND}};
    if (entry->trailingSeparator) return FileError{ERROR_INVALID_NAME};

    const bool exists = entry->kind == Kind::File;
    if (!exists && !creates) return FileError{ERROR_FILE_NOT_FOUND};
    if (exists && disposition == CREATE_NEW) return FileError{ERROR_FILE_EXISTS};
    if (disposition == TRUNCATE_EXISTING && !(access & kAccessWrite)) return FileError{ERROR_ACCESS_DENIED};
    // OPEN_ALWAYS and OPEN_EXISTING keep the contents of an existing file.
    const bool truncates = exists && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING);
    if (exists && ((access & kAccessWrite) || truncates) && (attributesOf(*entry) & FILE_ATTRIBUTE_READONLY)) {
      return FileError{ERROR_ACCESS_DENIED};
    }

    // O_NOFOLLOW refuses a link put in place after the lookup. O_TRUNC is left out on purpose: the
    // contents may go only after the share check below has passed.
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    if (access & kAccessWrite) {
      flags |= (access & kAccessRead) ? O_RDWR : O_WRONLY;
    } else {
      flags |= O_RDONLY;
    }
    // O_EXCL makes the open fail if the file has appeared meanwhile, so the exists value handed
    // back to the caller stays true.
    if (!exists) flags |= O_CREAT | O_EXCL;
    const int fd = ::open(entry->host.c_str(), flags, 0666);
    if (fd < 0) {
      // The host changed since the lookup: a file to be created has appeared or an existing one
      // has vanished. The next round resolves the path again.
      if ((!exists && errno == EEXIST) || (exists && errno == ENOENT)) continue;
      return FileError{errorFromErrno(errno)};
    }
    DescriptorGuard guard(fd);
    struct stat status {};
    // Asked of the descriptor, because the name may by now lead to another file than the one
    // resolve saw.
    if (::fstat(fd, &status) != 0) return FileError{errorFromErrno(errno)};
    if (!S_ISREG(status.st_mode)) return FileError{ERROR_ACCESS_DENIED};
    // Non-blocking only kept the open itself from hanging on something odd.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    // Device and inode identify the file itself, so opens through different spellings meet in the
    // same share entry.
    const FileIdentity identity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
    uint64_t ticket = 0;
    {
      // Held from the check to the add: two opens that exclude each other could otherwise both
      // pass. A refused open leaves the contents untouched.
      auto shareGuard = shares_->lock();
      if (!shares_->allowsOpen(shareGuard, identity, access, request.share)) {
        return FileError{ERROR_SHARING_VIOLATION};
      }
      if (truncates && status.st_size > 0) {
        SpaceLock space = entry->volume->lockSpace();
        if (::ftruncate(fd, 0) != 0) return FileError{errorFromErrno(errno)};
        space.credit(static_cast<uint64_t>(status.st_size));
      }
      ticket = shares_->add(shareGuard, identity, access, request.share, entry->host);
    }
    // OPEN_ALWAYS and TRUNCATE_EXISTING leave the attributes of an existing file alone;
    // CREATE_ALWAYS replaces them as for a new one.
    if (!exists || disposition == CREATE_ALWAYS) {
      // A new file's attributes; failing to store them leaves the file with the
      // default ones, which is no reason to fail the open.
      const DWORD bits = (request.flagsAndAttributes & kSettableAttributes) | FILE_ATTRIBUTE_ARCHIVE;
      (void)entry->mount.attributes->set(entry->relative, bits, false);
    }

    FileObject::Setup setup;
    // Ownership passes to the FileObject. Up to here the guard closes the descriptor on an early
    // return.
    setup.fd = guard.release();
    setup.access = access;
    setup.append = request.append;
    setup.volume = entry->volume;
    setup.generation = entry->mount.generation;
    setup.shares = shares_;
    setup.shareTicket = ticket;
    setup.host = entry->host;
    setup.phonePath = joinPhonePath(entry->names);
    auto file = std::make_shared<FileObject>(std::move(setup));
    // The card may have gone since the lookup; the new file then never was open.
    if (!entry->volume->track(entry->mount.generation, file)) return FileError{ERROR_PATH_NOT_FOUND};
    return OpenedFile{std::move(file), exists};
  }
  // Eight rounds in a row lost the race against changes on the host.
  return FileError{ERROR_SHARING_VIOLATION};
}

// The attribute entry goes last, once the file is gone; if it stayed, a new file of the same name
// could inherit its bits.
DWORD FileSystem::deleteFile(std::u16string_view phonePath) {
  auto entry = resolveText(phonePath);
  if (!entry) return entry.error();
  if (entry->isVolumeRoot() || entry->kind == Kind::Folder) return ERROR_ACCESS_DENIED;
  if (!entry->exists()) return ERROR_FILE_NOT_FOUND;
  if (attributesOf(*entry) & FILE_ATTRIBUTE_READONLY) return ERROR_ACCESS_DENIED;
  {
    // The share lock comes before the space lock, as in openFile. It stays held over the unlink so
    // that no open can slip in after the check.
    auto shareGuard = shares_->lock();
    if (!shares_->allowsDelete(shareGuard, entry->identity())) return ERROR_SHARING_VIOLATION;
    SpaceLock space = entry->volume->lockSpace();
    if (::unlink(entry->host.c_str()) != 0) return errorFromErrno(errno);
    space.credit(static_cast<uint64_t>(entry->status.st_size));
  }
  (void)entry->mount.attributes->erase(entry->relative);
  return ERROR_SUCCESS;
}

DWORD FileSystem::moveFile(std::u16string_view from, std::u16string_view to) {
  auto source = resolveText(from);
  if (!source) return source.error();
  // The parsed path is kept because resolve reports the name as found on disk, and a change of
  // case needs the spelling that was asked for.
  auto targetPath = parsePhonePath(to);
  if (!targetPath) return targetPath.error();
  auto target = resolve(*targetPath);
  if (!target) return target.error();
  if (source->isVolumeRoot()) return ERROR_ACCESS_DENIED;
  if (!source->exists()) return ERROR_FILE_NOT_FOUND;
  if (target->place != Place::Entry) return ERROR_ACCESS_DENIED;

  fs::path destination = target->host;
  std::string destinationRelative = target->relative;
  if (target->exists()) {
    // A different entry is never replaced by a move; only the source itself may already be there.
    if (target->identity() != source->identity()) return ERROR_ALREADY_EXISTS;
    // The same entry under another spelling: a change of case only.
    auto newName = hostName(targetPath->components.back());
    if (!newName) return newName.error();
    // With "docs" on disk, moving \docs to \docs succeeds and does nothing, while moving it to
    // \Docs goes on with the destination root/Docs.
    if (*newName == target->host.filename().native()) return ERROR_SUCCESS;
    destination = target->host.parent_path() / *newName;
    destinationRelative = joinRelative(fs::path(target->relative).parent_path().string(), *newName);
  }
  // A folder cannot be moved into its own subtree.
  if (source->kind == Kind::Folder && isWithin(source->host, destination)) return ERROR_ACCESS_DENIED;
  const bool sameVolume = source->volume == target->volume;
  if (!sameVolume && source->kind == Kind::Folder) return ERROR_NOT_SAME_DEVICE;
  const auto size = static_cast<uint64_t>(source->kind == Kind::File ? source->status.st_size : 0);

  auto shareGuard = shares_->lock();
  // An open file may move only if its handles allow deletion. A folder may not move while a file
  // below it is open, because share entries are recorded with host paths.
  if (source->kind == Kind::File && !shares_->allowsDelete(shareGuard, source->identity())) {
    return ERROR_SHARING_VIOLATION;
  }
  if (source->kind == Kind::Folder && shares_->hasOpenBelow(shareGuard, source->host)) {
    return ERROR_SHARING_VIOLATION;
  }
  // Charged before anything moves, so a full volume costs nothing. The lock is a temporary that
  // ends with the statement, so the space locks of both volumes are never held together.
  if (!sameVolume && !target->volume->lockSpace().charge(size)) return ERROR_DISK_FULL;
  auto refund = [&] {
    if (!sameVolume) target->volume->lockSpace().credit(size);
  };

  int result = renameNoReplace(source->host, destination);
  // An existing target is the source itself here, since any other was refused above; the plain
  // rename can therefore only change the spelling.
  if (result != 0 && errno == EEXIST && target->exists()) {
    // A host file system that ignores case already sees the new spelling as taken.
    result = ::rename(source->host.c_str(), destination.c_str());
  }
  // The two volumes may share a host file system, in which case the rename has already worked.
  // EXDEV means they do not, and the file is copied and then deleted.
  if (result != 0 && errno == EXDEV && !sameVolume) {
    const int fd = ::open(source->host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      refund();
      return errorFromErrno(errno);
    }
    DescriptorGuard guard(fd);
    if (DWORD error = copyInto(fd, source->status, destination, IfExists::Fail)) {
      refund();
      return error == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : error;
    }
    if (::unlink(source->host.c_str()) != 0) {
      // Saved first, since removing the copy and refunding may change errno. The copy is removed
      // so that a failed move does not leave the file in both places.
      const int unlinkError = errno;
      ::unlink(destination.c_str());
      refund();
      return errorFromErrno(unlinkError);
    }
    result = 0;
  } else if (result != 0) {
    const int renameError = errno;
    refund();
    return renameError == EEXIST ? ERROR_ALREADY_EXISTS : errorFromErrno(renameError);
  }
  // The source volume gets its space back only once the file has left it.
  if (!sameVolume) source->volume->lockSpace().credit(size);
  shareGuard.unlock();

  // Within a volume one call moves the bits of a whole subtree. Across volumes only a single file
  // can have come this far, and without a stored entry it has the default bits there too.
  if (sameVolume) {
    (void)source->mount.attributes->rename(source->relative, destinationRelative);
  } else if (auto bits = source->mount.attributes->find(source->relative)) {
    (void)target->mount.attributes->set(destinationRelative, *bits, false);
    (void)source->mount.attributes->erase(source->relative);
  }
  return ERROR_SUCCESS;
}

DWORD FileSystem::copyFile(std::u16string_view from, std::u16string_view to, IfExists ifExists) {
  auto source = resolveText(from);
  if (!source) return source.error();
  auto target = resolveText(to);
  if (!target) return target.error();
  if (source->isVolumeRoot() || source->kind == Kind::Folder) return ERROR_ACCESS_DENIED;
  if (!source->exists()) return ERROR_FILE_NOT_FOUND;
  if (target->place != Place::Entry || target->kind == Kind::Folder) return ERROR_ACCESS_DENIED;
  if (target->trailingSeparator) return ERROR_INVALID_NAME;
  const bool replaces = target->kind == Kind::File;
  if (replaces) {
    // Tested before ifExists: copying a file onto itself is a sharing violation whether or not
    // replacing is allowed.
    if (target->identity() == source->identity()) return ERROR_SHARING_VIOLATION;
    if (ifExists == IfExists::Fail) return ERROR_FILE_EXISTS;
    if (attributesOf(*target) & FILE_ATTRIBUTE_READONLY) return ERROR_ACCESS_DENIED;
  }

  const int fd = ::open(source->host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errorFromErrno(errno);
  DescriptorGuard guard(fd);
  struct stat status {};
  if (::fstat(fd, &status) != 0) return errorFromErrno(errno);
  if (!S_ISREG(status.st_mode)) return ERROR_ACCESS_DENIED;
  const FileIdentity identity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};

  auto shareGuard = shares_->lock();
  // The copy counts as an open for reading that lets others read only, so it must agree with the
  // handles already open on the source.
  if (!shares_->allowsOpen(shareGuard, identity, kAccessRead, FILE_SHARE_READ)) return ERROR_SHARING_VIOLATION;
  // Handles on the old target would keep a file that is no longer its name.
  if (replaces && shares_->isOpen(shareGuard, target->identity())) return ERROR_SHARING_VIOLATION;
  const auto newSize = static_cast<uint64_t>(status.st_size);
  const auto oldSize = static_cast<uint64_t>(replaces ? target->status.st_size : 0);
  // Only the difference counts. Replacing 30 bytes by 100 charges 70 beforehand; replacing 100 by
  // 30 credits 70 after the copy has succeeded.
  if (newSize > oldSize && !target->volume->lockSpace().charge(newSize - oldSize)) return ERROR_DISK_FULL;
  if (DWORD error = copyInto(fd, status, target->host, ifExists)) {
    if (newSize > oldSize) target->volume->lockSpace().credit(newSize - oldSize);
    return error;
  }
  if (oldSize > newSize) target->volume->lockSpace().credit(oldSize - newSize);
  shareGuard.unlock();

  // attributesOf also reports a source that is read-only by its host mode, so the copy gets
  // READONLY stored in that case.
  const DWORD bits = attributesOf(*source) & kSettableAttributes;
  (void)target->mount.attributes->set(target->relative, bits, false);
  return ERROR_SUCCESS;
}

DWORD FileSystem::createDirectory(std::u16string_view phonePath) {
  auto entry = resolveText(phonePath);
  if (!entry) return entry.error();
  if (entry->place == Place::UnmountedCard) return ERROR_ACCESS_DENIED;
  // Also covers the roots and a file of that name. The new folder gets no attribute entry, which
  // means the default bits.
  if (entry->exists()) return ERROR_ALREADY_EXISTS;
  if (::mkdir(entry->host.c_str(), 0777) != 0) return errorFromErrno(errno);
  return ERROR_SUCCESS;
}

DWORD FileSystem::removeDirectory(std::u16string_view phonePath) {
  auto entry = resolveText(phonePath);
  if (!entry) return entry.error();
  if (entry->isVolumeRoot()) return ERROR_ACCESS_DENIED;
  if (!entry->exists()) return ERROR_FILE_NOT_FOUND;
  if (entry->kind == Kind::File) return ERROR_DIRECTORY;
  if (attributesOf(*entry) & FILE_ATTRIBUTE_READONLY) return ERROR_ACCESS_DENIED;
  if (::rmdir(entry->host.c_str()) != 0) {
    // POSIX lets rmdir report a folder that is not empty with either code.
    return (errno == ENOTEMPTY || errno == EEXIST) ? ERROR_DIR_NOT_EMPTY : errorFromErrno(errno);
  }
  (void)entry->mount.attributes->erase(entry->relative);
  return ERROR_SUCCESS;
}

FileResult<DWORD> FileSystem::attributes(std::u16string_view phonePath) const {
  auto entry = resolveText(phonePath);
  if (!entry) return FileError{entry.error()};
  if (!entry->exists()) return FileError{ERROR_FILE_NOT_FOUND};
  return attributesOf(*entry);
}

DWORD FileSystem::setAttributes(std::u16string_view phonePath, DWORD attributes) {
  auto entry = resolveText(phonePath);
  if (!entry) return entry.error();
  if (entry->isVolumeRoot()) return ERROR_ACCESS_DENIED;
  if (!entry->exists()) return ERROR_FILE_NOT_FOUND;
  const DWORD bits = attributes & kSettableAttributes;
  const bool isFolder = entry->kind == Kind::Folder;
  // The host mode is changed in this direction only: setting READONLY goes into the store alone.
  // Without the chmod, attributesOf would go on reporting the file as read-only.
  if (!isFolder && !(bits & FILE_ATTRIBUTE_READONLY) && !(entry->status.st_mode & S_IWUSR)) {
    // Made read-only on the host: clearing the attribute gives the owner write access back.
    if (::chmod(entry->host.c_str(), (entry->status.st_mode & 07777) | S_IWUSR) != 0) return errorFromErrno(errno);
  }
  return entry->mount.attributes->set(entry->relative, bits, isFolder);
}

// Collects all matches at once into a FindObject, so later changes on the host do not alter a
// search already begun.
FileResult<std::shared_ptr<FindObject>> FileSystem::find(std::u16string_view pattern) const {
  auto parsed = parsePhonePath(pattern, Wildcards::AllowedInLast);
  if (!parsed) return FileError{parsed.error()};
  if (parsed->components.empty()) return FileError{ERROR_FILE_NOT_FOUND};
  const std::u16string last = parsed->components.back();
  std::vector<WIN32_FIND_DATAW> entries;

  // A plain name goes through resolve, so it is matched without regard to case and can also name
  // the mounted card. The device root has no name and was refused above.
  if (!hasWildcards(last)) {
    auto entry = resolve(*parsed);
    if (!entry) return FileError{entry.error()};
    if (!entry->exists()) return FileError{ERROR_FILE_NOT_FOUND};
    entries.push_back(findData(entry->names.back(), entry->status, attributesOf(*entry), entry->host));
    const uint64_t generation = entry->mount.generation;
    return std::make_shared<FindObject>(std::move(entries), entry->volume, generation);
  }
  if (parsed->trailingSeparator) return FileError{ERROR_INVALID_NAME};

  PhonePath folderPath = *parsed;
  folderPath.components.pop_back();
  auto folder = resolve(folderPath);
  if (!folder) return FileError{folder.error()};
  if (folder->kind != Kind::Folder) return FileError{ERROR_PATH_NOT_FOUND};

  const std::u16string card = cardName();
  const bool atDeviceRoot = folder->place == Place::DeviceRoot;
  DIR* directory = ::opendir(folder->host.c_str());
  if (!directory) return FileError{errno == ENOENT ? DWORD{ERROR_PATH_NOT_FOUND} : errorFromErrno(errno)};
  while (const dirent* item = ::readdir(directory)) {
    auto name = toUtf16Strict(item->d_name);
    if (!name || !isAddressableName(*name) || !matchesPattern(last, *name)) continue;
    if (atDeviceRoot && equalsIgnoreCase(*name, card)) continue;  // the card's name is the card's
    // Only what attributesOf and findData read is filled in; place keeps its default, Entry, so
    // the bits come from the store.
    Resolved child;
    child.mount = folder->mount;
    child.host = folder->host / item->d_name;
    child.relative = joinRelative(folder->relative, item->d_name);
    auto status = hostLstat(child.host);
    // Links and special files are left out because resolve would refuse to open them.
    if (!status || !(S_ISREG(status->st_mode) || S_ISDIR(status->st_mode))) continue;
    child.status = *status;
    child.kind = S_ISDIR(status->st_mode) ? Kind::Folder : Kind::File;
    entries.push_back(findData(*name, child.status, attributesOf(child), child.host));
  }
  ::closedir(directory);
  // The card is no entry of the device's root folder on the host, so it is added by hand, and only
  // while mounted.
  if (atDeviceRoot && matchesPattern(last, card)) {
    if (auto mount = card_->mount()) {
      if (auto status = hostLstat(mount->root)) {
        entries.push_back(findData(card, *status, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY, mount->root));
      }
    }
  }
  if (entries.empty()) return FileError{ERROR_FILE_NOT_FOUND};
  // readdir's order is arbitrary. Names that differ only in case are ordered by their exact code
  // units, so the result is the same on each run.
  std::sort(entries.begin(), entries.end(), [](const WIN32_FIND_DATAW& a, const WIN32_FIND_DATAW& b) {
    const int order = compareIgnoreCase(a.cFileName, b.cFileName);
    return order != 0 ? order < 0 : std::u16string_view(a.cFileName) < std::u16string_view(b.cFileName);
  });
  return std::make_shared<FindObject>(std::move(entries), folder->volume, folder->mount.generation);
}

FileResult<std::u16string> FileSystem::specialFolder(int csidl, bool create) {
  if (csidl & CSIDL_FLAG_CREATE) create = true;
  std::vector<std::u16string_view> names;
  // The low byte holds the folder's number; CSIDL_FLAG_CREATE lies above it and has been read
  // already.
  switch (csidl & 0xFF) {
    case CSIDL_PERSONAL: names = {u"My Documents"}; break;
    case CSIDL_MYPICTURES: names = {u"My Documents", u"My Pictures"}; break;
    case CSIDL_WINDOWS: names = {u"Windows"}; break;
    default: return FileError{ERROR_INVALID_PARAMETER};
  }
  std::u16string path;
  // Works from the outermost folder inwards: for CSIDL_MYPICTURES it checks or makes \My
  // Documents, then \My Documents\My Pictures, as createDirectory makes one level only.
  for (std::u16string_view name : names) {
    path += u'\\';
    path += name;
    auto bits = attributes(path);
    if (bits && (*bits & FILE_ATTRIBUTE_DIRECTORY)) continue;
    if (bits) return FileError{ERROR_FILE_EXISTS};  // a file holds the folder's name
    if (!create) return FileError{bits.error()};
    // ERROR_ALREADY_EXISTS is fine: another thread made the folder after the check.
    if (DWORD error = createDirectory(path); error != ERROR_SUCCESS && error != ERROR_ALREADY_EXISTS) {
      return FileError{error};
    }
  }
  return path;
}

// --- Free space ---

FileResult<FreeSpace> FileSystem::freeSpace(std::u16string_view pathOnVolume) const {
  auto entry = resolveText(pathOnVolume);
  if (!entry) return FileError{entry.error()};
  if (!entry->exists()) return FileError{ERROR_PATH_NOT_FOUND};
  FreeSpace space;
  struct statvfs host {};
  const bool haveHost = ::statvfs(entry->mount.root.c_str(), &host) == 0;
  if (haveHost) {
    // f_bavail leaves out the blocks reserved for the superuser, which f_bfree counts; both are in
    // units of f_frsize.
    space.availableToCaller = static_cast<uint64_t>(host.f_bavail) * host.f_frsize;
    space.total = static_cast<uint64_t>(host.f_blocks) * host.f_frsize;
    space.free = static_cast<uint64_t>(host.f_bfree) * host.f_frsize;
  }
  if (auto quota = entry->volume->freeBytesQuota()) {
    // A quota replaces the host's free figures. The total is raised if needed so that it is never
    // below the free space: a host total of 1000 with a quota of 1500 reports 1500.
    space.availableToCaller = space.free = *quota;
    space.total = std::max(space.total, *quota);
  } else if (!haveHost) {
    return FileError{errorFromErrno(errno)};
  }
  return space;
}

void FileSystem::setFreeBytes(VolumeId id, uint64_t bytes) { volume(id)->setFreeBytes(bytes); }

// An empty value lifts the limit, and freeSpace goes back to the host's own figures.
void FileSystem::clearFreeBytes(VolumeId id) { volume(id)->setFreeBytes(std::nullopt); }

void FileSystem::failWrites(VolumeId id, uint64_t afterBytes) { volume(id)->failWrites(afterBytes); }

void FileSystem::mendWrites(VolumeId id) { volume(id)->failWrites(std::nullopt); }

// --- Storage card ---

std::u16string FileSystem::cardName() const {
  std::lock_guard lock(mutex_);
  return cardName_;
}

DWORD FileSystem::setCardName(std::u16string_view name) {
  auto parsed = parsePhonePath(name);
  if (!parsed) return parsed.error();
  // The name must be a single component without a backslash, not even a leading or trailing one.
  if (parsed->components.size() != 1 || name.find(u'\\') != std::u16string_view::npos) return ERROR_INVALID_NAME;
  std::lock_guard mountLock(mountMutex_);
  // The name is fixed while a card is in, so listeners hear the same name at its arrival and at
  // its removal.
  if (card_->mount()) return ERROR_ACCESS_DENIED;
  std::lock_guard lock(mutex_);
  cardName_ = parsed->components.front();
  return ERROR_SUCCESS;
}

DWORD FileSystem::mountCard(const fs::path& hostFolder) {
  if (hostFolder.empty()) return ERROR_INVALID_PARAMETER;
  VolumeChange change{VolumeChange::Kind::Arrived, {}};
  {
    std::lock_guard mountLock(mountMutex_);
    if (card_->mount()) return ERROR_ALREADY_EXISTS;
    // Tested both ways: a card inside the root, or the root inside the card, would make the same
    // host file reachable by two phone paths with two attribute stores.
    auto overlapsRoot = [this](const fs::path& folder) {
      return isWithin(canonicalRoot_, folder) || isWithin(folder, canonicalRoot_);
    };
    std::error_code error;
    // Checked before anything is made, and again once links are resolved.
    const fs::path absolute = fs::weakly_canonical(fs::absolute(hostFolder, error), error);
    if (error) return errorFromErrno(error.value());
    if (overlapsRoot(absolute)) return ERROR_ACCESS_DENIED;
    fs::create_directories(absolute, error);
    const fs::path folder = fs::canonical(absolute, error);
    if (error) return errorFromErrno(error.value());
    if (!fs::is_directory(folder, error)) return ERROR_DIRECTORY;
    if (overlapsRoot(folder)) return ERROR_ACCESS_DENIED;
    card_->attach(folder);
    change.name = cardName();
  }
  // Called after mountMutex_ is released, so a listener may itself mount or unmount the card
  // without a deadlock.
  notify(change);
  return ERROR_SUCCESS;
}

DWORD FileSystem::unmountCard() {
  VolumeChange change{VolumeChange::Kind::Removed, {}};
  std::vector<std::shared_ptr<VolumeClient>> clients;
  {
    std::lock_guard mountLock(mountMutex_);
    if (!card_->mount()) return ERROR_NOT_READY;
    clients = card_->detach();
    change.name = cardName();
  }
  // The volume is detached first, then its open files are closed, and only then are the listeners
  // told, so they find the old handles already dead.
  for (auto& client : clients) client->volumeRemoved();
  notify(change);
  return ERROR_SUCCESS;
}

bool FileSystem::cardMounted() const { return card_->mount().has_value(); }

std::optional<fs::path> FileSystem::cardHostFolder() const {
  auto mount = card_->mount();
  if (!mount) return std::nullopt;
  return mount->root;
}

int FileSystem::addVolumeListener(VolumeListener listener) {
  std::lock_guard lock(mutex_);
  const int id = nextListener_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void FileSystem::removeVolumeListener(int id) {
  std::lock_guard lock(mutex_);
  listeners_.erase(id);
}

void FileSystem::notify(const VolumeChange& change) {
  // Copied so that a listener may add or remove listeners while being called; mutex_ is not
  // recursive. One removed during the round may still get this change.
  std::vector<VolumeListener> listeners;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, listener] : listeners_) listeners.push_back(listener);
  }
  for (const auto& listener : listeners) listener(change);
}

}  // namespace kelo
