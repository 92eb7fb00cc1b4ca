/*
 * Turns registry text into a list of operations, and registry values back into text. Parsing
 * decodes the bytes to UTF-8, splits them at line feeds and checks the header. Key lines then set
 * the current section, and value lines, joined across continuations, become operations on that
 * section's key. The first error ends the run. Writing begins with the version 5 header and
 * appends sections and values, so a key has to be written before its values. Both directions share
 * the root names and the two strict UTF conversions.
 */
#include "registry/reg_text.h"

#include <cassert>
#include <cstdio>

#include "registry/key_names.h"
#include "winreg.h"

namespace kelo::regtext {

namespace {

constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeader4 = "REGEDIT4";
// Indexed by the number of a RegistryRoot, so the order must match that enum. The names must stay
// upper case, because rootFromName compares them with a folded name.
constexpr const char* kRootNames[kRegistryRootCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};

// CR counts as a blank because lines are split on LF alone; trimming then removes the CR of a CR
// LF ending.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trimLeft(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  return s;
}
std::string_view trimRight(std::string_view s) {
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}
std::string_view trim(std::string_view s) {
  return trimRight(trimLeft(s));
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Lowers only the text, so the prefix must be given in lower case: "DWORD:" matches "dword:".
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != prefix[i]) return false;
  }
  return true;
}

void appendUtf16Le(std::vector<uint8_t>& out, char16_t c) {
  out.push_back(static_cast<uint8_t>(c & 0xFF));
  out.push_back(static_cast<uint8_t>(c >> 8));
}

// Strips a byte order mark and turns UTF-16LE into UTF-8, so that the parser sees
// UTF-8 only. Line numbers are kept, since lines are counted on LF in both.
std::optional<RegistryLoadError> decodeFile(std::string_view bytes, std::string& text) {
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    text.assign(bytes.substr(3));
    return std::nullopt;
  }
  if (bytes.starts_with("\xFE\xFF")) {
    return RegistryLoadError{1, "UTF-16 big-endian is not supported (use UTF-8, or UTF-16LE with its byte order mark)"};
  }
  if (!bytes.starts_with("\xFF\xFE")) {
    text.assign(bytes);
    return std::nullopt;
  }
  bytes.remove_prefix(2);
  std::u16string wide;
  wide.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // The casts to uint8_t keep a byte of 0x80 or more from being sign-extended into the other
    // half of the unit where char is signed.
    wide.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
  }
  int line = 1;
  size_t lineStart = 0;
  // Runs one step past the end so that a last line without LF is converted too. Converting line by
  // line is what gives a lone surrogate its line number.
  for (size_t i = 0; i <= wide.size(); ++i) {
    if (i == wide.size() || wide[i] == u'\n') {
      std::string part;
      if (!utf16ToUtf8(std::u16string_view(wide).substr(lineStart, i - lineStart), part)) {
        return RegistryLoadError{line, "invalid UTF-16 (a lone surrogate)"};
      }
      text += part;
      if (i < wide.size()) text += '\n';
      lineStart = i + 1;
      ++line;
    }
  }
  if (bytes.size() % 2 != 0) return RegistryLoadError{line - 1, "the UTF-16 file ends in half a character"};
  return std::nullopt;
}

// A syntax fault at a byte offset of a logical (continued) line.
struct Fault {
  size_t offset;
  std::string message;
};

// Serves for one file only: run moves the result out and does not reset the lines or the section
// it has gathered.
class Parser {
 public:
  ParseResult run(std::string_view bytes);

 private:
  // The key that the value lines after it belong to. When deletes is set, run refuses such lines.
  struct Section {
    RegistryRoot root;
    std::vector<std::u16string> path;
    bool deletes;
  };
  // Physical line where a byte of the current logical line came from.
  struct Piece {
    size_t offset;
    int line;
  };

  std::optional<RegistryLoadError> checkLine(size_t index) const;
  std::optional<RegistryLoadError> section(std::string_view line, int lineNumber);
  std::optional<Fault> valueLine(std::string_view line);
  std::optional<Fault> quoted(std::string_view line, size_t& pos, std::string& out) const;
  std::optional<Fault> hexBytes(std::string_view line, size_t pos, std::vector<uint8_t>& out) const;
  int lineOf(size_t offset) const;

  // Views into the decoded text, which is a local of run, so they are valid only while run is
  // working.
  std::vector<std::string_view> lines_;
  // In rising order of offset, the first at 0, and rebuilt for each logical line.
  std::vector<Piece> pieces_;
  bool version4_ = false;
  std::optional<Section> section_;
  ParseResult result_;
};

ParseResult Parser::run(std::string_view bytes) {
  std::string text;
  if (auto error = decodeFile(bytes, text)) {
    result_.error = std::move(error);
    return std::move(result_);
  }
  // The part after the last LF is stored as a line as well, even when it is empty, so lines_[0]
  // exists for an empty file too.
  std::string_view rest = text;
  for (;;) {
    const size_t end = rest.find('\n');
    lines_.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  // Has to come before the header test, which would refuse an empty file.
  bool blank = true;
  for (std::string_view line : lines_) blank = blank && trim(line).empty();
  if (blank) return std::move(result_);

  const std::string_view header = trim(lines_[0]);
  if (header == kHeader4) {
    version4_ = true;
  } else if (header != kHeader5) {
    result_.error = RegistryLoadError{1,
                                      "missing header: the first line must be \"Windows Registry Editor Version "
                                      "5.00\" or \"REGEDIT4\""};
    return std::move(result_);
  }

  for (size_t index = 1; index < lines_.size(); ++index) {
    const int lineNumber = static_cast<int>(index) + 1;
    // Comment lines are checked too, so bad UTF-8 in a comment is an error like any other.
    if (auto error = checkLine(index)) {
      result_.error = std::move(error);
      break;
    }
    const std::string_view line = trim(lines_[index]);
    // Comments are dropped before any joining, so a backslash at the end of a comment does not
    // continue it.
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      if (auto error = section(line, lineNumber)) {
        result_.error = std::move(error);
        break;
      }
      continue;
    }
    // Join continued lines into one logical line, remembering where each piece came
    // from so that a fault is reported on its own physical line.
    std::string logical;
    pieces_.clear();
    std::string_view piece = line;
    for (;;) {
      pieces_.push_back({logical.size(), static_cast<int>(index) + 1});
      const std::string_view body = trimRight(piece);
      if (body.empty() || body.back() != '\\') {
        logical += piece;
        break;
      }
      // Only the backslash and the blanks after it go; blanks before it stay part of the logical
      // line.
      logical += body.substr(0, body.size() - 1);
      if (index + 1 >= lines_.size()) {
        result_.error = RegistryLoadError{static_cast<int>(index) + 1, "the line continues past the end of the file"};
        return std::move(result_);
      }
      // Moves the outer loop's own index, so a joined line is not visited again by itself. A
      // continuation starting with ';' is therefore data, not a comment.
      ++index;
      if (auto error = checkLine(index)) {
        result_.error = std::move(error);
        return std::move(result_);
      }
      piece = trimLeft(lines_[index]);
    }
    // Tested after the joining, but reported with lineNumber, the line where the value starts.
    if (!section_) {
      result_.error = RegistryLoadError{lineNumber, "a value outside a key section"};
      break;
    }
    if (section_->deletes) {
      result_.error = RegistryLoadError{lineNumber, "a value in a section that deletes its key"};
      break;
    }
    if (auto fault = valueLine(logical)) {
      result_.error = RegistryLoadError{lineOf(fault->offset), std::move(fault->message)};
      break;
    }
  }
  if (result_.error) result_.operations.clear();
  return std::move(result_);
}

// The conversion serves only as a test. Later steps cut lines at ASCII characters, which never
// occur inside a multi-byte sequence, so the pieces remain valid UTF-8 and their conversions can
// ignore the result.
std::optional<RegistryLoadError> Parser::checkLine(size_t index) const {
  const std::string_view line = lines_[index];
  const int lineNumber = static_cast<int>(index) + 1;
  if (line.find('\0') != std::string_view::npos) return RegistryLoadError{lineNumber, "a NUL character"};
  std::u16string ignored;
  if (!utf8ToUtf16(line, ignored)) return RegistryLoadError{lineNumber, "invalid UTF-8"};
  return std::nullopt;
}

// Finds the last piece that starts at or before the offset. If "Blob"=hex:01, is followed by a
// continued line, the pieces start at 0 and 14, so a fault at offset 15 is on the second line.
int Parser::lineOf(size_t offset) const {
  int line = pieces_.front().line;
  for (const Piece& piece : pieces_) {
    if (piece.offset > offset) break;
    line = piece.line;
  }
  return line;
}

std::optional<RegistryLoadError> Parser::section(std::string_view line, int lineNumber) {
  auto fail = [lineNumber](std::string message) { return RegistryLoadError{lineNumber, std::move(message)}; };
  // Also refuses a lone "[", so the line has at least two characters when the brackets are cut off
  // below.
  if (line.back() != ']') return fail("a key section without its closing ']'");
  std::string_view inner = line.substr(1, line.size() - 2);
  const bool deletes = !inner.empty() && inner.front() == '-';
  if (deletes) inner.remove_prefix(1);

  Section next{RegistryRoot::LocalMachine, {}, deletes};
  size_t part = 0;
  for (;;) {
    // HKEY_LOCAL_MACHINE\SOFTWARE\KELO gives the root as part 0 and a path of two names. A
    // backslash at the end leaves an empty last part, which is refused.
    const size_t end = inner.find('\\');
    const std::string_view name = inner.substr(0, end);
    std::u16string wide;
    utf8ToUtf16(name, wide);  // checked by checkLine
    if (part == 0) {
      const auto root = rootFromName(wide);
      if (!root) return fail("unknown root key \"" + std::string(name) + "\"");
      next.root = *root;
    } else if (name.empty()) {
      return fail("an empty key name in \"" + std::string(inner) + "\"");
    } else if (wide.size() > regname::kMaxKeyNameLength) {
      return fail("a key name longer than " + std::to_string(regname::kMaxKeyNameLength) + " characters");
    } else if (!regname::isValidKeyName(wide)) {
      // Empty and overlong names are already ruled out, the split removed the backslashes and
      // checkLine refused NUL and bad UTF-8, so what can still fail here is a CR inside the name.
      return fail("a key name holding a line break");
    } else if (next.path.size() == regname::kMaxKeyDepth) {
      // Tested before the name is added, so a path of exactly kMaxKeyDepth names is accepted.
      return fail("a key path deeper than " + std::to_string(regname::kMaxKeyDepth) + " keys");
    } else {
      next.path.push_back(std::move(wide));
    }
    ++part;
    if (end == std::string_view::npos) break;
    inner.remove_prefix(end + 1);
  }
  if (deletes && next.path.empty()) return fail("a root key cannot be deleted");

  Operation op;
  op.kind = deletes ? Operation::Kind::DeleteKey : Operation::Kind::CreateKey;
  op.root = next.root;
  // Copied, since the section keeps its path for the value lines that follow.
  op.path = next.path;
  result_.operations.push_back(std::move(op));
  section_ = std::move(next);
  return std::nullopt;
}

// Expects pos on the opening quote. On success pos is just past the closing quote and out has
// gained the unescaped text.
std::optional<Fault> Parser::quoted(std::string_view line, size_t& pos, std::string& out) const {
  const size_t open = pos;
  ++pos;  // the opening quote
  while (pos < line.size()) {
    const char c = line[pos];
    if (c == '"') {
      ++pos;
      return std::nullopt;
    }
    if (c == '\\') {
      if (pos + 1 < line.size() && (line[pos + 1] == '\\' || line[pos + 1] == '"')) {
        out += line[pos + 1];
        pos += 2;
        continue;
      }
      return Fault{pos, "an unknown escape in quotes (only \\\\ and \\\" are escapes)"};
    }
    out += c;
    ++pos;
  }
  // Points at the opening quote, so in a continued value the error names the line where the text
  // began.
  return Fault{open, "a missing closing quote"};
}

// Reads bytes of one or two digits with blanks allowed around the commas: "1, ff" gives 01 ff. An
// empty list gives no bytes, and a comma after the last byte is accepted.
std::optional<Fault> Parser::hexBytes(std::string_view line, size_t pos, std::vector<uint8_t>& out) const {
  auto skipBlanks = [&] {
    while (pos < line.size() && isBlank(line[pos])) ++pos;
  };
  skipBlanks();
  while (pos < line.size()) {
    int digits = 0;
    int byte = 0;
    while (pos < line.size() && hexDigit(line[pos]) >= 0) {
      if (++digits > 2) return Fault{pos, "a hex byte with more than two digits"};
      byte = byte * 16 + hexDigit(line[pos]);
      ++pos;
    }
    if (digits == 0) return Fault{pos, "a bad hex byte: expected two hex digits"};
    out.push_back(static_cast<uint8_t>(byte));
    skipBlanks();
    if (pos == line.size()) break;
    if (line[pos] != ',') return Fault{pos, "expected ',' between hex bytes"};
    ++pos;
    skipBlanks();
  }
  return std::nullopt;
}

// Relies on run having checked that there is a section and that it does not delete its key. The
// operation is added only at the end, so a faulty line adds nothing.
std::optional<Fault> Parser::valueLine(std::string_view line) {
  Operation op;
  op.root = section_->root;
  op.path = section_->path;

  size_t pos = 0;
  // A line holding just a backslash, followed by a blank one, joins to nothing; front() must not
  // be called on that.
  if (line.empty()) return Fault{0, "expected a quoted value name or @"};
  if (line.front() == '@') {
    ++pos;
  } else if (line.front() == '"') {
    std::string name;
    if (auto fault = quoted(line, pos, name)) return fault;
    utf8ToUtf16(name, op.valueName);  // checked by checkLine
    if (op.valueName.empty()) return Fault{0, "an empty value name (the default value is written @)"};
    // Counted in UTF-16 units after the escapes are resolved, not in bytes of the file.
    if (op.valueName.size() > regname::kMaxValueNameLength) {
      return Fault{0, "a value name longer than " + std::to_string(regname::kMaxValueNameLength) + " characters"};
    }
    if (!regname::isValidValueName(op.valueName)) return Fault{0, "a value name holding a line break"};
  } else {
    return Fault{0, "expected a quoted value name or @"};
  }
  while (pos < line.size() && isBlank(line[pos])) ++pos;
  if (pos == line.size() || line[pos] != '=') return Fault{pos, "expected '=' after the value name"};
  ++pos;
  while (pos < line.size() && isBlank(line[pos])) ++pos;

  const std::string_view data = line.substr(pos);
  // The offset may equal the length of the line but not exceed it, since substr throws beyond
  // that. Both uses below keep to this.
  auto onlyBlanksAfter = [&](size_t at) -> std::optional<Fault> {
    if (!trim(line.substr(at)).empty()) return Fault{at, "unexpected text after the value"};
    return std::nullopt;
  };

  if (data.starts_with('"')) {
    std::string text;
    if (auto fault = quoted(line, pos, text)) return fault;
    if (auto fault = onlyBlanksAfter(pos)) return fault;
    std::u16string wide;
    utf8ToUtf16(text, wide);
    op.kind = Operation::Kind::SetValue;
    op.value.type = REG_SZ;
    // The data is UTF-16LE with its terminator: "A" is stored as 41 00 00 00, and an empty text as
    // 00 00.
    for (char16_t c : wide) appendUtf16Le(op.value.data, c);
    appendUtf16Le(op.value.data, 0);
  } else if (data.starts_with('-')) {
    if (auto fault = onlyBlanksAfter(pos + 1)) return fault;
    op.kind = Operation::Kind::DeleteValue;
  } else if (startsWithNoCase(data, "dword:")) {
    pos += 6;
    const std::string_view digits = trim(line.substr(pos));
    uint32_t number = 0;
    // Eight digits fill 32 bits, so the number cannot overflow. Once good is false nothing more is
    // added, which keeps the -1 of hexDigit out of the sum.
    bool good = !digits.empty() && digits.size() <= 8;
    for (char c : digits) {
      good = good && hexDigit(c) >= 0;
      if (good) number = number * 16 + static_cast<uint32_t>(hexDigit(c));
    }
    if (!good) return Fault{pos, "a bad dword: expected 1 to 8 hex digits"};
    op.kind = Operation::Kind::SetValue;
    op.value.type = REG_DWORD;
    // Low byte first: dword:00000003 is stored as 03 00 00 00.
    for (int shift = 0; shift < 32; shift += 8) op.value.data.push_back(static_cast<uint8_t>(number >> shift));
  } else if (startsWithNoCase(data, "hex")) {
    pos += 3;
    uint32_t type = REG_BINARY;
    if (pos < line.size() && line[pos] == '(') {
      const size_t open = pos++;
      int digits = 0;
      type = 0;
      // Reads up to nine digits so that a ninth is noticed and refused below instead of being
      // taken for a missing parenthesis.
      while (pos < line.size() && hexDigit(line[pos]) >= 0 && digits < 9) {
        type = type * 16 + static_cast<uint32_t>(hexDigit(line[pos]));
        ++pos;
        ++digits;
      }
      if (digits == 0 || digits > 8 || pos >= line.size() || line[pos] != ')') {
        return Fault{open, "a bad value type in hex(...): expected 1 to 8 hex digits"};
      }
      ++pos;
    }
    if (pos >= line.size() || line[pos] != ':') return Fault{pos, "expected ':' after hex"};
    std::vector<uint8_t> bytes;
    if (auto fault = hexBytes(line, pos + 1, bytes)) return fault;
    // In REGEDIT4, hex(2):25,00 becomes 25 00 00 00; in version 5 it stays 25 00. The number of
    // bytes is not compared with the type in either version.
    if (version4_ && (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ)) {
      for (uint8_t byte : bytes) appendUtf16Le(op.value.data, byte);
    } else {
      op.value.data = std::move(bytes);
    }
    op.kind = Operation::Kind::SetValue;
    op.value.type = type;
  } else {
    return Fault{pos, "unknown value data: expected \"text\", dword:, hex:, hex(type): or -"};
  }
  result_.operations.push_back(std::move(op));
  return std::nullopt;
}

// REG_SZ data that can be written as "text": UTF-16 text that fits on a line, and
// exactly one terminator at its end.
bool asPlainText(const std::vector<uint8_t>& data, std::u16string& text) {
  // The shortest data accepted is a terminator alone, which gives an empty text.
  if (data.size() < 2 || data.size() % 2 != 0) return false;
  text.clear();
  for (size_t i = 0; i + 1 < data.size(); i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  // One terminator is taken off. A second one stays in the text and fails the line test, so 41 00
  // 00 00 00 00 is not plain text and keeps its length by being written as hex.
  if (text.back() != 0) return false;
  text.pop_back();
  return regname::fitsOnALine(text);
}

// The inverse of Parser::quoted. Escaping byte by byte works on UTF-8 because a quote or backslash
// never occurs inside a multi-byte sequence. The text must be well-formed UTF-16.
std::string quote(std::u16string_view text) {
  std::string utf8;
  const bool converted = utf16ToUtf8(text, utf8);
  assert(converted && "names and texts are checked before they reach the writer");
  (void)converted;
  std::string out = "\"";
  for (char c : utf8) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

ParseResult parse(std::string_view bytes) {
  return Parser().run(bytes);
}

const char* rootName(RegistryRoot root) {
  return kRootNames[static_cast<int>(root)];
}

std::optional<RegistryRoot> rootFromName(std::u16string_view name) {
  // Folding makes the match ignore case, so hkey_local_machine is accepted.
  const std::u16string folded = regname::fold(name);
  for (int i = 0; i < kRegistryRootCount; ++i) {
    std::u16string candidate;
    for (const char* c = kRootNames[i]; *c; ++c) candidate.push_back(static_cast<char16_t>(*c));
    if (folded == candidate) return static_cast<RegistryRoot>(i);
  }
  return std::nullopt;
}

Writer::Writer() : text_(kHeader5) {
  text_ += "\r\n";
}

void Writer::key(RegistryRoot root, const std::vector<std::u16string_view>& path) {
  text_ += "\r\n[";
  text_ += rootName(root);
  for (std::u16string_view name : path) {
    std::string utf8;
    const bool converted = utf16ToUtf8(name, utf8);
    assert(converted && "key names are checked when keys are made");
    (void)converted;
    text_ += '\\';
    text_ += utf8;
  }
  text_ += "]\r\n";
  inSection_ = true;
}

// Picks a notation that reads back to the same type and bytes. Text that does not fit in quotes
// falls through to hex(1), and a REG_DWORD that is not four bytes long to hex(4).
void Writer::value(std::u16string_view name, const RegistryValue& value) {
  assert(inSection_);
  std::string line = name.empty() ? std::string("@") : quote(name);
  line += '=';
  std::u16string text;
  if (value.type == REG_SZ && asPlainText(value.data, text)) {
    text_ += line + quote(text) + "\r\n";
  } else if (value.type == REG_DWORD && value.data.size() == 4) {
    // The top byte is widened to unsigned first, since 0x80 or more shifted by 24 does not fit in
    // an int.
    const uint32_t number =
        value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) | (static_cast<uint32_t>(value.data[3]) << 24);
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08x", number);
    text_ += line + "dword:" + digits + "\r\n";
  } else if (value.type == REG_BINARY) {
    hexValue(line + "hex:", value.data);
  } else {
    char type[16];
    std::snprintf(type, sizeof type, "%x", value.type);
    hexValue(line + "hex(" + type + "):", value.data);
  }
}

// Writes the bytes as "xx," lists wrapped before 80 columns, each wrapped line
// ending in a backslash and the next one indented by two blanks.
void Writer::hexValue(const std::string& line, const std::vector<uint8_t>& data) {
  constexpr size_t kWidth = 79;
  static constexpr char kDigits[] = "0123456789abcdef";
  size_t column = line.size();
  text_ += line;
  for (size_t i = 0; i < data.size(); ++i) {
    const bool last = i + 1 == data.size();
    // Each byte needs room for two digits and a comma. After "Blob"=hex:, 11 columns wide, 22
    // bytes fit on the first line and 25 on each full line after it. With a long name the wrap can
    // come before the first byte.
    if (column + 3 > kWidth) {
      text_ += "\\\r\n  ";
      column = 2;
    }
    text_ += kDigits[data[i] >> 4];
    text_ += kDigits[data[i] & 15];
    column += 2;
    if (!last) {
      text_ += ',';
      ++column;
    }
  }
  text_ += "\r\n";
}

std::string Writer::finish() {
  // Returns a copy with a closing blank line and leaves text_ as it was.
  return text_ + "\r\n";
}

// On failure out holds what was converted before the bad sequence, so callers must not use it as a
// whole text.
bool utf8ToUtf16(std::string_view in, std::u16string& out) {
  out.clear();
  out.reserve(in.size());
  for (size_t i = 0; i < in.size();) {
    const auto lead = static_cast<uint8_t>(in[i]);
    uint32_t code;
    size_t extra;
    if (lead < 0x80) {
      code = lead;
      extra = 0;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      // Leads 0xC0 and 0xC1 are refused because they could only encode ASCII in two bytes, so this
      // form needs no overlong test later.
      code = lead & 0x1F;
      extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      code = lead & 0x0F;
      extra = 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      code = lead & 0x07;
      extra = 3;
    } else {
      return false;
    }
    // i + extra is the last byte of the sequence; one cut off by the end of the input fails here,
    // before it is read.
    if (i + extra >= in.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<uint8_t>(in[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Reject overlong forms, encoded surrogates and code points past U+10FFFF.
    if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      // U+1F600 leaves 0xF600, whose upper bits give 0xD83D and whose lower ten give 0xDE00.
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += extra + 1;
  }
  return true;
}

bool utf16ToUtf8(std::u16string_view in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    uint32_t code = in[i];
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (i + 1 >= in.size() || in[i + 1] < 0xDC00 || in[i + 1] > 0xDFFF) return false;
      // Reverses the split: 0xD83D and 0xDE00 give 0x1F600. The low half is then skipped.
      code = 0x10000 + ((code - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xDC00 && code <= 0xDFFF) {
      return false;
    }
    // The size of the code chooses one to four bytes: U+00E9 takes two, C3 A9. Surrogates have
    // been combined or refused by now, so the three-byte form never encodes one.
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return true;
}

}  // namespace kelo::regtext
