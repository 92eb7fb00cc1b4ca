/*
 * Walks the device root, then the card's host folder when there is one, and picks the files to
 * delete by name alone. Errors are not reported. An entry that cannot be examined or removed is
 * skipped, while a failing directory walk ends the sweep of that folder with the count reached so
 * far.
 */
#include "dshow/mux/clip_sweep.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "dshow/mux/clip_format.h"
#include "dshow/still/atomic_file.h"
#include "files/file_system.h"

namespace kelo::dshow {

namespace fs = std::filesystem;

namespace {

// Only the name is lowered, and only its ASCII letters, so the prefix has to be given in lower
// case.
bool startsWithIgnoreCase(std::string_view name, std::string_view prefix) {
  if (name.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The still image filter makes its pictures the same way, under its own names.
bool isPart(std::string_view name) {
  return startsWithIgnoreCase(name, kPartPrefix) || startsWithIgnoreCase(name, kPartCreationPrefix) ||
         startsWithIgnoreCase(name, kStillTemporaryPrefix) || startsWithIgnoreCase(name, kStillCreationPrefix);
}

size_t sweepFolder(const fs::path& root) {
  size_t removed = 0;
  std::error_code error;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::error_code statError;
    // symlink_status describes a link and not its target, so a link counts as neither directory
    // nor regular file below and stays.
    const auto status = it->symlink_status(statError);
    if (statError) continue;
    if (fs::is_directory(status)) {
      // The file system's and the modules' own folders hold nothing of ours.
      if (startsWithIgnoreCase(name, ".kelo-") && !isPart(name)) it.disable_recursion_pending();
      continue;
    }
    // With an error code, remove returns false on failure instead of throwing, so the count holds
    // real deletions only.
    if (fs::is_regular_file(status) && isPart(name) && fs::remove(it->path(), statError)) ++removed;
  }
  return removed;
}

}  // namespace

size_t sweepClipTemporaries(FileSystem& files) {
  size_t removed = sweepFolder(files.root());
  if (auto card = files.cardHostFolder()) removed += sweepFolder(*card);
  return removed;
}

}  // namespace kelo::dshow
