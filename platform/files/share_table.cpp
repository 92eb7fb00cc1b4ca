/*
 * Answers each sharing question by scanning every registered handle, whatever its file, and
 * comparing access and share bits. A caller takes lock(), runs a check and then add under that one
 * guard, and later gives the ticket to remove. Since remove locks the mutex itself, calling it
 * while still holding the guard would deadlock.
 */
#include "files/share_table.h"

#include "fileapi.h"

namespace kelo {

bool ShareTable::allowsOpen(const Guard&, FileIdentity file, DWORD access, DWORD share) const {
  // Handles that neither read nor write (for attributes and times only) take no
  // part in sharing.
  if (access == 0) return true;
  for (const auto& [ticket, entry] : entries_) {
    if (entry.file != file || entry.access == 0) continue;
    // Sharing must hold both ways: a reader that shares only reading refuses a new writer, and a
    // new opener that shares nothing is refused by that reader.
    if ((access & kAccessRead) && !(entry.share & FILE_SHARE_READ)) return false;
    if ((access & kAccessWrite) && !(entry.share & FILE_SHARE_WRITE)) return false;
    if ((entry.access & kAccessRead) && !(share & FILE_SHARE_READ)) return false;
    if ((entry.access & kAccessWrite) && !(share & FILE_SHARE_WRITE)) return false;
  }
  return true;
}

bool ShareTable::allowsDelete(const Guard&, FileIdentity file) const {
  for (const auto& [ticket, entry] : entries_) {
    if (entry.file == file && entry.access != 0 && !(entry.share & FILE_SHARE_DELETE)) return false;
  }
  return true;
}

bool ShareTable::isOpen(const Guard&, FileIdentity file) const {
  for (const auto& [ticket, entry] : entries_) {
    if (entry.file == file) return true;
  }
  return false;
}

bool ShareTable::hasOpenBelow(const Guard&, const std::filesystem::path& folder) const {
  // The added slash keeps "/a/bc" from counting as below "/a/b".
  const std::string prefix = folder.string() + "/";
  for (const auto& [ticket, entry] : entries_) {
    if (entry.host.string().starts_with(prefix)) return true;
  }
  return false;
}

uint64_t ShareTable::add(const Guard&, FileIdentity file, DWORD access, DWORD share, std::filesystem::path host) {
  // Tickets are not reused, so a stale one cannot remove a later entry.
  const uint64_t ticket = nextTicket_++;
  entries_.emplace(ticket, Entry{file, access, share, std::move(host)});
  return ticket;
}

void ShareTable::remove(uint64_t ticket) {
  std::lock_guard lock(mutex_);
  entries_.erase(ticket);
}

}  // namespace kelo
