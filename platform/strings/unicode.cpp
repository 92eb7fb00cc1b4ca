/*
 * Converts between UTF-8 and UTF-16 one scalar value at a time and folds case one UTF-16 unit at a
 * time. Both conversions loop over a position that the decoder moves on, hand each value to the
 * appender of the other encoding, and let a template flag choose between failing at the first
 * malformed piece and writing kReplacementCharacter for it. Equality and ordering both fold with
 * toLowerWide, so two strings that compare as 0 also count as equal. No state is kept between
 * calls.
 */
#include "strings/unicode.h"

#include <cstdint>

namespace kelo {

// Judges by the lead byte alone, with the same ranges as decodeUtf8; 0xC0, 0xC1 and bytes above
// 0xF4 give 1, and the decoder rejects them after one byte.
size_t utf8SequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

std::optional<char32_t> decodeUtf8(std::string_view text, size_t& pos) {
  // Needs pos < text.size(). The lead is consumed before any test, so a loop over malformed bytes
  // still moves forward.
  const auto lead = static_cast<unsigned char>(text[pos++]);
  if (lead < 0x80) return lead;
  int trail;
  char32_t value;
  char32_t minimum;
  if (lead >= 0xC2 && lead <= 0xDF) {
    // minimum is the smallest value that needs this many bytes. It exposes overlong forms at the
    // end: E0 80 80 decodes to 0, which is below 0x800.
    trail = 1, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail = 2, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail = 3, value = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  for (int i = 0; i < trail; ++i) {
    if (pos >= text.size()) return std::nullopt;
    const auto byte = static_cast<unsigned char>(text[pos]);
    // A byte that is not a continuation starts the next character, so it is
    // left for the next call instead of being swallowed.
    if ((byte & 0xC0) != 0x80) return std::nullopt;
    // Six bits join per continuation byte: E2 82 AC goes from 2 to 0x82 to 0x20AC.
    value = (value << 6) | (byte & 0x3F);
    ++pos;
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return value;
}

void appendUtf16(std::u16string& out, char32_t value) {
  if (value < 0x10000) {
    out.push_back(static_cast<char16_t>(value));
  } else {
    // What remains fits 20 bits for values up to 0x10FFFF. For 0x1F600 it is 0xF600, whose upper
    // ten bits 0x3D give 0xD83D and lower ten bits 0x200 give 0xDE00.
    value -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (value >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
  }
}

namespace {

void appendUtf8(std::string& out, char32_t value) {
  if (value < 0x80) {
    out.push_back(static_cast<char>(value));
  } else if (value < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (value >> 6)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else if (value < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (value >> 12)));
    out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (value >> 18)));
    out.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  }
}

// Decodes one scalar value from UTF-16; a lone surrogate returns nothing.
std::optional<char32_t> decodeUtf16(std::u16string_view text, size_t& pos) {
  const char16_t unit = text[pos++];
  if (unit < 0xD800 || unit > 0xDFFF) return unit;
  if (unit >= 0xDC00 || pos >= text.size()) return std::nullopt;
  const char16_t low = text[pos];
  if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
  // The low half is consumed only once it completes the pair, so a high surrogate followed by 'A'
  // fails once and 'A' is decoded by the next call.
  ++pos;
  return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00);
}

template <bool kStrict>
std::optional<std::u16string> utf8To16(std::string_view utf8) {
  std::u16string out;
  // This is enough for the whole result: a four-byte sequence gives two units, and everything
  // shorter or malformed gives one unit for at least one byte.
  out.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    if (auto value = decodeUtf8(utf8, pos)) {
      appendUtf16(out, *value);
    } else if constexpr (kStrict) {
      return std::nullopt;
    } else {
      out.push_back(kReplacementCharacter);
    }
  }
  return out;
}

template <bool kStrict>
std::optional<std::string> utf16To8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t pos = 0; pos < utf16.size();) {
    if (auto value = decodeUtf16(utf16, pos)) {
      appendUtf8(out, *value);
    } else if constexpr (kStrict) {
      return std::nullopt;
    } else {
      appendUtf8(out, kReplacementCharacter);
    }
  }
  return out;
}

// Latin Extended-A alternates upper and lower case, with the upper case letter on
// the even code in some runs and on the odd code in others.
// The dotted and dotless i (0x130, 0x131) have no partner there and stay as they are.
bool latinExtendedUpperIsEven(char16_t c) {
  return (c >= 0x100 && c <= 0x137 && c != 0x130 && c != 0x131) || (c >= 0x14A && c <= 0x177);
}
bool latinExtendedUpperIsOdd(char16_t c) { return (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E); }

}  // namespace

// The lenient form has no path that returns nullopt, so the result can be dereferenced unchecked.
std::u16string toUtf16(std::string_view utf8) { return *utf8To16<false>(utf8); }
std::string toUtf8(std::u16string_view utf16) { return *utf16To8<false>(utf16); }
std::optional<std::u16string> toUtf16Strict(std::string_view utf8) { return utf8To16<true>(utf8); }
std::optional<std::string> toUtf8Strict(std::u16string_view utf16) { return utf16To8<true>(utf16); }

char16_t toLowerWide(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 0x20) : c;
  // 0xD7 and, in toUpperWide, 0xF7 are the multiplication and division signs, which sit among the
  // letters but are no case pair.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 0x20);
  // A pair differs only in its low bit here, so 0x100 and 0x101 both give 0x101.
  if (latinExtendedUpperIsEven(c)) return static_cast<char16_t>(c | 1);
  // With capitals on odd codes the low bit is not enough: 0x139 becomes 0x13A by adding 1, and
  // 0x13A stays.
  if (latinExtendedUpperIsOdd(c)) return (c & 1) ? static_cast<char16_t>(c + 1) : c;
  if (c == 0x178) return 0xFF;
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return static_cast<char16_t>(c + 0x20);
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return static_cast<char16_t>(c + 0x25);
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return static_cast<char16_t>(c + 0x3F);
  if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 0x20);
  if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 0x50);
  return c;
}

char16_t toUpperWide(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  if (c == 0xFF) return 0x178;
  if (latinExtendedUpperIsEven(c)) return static_cast<char16_t>(c & ~1);
  if (latinExtendedUpperIsOdd(c)) return (c & 1) ? c : static_cast<char16_t>(c - 1);
  // The final sigma 0x3C2 stays as it is, since subtracting 0x20 would give 0x3A2, which is not a
  // letter.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 0x20);
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return static_cast<char16_t>(c - 0x25);
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return static_cast<char16_t>(c - 0x3F);
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  return c;
}

bool equalsIgnoreCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && toLowerWide(a[i]) != toLowerWide(b[i])) return false;
  }
  return true;
}

int compareIgnoreCase(std::u16string_view a, std::u16string_view b) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i) {
    const int left = toLowerWide(a[i]);
    const int right = toLowerWide(b[i]);
    // The order is that of folded code units, not of a language: '_' (0x5F) sorts before 'A',
    // because 'A' counts as 0x61.
    if (left != right) return left - right;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

size_t wideLength(const char16_t* s) {
  if (!s) return 0;
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

}  // namespace kelo
