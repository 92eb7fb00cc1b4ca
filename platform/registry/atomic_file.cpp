/*
 * Replaces a file by writing a temporary, syncing it, renaming it over the target and syncing the
 * folder, and reads files back whole. A single error variable carries the first failure through
 * the writing steps, and once it is set the later ones are skipped, except for the close. Both
 * entry points return nothing on success and a message naming the path on failure.
 */
#include "registry/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kelo {

namespace {

std::string failure(const char* what, const std::filesystem::path& file, int error) {
  return std::string(what) + " " + file.string() + ": " + std::generic_category().message(error);
}

// A write may take fewer bytes than asked, so the written prefix is dropped and the rest tried
// again. On false, errno is still that of the failed write, which the caller reads.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace

std::optional<std::string> replaceFileAtomically(const std::filesystem::path& target,
                                                 const std::filesystem::path& temporary, std::string_view bytes) {
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return failure("cannot create", temporary, errno);
  int error = 0;
  if (!writeAll(fd, bytes)) error = errno;
  // The data has to be on disk before the rename, or a crash could leave the target's name on
  // incomplete content.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return failure("cannot write", temporary, error);
  }
  // The rename is durable only once the folder's entry is on disk. Some file
  // systems cannot sync a folder (EINVAL); the file itself is safe there.
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The rename has already happened, so from here on an error is returned with the new content in
  // place.
  if (dir < 0) return failure("cannot open the folder", folder, errno);
  if (::fsync(dir) != 0 && errno != EINVAL && errno != ENOTSUP) error = errno;
  ::close(dir);
  if (error != 0) return failure("cannot flush the folder", folder, error);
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
