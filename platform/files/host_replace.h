// Replacing a host file whole: the new content is written to a temporary file in
// the target's folder and renamed over the target, so that a crash at any
// moment leaves the old content or the new, never a mix and never a torn file.
//
// The durability rule, the same for every caller:
//   - the temporary's data is always synced to disk before the rename, so the
//     name never points at content that is not on the disk;
//   - with Durability::Lasting the folder is synced after the rename too, so
//     the replacement itself survives a power loss once the call returns
//     (the registry, file attributes, a copy whose source may be deleted next);
//   - with Durability::Whole the rename reaches the disk with the folder's next
//     journal commit: a power loss before it keeps the old file (a picture or a
//     screenshot that can be taken again), and saves the time of a folder sync.
// A folder that cannot be synced (EINVAL, ENOTSUP on some file systems) does
// not fail the call: the file itself is safe there.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelo {

enum class Durability { Whole, Lasting };
enum class IfTargetExists { Replace, Fail };

// A temporary being written for a target. Unless installed, it is removed
// when the object goes.
class HostReplacement {
 public:
  // Makes the temporary: `temporary` as it is named, or, when its name ends in
  // "XXXXXX", under a fresh unique name of that pattern. 0 or the errno.
  int create(const std::filesystem::path& target, const std::filesystem::path& temporary, unsigned mode = 0644);
  ~HostReplacement() { discard(); }
  HostReplacement() = default;
  HostReplacement(const HostReplacement&) = delete;
  HostReplacement& operator=(const HostReplacement&) = delete;

  // The open temporary, for writing; -1 before create and after install.
  int fd() const { return fd_; }
  const std::filesystem::path& temporary() const { return temporary_; }
  // Writes all the bytes at the end; 0 or the errno.
  int write(std::string_view bytes);

  // Syncs, closes and renames the temporary onto the target as the durability
  // says. 0 or the errno (EEXIST for IfTargetExists::Fail and a target there);
  // on failure the temporary is removed and the target is left as it was.
  int install(Durability durability, IfTargetExists ifExists = IfTargetExists::Replace);
  // Removes a temporary that was not installed.
  void discard();

 private:
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  int fd_ = -1;
};

// The rename step on its own, for a temporary written and synced elsewhere
// (through the phone's file system, which charges its volume's quota): renames
// it onto the target and, for Durability::Lasting, syncs the folder. 0 or the
// errno; a failed rename leaves both files as they were.
int installHostFile(const std::filesystem::path& temporary, const std::filesystem::path& target,
                    Durability durability, IfTargetExists ifExists = IfTargetExists::Replace);

// Replaces target with the bytes through `temporary` (see HostReplacement).
// 0 or the errno.
int replaceHostFile(const std::filesystem::path& target, const std::filesystem::path& temporary,
                    std::string_view bytes, Durability durability);

}  // namespace kelo
