// Where a module named by the phone lives on the host.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelo {

class FileSystem;

struct ResolvedModulePath {
  std::filesystem::path host;  // canonical: the same file always gives the same path
  std::u16string phone;        // "\"-rooted, with each name spelled as it is stored
};

// The existing regular file that a phone path names, through the files area's
// resolution (names without regard to case, nothing outside the device, the
// storage card while it is in); nothing for anything else.
std::optional<ResolvedModulePath> resolveModulePath(const FileSystem& files, std::u16string_view phone);

}  // namespace kelo
