// The C library's wide string functions on WCHAR, and the platform's lstr* calls.
#include <cerrno>
#include <cstdint>

#include "strings/unicode.h"
#include "winstring.h"

namespace {

// The characters the C library's iswspace takes as white space in the "C" locale.
bool isSpace(WCHAR c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// 'z' gives 35, the top digit of base 36. 99 lies above every base accepted by parseInteger, so a
// character that is no digit, the terminator included, ends the number.
int digitValue(WCHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'z') return c - u'a' + 10;
  if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
  return 99;
}

struct Parsed {
  uint64_t magnitude = 0;  // saturated at kLimit + 1
  bool negative = false;
  bool overflow = false;
  const WCHAR* end = nullptr;  // where the parse stopped; the start when nothing was read
};

// Shared part of wcstol and wcstoul: sign, prefix and digits, saturating above
// limit. A bad base reads nothing.
Parsed parseInteger(const WCHAR* s, int base, uint64_t limit) {
  Parsed result;
  result.end = s;
  // A null s also leaves here, with magnitude 0 and a null end.
  if (!s || base < 0 || base == 1 || base > 36) return result;
  const WCHAR* p = s;
  while (isSpace(*p)) ++p;
  if (*p == u'+' || *p == u'-') result.negative = *p++ == u'-';
  // The prefix counts only when a hex digit follows: "0xg" in base 16 reads the 0 and stops at the
  // x. The tests run left to right, so nothing beyond a terminator is read.
  if ((base == 0 || base == 16) && p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') && digitValue(p[2]) < 16) {
    p += 2;
    base = 16;
  } else if (base == 0) {
    base = p[0] == u'0' ? 8 : 10;
  }
  const WCHAR* digits = p;
  for (int d; (d = digitValue(*p)) < base; ++p) {
    // Tested before multiplying, so the product cannot pass limit. With limit 4294967295, base 10
    // and magnitude 429496729, a next digit 5 gives a bound of 429496729 and is taken; 6 gives
    // 429496728 and overflows. Later digits are still walked over, so end lands behind the whole
    // number.
    if (result.magnitude > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) {
      result.overflow = true;
      result.magnitude = limit;
    } else if (!result.overflow) {
      result.magnitude = result.magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
  }
  // Spaces or a sign without digits count as nothing read: for " -x" end stays at the start of s.
  if (p != digits) result.end = p;
  return result;
}

}  // namespace

size_t wcslen(const WCHAR* s) { return kelo::wideLength(s); }

WCHAR* wcscpy(WCHAR* dest, const WCHAR* src) {
  WCHAR* d = dest;
  while ((*d++ = *src++) != 0) {
  }
  return dest;
}

WCHAR* wcsncpy(WCHAR* dest, const WCHAR* src, size_t count) {
  size_t i = 0;
  // A src of count or more characters leaves dest without a terminator; a shorter one is padded
  // with zeros up to count.
  for (; i < count && src[i]; ++i) dest[i] = src[i];
  for (; i < count; ++i) dest[i] = 0;
  return dest;
}

WCHAR* wcscat(WCHAR* dest, const WCHAR* src) {
  wcscpy(dest + wcslen(dest), src);
  return dest;
}

WCHAR* wcsncat(WCHAR* dest, const WCHAR* src, size_t count) {
  WCHAR* d = dest + wcslen(dest);
  // count leaves out the terminator, so dest needs room for up to count + 1 characters after its
  // present text.
  for (size_t i = 0; i < count && src[i]; ++i) *d++ = src[i];
  *d = 0;
  return dest;
}

int wcscmp(const WCHAR* a, const WCHAR* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
    if (*a == 0) return 0;
  }
}

int wcsncmp(const WCHAR* a, const WCHAR* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    if (a[i] == 0) return 0;
  }
  return 0;
}

const WCHAR* wcschr(const WCHAR* s, WCHAR c) {
  for (;; ++s) {
    // Tested before the end check, so searching for 0 finds the terminator instead of returning
    // null.
    if (*s == c) return s;
    if (*s == 0) return nullptr;
  }
}

WCHAR* wcschr(WCHAR* s, WCHAR c) { return const_cast<WCHAR*>(wcschr(static_cast<const WCHAR*>(s), c)); }

const WCHAR* wcsrchr(const WCHAR* s, WCHAR c) {
  const WCHAR* found = nullptr;
  for (;; ++s) {
    if (*s == c) found = s;
    if (*s == 0) return found;
  }
}

WCHAR* wcsrchr(WCHAR* s, WCHAR c) { return const_cast<WCHAR*>(wcsrchr(static_cast<const WCHAR*>(s), c)); }

const WCHAR* wcsstr(const WCHAR* s, const WCHAR* find) {
  if (*find == 0) return s;
  for (; *s; ++s) {
    // At the end of s the inner loop stops by itself, since a nonzero find[i] differs from the
    // terminator.
    size_t i = 0;
    while (find[i] && s[i] == find[i]) ++i;
    if (find[i] == 0) return s;
  }
  return nullptr;
}

WCHAR* wcsstr(WCHAR* s, const WCHAR* find) {
  return const_cast<WCHAR*>(wcsstr(static_cast<const WCHAR*>(s), find));
}

long wcstol(const WCHAR* s, WCHAR** end, int base) {
  constexpr uint64_t kMax = INT32_MAX;
  // The negative side holds one more value than the positive one.
  Parsed parsed = parseInteger(s, base, kMax + 1);
  if (end) *end = const_cast<WCHAR*>(parsed.end);
  // 2147483648 passes the shared limit but is valid only with a minus sign.
  if (!parsed.negative && parsed.magnitude > kMax) parsed.overflow = true;
  if (parsed.overflow) {
    errno = ERANGE;
    // The bounds are those of a 32-bit integer, even where the host's long is wider.
    return parsed.negative ? INT32_MIN : INT32_MAX;
  }
  return parsed.negative ? -static_cast<long>(parsed.magnitude) : static_cast<long>(parsed.magnitude);
}

unsigned long wcstoul(const WCHAR* s, WCHAR** end, int base) {
  const Parsed parsed = parseInteger(s, base, UINT32_MAX);
  if (end) *end = const_cast<WCHAR*>(parsed.end);
  if (parsed.overflow) {
    errno = ERANGE;
    return UINT32_MAX;
  }
  // As in C, a minus sign negates in the unsigned type.
  const auto value = static_cast<uint32_t>(parsed.magnitude);
  // "-1" becomes 0 - 1, which wraps to 0xFFFFFFFF without counting as overflow.
  return parsed.negative ? static_cast<uint32_t>(0u - value) : value;
}

int _wcsicmp(const WCHAR* a, const WCHAR* b) {
  for (;; ++a, ++b) {
    const int left = kelo::toLowerWide(*a);
    const int right = kelo::toLowerWide(*b);
    if (left != right) return left - right;
    // Both sides are equal here, so one test covers the end of both strings.
    if (left == 0) return 0;
  }
}

int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const int left = kelo::toLowerWide(a[i]);
    const int right = kelo::toLowerWide(b[i]);
    if (left != right) return left - right;
    if (left == 0) return 0;
  }
  return 0;
}

WCHAR _towlower(WCHAR c) { return kelo::toLowerWide(c); }
WCHAR _towupper(WCHAR c) { return kelo::toUpperWide(c); }

WCHAR* _wcslwr(WCHAR* s) {
  for (WCHAR* p = s; p && *p; ++p) *p = kelo::toLowerWide(*p);
  return s;
}

WCHAR* _wcsupr(WCHAR* s) {
  for (WCHAR* p = s; p && *p; ++p) *p = kelo::toUpperWide(*p);
  return s;
}

int _wtoi(const WCHAR* s) { return static_cast<int>(_wtol(s)); }

LONG _wtol(const WCHAR* s) {
  if (!s) return 0;
  // wcstol sets errno on overflow; putting the old value back hides that from the caller, who
  // still gets the clamped number.
  const int saved = errno;
  const long value = wcstol(s, nullptr, 10);
  errno = saved;
  return static_cast<LONG>(value);
}

int lstrlenW(LPCWSTR s) {
  const size_t length = kelo::wideLength(s);
  return length > INT32_MAX ? INT32_MAX : static_cast<int>(length);
}

LPWSTR lstrcpyW(LPWSTR dest, LPCWSTR src) {
  if (!dest || !src) return nullptr;
  return wcscpy(dest, src);
}

LPWSTR lstrcpynW(LPWSTR dest, LPCWSTR src, int max) {
  if (!dest || !src) return nullptr;
  // With max 0 there is no room even for a terminator, so dest is left alone.
  if (max <= 0) return dest;
  int i = 0;
  // max includes the terminator: max 4 and "hello" store "hel" and a 0.
  for (; i < max - 1 && src[i]; ++i) dest[i] = src[i];
  dest[i] = 0;
  return dest;
}

LPWSTR lstrcatW(LPWSTR dest, LPCWSTR src) {
  if (!dest || !src) return nullptr;
  return wcscat(dest, src);
}

int lstrcmpW(LPCWSTR a, LPCWSTR b) {
  // A null string sorts before every other, even an empty one, and two nulls are equal.
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  const int order = wcscmp(a, b);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

int lstrcmpiW(LPCWSTR a, LPCWSTR b) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  const int order = _wcsicmp(a, b);
  // _wcsicmp returns the difference of two code units; only its sign is passed on.
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}
