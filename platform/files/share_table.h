// The sharing modes of every open file of a phone. A host file is known by its
// device and inode, so two names of one file (in another case, say) meet here.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>

#include "windef.h"

namespace kelo {

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

// What an open handle may do, reduced from the requested access rights.
enum AccessBits : DWORD { kAccessRead = 1, kAccessWrite = 2 };

class ShareTable {
 public:
  using Guard = std::unique_lock<std::mutex>;

  // The checks and changes below take the guard as proof that the table is
  // locked, so a check and what it allows happen under one lock.
  Guard lock() { return Guard(mutex_); }

  // Whether a new handle with this access (AccessBits) and share mode
  // (FILE_SHARE_*) may open the file beside the handles already open on it.
  // Handles without read or write access take no part in sharing.
  bool allowsOpen(const Guard& guard, FileIdentity file, DWORD access, DWORD share) const;
  // Whether every open handle of the file allows it to be deleted or renamed.
  bool allowsDelete(const Guard& guard, FileIdentity file) const;
  bool isOpen(const Guard& guard, FileIdentity file) const;
  // Whether a file below this host folder is open.
  bool hasOpenBelow(const Guard& guard, const std::filesystem::path& folder) const;

  // Registers an open handle; the ticket removes it again.
  uint64_t add(const Guard& guard, FileIdentity file, DWORD access, DWORD share, std::filesystem::path host);
  // Locks the table itself; removing a ticket twice is harmless.
  void remove(uint64_t ticket);

 private:
  struct Entry {
    FileIdentity file;
    DWORD access;
    DWORD share;
    std::filesystem::path host;
  };
  std::mutex mutex_;
  std::map<uint64_t, Entry> entries_;
  uint64_t nextTicket_ = 1;
};

}  // namespace kelo
