#include "dshow/mux/clip_finaliser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "dshow/hidden_file.h"
#include "dshow/mux/iso_boxes.h"
#include "fileapi.h"
#include "files/file_object.h"
#include "files/file_system.h"
#include "files/host_io.h"

namespace kelo::dshow {

namespace fs = std::filesystem;

namespace {

constexpr size_t kCopyChunk = 512 * 1024;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

ClipStatus hostFailure(const std::string& what, int error) {
  return ClipStatus::fail(HRESULT_FROM_WIN32(errorFromErrno(error)), what);
}

// The pieces of the clip in the order they are written: ranges of the working
// file, and the rebuilt index in front of the first media data.
struct Piece {
  bool isIndex = false;
  uint64_t offset = 0, size = 0;  // in the working file
};

// The clip being written: a hidden file of the phone's file system beside the
// final name, so every chunk is charged to the volume.
class PartFile {
 public:
  PartFile(FileSystem& files, std::u16string_view finalPath)
      : finalPath_(finalPath), file_(files, kPartCreationPrefix, kPartPrefix, kCopyChunk) {}

  ClipStatus create(const fs::path& finalHost) {
    if (DWORD error = file_.create(phoneFolderOf(finalPath_), finalHost.parent_path()))
      return ClipStatus::fail(HRESULT_FROM_WIN32(error), "the clip cannot be created");
    return ClipStatus::ok();
  }

  ClipStatus write(const uint8_t* data, size_t size) {
    if (DWORD error = file_.write(data, size)) {
      return ClipStatus::fail(HRESULT_FROM_WIN32(error),
                              error == ERROR_DISK_FULL ? "the volume is full" : "the clip cannot be written");
    }
    return ClipStatus::ok();
  }

  uint64_t written() const { return file_.written(); }

  // Flushes and renames onto the final name, never replacing a file there.
  ClipStatus commit(const fs::path& finalHost) {
    if (DWORD error = file_.flush()) return ClipStatus::fail(HRESULT_FROM_WIN32(error), "the clip cannot be flushed");
    if (const int error = file_.renameOnto(finalHost, false)) {
      return error == EEXIST ? ClipStatus::fail(HRESULT_FROM_WIN32(ERROR_FILE_EXISTS), "a file of the clip's name exists")
                             : hostFailure("the clip cannot be renamed", error);
    }
    // The rename itself reaches the disk with the folder.
    const int folder = ::open(finalHost.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      ::fsync(folder);
      ::close(folder);
    }
    return ClipStatus::ok();
  }

 private:
  std::u16string_view finalPath_;
  HiddenFile file_;
};

ClipStatus writeClip(FileSystem& files, const fs::path& workingHost, std::u16string_view finalPath,
                     const FinaliseOptions& options) {
  const int fd = ::open(workingHost.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return hostFailure("the working file cannot be opened", errno);
  Descriptor working(fd);
  struct stat status {};
  if (::fstat(fd, &status) != 0) return hostFailure("the working file cannot be read", errno);
  const auto fileSize = static_cast<uint64_t>(status.st_size);

  std::vector<BoxInfo> boxes;
  if (ClipStatus result = readTopLevelBoxes(fd, fileSize, boxes); !result) return result;
  const BoxInfo* moov = nullptr;
  const BoxInfo* firstMdat = nullptr;
  for (const BoxInfo& box : boxes) {
    if (box.is("moov")) {
      if (moov) return ClipStatus::fail(E_FAIL, "the working file has two indexes");
      moov = &box;
    }
    if (box.is("mdat") && !firstMdat) firstMdat = &box;
  }
  if (!moov || !firstMdat || boxes.empty() || !boxes.front().is("ftyp")) {
    return ClipStatus::fail(E_FAIL, "the working file is not a complete clip");
  }

  std::vector<uint8_t> oldIndex(static_cast<size_t>(moov->size));
  if (readAllAt(fd, oldIndex.data(), oldIndex.size(), moov->offset) != static_cast<int64_t>(oldIndex.size())) {
    return hostFailure("the working file cannot be read", errno ? errno : EIO);
  }
  // The index goes in front of the first media data; what lay between there
  // and the old index moves up by the new index's size, what followed the old
  // index by the difference of the sizes. Offsets must point into media data.
  const uint64_t insertAt = std::min(moov->offset, firstMdat->offset);
  const OffsetMap map = [&](uint64_t offset, uint64_t newSize) -> std::optional<uint64_t> {
    bool inMedia = false;
    for (const BoxInfo& box : boxes) {
      if (box.is("mdat") && offset >= box.offset && offset < box.offset + box.size) inMedia = true;
    }
    if (!inMedia) return std::nullopt;
    if (offset < insertAt) return offset;
    if (offset < moov->offset) return offset + newSize;
    return offset - moov->size + newSize;
  };
  std::vector<uint8_t> index;
  if (ClipStatus result = rebuildMoov(oldIndex, map, index); !result) return result;

  std::vector<Piece> pieces;
  bool indexPlaced = false;
  for (const BoxInfo& box : boxes) {
    if (&box == moov) continue;
    if (!indexPlaced && box.offset >= insertAt) {
      pieces.push_back({true, 0, index.size()});
      indexPlaced = true;
    }
    // Neighbouring ranges of the working file are copied as one.
    if (!pieces.empty() && !pieces.back().isIndex && pieces.back().offset + pieces.back().size == box.offset) {
      pieces.back().size += box.size;
    } else {
      pieces.push_back({false, box.offset, box.size});
    }
  }
  if (!indexPlaced) pieces.push_back({true, 0, index.size()});
  const uint64_t total = fileSize - moov->size + index.size();

  auto finalHost = files.hostPathForNew(finalPath);
  if (!finalHost) return ClipStatus::fail(HRESULT_FROM_WIN32(finalHost.error()), "the clip's folder cannot be used");
  if (hostLstat(*finalHost)) return ClipStatus::fail(HRESULT_FROM_WIN32(ERROR_FILE_EXISTS), "a file of the clip's name exists");

  PartFile part(files, finalPath);
  if (ClipStatus result = part.create(*finalHost); !result) return result;
  std::vector<uint8_t> buffer(kCopyChunk);
  for (const Piece& piece : pieces) {
    if (piece.isIndex) {
      if (ClipStatus result = part.write(index.data(), index.size()); !result) return result;
      if (options.progress) options.progress(part.written(), total);
      continue;
    }
    for (uint64_t done = 0; done < piece.size;) {
      const auto want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), piece.size - done));
      if (readAllAt(fd, buffer.data(), want, piece.offset + done) != static_cast<int64_t>(want)) {
        return hostFailure("the working file cannot be read", errno ? errno : EIO);
      }
      if (ClipStatus result = part.write(buffer.data(), want); !result) return result;
      done += want;
      if (options.progress) options.progress(part.written(), total);
    }
  }
  return part.commit(*finalHost);
}

}  // namespace

ClipStatus finaliseClip(FileSystem& files, std::u16string_view workingPath, std::u16string_view finalPath,
                        const FinaliseOptions& options) {
  auto workingHost = files.hostPathOfExisting(workingPath);
  if (!workingHost) return ClipStatus::fail(HRESULT_FROM_WIN32(workingHost.error()), "no working file");
  ClipStatus status = writeClip(files, *workingHost, finalPath, options);
  // The working file has served its purpose either way; the application only
  // ever deletes a stale one.
  if (DWORD error = files.deleteFile(workingPath); error && status) {
    status.message = "the clip was written but the working file could not be deleted";
  }
  return status;
}

}  // namespace kelo::dshow
