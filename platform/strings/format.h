// The one formatting engine behind the phone's wide printf family (wsprintfW,
// _snwprintf, swprintf, StringCchPrintfW, NKDbgPrintfW). The rules of the format
// language are written down in winstring.h.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace kelo {

// Formats into a new string. A NULL format gives an empty string.
std::u16string formatWide(const char16_t* format, va_list args);
std::u16string formatWideV(const char16_t* format, ...);

// Writes at most capacity characters of the output into buffer (buffer may be
// NULL when capacity is 0) and writes no terminator. Returns the length of the
// whole output, which may exceed capacity.
size_t formatWideInto(char16_t* buffer, size_t capacity, const char16_t* format, va_list args);

}  // namespace kelo
