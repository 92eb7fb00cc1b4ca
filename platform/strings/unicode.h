// UTF-8 and UTF-16 conversion and simple case folding for the platform's own use
// (host paths, debug output, resource scripts, name comparisons).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelo {

inline constexpr char16_t kReplacementCharacter = 0xFFFD;

// Malformed input (a bad UTF-8 sequence, an overlong form, a lone surrogate) is
// replaced by U+FFFD; the strict forms return nothing instead.
std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);
std::optional<std::u16string> toUtf16Strict(std::string_view utf8);
std::optional<std::string> toUtf8Strict(std::u16string_view utf16);

// Decodes one scalar value of UTF-8 at text[pos] and advances pos past what it
// consumed (at least one byte); nothing for a malformed sequence.
std::optional<char32_t> decodeUtf8(std::string_view text, size_t& pos);
// The number of bytes a sequence starting with this byte has (1 for a byte that
// cannot start one).
size_t utf8SequenceLength(unsigned char lead);
void appendUtf16(std::u16string& out, char32_t value);

// Simple one-to-one case mapping of the letters of ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic; every other code unit maps to itself. It is
// what the platform's case-insensitive calls and name lookups use.
char16_t toLowerWide(char16_t c);
char16_t toUpperWide(char16_t c);
bool equalsIgnoreCase(std::u16string_view a, std::u16string_view b);
// <0, 0 or >0 after folding both sides to lower case.
int compareIgnoreCase(std::u16string_view a, std::u16string_view b);

// The length of a terminated WCHAR string; 0 for NULL.
size_t wideLength(const char16_t* s);

}  // namespace kelo
