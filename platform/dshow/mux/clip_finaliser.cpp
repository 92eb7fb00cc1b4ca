#include "dshow/mux/clip_finaliser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <optional>
#include <vector>

#include "dshow/hidden_file.h"
#include "dshow/mux/iso_boxes.h"
#include "fileapi.h"
#include "files/file_object.h"
#include "files/file_system.h"
#include "files/host_io.h"
#include "shlobj.h"
#include "strings/unicode.h"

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

void syncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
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
    syncFolder(finalHost.parent_path());
    return ClipStatus::ok();
  }

 private:
  std::u16string_view finalPath_;
  HiddenFile file_;
};

// The working file's index: one moov beside media data, after the file type.
ClipStatus findIndex(const std::vector<BoxInfo>& boxes, const BoxInfo*& moov) {
  moov = nullptr;
  bool media = false;
  for (const BoxInfo& box : boxes) {
    if (box.is("moov")) {
      if (moov) return ClipStatus::fail(E_FAIL, "the working file has two indexes");
      moov = &box;
    }
    media = media || box.is("mdat");
  }
  if (!moov || !media || boxes.empty() || !boxes.front().is("ftyp")) {
    return ClipStatus::fail(E_FAIL, "the working file is not a complete clip");
  }
  return ClipStatus::ok();
}

// Whether the working file is a complete clip; its size and the bytes of its
// padding (free, skip and wide boxes).
ClipStatus checkComplete(const fs::path& workingHost, uint64_t& size, uint64_t& padding) {
  const int fd = ::open(workingHost.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return hostFailure("the working file cannot be opened", errno);
  Descriptor working(fd);
  struct stat status {};
  if (::fstat(fd, &status) != 0) return hostFailure("the working file cannot be read", errno);
  size = static_cast<uint64_t>(status.st_size);
  std::vector<BoxInfo> boxes;
  if (ClipStatus result = readTopLevelBoxes(fd, size, boxes); !result) return result;
  padding = 0;
  for (const BoxInfo& box : boxes) {
    if (box.is("free") || box.is("skip") || box.is("wide")) padding += box.size;
  }
  const BoxInfo* moov = nullptr;
  return findIndex(boxes, moov);
}

bool within(const fs::path& folder, const fs::path& path) {
  const auto [end, rest] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return end == folder.end();
}

// A short clip whose unused index room would be most of it (a clip for a
// message among them) is copied without the room instead, when its volume has
// space for the copy.
bool worthCompacting(FileSystem& files, std::u16string_view finalPath, uint64_t size, uint64_t padding) {
  if (padding <= size - padding) return false;
  auto space = files.freeSpace(phoneFolderOf(finalPath));
  // The copy takes what the clip holds without its padding, and a little for
  // the folder.
  return space && space->availableToCaller >= size - padding + 64 * 1024;
}

// The complete working file becomes the clip by a rename on its own volume:
// the multiplexer left its index at the front, so nothing is copied.
ClipStatus moveClip(FileSystem& files, std::u16string_view workingPath, std::u16string_view finalPath,
                    const fs::path& finalHost, uint64_t size, const FinaliseOptions& options) {
  if (DWORD error = files.moveFile(workingPath, finalPath)) {
    return error == ERROR_ALREADY_EXISTS ? ClipStatus::fail(HRESULT_FROM_WIN32(ERROR_FILE_EXISTS), "a file of the clip's name exists")
                                         : ClipStatus::fail(HRESULT_FROM_WIN32(error), "the clip cannot be renamed");
  }
  syncFolder(finalHost.parent_path());
  if (options.progress) options.progress(size, size);
  return ClipStatus::ok();
}

// Whether a phone path names something on the storage card.
bool onCard(const FileSystem& files, std::u16string_view path) {
  while (!path.empty() && path.front() == u'\\') path.remove_prefix(1);
  const std::u16string card = files.cardName();
  if (path.size() <= card.size() || path[card.size()] != u'\\') return false;
  for (size_t i = 0; i < card.size(); ++i) {
    if (std::towlower(static_cast<wint_t>(path[i])) != std::towlower(static_cast<wint_t>(card[i]))) return false;
  }
  return true;
}

// Moves the working file into the phone's picture folder under the clip's
// name; the name it got, or nothing.
std::optional<std::u16string> keepInPhone(FileSystem& files, std::u16string_view workingPath,
                                          std::u16string_view finalPath, uint64_t size) {
  auto folder = files.specialFolder(CSIDL_MYPICTURES, true);
  if (!folder) return std::nullopt;
  const std::u16string_view name = finalPath.substr(finalPath.find_last_of(u'\\') + 1);
  const size_t dot = name.find_last_of(u'.');
  const std::u16string_view stem = name.substr(0, dot), extension = dot == name.npos ? u"" : name.substr(dot);
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::u16string candidate = *folder + u"\\" + std::u16string(stem);
    if (attempt > 0) candidate += u"-" + std::u16string(1, static_cast<char16_t>(u'0' + attempt));
    candidate += extension;
    auto host = files.hostPathForNew(candidate);
    if (!host) return std::nullopt;
    if (hostLstat(*host)) continue;
    if (moveClip(files, workingPath, candidate, *host, size, {})) return candidate;
  }
  return std::nullopt;
}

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
  if (ClipStatus result = findIndex(boxes, moov); !result) return result;

  std::vector<uint8_t> oldIndex(static_cast<size_t>(moov->size));
  if (readAllAt(fd, oldIndex.data(), oldIndex.size(), moov->offset) != static_cast<int64_t>(oldIndex.size())) {
    return hostFailure("the working file cannot be read", errno ? errno : EIO);
  }
  // The clip is ftyp, the index, then the media data and whatever else the
  // working file holds, without its padding (free, skip and wide boxes, among
  // them the room kept for the index). Offsets must point into media data.
  std::vector<Piece> pieces;
  uint64_t total = 0;
  std::vector<std::pair<const BoxInfo*, uint64_t>> placed;  // box, its offset in the clip
  auto add = [&](const BoxInfo& box) {
    placed.emplace_back(&box, total);
    if (!pieces.empty() && !pieces.back().isIndex && pieces.back().offset + pieces.back().size == box.offset) {
      pieces.back().size += box.size;  // neighbouring ranges are copied as one
    } else {
      pieces.push_back({false, box.offset, box.size});
    }
    total += box.size;
  };
  add(boxes.front());
  const size_t indexPiece = pieces.size();
  pieces.push_back({true, 0, 0});
  const uint64_t afterIndex = total;
  for (size_t i = 1; i < boxes.size(); ++i) {
    const BoxInfo& box = boxes[i];
    if (&box == moov || box.is("free") || box.is("skip") || box.is("wide")) continue;
    add(box);
  }
  const OffsetMap map = [&](uint64_t offset, uint64_t newSize) -> std::optional<uint64_t> {
    for (const auto& [box, at] : placed) {
      if (box->is("mdat") && offset >= box->offset && offset < box->offset + box->size) {
        return at >= afterIndex ? at + newSize + (offset - box->offset) : std::optional<uint64_t>();
      }
    }
    return std::nullopt;
  };
  std::vector<uint8_t> index;
  if (ClipStatus result = rebuildMoov(oldIndex, map, index); !result) return result;
  pieces[indexPiece].size = index.size();
  total += index.size();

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
  ClipStatus status;
  uint64_t size = 0, padding = 0;
  auto finalHost = files.hostPathForNew(finalPath);
  const auto card = files.cardHostFolder();
  const bool sameVolume =
      finalHost && (!card || within(*card, *finalHost) == within(*card, *workingHost));
  if (!finalHost) {
    status = ClipStatus::fail(HRESULT_FROM_WIN32(finalHost.error()), "the clip's folder cannot be used");
  } else if (hostLstat(*finalHost)) {
    status = ClipStatus::fail(HRESULT_FROM_WIN32(ERROR_FILE_EXISTS), "a file of the clip's name exists");
  } else if (status = checkComplete(*workingHost, size, padding); status && sameVolume) {
    // A compacting copy that fails (the volume filling meanwhile) leaves the
    // rename, which cannot.
    if (worthCompacting(files, finalPath, size, padding) && writeClip(files, *workingHost, finalPath, options)) {
      (void)files.deleteFile(workingPath);
      return ClipStatus::ok();
    }
    return moveClip(files, workingPath, finalPath, *finalHost, size, options);
  } else if (status) {
    status = writeClip(files, *workingHost, finalPath, options);
  }
  // A clip the card could not take (taken out before or while the clip is
  // written, filled by another writer, failing): the clip is kept in the
  // phone's own picture folder under its name (or that name with a number when
  // it is taken there).
  if (!status && onCard(files, finalPath) && checkComplete(*workingHost, size, padding)) {
    if (auto rescued = keepInPhone(files, workingPath, finalPath, size)) {
      status.message += "; the clip is kept as " + toUtf8(*rescued);
      if (options.keptAs) *options.keptAs = *rescued;
      return status;
    }
  }
  // The working file has served its purpose either way; the application only
  // ever deletes a stale one.
  if (DWORD error = files.deleteFile(workingPath); error && status) {
    status.message = "the clip was written but the working file could not be deleted";
  }
  return status;
}

}  // namespace kelo::dshow
