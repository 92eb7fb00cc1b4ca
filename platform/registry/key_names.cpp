/*
 * Maps names to one upper-case form, unit by unit through fixed ranges, so that names differing
 * only in case compare equal, and decides which names a line of text can hold. Folding keeps the
 * length of a name.
 */
#include "registry/key_names.h"

namespace kelo::regname {

char16_t foldCase(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
  // 0xF7 is the division sign and has no upper case; 0xE9 becomes 0xC9.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  if (c == 0xFF) return 0x178;
  // Latin Extended-A pairs upper and lower case as even and odd neighbours, except
  // for the dotless i block and the two runs shifted by one (0x139-0x148, 0x179-0x17E).
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) {
    // The capitals are the odd units here: 0x13A becomes 0x139, which itself stays.
    return (c % 2 == 0) ? static_cast<char16_t>(c - 1) : c;
  }
  if (c >= 0x100 && c <= 0x17F && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
    return (c % 2 == 1) ? static_cast<char16_t>(c - 1) : c;
  }
  // 0x3C2, the final sigma, has no capital 0x20 below it and is left alone.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  return c;
}

std::u16string fold(std::u16string_view name) {
  std::u16string folded(name);
  for (char16_t& c : folded) c = foldCase(c);
  return folded;
}

bool fitsOnALine(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == 0 || c == u'\r' || c == u'\n') return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      // Steps over the low half, which would otherwise be refused as a lone surrogate.
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

bool isValidKeyName(std::u16string_view name) {
  return !name.empty() && name.size() <= kMaxKeyNameLength && name.find(u'\\') == std::u16string_view::npos &&
         fitsOnALine(name);
}

bool isValidValueName(std::u16string_view name) {
  // Unlike a key name, a value name may be empty or hold a backslash.
  return name.size() <= kMaxValueNameLength && fitsOnALine(name);
}

}  // namespace kelo::regname
