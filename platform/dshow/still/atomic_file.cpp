#include "dshow/still/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "fileapi.h"
#include "files/file_object.h"
#include "files/file_system.h"
#include "files/host_io.h"

namespace kelo::dshow {

namespace fs = std::filesystem;

namespace {

std::u16string_view folderOf(std::u16string_view phonePath) {
  const size_t slash = phonePath.find_last_of(u'\\');
  if (slash == std::u16string_view::npos || slash == 0) return u"\\";
  return phonePath.substr(0, slash);
}

std::string randomTag() {
  std::random_device device;
  std::uniform_int_distribution<uint32_t> pick;
  char text[24];
  std::snprintf(text, sizeof text, "%08x%08x", pick(device), static_cast<uint32_t>(::getpid()) ^ pick(device));
  return text;
}

// The temporary: a file of the file system under its hidden host name. Unless
// committed, it is cut to nothing (giving its bytes back to the volume) and
// removed when it goes.
class Temporary {
 public:
  explicit Temporary(FileSystem& files) : files_(files) {}
  ~Temporary() { discard(); }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  DWORD create(std::u16string_view folder, const fs::path& hostFolder) {
    const std::string tag = randomTag();
    std::u16string visible(folder);
    if (visible.empty() || visible.back() != u'\\') visible += u'\\';
    for (char c : std::string(kStillCreationPrefix) + tag + ".tmp") visible += static_cast<char16_t>(c);
    OpenRequest request;
    request.access = GENERIC_READ | GENERIC_WRITE;
    request.disposition = CREATE_NEW;
    auto opened = files_.openFile(visible, request);
    if (!opened) return opened.error();
    file_ = std::move(opened->file);
    const fs::path visibleHost = hostFolder / (std::string(kStillCreationPrefix) + tag + ".tmp");
    hidden_ = hostFolder / (std::string(kStillTemporaryPrefix) + tag);
    if (::rename(visibleHost.c_str(), hidden_.c_str()) != 0) {
      const int error = errno;
      hidden_.clear();
      file_.reset();
      (void)files_.deleteFile(visible);
      return errorFromErrno(error);
    }
    return ERROR_SUCCESS;
  }

  DWORD write(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
      const auto chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), size_t{1} << 30));
      DWORD done = 0;
      if (DWORD error = file_->write(bytes.data(), chunk, done)) return error;
      bytes = bytes.subspan(done);
    }
    return ERROR_SUCCESS;
  }

  DWORD flush() { return file_->flush(); }

  // Renames onto the target (replacing what is there); the temporary is the
  // target's from then on.
  DWORD commit(const fs::path& target) {
    file_.reset();
    if (::rename(hidden_.c_str(), target.c_str()) != 0) return errorFromErrno(errno);
    hidden_.clear();
    return ERROR_SUCCESS;
  }

 private:
  void discard() {
    if (file_) {
      if (file_->seek(0, FILE_BEGIN)) (void)file_->setEndOfFile();
      file_.reset();
    }
    if (!hidden_.empty()) ::unlink(hidden_.c_str());
  }

  FileSystem& files_;
  std::shared_ptr<FileObject> file_;
  fs::path hidden_;
};

}  // namespace

DWORD writeFileAtomically(FileSystem& files, std::u16string_view phonePath, std::span<const uint8_t> bytes) {
  const std::span<const uint8_t> parts[] = {bytes};
  return writeFileAtomically(files, phonePath, parts);
}

DWORD writeFileAtomically(FileSystem& files, std::u16string_view phonePath,
                          std::span<const std::span<const uint8_t>> parts) {
  auto target = files.hostPathForNew(phonePath);
  if (!target) return target.error();
  const std::u16string_view folder = folderOf(phonePath);

  // A volume that cannot hold the file fails before anything is written (a
  // quota is charged exactly by the writes themselves). The new file stands
  // beside the one it replaces until the rename, so it needs its whole size.
  uint64_t total = 0;
  for (const auto& part : parts) total += part.size();
  auto space = files.freeSpace(folder);
  if (!space) return space.error();
  if (total > space->availableToCaller) return ERROR_DISK_FULL;
  const auto existing = hostLstat(*target);

  Temporary temporary(files);
  if (DWORD error = temporary.create(folder, target->parent_path())) return error;
  for (const auto& part : parts)
    if (DWORD error = temporary.write(part)) return error;
  if (DWORD error = temporary.flush()) return error;

  // A file replaced gives its bytes back: it is held open across the rename and
  // cut to nothing once it has no name, through the file system that charged it.
  std::shared_ptr<FileObject> old;
  if (existing && S_ISREG(existing->st_mode)) {
    OpenRequest request;
    request.access = GENERIC_WRITE;
    request.share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    request.disposition = OPEN_EXISTING;
    auto opened = files.openFile(phonePath, request);
    if (!opened) return opened.error();
    old = std::move(opened->file);
  }
  if (DWORD error = temporary.commit(*target)) return error;
  if (old && old->seek(0, FILE_BEGIN)) (void)old->setEndOfFile();
  // The rename reaches the disk with the folder's next journal commit: a crash
  // before it loses the picture (the boot sweep removes its temporary) but never
  // leaves a torn one. The folder is not flushed here, which would double the
  // time to the picture.
  return ERROR_SUCCESS;
}

}  // namespace kelo::dshow
