// Plain types shared by the registry, its text format and its callers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelo {

// The result of a registry operation: an error code of winerror.h (ERROR_SUCCESS,
// ERROR_FILE_NOT_FOUND, ...), the same values the API returns.
using RegStatus = int32_t;

// The predefined roots, in the order the hive file lists them.
enum class RegistryRoot : uint8_t { ClassesRoot, CurrentUser, LocalMachine };
inline constexpr int kRegistryRootCount = 3;

// Whether a key survives a shutdown. Volatile keys live in memory only, and every
// key below a volatile key is volatile too.
enum class KeyLifetime : uint8_t { Persistent, Volatile };

// A value as the registry keeps it: a type code (REG_SZ, REG_DWORD, ...) and the
// caller's bytes, unchanged. Text types hold UTF-16LE with whatever terminator the
// writer gave.
struct RegistryValue {
  uint32_t type = 0;
  std::vector<uint8_t> data;
  bool operator==(const RegistryValue&) const = default;
};

// Where a hive or an import file could not be read: the 1-based line of the first
// fault (0 when the file itself could not be read) and what is wrong there.
struct RegistryLoadError {
  int line = 0;
  std::string message;
};

}  // namespace kelo
