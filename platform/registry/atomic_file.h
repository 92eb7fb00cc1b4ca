// Replacing a file so that a crash at any moment leaves either its old or its new
// content, never a mix.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelo {

// Writes the bytes to `temporary` (in the target's folder) and renames it over
// `target`, with the file and the folder synced (Durability::Lasting of
// files/host_replace.h). On failure the temporary is removed, the target is left
// as it was, and the error is returned.
std::optional<std::string> replaceFileAtomically(const std::filesystem::path& target,
                                                 const std::filesystem::path& temporary, std::string_view bytes);

// A hive or a .reg file larger than this is refused rather than read.
inline constexpr size_t kRegistryFileLimit = size_t{64} << 20;

// Reads a whole regular file of at most kRegistryFileLimit bytes; the error
// when it cannot be read (a folder, a FIFO or a device is refused, not read).
std::optional<std::string> readWholeFile(const std::filesystem::path& file, std::string& bytes);

}  // namespace kelo
