/*
 * Implements printf-style formatting of UTF-16 text and the Windows and C runtime calls built on
 * it. One parser, formatTo, walks the format, gathers flags, width, precision and length into a
 * Field, reads the matching argument and passes it to a put function. Those write to a sink, which
 * either grows a string or fills a fixed buffer while counting the full length. The exported
 * functions differ mainly in how they turn that length into a terminator and a result when the
 * text does not fit.
 */
#include "strings/format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "strings/unicode.h"
#include "winerror.h"
#include "winstring.h"

namespace kelo {

namespace {

// Widths and precisions beyond this are taken as this: no real format needs more,
// and an absurd one (a bug in the caller) must not spin for billions of padding
// characters.
constexpr int kMaxFieldWidth = 65535;

// Keeps the first capacity characters and counts all of them.
class BufferSink {
 public:
  // length_ keeps growing past capacity_, which is how callers notice truncation: with capacity 3,
  // "hello" stores "hel" and length() is 5. A null buffer is fine with capacity 0, as it is then
  // never written. No terminator is added.
  BufferSink(char16_t* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}
  void put(char16_t c) {
    if (length_ < capacity_) buffer_[length_] = c;
    ++length_;
  }
  size_t length() const { return length_; }

 private:
  char16_t* buffer_;
  size_t capacity_;
  size_t length_ = 0;
};

class StringSink {
 public:
  void put(char16_t c) { text_.push_back(c); }
  std::u16string take() { return std::move(text_); }

 private:
  std::u16string text_;
};

// The argument size named by the length prefix. For characters and strings, Short selects a char
// argument, while Long32 and Wide select a wide one. The integer conversions treat Wide like
// Default.
enum class Length { Default, Char, Short, Long32, Long64, Size, Wide };

struct Field {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alternate = false;
  bool zero = false;
  int width = 0;
  // -1 must stay distinct from 0: "%.0d" prints nothing for the value 0, while "%d" prints "0".
  int precision = -1;  // -1: none given
  Length length = Length::Default;
};

template <class Sink>
void repeat(Sink& sink, char16_t c, int count) {
  for (int i = 0; i < count; ++i) sink.put(c);
}

// Pads a field of `size` characters written by `body` to the field's width.
template <class Sink, class Body>
void padded(Sink& sink, const Field& field, int size, Body&& body) {
  // Text longer than the width is never cut; it simply gets no padding.
  const int pad = field.width > size ? field.width - size : 0;
  if (!field.left) repeat(sink, u' ', pad);
  body();
  if (field.left) repeat(sink, u' ', pad);
}

template <class Sink>
void putInteger(Sink& sink, const Field& field, uint64_t magnitude, bool negative, bool isSigned, unsigned base,
                bool upper) {
  // The longest case is a 64-bit value in octal, which takes 22 digits.
  char digits[24];
  int count = 0;
  const char* alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // Digits come out lowest first and are written in reverse at the end. Zero yields none here, so
  // the next line adds its digit unless the precision is 0.
  for (uint64_t v = magnitude; v != 0; v /= base) digits[count++] = alphabet[v % base];
  if (magnitude == 0 && field.precision != 0) digits[count++] = '0';

  char prefix[3] = {};
  int prefixLength = 0;
  if (isSigned) {
    if (negative) prefix[prefixLength++] = '-';
    else if (field.plus) prefix[prefixLength++] = '+';
    else if (field.space) prefix[prefixLength++] = ' ';
  }
  // Zero gets no "0x", as in C.
  if (field.alternate && base == 16 && magnitude != 0) {
    prefix[prefixLength++] = '0';
    prefix[prefixLength++] = upper ? 'X' : 'x';
  }
  // Precision is a minimum digit count: "%6.3d" with 7 has one digit, adds two zeros and is padded
  // with three spaces to "   007".
  int zeros = field.precision > count ? field.precision - count : 0;
  // The alternate octal form makes sure the text starts with a zero.
  if (field.alternate && base == 8 && zeros == 0 && (count == 0 || digits[count - 1] != '0')) zeros = 1;
  // The zero flag fills the width with zeros, unless a precision is given.
  if (field.zero && !field.left && field.precision < 0) {
    // The zeros go between prefix and digits: "%08d" with -42 has used 3, so 5 zeros are added and
    // the text is "-0000042".
    const int used = prefixLength + zeros + count;
    if (field.width > used) zeros += field.width - used;
  }
  padded(sink, field, prefixLength + zeros + count, [&] {
    for (int i = 0; i < prefixLength; ++i) sink.put(static_cast<char16_t>(prefix[i]));
    repeat(sink, u'0', zeros);
    while (count > 0) sink.put(static_cast<char16_t>(digits[--count]));
  });
}

template <class Sink>
void putWideString(Sink& sink, const Field& field, const char16_t* text) {
  if (!text) text = u"(null)";
  size_t length = 0;
  // With a precision the text need not be terminated: read no further than it.
  if (field.precision >= 0) {
    while (length < static_cast<size_t>(field.precision) && text[length]) ++length;
  } else {
    // Without a precision the text must be terminated, since its length is found by scanning.
    length = wideLength(text);
  }
  // The capped size serves the padding alone. No width exceeds kMaxFieldWidth, so a longer text
  // needs no padding either way, and the cap keeps the cast within an int. The loop still writes
  // the whole text.
  padded(sink, field, static_cast<int>(length < static_cast<size_t>(kMaxFieldWidth) ? length : kMaxFieldWidth),
         [&] {
           for (size_t i = 0; i < length; ++i) sink.put(text[i]);
         });
}

// A char string is UTF-8. With a precision (in output characters) it is decoded
// one character at a time, so that no byte past what is printed is read.
template <class Sink>
void putNarrowString(Sink& sink, const Field& field, const char* text) {
  if (!text) text = "(null)";
  std::u16string wide;
  // The limit counts UTF-16 units, not bytes or code points.
  const size_t limit = field.precision >= 0 ? static_cast<size_t>(field.precision) : SIZE_MAX;
  const char* p = text;
  while (wide.size() < limit && *p) {
    const auto lead = static_cast<unsigned char>(*p);
    // strnlen stops at the terminator, so a sequence cut off by the end of the string does not
    // make the decoder read beyond it.
    const size_t sequence = lead < 0x80 ? 1 : strnlen(p, utf8SequenceLength(lead));
    size_t pos = 0;
    const auto value = decodeUtf8(std::string_view(p, sequence), pos);
    const size_t before = wide.size();
    if (value) appendUtf16(wide, *value);
    else wide.push_back(kReplacementCharacter);
    // A surrogate pair that does not fit the precision is left out whole.
    if (wide.size() > limit) {
      // With precision 1, a character outside the basic plane would need two units, so both are
      // removed and the output is empty.
      wide.resize(before);
      break;
    }
    // decodeUtf8 has moved `pos` past what it consumed, which sets where the next character
    // starts.
    p += pos;
  }
  // The precision has already been applied while decoding, so putWideString is left with the width
  // alone.
  Field plain = field;
  plain.precision = -1;
  putWideString(sink, plain, wide.c_str());
}

template <class Sink>
void putCharacter(Sink& sink, const Field& field, char16_t c) {
  padded(sink, field, 1, [&] { sink.put(c); });
}

// Floating point goes through the C library, which knows every rounding rule; the
// format handed to it is built here from parsed, known-good parts only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <class Sink>
void putFloat(Sink& sink, const Field& field, char conversion, double value) {
  char format[16];
  int n = 0;
  format[n++] = '%';
  if (field.left) format[n++] = '-';
  if (field.plus) format[n++] = '+';
  if (field.space) format[n++] = ' ';
  if (field.alternate) format[n++] = '#';
  if (field.zero) format[n++] = '0';
  // Width and precision are passed as arguments, so the built format has at most ten characters
  // and a terminator. A precision of -1 passed this way counts as not given, which yields the C
  // default.
  format[n++] = '*';
  format[n++] = '.';
  format[n++] = '*';
  format[n++] = conversion;
  format[n] = 0;
  char small[64];
  const int needed = std::snprintf(small, sizeof small, format, field.width, field.precision, value);
  if (needed < 0) return;
  std::string large;
  const char* text = small;
  // snprintf's result leaves out the terminator, so 64 characters already do not fit in `small`.
  // The second pass formats again into a string of the exact size.
  if (static_cast<size_t>(needed) >= sizeof small) {
    large.resize(static_cast<size_t>(needed) + 1);
    std::snprintf(large.data(), large.size(), format, field.width, field.precision, value);
    text = large.c_str();
  }
  for (int i = 0; i < needed; ++i) sink.put(static_cast<char16_t>(static_cast<unsigned char>(text[i])));
}
#pragma GCC diagnostic pop

template <class Sink>
void putLiteral(Sink& sink, const char16_t* from, const char16_t* to) {
  for (; from != to; ++from) sink.put(*from);
}

// Moves `p` past the digits and returns 0 when there are none, so "%.f" means precision 0.
int readNumber(const char16_t*& p) {
  int value = 0;
  while (*p >= u'0' && *p <= u'9') {
    // Growth stops once the limit is reached, so the value cannot overflow, but the remaining
    // digits are still skipped. "70000" gives 65535.
    if (value < kMaxFieldWidth) value = value * 10 + (*p - u'0');
    ++p;
  }
  return value < kMaxFieldWidth ? value : kMaxFieldWidth;
}

// All va_arg reads happen in this one function, so the argument list is never
// handed on half-consumed.
template <class Sink>
void formatTo(Sink& sink, const char16_t* format, va_list args) {
  if (!format) return;
  const char16_t* p = format;
  while (*p) {
    if (*p != u'%') {
      sink.put(*p++);
      continue;
    }
    // The start is kept so that a field that cannot be formatted can be printed as written.
    const char16_t* start = p++;
    // Just "%%" is an escape. With something in between, as in "%5%", the field ends up as an
    // unknown conversion and is printed literally.
    if (*p == u'%') {
      sink.put(u'%');
      ++p;
      continue;
    }
    Field field;
    // Flags may come in any order and repeat. In "%010d" the first 0 is taken as the flag, and the
    // width is then read as 10.
    for (;; ++p) {
      if (*p == u'-') field.left = true;
      else if (*p == u'+') field.plus = true;
      else if (*p == u' ') field.space = true;
      else if (*p == u'#') field.alternate = true;
      else if (*p == u'0') field.zero = true;
      else break;
    }
    if (*p == u'*') {
      ++p;
      const int width = va_arg(args, int);
      if (width < 0) field.left = true;
      // Widened to 64 bits before negating, because the lowest int has no positive counterpart in
      // 32 bits. A width of -8 becomes left-aligned with width 8.
      const int64_t magnitude = width < 0 ? -static_cast<int64_t>(width) : width;
      field.width = static_cast<int>(magnitude < kMaxFieldWidth ? magnitude : kMaxFieldWidth);
    } else {
      field.width = readNumber(p);
    }
    if (*p == u'.') {
      ++p;
      if (*p == u'*') {
        ++p;
        const int precision = va_arg(args, int);
        // A negative precision argument counts as none given.
        field.precision = precision < 0 ? -1 : (precision < kMaxFieldWidth ? precision : kMaxFieldWidth);
      } else {
        field.precision = readNumber(p);
      }
    }
    switch (*p) {
      case u'h':
        ++p;
        field.length = Length::Short;
        if (*p == u'h') ++p, field.length = Length::Char;
        break;
      case u'l':
        ++p;
        // `l` means 32 bits here: the integer cases have no branch for Long32 and read an int.
        field.length = Length::Long32;
        if (*p == u'l') ++p, field.length = Length::Long64;
        break;
      case u'L':
      case u'q':
        ++p;
        field.length = Length::Long64;
        break;
      case u'w':
        ++p;
        field.length = Length::Wide;
        break;
      case u'z':
      case u't':
      case u'j':
        ++p;
        field.length = Length::Size;
        break;
      case u'I':
        // The tests go left to right and stop at the first mismatch, so a format ending in "%I" is
        // not read past its terminator. A bare `I` means pointer-sized.
        if (p[1] == u'6' && p[2] == u'4') p += 3, field.length = Length::Long64;
        else if (p[1] == u'3' && p[2] == u'2') p += 3, field.length = Length::Long32;
        else ++p, field.length = Length::Size;
        break;
      default:
        break;
    }
    const char16_t conversion = *p;
    if (conversion == 0) {
      // The format ended inside a field, as in "50%": the unfinished part is printed as it stands,
      // and the loop ends without stepping past the terminator.
      putLiteral(sink, start, p);
      break;
    }
    ++p;
    switch (conversion) {
      case u'd':
      case u'i': {
        int64_t value;
        switch (field.length) {
          case Length::Long64: value = va_arg(args, long long); break;
          case Length::Size: value = va_arg(args, intptr_t); break;
          // Arguments narrower than int arrive promoted to int, so they are read as int and then
          // cut: "%hd" with 65535 prints -1.
          case Length::Short: value = static_cast<short>(va_arg(args, int)); break;
          case Length::Char: value = static_cast<signed char>(va_arg(args, int)); break;
          default: value = va_arg(args, int); break;
        }
        // Negating in unsigned arithmetic avoids overflow for the lowest 64-bit value. For -5 the
        // complement is 4, and adding 1 gives 5.
        const uint64_t magnitude = value < 0 ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
        putInteger(sink, field, magnitude, value < 0, true, 10, false);
        break;
      }
      case u'u':
      case u'x':
      case u'X':
      case u'o': {
        uint64_t value;
        switch (field.length) {
          case Length::Long64: value = va_arg(args, unsigned long long); break;
          case Length::Size: value = va_arg(args, size_t); break;
          case Length::Short: value = static_cast<unsigned short>(va_arg(args, unsigned)); break;
          case Length::Char: value = static_cast<unsigned char>(va_arg(args, unsigned)); break;
          default: value = va_arg(args, unsigned); break;
        }
        const unsigned base = conversion == u'o' ? 8 : conversion == u'u' ? 10 : 16;
        putInteger(sink, field, value, false, false, base, conversion == u'X');
        break;
      }
      case u'p': {
        // The fixed precision prints the full pointer width with leading zeros, 16 digits for
        // 8-byte pointers, and also switches off the zero flag.
        Field pointer = field;
        pointer.precision = static_cast<int>(sizeof(void*) * 2);
        pointer.alternate = false;
        putInteger(sink, pointer, reinterpret_cast<uintptr_t>(va_arg(args, void*)), false, false, 16, true);
        break;
      }
      case u'c':
      case u'C': {
        const int value = va_arg(args, int);
        // Lower-case `c` is wide unless `h` is given; upper-case `C` is narrow unless `l` or `w`
        // is given. The `s` and `S` cases choose the same way.
        const bool narrow = field.length == Length::Short || (conversion == u'C' && field.length != Length::Long32 &&
                                                             field.length != Length::Wide);
        // A single char is a byte: read as Latin-1, since one byte cannot be a
        // whole UTF-8 sequence beyond ASCII.
        putCharacter(sink, field, narrow ? static_cast<char16_t>(static_cast<unsigned char>(value))
                                        : static_cast<char16_t>(value));
        break;
      }
      case u's':
      case u'S': {
        const bool narrow = field.length == Length::Short || (conversion == u'S' && field.length != Length::Long32 &&
                                                             field.length != Length::Wide);
        // The choice fixes the pointer type read, so a prefix that does not match the argument
        // makes the text be read in the wrong unit size.
        if (narrow) putNarrowString(sink, field, va_arg(args, const char*));
        else putWideString(sink, field, va_arg(args, const char16_t*));
        break;
      }
      case u'f':
      case u'F':
      case u'e':
      case u'E':
      case u'g':
      case u'G':
      case u'a':
      case u'A':
        putFloat(sink, field, static_cast<char>(conversion), va_arg(args, double));
        break;
      default:
        // Unknown conversions, and %n (which would write through an argument),
        // are printed as they were written.
        putLiteral(sink, start, p);
        break;
    }
  }
}

}  // namespace

// Works on a copy of the argument list, so the caller's list is not advanced and can be used
// again. A null format gives an empty string.
std::u16string formatWide(const char16_t* format, va_list args) {
  StringSink sink;
  va_list copy;
  va_copy(copy, args);
  formatTo(sink, format, copy);
  va_end(copy);
  return sink.take();
}

std::u16string formatWideV(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string text = formatWide(format, args);
  va_end(args);
  return text;
}

// Returns the length of the whole text, even when it exceeds `capacity`, and writes no terminator.
// Callers must reserve room for one and place it themselves; a null buffer just measures.
size_t formatWideInto(char16_t* buffer, size_t capacity, const char16_t* format, va_list args) {
  BufferSink sink(buffer, buffer ? capacity : 0);
  va_list copy;
  va_copy(copy, args);
  formatTo(sink, format, copy);
  va_end(copy);
  return sink.length();
}

}  // namespace kelo

// ---- The API ------------------------------------------------------------------

namespace {

constexpr size_t kWsprintfCapacity = 1024;

}  // namespace

// The call has no size parameter, so the buffer must have room for the text and its terminator, up
// to kWsprintfCapacity characters. Longer text is cut to 1023 characters, and the result is the
// number stored, not the full length.
int WINAPI wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args) {
  if (!buffer || !format) return -1;
  const size_t length = kelo::formatWideInto(buffer, kWsprintfCapacity - 1, format, args);
  const size_t stored = length < kWsprintfCapacity - 1 ? length : kWsprintfCapacity - 1;
  buffer[stored] = 0;
  return static_cast<int>(stored);
}

int WINAPIV wsprintfW(LPWSTR buffer, LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  const int result = wvsprintfW(buffer, format, args);
  va_end(args);
  return result;
}

// A null buffer with count 0 asks for the length. Otherwise the terminator is written only if
// there is room: with count 4, "abc" returns 3 and is terminated, "abcd" returns 4 without a
// terminator, and "abcde" returns -1 with the first four characters stored.
int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args) {
  if (!format || (!buffer && count != 0)) return -1;
  const size_t length = kelo::formatWideInto(buffer, count, format, args);
  if (!buffer) return length > INT32_MAX ? -1 : static_cast<int>(length);
  if (length < count) {
    buffer[length] = 0;
    return static_cast<int>(length);
  }
  if (length == count) return static_cast<int>(length);
  return -1;
}

int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = _vsnwprintf(buffer, count, format, args);
  va_end(args);
  return result;
}

// Unlike _vsnwprintf, the result is terminated even when cut: with count 4, "abcd" leaves "abc"
// and returns -1. An exact fit without a terminator counts as failure.
int vswprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args) {
  if (!buffer || !format || count == 0) return -1;
  const size_t length = kelo::formatWideInto(buffer, count - 1, format, args);
  if (length < count) {
    buffer[length] = 0;
    return static_cast<int>(length);
  }
  buffer[count - 1] = 0;
  return -1;
}

int swprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = vswprintf(buffer, count, format, args);
  va_end(args);
  return result;
}

HRESULT StringCchVPrintfW(LPWSTR dest, size_t cch, LPCWSTR format, va_list args) {
  if (!dest || cch == 0 || cch > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
  // `dest` is known to be usable by now, so it is emptied and the caller does not read stale text
  // after the error.
  if (!format) {
    dest[0] = 0;
    return STRSAFE_E_INVALID_PARAMETER;
  }
  // One character is held back for the terminator, so a length equal to `cch` already means
  // truncation.
  const size_t length = kelo::formatWideInto(dest, cch - 1, format, args);
  if (length < cch) {
    dest[length] = 0;
    return S_OK;
  }
  // The cut text stays in `dest`, terminated, alongside the error.
  dest[cch - 1] = 0;
  return STRSAFE_E_INSUFFICIENT_BUFFER;
}

HRESULT StringCchPrintfW(LPWSTR dest, size_t cch, LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  const HRESULT result = StringCchVPrintfW(dest, cch, format, args);
  va_end(args);
  return result;
}
