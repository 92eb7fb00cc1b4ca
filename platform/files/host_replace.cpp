/*
 * Carries new content from a temporary file to its target, with results given as 0 or an errno.
 * HostReplacement goes through create, write and install in that order: write and install return
 * EBADF while no descriptor is open. An open fd_ and a non-empty temporary_ record what still
 * needs cleaning up, and discard acts on those two alone. installHostFile shares the rename and
 * folder sync but has no descriptor, so it syncs no file data.
 */
#include "files/host_replace.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kelo {

namespace fs = std::filesystem;

namespace {

int syncFolder(const fs::path& target) {
  fs::path folder = target.parent_path();
  // A bare name such as "a.txt" has an empty parent path, which open would refuse.
  if (folder.empty()) folder = ".";
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno;
  int error = 0;
  if (::fsync(dir) != 0 && errno != EINVAL && errno != ENOTSUP) error = errno;
  ::close(dir);
  return error;
}

// Host file systems that do not know RENAME_NOREPLACE get a check and a plain rename.
int renameOnto(const fs::path& from, const fs::path& to, IfTargetExists ifExists) {
  if (ifExists == IfTargetExists::Replace) return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  struct stat status{};
  // lstat makes a symbolic link count as an existing target even when what it points to is gone.
  if (::lstat(to.c_str(), &status) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

int HostReplacement::create(const fs::path& target, const fs::path& temporary, unsigned mode) {
  discard();
  std::string name = temporary.string();
  int fd;
  if (name.ends_with("XXXXXX")) {
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    // mkostemp creates the file with mode 0600, so the requested mode is set afterwards.
    if (fd >= 0 && ::fchmod(fd, mode) != 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(name.c_str());
      return error;
    }
  } else {
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
  }
  if (fd < 0) return errno;
  fd_ = fd;
  target_ = target;
  // Stores name, not temporary, because mkostemp has replaced the X's in it.
  temporary_ = name;
  return 0;
}

int HostReplacement::write(std::string_view bytes) {
  if (fd_ < 0) return EBADF;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

int HostReplacement::install(Durability durability, IfTargetExists ifExists) {
  if (fd_ < 0) return EBADF;
  int error = ::fdatasync(fd_) == 0 ? 0 : errno;
  if (::close(fd_) != 0 && error == 0) error = errno;
  // Cleared even when close failed, so that discard cannot close a descriptor number that may
  // since belong to another file.
  fd_ = -1;
  if (error == 0) error = renameOnto(temporary_, target_, ifExists);
  if (error != 0) {
    discard();
    return error;
  }
  // The temporary's name no longer exists; forgetting it keeps discard from unlinking whatever
  // takes that name later.
  temporary_.clear();
  return durability == Durability::Lasting ? syncFolder(target_) : 0;
}

void HostReplacement::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
}

int installHostFile(const fs::path& temporary, const fs::path& target, Durability durability,
                    IfTargetExists ifExists) {
  if (const int error = renameOnto(temporary, target, ifExists)) return error;
  return durability == Durability::Lasting ? syncFolder(target) : 0;
}

int replaceHostFile(const fs::path& target, const fs::path& temporary, std::string_view bytes,
                    Durability durability) {
  HostReplacement replacement;
  // On an early return the destructor removes the temporary.
  if (const int error = replacement.create(target, temporary)) return error;
  if (const int error = replacement.write(bytes)) return error;
  return replacement.install(durability);
}

}  // namespace kelo
