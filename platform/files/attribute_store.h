// The attribute bits of a volume's files and folders. The host file system has no
// place for READONLY, HIDDEN, SYSTEM and ARCHIVE, so they are kept beside the
// files, in the volume's root folder as ".kelo-attributes" (a reserved name the
// phone never sees). Only entries that differ from the default are stored: a file
// without an entry has ARCHIVE, a folder nothing. The store is rewritten as a
// whole through a temporary file and a rename, so it is never torn.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "windef.h"

namespace kelo {

// FILE_ATTRIBUTE_READONLY | HIDDEN | SYSTEM | ARCHIVE: the bits a caller can set.
inline constexpr DWORD kSettableAttributes = 0x01 | 0x02 | 0x04 | 0x20;
inline constexpr DWORD kDefaultFileAttributes = 0x20;  // ARCHIVE
inline constexpr DWORD kDefaultFolderAttributes = 0;

class AttributeStore {
 public:
  static constexpr const char* kFileName = ".kelo-attributes";

  // Loads the store of the volume rooted at volumeRoot; entries of entries that
  // no longer exist are dropped. A missing or unreadable store is empty.
  explicit AttributeStore(std::filesystem::path volumeRoot);

  // Keys are paths relative to the volume root, "/"-separated, with the names in
  // the case found on disk. Thread-safe.
  std::optional<DWORD> find(const std::string& relative) const;
  // Stores the settable bits of an entry (none stored when they equal the
  // default); the platform error code of a failed save, else 0.
  DWORD set(const std::string& relative, DWORD bits, bool isFolder);
  // Forgets an entry and everything below it.
  DWORD erase(const std::string& relative);
  // Moves an entry and everything below it to a new key.
  DWORD rename(const std::string& from, const std::string& to);

 private:
  static bool isAtOrBelow(const std::string& key, const std::string& relative);
  DWORD save();  // mutex_ held

  mutable std::mutex mutex_;
  std::filesystem::path root_;
  std::map<std::string, DWORD> bits_;
};

}  // namespace kelo
