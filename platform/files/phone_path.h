// Phone paths: "\"-rooted, "\"-separated, with names that compare without regard
// to case. parsePhonePath is the one gate every path of the files API passes
// through, so what it refuses never reaches the host.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "files/file_result.h"

namespace kelo {

struct PhonePath {
  std::vector<std::u16string> components;  // from the root; empty for the root itself
  bool trailingSeparator = false;          // "\My Documents\" names a folder
};

enum class Wildcards { Refused, AllowedInLast };

// The longest phone path (MAX_PATH less its terminator) and the longest name.
inline constexpr size_t kMaxPhonePath = 259;
inline constexpr size_t kMaxPhoneName = 255;

// Host entries whose names start with this (in any case) belong to the file
// system itself (the attribute store, copies in progress): the phone neither
// sees nor names them.
inline constexpr std::u16string_view kReservedPrefix = u".kelo-";

// Parses a phone path. A path without a leading backslash is taken from the root;
// "." components and repeated separators are dropped. Fails with
// ERROR_ACCESS_DENIED for anything that could leave the device root (a ".."
// component, a "/", a drive or UNC prefix, an embedded NUL, a reserved name),
// ERROR_INVALID_NAME for the characters the phone forbids (control characters,
// " < > | : and, unless allowed in the last component, * ?) and for unpaired
// surrogates, ERROR_FILENAME_EXCED_RANGE for an over-long path or name, and
// ERROR_PATH_NOT_FOUND for an empty text.
FileResult<PhonePath> parsePhonePath(std::u16string_view text, Wildcards wildcards = Wildcards::Refused);

// "BKL1:", "COM1:": three letters, a digit and a colon, the name of a stream
// device rather than a file.
bool isStreamDeviceName(std::u16string_view text);

bool isReservedName(std::u16string_view name);

// Whether a host directory entry, decoded to UTF-16, can be named by the phone.
// Entries that cannot (a backslash or forbidden character in the name, a
// reserved name) are left out of listings.
bool isAddressableName(std::u16string_view name);

bool hasWildcards(std::u16string_view name);

// Matches a name against a pattern of the phone's find calls: "*" any run of
// characters, "?" exactly one, letters without regard to case; "*.*" matches
// every name, with or without a dot.
bool matchesPattern(std::u16string_view pattern, std::u16string_view name);

// The host (UTF-8) form of one checked phone name; ERROR_FILENAME_EXCED_RANGE
// when it is longer than a host name may be.
FileResult<std::string> hostName(std::u16string_view phoneName);

// "\a\b" from its components ("\" for none).
std::u16string joinPhonePath(const std::vector<std::u16string>& components);

}  // namespace kelo
