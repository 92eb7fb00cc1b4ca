// A file of the phone's file system written under a hidden host name (".kelo-"
// host names are the file system's own) until it is renamed onto its final
// name, so the phone never sees it incomplete. Every write goes through the
// file system, so a volume's quota is charged and a full volume refuses it.
//
// The file system opens only names the phone can see, so the file is made as
// "<creation prefix><tag>.tmp" and renamed to "<hidden prefix><tag>" at once;
// the boot sweep removes one that a killed process left under either name.
// Unless renamed, it is cut to nothing (giving its bytes back to the volume)
// and removed when it goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "windef.h"

namespace kelo {

class FileObject;
class FileSystem;

namespace dshow {

// The phone folder of a path: what comes before its last backslash, or the
// root for a name in the root or one without a folder.
std::u16string_view phoneFolderOf(std::u16string_view phonePath);

class HiddenFile {
 public:
  // Writes go to the file system in pieces of at most maxChunk bytes.
  HiddenFile(FileSystem& files, std::string_view creationPrefix, std::string_view hiddenPrefix,
             size_t maxChunk = size_t{512} * 1024);
  ~HiddenFile() { discard(); }
  HiddenFile(const HiddenFile&) = delete;
  HiddenFile& operator=(const HiddenFile&) = delete;

  // Makes the file in the phone folder, whose host path is hostFolder.
  // ERROR_SUCCESS, or the error with nothing left behind.
  DWORD create(std::u16string_view folder, const std::filesystem::path& hostFolder);
  DWORD write(const uint8_t* data, size_t size);
  DWORD flush();
  // The bytes written so far.
  uint64_t written() const { return written_; }

  // Closes the file and renames it onto target, replacing a file there only
  // when replace is set, as files/host_replace.h's Durability::Whole (flush()
  // first syncs the data). 0 or the errno of the failed rename; once renamed
  // the file is target's and nothing is removed.
  int renameOnto(const std::filesystem::path& target, bool replace);

  // Cuts an unrenamed file to nothing and removes it.
  void discard();

 private:
  FileSystem& files_;
  std::string_view creationPrefix_;
  std::string_view hiddenPrefix_;
  size_t maxChunk_;
  std::shared_ptr<FileObject> file_;
  std::filesystem::path hidden_;
  uint64_t written_ = 0;
};

}  // namespace dshow
}  // namespace kelo
