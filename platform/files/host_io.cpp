/*
 * Translates between the host's POSIX calls and the platform's conventions. Times pass through a
 * signed 64-bit count of 100 ns ticks, with timespec on one side and FILETIME's two halves on the
 * other. The transfer loops take an explicit offset and leave errno set on failure, so a caller
 * must pass it to errorFromErrno before another host call overwrites it.
 */
#include "files/host_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "winerror.h"

namespace kelo {

namespace {
constexpr int64_t kUnixEpochAsFileTime = 116444736000000000;
constexpr int64_t kTicksPerSecond = 10000000;
}  // namespace

DWORD errorFromErrno(int error) {
  switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    // ELOOP is what open with O_NOFOLLOW gives for a symbolic link, so a refused link reads as
    // denied access.
    case ELOOP:
    case EISDIR:
    case EXDEV: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERROR_DISK_FULL;
    case EROFS: return ERROR_WRITE_PROTECT;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENODEV:
    case ENXIO: return ERROR_DEVICE_REMOVED;
    default: return ERROR_GEN_FAILURE;
  }
}

int64_t fileTimeFromTimespec(const timespec& time) {
  return kUnixEpochAsFileTime + static_cast<int64_t>(time.tv_sec) * kTicksPerSecond + time.tv_nsec / 100;
}

timespec timespecFromFileTime(int64_t fileTime) {
  const int64_t sinceEpoch = fileTime - kUnixEpochAsFileTime;
  int64_t seconds = sinceEpoch / kTicksPerSecond;
  int64_t ticks = sinceEpoch % kTicksPerSecond;
  // Division rounds toward zero but tv_nsec must not be negative, so times before 1970 borrow a
  // second: one tick before the epoch gives 0 s and -1 tick, which becomes -1 s and 999999900 ns.
  if (ticks < 0) {
    ticks += kTicksPerSecond;
    --seconds;
  }
  timespec time{};
  time.tv_sec = static_cast<time_t>(seconds);
  time.tv_nsec = static_cast<long>(ticks * 100);
  return time;
}

FILETIME toFiletime(int64_t value) {
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(value) & 0xFFFFFFFFu);
  time.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(value) >> 32);
  return time;
}

int64_t fromFiletime(const FILETIME& time) {
  return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

HostTimes hostTimes(const struct stat& status, int fd, const std::filesystem::path& path) {
  HostTimes times;
  times.lastAccess = fileTimeFromTimespec(status.st_atim);
  times.lastWrite = fileTimeFromTimespec(status.st_mtim);
  times.creation = times.lastWrite;
  struct statx extended {};
  // The empty path with AT_EMPTY_PATH asks about fd itself, so a file renamed since it was opened
  // is still the one examined.
  const int result = fd >= 0 ? statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &extended)
                             : statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &extended);
  // statx can succeed without supplying a birth time, so the mask must be checked as well.
  if (result == 0 && (extended.stx_mask & STATX_BTIME)) {
    timespec birth{};
    birth.tv_sec = static_cast<time_t>(extended.stx_btime.tv_sec);
    birth.tv_nsec = static_cast<long>(extended.stx_btime.tv_nsec);
    times.creation = fileTimeFromTimespec(birth);
  }
  return times;
}

std::optional<struct stat> hostLstat(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
  return status;
}

size_t writeAllAt(int fd, const void* data, size_t size, uint64_t offset) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return done;
    }
    // Without this, a write that makes no progress would loop forever. errno is set here because
    // pwrite reported no error of its own.
    if (n == 0) {
      errno = ENOSPC;
      return done;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

int64_t readAllAt(int fd, void* data, size_t size, uint64_t offset) {
  auto* bytes = static_cast<unsigned char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      // Bytes read before the failure are not reported, whereas the end of the file gives a short
      // count.
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

}  // namespace kelo
