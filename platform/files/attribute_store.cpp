/*
 * Holds a sorted map from volume-relative paths to attribute bits and mirrors it in one text file
 * in the volume's root. The constructor loads that file and drops lines whose entry is gone from
 * the host. From then on find answers from memory, while set, erase and rename change the map and
 * call save, which writes the whole map out again. One mutex covers both the map and the file, so
 * save must be entered with it held.
 */
#include "files/attribute_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <vector>

#include "files/host_io.h"
#include "files/host_replace.h"
#include "winerror.h"

namespace kelo {

namespace fs = std::filesystem;

AttributeStore::AttributeStore(fs::path volumeRoot) : root_(std::move(volumeRoot)) {
  std::ifstream in(root_ / kFileName);
  std::string line;
  bool pruned = false;
  while (std::getline(in, line)) {
    // "XXXXXXXX relative/path": eight hex digits, a space, the key.
    if (line.size() < 10 || line[8] != ' ') continue;
    // "00000021 Docs/a.txt" gives bits 0x21 and the key "Docs/a.txt".
    DWORD bits = 0;
    bool valid = true;
    for (int i = 0; i < 8 && valid; ++i) {
      const char c = line[static_cast<size_t>(i)];
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      valid = digit >= 0;
      bits = (bits << 4) | static_cast<DWORD>(digit);
    }
    std::string key = line.substr(9);
    // A key with a leading slash would replace root_ in the path join below and be looked up
    // outside the volume.
    if (!valid || key.empty() || key.front() == '/') continue;
    if (!hostLstat(root_ / key)) {
      pruned = true;
      continue;
    }
    bits_[key] = bits & kSettableAttributes;
  }
  if (pruned) {
    std::lock_guard lock(mutex_);
    (void)save();
  }
}

std::optional<DWORD> AttributeStore::find(const std::string& relative) const {
  std::lock_guard lock(mutex_);
  const auto it = bits_.find(relative);
  if (it == bits_.end()) return std::nullopt;
  return it->second;
}

// Unchanged bits return without touching the disk. 0x20 removes a file's entry, but is stored for
// a folder, whose default is 0.
DWORD AttributeStore::set(const std::string& relative, DWORD bits, bool isFolder) {
  bits &= kSettableAttributes;
  std::lock_guard lock(mutex_);
  const DWORD defaultBits = isFolder ? kDefaultFolderAttributes : kDefaultFileAttributes;
  const auto it = bits_.find(relative);
  if (bits == defaultBits) {
    if (it == bits_.end()) return ERROR_SUCCESS;
    bits_.erase(it);
  } else {
    if (it != bits_.end() && it->second == bits) return ERROR_SUCCESS;
    bits_[relative] = bits;
  }
  return save();
}

// "Docs" covers "Docs" and "Docs/a" but not "Docs2".
bool AttributeStore::isAtOrBelow(const std::string& key, const std::string& relative) {
  return key == relative || (key.size() > relative.size() && key.compare(0, relative.size(), relative) == 0 &&
                             key[relative.size()] == '/');
}

DWORD AttributeStore::erase(const std::string& relative) {
  std::lock_guard lock(mutex_);
  bool changed = false;
  // Keys sharing the prefix are adjacent, but not all belong: "Docs-old" sorts between "Docs" and
  // "Docs/a", so a mismatch is stepped over instead of ending the loop.
  for (auto it = bits_.lower_bound(relative); it != bits_.end() && it->first.compare(0, relative.size(), relative) == 0;) {
    if (isAtOrBelow(it->first, relative)) {
      it = bits_.erase(it);
      changed = true;
    } else {
      ++it;
    }
  }
  return changed ? save() : ERROR_SUCCESS;
}

DWORD AttributeStore::rename(const std::string& from, const std::string& to) {
  std::lock_guard lock(mutex_);
  // New keys wait here until the walk ends: moving "Doc" to "Docs" would otherwise insert keys
  // into the range still being walked.
  std::vector<std::pair<std::string, DWORD>> moved;
  for (auto it = bits_.lower_bound(from); it != bits_.end() && it->first.compare(0, from.size(), from) == 0;) {
    if (isAtOrBelow(it->first, from)) {
      moved.emplace_back(to + it->first.substr(from.size()), it->second);
      it = bits_.erase(it);
    } else {
      ++it;
    }
  }
  if (moved.empty()) return ERROR_SUCCESS;
  for (auto& [key, bits] : moved) bits_[key] = bits;
  return save();
}

DWORD AttributeStore::save() {
  const fs::path target = root_ / kFileName;
  const fs::path temporary = root_ / (std::string(kFileName) + ".new");
  if (bits_.empty()) {
    if (::unlink(target.c_str()) != 0 && errno != ENOENT) return errorFromErrno(errno);
    return ERROR_SUCCESS;
  }
  std::string text;
  for (const auto& [key, bits] : bits_) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%08X ", static_cast<unsigned>(bits));
    text += prefix;
    text += key;
    text += '\n';
  }
  // Attributes are the files' own state: a change must outlast a power loss.
  if (const int error = replaceHostFile(target, temporary, text, Durability::Lasting)) return errorFromErrno(error);
  return ERROR_SUCCESS;
}

}  // namespace kelo
