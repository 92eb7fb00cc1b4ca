// Writing a whole file under a phone name so that the name holds either the
// complete new file or what it held before: the bytes go to a hidden temporary
// file in the same host folder (".kelo-" names are the file system's own, never
// listed or named by the phone), are flushed to the disk, and the temporary is
// renamed onto the final name.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "windef.h"

namespace kelo {

class FileSystem;

namespace dshow {

inline constexpr const char* kStillTemporaryPrefix = ".kelo-still-";

// ERROR_SUCCESS, or the error with nothing left behind: no temporary, and the
// final name as it was. The folder must exist (ERROR_PATH_NOT_FOUND); a name
// that is a folder fails with ERROR_ACCESS_DENIED; a volume without room for
// the file (its quota or the host's free space) fails with ERROR_DISK_FULL.
DWORD writeFileAtomically(FileSystem& files, std::u16string_view phonePath, std::span<const uint8_t> bytes);
// The same for a file made of parts, written one after the other.
DWORD writeFileAtomically(FileSystem& files, std::u16string_view phonePath,
                          std::span<const std::span<const uint8_t>> parts);

}  // namespace dshow
}  // namespace kelo
