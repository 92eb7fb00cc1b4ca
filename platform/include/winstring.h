// Wide strings and formatting.
//
// WCHAR is char16_t, so the C library's wide functions (which take wchar_t, four
// bytes on the host) do not apply to the phone's strings. The functions below
// carry the C library's names overloaded for WCHAR (C++ linkage), next to the
// platform's own string calls (lstr*, wsprintfW, the StringCch* family) and the
// code-page conversions.
//
// Formatting (wsprintfW, _snwprintf, swprintf, StringCchPrintfW, NKDbgPrintfW)
// follows the phone's wide printf: %s and %ls take a WCHAR string, %S and %hs a
// char string (UTF-8), %c a WCHAR and %C or %hc a char; a NULL string prints
// "(null)". Flags - + space # 0, width and precision (also *), length h hh l ll
// I64 I32 I z w; conversions d i u x X o c C s S p f e E g G and %%. Without ll
// or I64 an integer argument is 32 bits wide, as long is on the phone.
#pragma once

#include <cstdarg>
#include <cstddef>
// The C library's own wide functions must be declared (and taken into std::)
// before the WCHAR overloads below, or std::wcstol and friends become ambiguous.
#include <cstdlib>
#include <cwchar>
#include <string>

#include "windef.h"

#if defined(KELO_PLATFORM_BUILD)
#define KELO_WSTR_API __attribute__((visibility("default")))
#else
#define KELO_WSTR_API
#endif

// ---- The C library's wide functions on WCHAR -------------------------------

KELO_WSTR_API size_t wcslen(const WCHAR* s);
KELO_WSTR_API WCHAR* wcscpy(WCHAR* dest, const WCHAR* src);
// Copies at most count characters and pads the rest of dest with zeros; dest is
// not terminated when src has count characters or more (C semantics).
KELO_WSTR_API WCHAR* wcsncpy(WCHAR* dest, const WCHAR* src, size_t count);
KELO_WSTR_API WCHAR* wcscat(WCHAR* dest, const WCHAR* src);
// Appends at most count characters and always terminates.
KELO_WSTR_API WCHAR* wcsncat(WCHAR* dest, const WCHAR* src, size_t count);
// Compare UTF-16 code units as unsigned values.
KELO_WSTR_API int wcscmp(const WCHAR* a, const WCHAR* b);
KELO_WSTR_API int wcsncmp(const WCHAR* a, const WCHAR* b, size_t count);
KELO_WSTR_API const WCHAR* wcschr(const WCHAR* s, WCHAR c);
KELO_WSTR_API WCHAR* wcschr(WCHAR* s, WCHAR c);
KELO_WSTR_API const WCHAR* wcsrchr(const WCHAR* s, WCHAR c);
KELO_WSTR_API WCHAR* wcsrchr(WCHAR* s, WCHAR c);
KELO_WSTR_API const WCHAR* wcsstr(const WCHAR* s, const WCHAR* find);
KELO_WSTR_API WCHAR* wcsstr(WCHAR* s, const WCHAR* find);
// C semantics (base 0 detects 0x and 0 prefixes, end pointer optional) with the
// phone's 32-bit long: results saturate at the 32-bit limits.
KELO_WSTR_API long wcstol(const WCHAR* s, WCHAR** end, int base);
KELO_WSTR_API unsigned long wcstoul(const WCHAR* s, WCHAR** end, int base);
// Formats into at most count characters including the terminator, which is
// always written when count > 0; returns the length, or -1 when the text was cut.
KELO_WSTR_API int swprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);
KELO_WSTR_API int vswprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args);

// ---- The phone's C runtime extensions ----------------------------------------

// Case-insensitive comparisons fold ASCII, Latin-1, Latin Extended-A, Greek and
// Cyrillic letters to lower case; other characters compare as they are.
KELO_API int _wcsicmp(const WCHAR* a, const WCHAR* b);
KELO_API int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t count);
KELO_API WCHAR _towlower(WCHAR c);
KELO_API WCHAR _towupper(WCHAR c);
KELO_API WCHAR* _wcslwr(WCHAR* s);
KELO_API WCHAR* _wcsupr(WCHAR* s);
// Leading white space, an optional sign, decimal digits; saturate at the limits.
KELO_API int _wtoi(const WCHAR* s);
KELO_API LONG _wtol(const WCHAR* s);
// Write at most count characters. Output of fewer than count characters is
// terminated and its length returned; output of exactly count characters is
// written without a terminator and count returned; longer output is cut to
// count characters, not terminated, and -1 returned. A NULL buffer with count 0
// returns the length the output needs.
KELO_API int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);
KELO_API int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args);

// ---- Platform string calls --------------------------------------------------

// NULL counts as an empty string (length 0); the copy and append calls return
// NULL when given NULL.
KELO_API int lstrlenW(LPCWSTR s);
KELO_API LPWSTR lstrcpyW(LPWSTR dest, LPCWSTR src);
// Copies at most max - 1 characters and terminates; max <= 0 writes nothing.
KELO_API LPWSTR lstrcpynW(LPWSTR dest, LPCWSTR src, int max);
KELO_API LPWSTR lstrcatW(LPWSTR dest, LPCWSTR src);
// -1, 0 or 1 by code unit; NULL sorts before every string.
KELO_API int lstrcmpW(LPCWSTR a, LPCWSTR b);
KELO_API int lstrcmpiW(LPCWSTR a, LPCWSTR b);

// The buffer holds at most 1024 characters: output is cut to 1023 characters
// and terminated. Returns the number of characters stored.
KELO_API int WINAPIV wsprintfW(LPWSTR buffer, LPCWSTR format, ...);
KELO_API int WINAPI wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args);

// ---- Safe string calls (HRESULTs; the destination is always terminated) ------

#define STRSAFE_MAX_CCH 2147483647
#define STRSAFE_E_INSUFFICIENT_BUFFER ((HRESULT)0x8007007AL)
#define STRSAFE_E_INVALID_PARAMETER ((HRESULT)0x80070057L)
#define STRSAFE_E_END_OF_FILE ((HRESULT)0x80070026L)

// cch is the destination's size in characters, terminator included; 0 or more
// than STRSAFE_MAX_CCH is STRSAFE_E_INVALID_PARAMETER. Output that does not fit
// is cut to cch - 1 characters and STRSAFE_E_INSUFFICIENT_BUFFER returned.
KELO_API HRESULT StringCchPrintfW(LPWSTR dest, size_t cch, LPCWSTR format, ...);
KELO_API HRESULT StringCchVPrintfW(LPWSTR dest, size_t cch, LPCWSTR format, va_list args);
KELO_API HRESULT StringCchCopyW(LPWSTR dest, size_t cch, LPCWSTR src);
// A destination that is not terminated within cch is STRSAFE_E_INVALID_PARAMETER
// and is left as it is.
KELO_API HRESULT StringCchCatW(LPWSTR dest, size_t cch, LPCWSTR src);
// The length without the terminator into *length (optional); a string that is
// not terminated within max characters is STRSAFE_E_INVALID_PARAMETER.
KELO_API HRESULT StringCchLengthW(LPCWSTR s, size_t max, size_t* length);

// ---- Code pages --------------------------------------------------------------

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_UTF8 65001
#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_ERR_INVALID_CHARS 0x00000080

// CP_UTF8, and CP_ACP and CP_OEMCP taken as UTF-8. A length of -1 converts up to
// and including the terminator; an output size of 0 returns the size needed.
// Malformed input becomes U+FFFD, or fails with ERROR_NO_UNICODE_TRANSLATION under
// MB_ERR_INVALID_CHARS / WC_ERR_INVALID_CHARS. Too small an output fails with
// ERROR_INSUFFICIENT_BUFFER. defaultChar and usedDefaultChar must be NULL.
KELO_API int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength,
                                        LPWSTR dest, int destLength);
KELO_API int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength,
                                        LPSTR dest, int destLength, LPCSTR defaultChar,
                                        LPBOOL usedDefaultChar);
