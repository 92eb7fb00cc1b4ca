// Small pieces of host I/O shared by the files area: errno to platform error
// codes, host times to FILETIME values, and retrying system calls.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>

#include "windef.h"

namespace kelo {

// The platform error code for a failed host call's errno.
DWORD errorFromErrno(int error);

// 100 ns units since 1601 (FILETIME) from a host time and back.
int64_t fileTimeFromTimespec(const timespec& time);
timespec timespecFromFileTime(int64_t fileTime);
FILETIME toFiletime(int64_t value);
int64_t fromFiletime(const FILETIME& time);

struct HostTimes {
  int64_t creation = 0;  // the host's birth time where it keeps one, else the last write time
  int64_t lastAccess = 0;
  int64_t lastWrite = 0;
};
HostTimes hostTimes(const struct stat& status, int fd, const std::filesystem::path& path);

// lstat that never follows a final symbolic link; nothing with errno set on failure.
std::optional<struct stat> hostLstat(const std::filesystem::path& path);

// Writes all of a buffer at an offset, retrying short writes and EINTR; the
// number of bytes written, which is less than size only on failure (errno set).
size_t writeAllAt(int fd, const void* data, size_t size, uint64_t offset);
// Reads until size bytes or the end of the file; -1 on failure (errno set).
int64_t readAllAt(int fd, void* data, size_t size, uint64_t offset);

}  // namespace kelo
