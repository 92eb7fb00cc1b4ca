#include "hardware/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kelo::hw {

namespace {

// Why a file of this mode is refused: "it is a folder, not a regular file".
std::string notRegular(mode_t mode) {
  const char* kind = S_ISDIR(mode)    ? "a folder"
                     : S_ISFIFO(mode) ? "a FIFO"
                     : S_ISCHR(mode)  ? "a character device"
                     : S_ISBLK(mode)  ? "a block device"
                     : S_ISSOCK(mode) ? "a socket"
                                      : nullptr;
  return kind ? std::string("it is ") + kind + ", not a regular file" : "it is not a regular file";
}

}  // namespace

std::string describeSize(size_t bytes) {
  if (bytes >= (size_t{1} << 20) && bytes % (size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

HostFileRead readHostFile(const std::filesystem::path& file, size_t limit, const std::string& what) {
  HostFileRead read;
  const std::string named = what + " " + file.string();
  auto fail = [&](const std::string& why) {
    read.bytes.clear();
    read.error = "cannot read " + named + ": " + why;
    return read;
  };
  struct stat status{};
  if (::stat(file.c_str(), &status) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(status.st_mode)) return fail(notRegular(status.st_mode));
  // O_NONBLOCK: should the file have been swapped for a FIFO since, the open
  // does not wait for a writer; fstat then refuses it.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(std::strerror(errno));
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    const int error = errno;
    ::close(fd);
    return fail(S_ISREG(status.st_mode) ? std::strerror(error) : notRegular(status.st_mode));
  }
  if (static_cast<unsigned long long>(status.st_size) > limit) {
    ::close(fd);
    return fail("it is larger than " + describeSize(limit));
  }
  read.bytes.reserve(static_cast<size_t>(status.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return fail(std::strerror(error));
    }
    if (got == 0) break;
    // A file that grows while it is read is held to the same limit.
    if (read.bytes.size() + static_cast<size_t>(got) > limit) {
      ::close(fd);
      return fail("it is larger than " + describeSize(limit));
    }
    read.bytes.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return read;
}

}  // namespace kelo::hw
