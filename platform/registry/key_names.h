// Key and value names: case folding and the rules a name must meet so that the
// hive file can hold it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelo::regname {

inline constexpr size_t kMaxKeyNameLength = 255;      // characters of one path part
inline constexpr size_t kMaxValueNameLength = 16383;  // characters
inline constexpr size_t kMaxKeyDepth = 512;           // parts below a root

// The form names are compared in: each UTF-16 unit upper-cased (ASCII, Latin-1,
// Latin Extended-A, Greek and Cyrillic), so "Software" and "SOFTWARE" meet.
char16_t foldCase(char16_t c);
std::u16string fold(std::u16string_view name);

// True when the text is well-formed UTF-16 (no lone surrogate) and holds no NUL,
// CR or LF: what one line of the hive file can carry.
bool fitsOnALine(std::u16string_view text);

bool isValidKeyName(std::u16string_view name);
bool isValidValueName(std::u16string_view name);

}  // namespace kelo::regname
