#include "dshow/still/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "dshow/hidden_file.h"
#include "fileapi.h"
#include "files/file_object.h"
#include "files/file_system.h"
#include "files/host_io.h"

namespace kelo::dshow {

namespace fs = std::filesystem;

DWORD writeFileAtomically(FileSystem& files, std::u16string_view phonePath, std::span<const uint8_t> bytes) {
  const std::span<const uint8_t> parts[] = {bytes};
  return writeFileAtomically(files, phonePath, parts);
}

DWORD writeFileAtomically(FileSystem& files, std::u16string_view phonePath,
                          std::span<const std::span<const uint8_t>> parts) {
  auto target = files.hostPathForNew(phonePath);
  if (!target) return target.error();
  const std::u16string_view folder = phoneFolderOf(phonePath);

  // A volume that cannot hold the file fails before anything is written (a
  // quota is charged exactly by the writes themselves). The new file stands
  // beside the one it replaces until the rename, so it needs its whole size.
  uint64_t total = 0;
  for (const auto& part : parts) total += part.size();
  auto space = files.freeSpace(folder);
  if (!space) return space.error();
  if (total > space->availableToCaller) return ERROR_DISK_FULL;
  const auto existing = hostLstat(*target);

  HiddenFile temporary(files, kStillCreationPrefix, kStillTemporaryPrefix, size_t{1} << 30);
  if (DWORD error = temporary.create(folder, target->parent_path())) return error;
  for (const auto& part : parts)
    if (DWORD error = temporary.write(part.data(), part.size())) return error;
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
  if (const int error = temporary.renameOnto(*target, true)) return errorFromErrno(error);
  if (old && old->seek(0, FILE_BEGIN)) (void)old->setEndOfFile();
  // Durability::Whole: the rename reaches the disk with the folder's next
  // journal commit, so a crash before it loses the picture (the boot sweep
  // removes its temporary) but never leaves a torn one. A folder sync would
  // double the time to the picture.
  return ERROR_SUCCESS;
}

}  // namespace kelo::dshow
