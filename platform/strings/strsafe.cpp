// The StringCch* calls other than the printf ones (which live with the formatter).
#include "winerror.h"
#include "winstring.h"

namespace {

// Callers must have passed this before copyInto runs: a cch of 0 would leave no room even for its
// terminator.
bool validSize(size_t cch) { return cch != 0 && cch <= STRSAFE_MAX_CCH; }

// Copies what fits of src into dest[0, cch) and terminates.
HRESULT copyInto(LPWSTR dest, size_t cch, LPCWSTR src) {
  size_t i = 0;
  // Stopping at cch - 1 keeps the terminator inside the buffer: with cch 4 and "hello", dest gets
  // "hel" and a 0, and src[3] being nonzero reports the cut.
  for (; i + 1 < cch && src[i]; ++i) dest[i] = src[i];
  dest[i] = 0;
  return src[i] == 0 ? S_OK : STRSAFE_E_INSUFFICIENT_BUFFER;
}

}  // namespace

HRESULT StringCchCopyW(LPWSTR dest, size_t cch, LPCWSTR src) {
  if (!dest || !validSize(cch)) return STRSAFE_E_INVALID_PARAMETER;
  if (!src) {
    dest[0] = 0;
    return STRSAFE_E_INVALID_PARAMETER;
  }
  return copyInto(dest, cch, src);
}

HRESULT StringCchCatW(LPWSTR dest, size_t cch, LPCWSTR src) {
  if (!dest || !validSize(cch) || !src) return STRSAFE_E_INVALID_PARAMETER;
  size_t length = 0;
  while (length < cch && dest[length]) ++length;
  // Without a terminator inside cch there is no end to append at, so dest stays untouched. Past
  // this test cch - length is at least 1.
  if (length == cch) return STRSAFE_E_INVALID_PARAMETER;
  return copyInto(dest + length, cch - length, src);
}

HRESULT StringCchLengthW(LPCWSTR s, size_t max, size_t* length) {
  if (length) *length = 0;
  if (!s || max > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
  size_t n = 0;
  while (n < max && s[n]) ++n;
  if (n == max) return STRSAFE_E_INVALID_PARAMETER;
  if (length) *length = n;
  return S_OK;
}
