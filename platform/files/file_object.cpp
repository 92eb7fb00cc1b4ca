/*
 * Reads, writes, seeks and resizes one open file through a host descriptor, at a position kept
 * here and not in the descriptor. The file operations take the object's mutex, then ask usable
 * whether the descriptor and the mount it was opened on are still good. Those that change the
 * length also take the volume's space lock, after the mutex, and keep the free-space count in step
 * with the size. volumeRemoved closes the descriptor early; the destructor releases what is left.
 */
#include "files/file_object.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "fileapi.h"
#include "files/host_io.h"

namespace kelo {

FileObject::FileObject(Setup setup)
    : fd_(setup.fd),
      access_(setup.access),
      append_(setup.append),
      volume_(std::move(setup.volume)),
      generation_(setup.generation),
      shares_(std::move(setup.shares)),
      shareTicket_(setup.shareTicket),
      host_(std::move(setup.host)),
      phonePath_(std::move(setup.phonePath)) {}

// After volumeRemoved fd_ is -1, so a descriptor number the host may have reused is not closed a
// second time.
FileObject::~FileObject() {
  if (fd_ >= 0) ::close(fd_);
  shares_->remove(shareTicket_);
}

void FileObject::volumeRemoved() {
  {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // A card put back later must not find this dead handle still holding its files.
  shares_->remove(shareTicket_);
}

// Both tests are needed: fd_ becomes -1 only when volumeRemoved runs, and FileSystem::unmountCard
// calls that after it has detached the volume.
DWORD FileObject::usable() const {
  if (fd_ < 0 || !volume_->isCurrent(generation_)) return ERROR_DEVICE_REMOVED;
  return ERROR_SUCCESS;
}

DWORD FileObject::read(void* buffer, DWORD size, DWORD& done) {
  done = 0;
  std::lock_guard lock(mutex_);
  if (DWORD error = usable()) return error;
  if (!(access_ & kAccessRead)) return ERROR_ACCESS_DENIED;
  if (size == 0) return ERROR_SUCCESS;
  // Fewer bytes than asked is a success: at position 6 of a 10-byte file, a read of 8 gives done
  // 4, and the next one gives 0.
  const int64_t n = readAllAt(fd_, buffer, size, position_);
  if (n < 0) return errorFromErrno(errno);
  position_ += static_cast<uint64_t>(n);
  done = static_cast<DWORD>(n);
  return ERROR_SUCCESS;
}

DWORD FileObject::write(const void* buffer, DWORD size, DWORD& done) {
  done = 0;
  std::lock_guard lock(mutex_);
  if (DWORD error = usable()) return error;
  if (!(access_ & kAccessWrite)) return ERROR_ACCESS_DENIED;
  if (size == 0) return ERROR_SUCCESS;

  // Held to the end of the call, so that another handle cannot change the size between the fstat
  // and the write and make the charge wrong.
  SpaceLock space = volume_->lockSpace();
  uint64_t start = position_;
  struct stat status {};
  if (::fstat(fd_, &status) != 0) return errorFromErrno(errno);
  const auto oldSize = static_cast<uint64_t>(status.st_size);
  if (append_) start = oldSize;
  // Written as a subtraction because start + size could pass the largest host file offset.
  if (start > static_cast<uint64_t>(LLONG_MAX) - size) return ERROR_DISK_FULL;
  const uint64_t end = start + size;
  // A 100-byte file written at 90 with 30 bytes ends at 120 and is charged 20. Written at 150 it
  // ends at 180 and is charged 80, the gap included.
  const uint64_t growth = space.limited() && end > oldSize ? end - oldSize : 0;
  if (!space.charge(growth)) return ERROR_DISK_FULL;
  if (!volume_->takeWrite(size)) {
    space.credit(growth);
    return errorFromErrno(EIO);
  }

  const size_t written = writeAllAt(fd_, buffer, size, start);
  if (written < size) {
    // Taken before ftruncate can overwrite errno.
    const DWORD error = errorFromErrno(errno);
    // Take back what a failed write added, so it leaves the size as it was.
    // If even that fails, the write's own error is still the one to report.
    if (start + written > oldSize && ::ftruncate(fd_, static_cast<off_t>(oldSize)) != 0) errno = 0;
    space.credit(growth);
    return error;
  }
  position_ = end;
  done = size;
  return ERROR_SUCCESS;
}

FileResult<uint64_t> FileObject::seek(int64_t distance, DWORD method, uint64_t limit) {
  std::lock_guard lock(mutex_);
  if (DWORD error = usable()) return FileError{error};
  int64_t base = 0;
  switch (method) {
    case FILE_BEGIN: break;
    case FILE_CURRENT: base = static_cast<int64_t>(position_); break;
    case FILE_END: {
      struct stat status {};
      if (::fstat(fd_, &status) != 0) return FileError{errorFromErrno(errno)};
      base = status.st_size;
      break;
    }
    default: return FileError{ERROR_INVALID_PARAMETER};
  }
  int64_t target = 0;
  // From the end of a 100-byte file, a distance of -30 gives 70. A target past the end is allowed
  // up to limit; the file grows only at a later write or setEndOfFile.
  if (__builtin_add_overflow(base, distance, &target)) return FileError{ERROR_INVALID_PARAMETER};
  if (target < 0) return FileError{ERROR_NEGATIVE_SEEK};
  if (static_cast<uint64_t>(target) > limit) return FileError{ERROR_INVALID_PARAMETER};
  position_ = static_cast<uint64_t>(target);
  return position_;
}

DWORD FileObject::setEndOfFile() {
  std::lock_guard lock(mutex_);
  if (DWORD error = usable()) return error;
  if (!(access_ & kAccessWrite)) return ERROR_ACCESS_DENIED;
  if (position_ > static_cast<uint64_t>(LLONG_MAX)) return ERROR_DISK_FULL;
  SpaceLock space = volume_->lockSpace();
  struct stat status {};
  if (::fstat(fd_, &status) != 0) return errorFromErrno(errno);
  const auto oldSize = static_cast<uint64_t>(status.st_size);
  // Growth is charged before the file is extended, so a full volume leaves it untouched; a cut is
  // credited only once ftruncate has succeeded.
  if (position_ > oldSize && !space.charge(position_ - oldSize)) return ERROR_DISK_FULL;
  if (::ftruncate(fd_, static_cast<off_t>(position_)) != 0) {
    const DWORD error = errorFromErrno(errno);
    if (position_ > oldSize) space.credit(position_ - oldSize);
    return error;
  }
  if (position_ < oldSize) space.credit(oldSize - position_);
  return ERROR_SUCCESS;
}

FileResult<uint64_t> FileObject::size() {
  std::lock_guard lock(mutex_);
  if (DWORD error = usable()) return FileError{error};
  struct stat status {};
  if (::fstat(fd_, &status) != 0) return FileError{errorFromErrno(errno)};
  return static_cast<uint64_t>(status.st_size);
}

DWORD FileObject::flush() {
  std::lock_guard lock(mutex_);
  if (DWORD error = usable()) return error;
  if (!(access_ & kAccessWrite)) return ERROR_ACCESS_DENIED;
  if (::fdatasync(fd_) != 0) return errorFromErrno(errno);
  return ERROR_SUCCESS;
}

FileResult<FileObject::Times> FileObject::times() {
  std::lock_guard lock(mutex_);
  if (DWORD error = usable()) return FileError{error};
  struct stat status {};
  if (::fstat(fd_, &status) != 0) return FileError{errorFromErrno(errno)};
  const HostTimes host = hostTimes(status, fd_, host_);
  return Times{host.creation, host.lastAccess, host.lastWrite};
}

DWORD FileObject::setTimes(const int64_t* lastAccess, const int64_t* lastWrite) {
  std::lock_guard lock(mutex_);
  if (DWORD error = usable()) return error;
  if (!(access_ & kAccessWrite)) return ERROR_ACCESS_DENIED;
  timespec times[2];
  // With UTIME_OMIT futimens ignores the entry's tv_sec, which may therefore stay unset.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_nsec = UTIME_OMIT;
  if (lastAccess) times[0] = timespecFromFileTime(*lastAccess);
  if (lastWrite) times[1] = timespecFromFileTime(*lastWrite);
  if (::futimens(fd_, times) != 0) return errorFromErrno(errno);
  return ERROR_SUCCESS;
}

}  // namespace kelo
