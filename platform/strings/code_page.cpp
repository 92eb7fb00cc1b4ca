// MultiByteToWideChar and WideCharToMultiByte. The phone's ANSI and OEM code
// pages are taken as UTF-8: every char string of the platform is UTF-8.
#include <cstring>
#include <optional>
#include <string>

#include "kernel/thread_context.h"
#include "strings/unicode.h"
#include "winerror.h"
#include "winstring.h"

namespace {

// 0 is the failure result of both conversions; a successful call never returns it, because empty
// input is refused.
int fail(DWORD error) {
  kelo::threadContext().lastError = error;
  return 0;
}

bool knownCodePage(UINT codePage) { return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_UTF8; }

}  // namespace

int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR dest,
                               int destLength) {
  if (!knownCodePage(codePage)) return fail(ERROR_INVALID_PARAMETER);
  // MB_PRECOMPOSED is accepted but has no effect on the conversion.
  if ((flags & ~static_cast<DWORD>(MB_PRECOMPOSED | MB_ERR_INVALID_CHARS)) != 0) return fail(ERROR_INVALID_FLAGS);
  if (!source || sourceLength == 0 || sourceLength < -1 || destLength < 0 || (destLength > 0 && !dest))
    return fail(ERROR_INVALID_PARAMETER);
  // A length of -1 takes in the terminator, so "ab" is converted as 3 characters and the result is
  // terminated. With an explicit length of 2 the output gets no terminator, and the caller must
  // add one.
  const size_t length = sourceLength == -1 ? std::strlen(source) + 1 : static_cast<size_t>(sourceLength);
  const std::string_view text(source, length);
  std::optional<std::u16string> wide;
  // The strict conversion gives no value for malformed input, which becomes
  // ERROR_NO_UNICODE_TRANSLATION below.
  if (flags & MB_ERR_INVALID_CHARS) wide = kelo::toUtf16Strict(text);
  else wide = kelo::toUtf16(text);
  if (!wide) return fail(ERROR_NO_UNICODE_TRANSLATION);
  // The count is returned as an int, so a longer result could not be reported.
  if (wide->size() > INT32_MAX) return fail(ERROR_INVALID_PARAMETER);
  const int needed = static_cast<int>(wide->size());
  // A destination length of 0 is a size query: it returns the count without touching `dest`.
  if (destLength == 0) return needed;
  // The size is compared before the copy, so a short buffer is left unchanged rather than partly
  // filled.
  if (needed > destLength) return fail(ERROR_INSUFFICIENT_BUFFER);
  // `needed` counts WCHARs while memcpy counts bytes.
  std::memcpy(dest, wide->data(), wide->size() * sizeof(WCHAR));
  return needed;
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength, LPSTR dest,
                               int destLength, LPCSTR defaultChar, LPBOOL usedDefaultChar) {
  if (!knownCodePage(codePage)) return fail(ERROR_INVALID_PARAMETER);
  if ((flags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) != 0) return fail(ERROR_INVALID_FLAGS);
  // UTF-8 can express every character, so a default character has no meaning.
  if (defaultChar || usedDefaultChar) return fail(ERROR_INVALID_PARAMETER);
  if (!source || sourceLength == 0 || sourceLength < -1 || destLength < 0 || (destLength > 0 && !dest))
    return fail(ERROR_INVALID_PARAMETER);
  // As above, -1 includes the terminator in both the input and the returned count.
  const size_t length = sourceLength == -1 ? kelo::wideLength(source) + 1 : static_cast<size_t>(sourceLength);
  const std::u16string_view text(source, length);
  std::optional<std::string> narrow;
  if (flags & WC_ERR_INVALID_CHARS) narrow = kelo::toUtf8Strict(text);
  else narrow = kelo::toUtf8(text);
  if (!narrow) return fail(ERROR_NO_UNICODE_TRANSLATION);
  if (narrow->size() > INT32_MAX) return fail(ERROR_INVALID_PARAMETER);
  const int needed = static_cast<int>(narrow->size());
  // The count is in bytes here: a single "é" needs 2, so a caller must not size the buffer by the
  // number of wide characters.
  if (destLength == 0) return needed;
  if (needed > destLength) return fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(dest, narrow->data(), narrow->size());
  return needed;
}
