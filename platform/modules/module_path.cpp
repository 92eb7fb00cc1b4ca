/*
 * Turns a phone path into a host path that can be compared to recognise the same file, giving up
 * at the first step that fails.
 */
#include "modules/module_path.h"

#include <system_error>

#include "files/file_system.h"

namespace kelo {

namespace fs = std::filesystem;

std::optional<ResolvedModulePath> resolveModulePath(const FileSystem& files, std::u16string_view phone) {
  const auto host = files.hostPathOfExisting(phone);
  if (!host) return std::nullopt;
  std::error_code ec;
  if (!fs::is_regular_file(*host, ec)) return std::nullopt;
  ResolvedModulePath resolved;
  resolved.host = fs::canonical(*host, ec);
  if (ec) return std::nullopt;
  const auto stored = files.phonePathOfHost(*host);
  // Without a stored spelling, the caller's own text stands.
  resolved.phone = stored ? *stored : std::u16string(phone);
  return resolved;
}

}  // namespace kelo
