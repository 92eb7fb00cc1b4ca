/*
 * Carries data from a caller to a host file through one open file object. A successful create must
 * come first, since write and flush use that object unchecked; then come the writes, a flush and
 * renameOnto. The open object and the hidden host path together record what is still to be cleaned
 * up, and discard acts on whichever of them is set.
 */
#include "dshow/hidden_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

#include "fileapi.h"
#include "files/file_object.h"
#include "files/file_system.h"
#include "files/host_io.h"
#include "files/host_replace.h"

namespace kelo::dshow {

namespace fs = std::filesystem;

namespace {

std::string randomTag() {
  std::random_device device;
  std::uniform_int_distribution<uint32_t> pick;
  char text[24];
  std::snprintf(text, sizeof text, "%08x%08x", pick(device), static_cast<uint32_t>(::getpid()) ^ pick(device));
  return text;
}

}  // namespace

// For example, "\a\b.mp4" gives "\a", while "\b.mp4" and "b.mp4" both give "\".
std::u16string_view phoneFolderOf(std::u16string_view phonePath) {
  const size_t slash = phonePath.find_last_of(u'\\');
  if (slash == std::u16string_view::npos || slash == 0) return u"\\";
  return phonePath.substr(0, slash);
}

// The prefixes are kept as views, so their characters must outlive this object.
HiddenFile::HiddenFile(FileSystem& files, std::string_view creationPrefix, std::string_view hiddenPrefix,
                       size_t maxChunk)
    : files_(files), creationPrefix_(creationPrefix), hiddenPrefix_(hiddenPrefix), maxChunk_(maxChunk) {}

DWORD HiddenFile::create(std::u16string_view folder, const fs::path& hostFolder) {
  const std::string tag = randomTag();
  const std::string created = std::string(creationPrefix_) + tag + ".tmp";
  std::u16string visible(folder);
  if (visible.empty() || visible.back() != u'\\') visible += u'\\';
  // Widening char by char holds only for ASCII prefixes; the tag is hex digits.
  for (char c : created) visible += static_cast<char16_t>(c);
  OpenRequest request;
  request.access = GENERIC_READ | GENERIC_WRITE;
  request.disposition = CREATE_NEW;
  auto opened = files_.openFile(visible, request);
  if (!opened) return opened.error();
  file_ = std::move(opened->file);
  hidden_ = hostFolder / (std::string(hiddenPrefix_) + tag);
  if (::rename((hostFolder / created).c_str(), hidden_.c_str()) != 0) {
    // Saved first, because the cleanup calls below may change errno.
    const int error = errno;
    hidden_.clear();
    file_.reset();
    (void)files_.deleteFile(visible);
    return errorFromErrno(error);
  }
  return ERROR_SUCCESS;
}

DWORD HiddenFile::write(const uint8_t* data, size_t size) {
  while (size > 0) {
    const auto chunk = static_cast<DWORD>(std::min(size, maxChunk_));
    DWORD done = 0;
    if (DWORD error = file_->write(data, chunk, done)) return error;
    // Advances by what was taken, not by what was asked, so a short write continues from where it
    // ended.
    data += done;
    size -= done;
    written_ += done;
  }
  return ERROR_SUCCESS;
}

DWORD HiddenFile::flush() { return file_->flush(); }

int HiddenFile::renameOnto(const fs::path& target, bool replace) {
  file_.reset();
  // flush() synced the data; the rename waits for the folder's next commit.
  if (const int error = installHostFile(hidden_, target, Durability::Whole,
                                        replace ? IfTargetExists::Replace : IfTargetExists::Fail))
    return error;
  // Reached only on success; after a failed rename the path stays set, so discard still unlinks
  // the file.
  hidden_.clear();
  return 0;
}

void HiddenFile::discard() {
  if (file_) {
    // The cut goes through the file object, before it is closed, because the unlink below acts on
    // the host directly.
    if (file_->seek(0, FILE_BEGIN)) (void)file_->setEndOfFile();
    file_.reset();
  }
  if (!hidden_.empty()) {
    ::unlink(hidden_.c_str());
    hidden_.clear();
  }
}

}  // namespace kelo::dshow
