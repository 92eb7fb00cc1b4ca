#include "dshow/still/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "files/file_system.h"
#include "files/host_io.h"

namespace kelo::dshow {

namespace fs = std::filesystem;

namespace {

std::u16string_view folderOf(std::u16string_view phonePath) {
  const size_t slash = phonePath.find_last_of(u'\\');
  if (slash == std::u16string_view::npos) return u"\\";
  if (slash == 0) return u"\\";
  return phonePath.substr(0, slash);
}

}  // namespace

DWORD writeFileAtomically(FileSystem& files, std::u16string_view phonePath, std::span<const uint8_t> bytes) {
  const std::span<const uint8_t> parts[] = {bytes};
  return writeFileAtomically(files, phonePath, parts);
}

DWORD writeFileAtomically(FileSystem& files, std::u16string_view phonePath,
                          std::span<const std::span<const uint8_t>> parts) {
  uint64_t total = 0;
  for (const auto& part : parts) total += part.size();
  auto target = files.hostPathForNew(phonePath);
  if (!target) return target.error();

  // The room the file needs: what it adds to the volume. FIXME: the bytes are
  // checked against the free space but not taken from a quota, because the file
  // system has no call that charges a file written through its host path.
  auto space = files.freeSpace(folderOf(phonePath));
  if (!space) return space.error();
  uint64_t replaced = 0;
  if (auto existing = hostLstat(*target); existing && S_ISREG(existing->st_mode))
    replaced = static_cast<uint64_t>(existing->st_size);
  if (total > replaced && total - replaced > space->availableToCaller) return ERROR_DISK_FULL;

  std::string pattern = (target->parent_path() / (std::string(kStillTemporaryPrefix) + "XXXXXX")).string();
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return errorFromErrno(errno);
  const fs::path temporary = pattern;
  auto fail = [&](int error) {
    ::unlink(temporary.c_str());
    return error == ENOSPC ? DWORD{ERROR_DISK_FULL} : errorFromErrno(error);
  };

  uint64_t offset = 0;
  for (const auto& part : parts) {
    errno = 0;
    if (writeAllAt(fd, part.data(), part.size(), offset) != part.size()) {
      const int error = errno;
      ::close(fd);
      return fail(error ? error : EIO);
    }
    offset += part.size();
  }
  // Readable by the host's other programs (mkostemp makes it private).
  if (::fchmod(fd, 0644) != 0 || ::fdatasync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    return fail(error);
  }
  if (::close(fd) != 0) return fail(errno);
  if (::rename(temporary.c_str(), target->c_str()) != 0) return fail(errno);
  return ERROR_SUCCESS;
}

}  // namespace kelo::dshow
