// Writing a whole file under a phone name so that the name holds either the
// complete new file or what it held before. The bytes go through the file
// system (so a volume's quota is charged and a full volume refuses them) into a
// temporary in the same folder that is hidden from the phone (".kelo-" host
// names are the file system's own), are flushed to the disk, and the temporary
// is renamed onto the final name.
//
// The file system opens only names the phone can see, so the temporary is made
// as "~kelo-still-<tag>.tmp" and renamed to ".kelo-still-<tag>" at once; the boot
// sweep removes a temporary that a killed process left under either name.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "windef.h"

namespace kelo {

class FileSystem;

namespace dshow {

inline constexpr const char* kStillTemporaryPrefix = ".kelo-still-";
inline constexpr const char* kStillCreationPrefix = "~kelo-still-";

// ERROR_SUCCESS, or the error with nothing left behind: no temporary, the
// volume's free space as it was, and the final name as it was. The folder must
// exist (ERROR_PATH_NOT_FOUND); a name that is a folder fails with
// ERROR_ACCESS_DENIED; a volume without room for the file fails with
// ERROR_DISK_FULL; a file in use under the final name, opened without sharing
// write access, is not replaced (ERROR_SHARING_VIOLATION).
DWORD writeFileAtomically(FileSystem& files, std::u16string_view phonePath, std::span<const uint8_t> bytes);
// The same for a file made of parts, written one after the other.
DWORD writeFileAtomically(FileSystem& files, std::u16string_view phonePath,
                          std::span<const std::span<const uint8_t>> parts);

}  // namespace dshow
}  // namespace kelo
