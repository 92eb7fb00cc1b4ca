/*
 * Turns phone path text into checked components, tests and matches single names, and converts
 * names to host form or back to path text. parsePhonePath first refuses whatever might leave the
 * root or name a reserved entry, and only then judges length and characters. A name it accepts can
 * still fail in hostName, whose limit counts UTF-8 bytes instead of UTF-16 units.
 */
#include "files/phone_path.h"

#include "strings/unicode.h"

namespace kelo {

namespace {

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

bool isForbiddenCharacter(char16_t c) {
  return c < 0x20 || c == u'"' || c == u'<' || c == u'>' || c == u'|' || c == u':';
}

bool isWildcard(char16_t c) { return c == u'*' || c == u'?'; }

// A high surrogate must be followed by a low one, and the pair is skipped together; a low one met
// alone is unpaired.
bool hasUnpairedSurrogate(std::u16string_view name) {
  for (size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF) return true;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return true;
    }
  }
  return false;
}

}  // namespace

FileResult<PhonePath> parsePhonePath(std::u16string_view text, Wildcards wildcards) {
  if (text.empty()) return FileError{ERROR_PATH_NOT_FOUND};

  // Everything that could reach outside the root is refused before anything
  // else is looked at, so an escape is never reported as a mere bad name.
  for (char16_t c : text) {
    if (c == 0 || c == u'/') return FileError{ERROR_ACCESS_DENIED};
  }
  if (text.size() >= 2 && isAsciiLetter(text[0]) && text[1] == u':') return FileError{ERROR_ACCESS_DENIED};
  // The split below drops empty components, so without this test "\\server\a" would quietly become
  // "\server\a".
  if (text.size() >= 2 && text[0] == u'\\' && text[1] == u'\\') return FileError{ERROR_ACCESS_DENIED};

  PhonePath path;
  size_t start = 0;
  // The bound is inclusive, so a final backslash still yields one empty component: "\a\\b\" splits
  // into "", "a", "", "b", "" and keeps "a" and "b".
  while (start <= text.size()) {
    size_t end = text.find(u'\\', start);
    if (end == std::u16string_view::npos) end = text.size();
    const std::u16string_view component = text.substr(start, end - start);
    if (component == u"..") return FileError{ERROR_ACCESS_DENIED};
    if (isReservedName(component)) return FileError{ERROR_ACCESS_DENIED};
    if (!component.empty() && component != u".") path.components.emplace_back(component);
    start = end + 1;
  }
  // The root "\" also ends in a backslash but has no components, so it does not count.
  path.trailingSeparator = text.back() == u'\\' && !path.components.empty();

  if (text.size() > kMaxPhonePath) return FileError{ERROR_FILENAME_EXCED_RANGE};
  for (size_t i = 0; i < path.components.size(); ++i) {
    const std::u16string& name = path.components[i];
    const bool wildcardsAllowed = wildcards == Wildcards::AllowedInLast && i + 1 == path.components.size();
    for (char16_t c : name) {
      if (isForbiddenCharacter(c) || (isWildcard(c) && !wildcardsAllowed)) return FileError{ERROR_INVALID_NAME};
    }
    if (hasUnpairedSurrogate(name)) return FileError{ERROR_INVALID_NAME};
    if (name.size() > kMaxPhoneName) return FileError{ERROR_FILENAME_EXCED_RANGE};
  }
  return path;
}

// parsePhonePath refuses any colon, so a device name has to be recognised before the text is
// parsed as a path.
bool isStreamDeviceName(std::u16string_view text) {
  return text.size() == 5 && isAsciiLetter(text[0]) && isAsciiLetter(text[1]) && isAsciiLetter(text[2]) &&
         text[3] >= u'0' && text[3] <= u'9' && text[4] == u':';
}

bool isReservedName(std::u16string_view name) {
  return name.size() >= kReservedPrefix.size() && equalsIgnoreCase(name.substr(0, kReservedPrefix.size()), kReservedPrefix);
}

bool isAddressableName(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u".." || name.size() > kMaxPhoneName) return false;
  for (char16_t c : name) {
    if (isForbiddenCharacter(c) || isWildcard(c) || c == u'\\' || c == u'/') return false;
  }
  return !isReservedName(name) && !hasUnpairedSurrogate(name);
}

bool hasWildcards(std::u16string_view name) {
  for (char16_t c : name) {
    if (isWildcard(c)) return true;
  }
  return false;
}

bool matchesPattern(std::u16string_view pattern, std::u16string_view name) {
  if (pattern == u"*.*") pattern = u"*";
  // Greedy matching with one backtrack point: the most recent "*".
  size_t p = 0, n = 0;
  // On a mismatch the latest "*" takes one more character and matching resumes after it. With
  // "*ab" and "aab", "b" fails against the second "a", so the star takes the first "a" and "ab"
  // then matches.
  size_t starPattern = std::u16string_view::npos, starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      starPattern = p++;
      starName = n;
    } else if (p < pattern.size() && (pattern[p] == u'?' || toLowerWide(pattern[p]) == toLowerWide(name[n]))) {
      ++p;
      ++n;
    } else if (starPattern != std::u16string_view::npos) {
      p = starPattern + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  // The name is used up, so only stars may have been left in the pattern: "a*" matches "a", "a?"
  // does not.
  return p == pattern.size();
}

FileResult<std::string> hostName(std::u16string_view phoneName) {
  auto utf8 = toUtf8Strict(phoneName);
  if (!utf8) return FileError{ERROR_INVALID_NAME};
  // A name of 100 characters at three bytes each passes the parser's limit of 255 but makes 300
  // bytes here.
  if (utf8->size() > kMaxPhoneName) return FileError{ERROR_FILENAME_EXCED_RANGE};
  return std::move(*utf8);
}

std::u16string joinPhonePath(const std::vector<std::u16string>& components) {
  if (components.empty()) return u"\\";
  std::u16string path;
  for (const auto& component : components) {
    path += u'\\';
    path += component;
  }
  return path;
}

}  // namespace kelo
