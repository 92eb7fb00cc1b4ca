#include "registry/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "files/host_replace.h"

namespace kelo {

namespace {

std::string failure(const char* what, const std::filesystem::path& file, int error) {
  return std::string(what) + " " + file.string() + ": " + std::generic_category().message(error);
}

}  // namespace

std::optional<std::string> replaceFileAtomically(const std::filesystem::path& target,
                                                 const std::filesystem::path& temporary, std::string_view bytes) {
  // The hive must survive a power loss once saved: the folder is synced too.
  if (const int error = replaceHostFile(target, temporary, bytes, Durability::Lasting))
    return failure(("cannot replace " + target.string() + " through").c_str(), temporary, error);
  return std::nullopt;
}

std::optional<std::string> readWholeFile(const std::filesystem::path& file, std::string& bytes) {
  bytes.clear();
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failure("cannot open", file, errno);
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return failure("cannot read", file, error);
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return std::nullopt;
}

}  // namespace kelo
