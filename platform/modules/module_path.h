// Where a module named by the phone lives on the host.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelo {

struct ResolvedModulePath {
  std::filesystem::path host;  // canonical: the same file always gives the same path
  std::u16string phone;        // "\"-rooted, with each name spelled as it is stored
};

// Finds an existing regular file for a "\"-rooted phone path inside the device
// root, matching every name without regard to case (an exact match wins). Refuses
// what could leave the root or is no phone path: "..", "/", ":", NUL, a relative
// path, and a file that a host link places outside the root.
//
// FIXME: this stands in for the files area's phone-to-host resolution; swap it
// for that once it exists, so that both areas agree on every name.
std::optional<ResolvedModulePath> resolveModulePath(const std::filesystem::path& root, std::u16string_view phone);

}  // namespace kelo
