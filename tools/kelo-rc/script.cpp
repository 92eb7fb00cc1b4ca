/*
 * Turns the text of a resource script into Resource records in a Script that several files can
 * share. The Lexer first splits the whole file into tokens, then the Parser walks them once and
 * appends a record as each statement completes. Either one stops at the first mistake by throwing
 * ScriptError, which parseScript turns into a message. A lexical mistake thus adds nothing from
 * its file, while a later one leaves the records before it in the Script. The search for
 * duplicates is a separate step, to be run once all the scripts are in.
 */
#include "script.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <tuple>

#include "modules/resource_format.h"
#include "strings/unicode.h"
#include "style_names.h"

namespace kelo::rc {

namespace fs = std::filesystem;
namespace format = kelo::resource_format;

namespace {

// Thrown inside the parser and turned into "file:line: message" at its edge.
struct ScriptError {
  // Only the line is known here; parseScript puts the script's name in front.
  int line;
  std::string message;
};

// The kind says which of the value members counts; the others keep their defaults. A default token
// is End, which the Lexer relies on to close the list.
struct Token {
  enum class Kind { Word, Number, Text, LeftBrace, RightBrace, Bar, End };
  Kind kind = Kind::End;
  int line = 0;
  std::string word;      // Word; also the spelling of a Number
  int64_t number = 0;    // Number
  std::u16string text;   // Text
};

// Plain ASCII ranges, so the result does not depend on the locale and a byte of a UTF-8 sequence
// is not taken for a letter.
bool isWordStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isWordChar(char c) { return isWordStart(c) || (c >= '0' && c <= '9'); }

// Returns -1 for anything that is not a hex digit. readNumber uses it for decimal too and rejects
// digits at or above the base, so 'a' (10) ends a decimal number.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Keeps only a view of the source, which must outlive the Lexer. The tokens hold their own copies
// of the text.
class Lexer {
 public:
  explicit Lexer(std::string_view source) : source_(source) {}

  std::vector<Token> run() {
    std::vector<Token> tokens;
    // A byte order mark is allowed at the start and means nothing.
    if (source_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    while (true) {
      skipSpaceAndComments();
      Token token;
      token.line = line_;
      // The list ends with an End token even for an empty source, so the Parser can look at the
      // current token without a bounds check. Its line is the last one reached, for messages about
      // missing parts.
      if (pos_ >= source_.size()) {
        tokens.push_back(token);
        return tokens;
      }
      const char c = source_[pos_];
      if (c == '{' || c == '}' || c == '|') {
        token.kind = c == '{' ? Token::Kind::LeftBrace : c == '}' ? Token::Kind::RightBrace : Token::Kind::Bar;
        ++pos_;
      } else if (c == '"') {
        token.kind = Token::Kind::Text;
        token.text = readText();
      } else if ((c >= '0' && c <= '9') || c == '-') {
        token.kind = Token::Kind::Number;
        token.number = readNumber(token.word);
      } else if (isWordStart(c)) {
        token.kind = Token::Kind::Word;
        while (pos_ < source_.size() && isWordChar(source_[pos_])) token.word += source_[pos_++];
      } else {
        throw ScriptError{line_, "unexpected character '" + std::string(1, c) + "'"};
      }
      tokens.push_back(std::move(token));
    }
  }

 private:
  // Line breaks are counted here alone. That is enough because a quoted text may not contain one
  // and a comment stops in front of it.
  void skipSpaceAndComments() {
    while (pos_ < source_.size()) {
      const char c = source_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else if (c == '#') {
        while (pos_ < source_.size() && source_[pos_] != '\n') ++pos_;
      } else {
        return;
      }
    }
  }

  // Reads an optional minus sign and decimal or 0x digits. The spelling is kept so that a range
  // error can show the number as the script wrote it.
  int64_t readNumber(std::string& spelling) {
    const size_t start = pos_;
    bool negative = false;
    if (source_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    int base = 10;
    if (source_.substr(pos_, 2) == "0x" || source_.substr(pos_, 2) == "0X") {
      base = 16;
      pos_ += 2;
    }
    int64_t value = 0;
    size_t digits = 0;
    while (pos_ < source_.size()) {
      const int d = hexValue(source_[pos_]);
      if (d < 0 || d >= base) break;
      // Stops growing once the value exceeds 32 bits, so a long row of digits can't overflow
      // int64_t. The remaining digits are still consumed, and the value is already beyond every
      // range the Parser accepts: 42949672960 stays at 4294967296 and is refused.
      if (value <= 0xFFFFFFFFll) value = value * base + d;
      ++pos_;
      ++digits;
    }
    spelling = std::string(source_.substr(start, pos_ - start));
    // Catches a bare "-" or "0x" as well as digits that run into letters. The rest of the word is
    // taken in first, so "12ab" is reported whole instead of as 12 followed by a word.
    if (digits == 0 || (pos_ < source_.size() && isWordChar(source_[pos_]))) {
      while (pos_ < source_.size() && isWordChar(source_[pos_])) ++pos_;
      throw ScriptError{line_, "'" + std::string(source_.substr(start, pos_ - start)) + "' is not a number"};
    }
    return negative ? -value : value;
  }

  // A quoted text on one line, with its escapes; the file's UTF-8 becomes UTF-16.
  std::u16string readText() {
    ++pos_;  // the opening quote
    std::u16string text;
    std::string run;  // literal UTF-8 bytes not yet converted
    // UTF-8 characters can span several bytes, so literal bytes are gathered and converted
    // together. Converting before each escape keeps the order and stops an escape from completing
    // a broken byte sequence.
    auto flush = [&] {
      auto wide = toUtf16Strict(run);
      if (!wide) throw ScriptError{line_, "the text is not valid UTF-8"};
      text += *wide;
      run.clear();
    };
    while (true) {
      if (pos_ >= source_.size() || source_[pos_] == '\n') throw ScriptError{line_, "the text has no closing quote"};
      const char c = source_[pos_++];
      if (c == '"') break;
      // The closing quote was tested first, so a quote inside the text has to be written with a
      // backslash.
      if (c != '\\') {
        run += c;
        continue;
      }
      flush();
      if (pos_ >= source_.size()) throw ScriptError{line_, "the text has no closing quote"};
      const char e = source_[pos_++];
      switch (e) {
        case '"': text += u'"'; break;
        case '\\': text += u'\\'; break;
        case 'n': text += u'\n'; break;
        case 'r': text += u'\r'; break;
        case 't': text += u'\t'; break;
        case '0': text += u'\0'; break;
        // The digits name a UTF-16 unit, not a UTF-8 byte: \xE9 gives U+00E9. Exactly two are
        // taken, so \x41B is "A" followed by "B".
        case 'x': text += static_cast<char16_t>(readHex(2, "\\x")); break;
        case 'u': text += static_cast<char16_t>(readHex(4, "\\u")); break;
        default:
          throw ScriptError{line_, std::string("unknown escape '\\") + e + "' (known: \\\" \\\\ \\n \\r \\t \\0 \\xNN \\uXXXX)"};
      }
    }
    flush();
    for (size_t i = 0; i < text.size(); ++i) {
      const char16_t unit = text[i];
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        ++i;
      } else if (unit >= 0xD800 && unit <= 0xDFFF) {
        throw ScriptError{line_, "the text holds a lone surrogate"};
      }
    }
    return text;
  }

  // Takes exactly the given number of digits and fails on fewer. With at most four, the value fits
  // the char16_t the callers cast it to.
  unsigned readHex(int digits, const char* escape) {
    unsigned value = 0;
    for (int i = 0; i < digits; ++i) {
      const int d = pos_ < source_.size() ? hexValue(source_[pos_]) : -1;
      if (d < 0) throw ScriptError{line_, std::string(escape) + " needs " + std::to_string(digits) + " hex digits"};
      value = value * 16 + static_cast<unsigned>(d);
      ++pos_;
    }
    return value;
  }

  std::string_view source_;
  size_t pos_ = 0;
  int line_ = 1;
};

// Worded to follow "found" in a message. A text is not quoted back, since it may be long or hold
// control characters.
std::string describe(const Token& token) {
  switch (token.kind) {
    case Token::Kind::Word: return "'" + token.word + "'";
    case Token::Kind::Number: return "the number " + token.word;
    case Token::Kind::Text: return "a quoted text";
    case Token::Kind::LeftBrace: return "'{'";
    case Token::Kind::RightBrace: return "'}'";
    case Token::Kind::Bar: return "'|'";
    case Token::Kind::End: return "the end of the file";
  }
  return "?";
}

// Recursive descent with one token of lookahead. Line breaks matter only for numbered texts and
// for the wording of errors, so other statements may run over several lines. The current language
// belongs to the parser, so each script has to set its own.
class Parser {
 public:
  // The file gives the folder that quoted file names are relative to; the display name appears in
  // messages and in each record's origin.
  Parser(std::vector<Token> tokens, const fs::path& file, std::string displayName, Script& into)
      : tokens_(std::move(tokens)), folder_(file.parent_path()), name_(std::move(displayName)), into_(into) {}

  void run() {
    while (peek().kind != Token::Kind::End) statement();
  }

 private:
  const Token& peek() const { return tokens_[pos_]; }
  // Does not move past End, so repeated calls stay inside the list. The returned reference remains
  // valid after later calls because the tokens are not changed once the parser is built.
  const Token& next() {
    const Token& token = tokens_[pos_];
    if (token.kind != Token::Kind::End) ++pos_;
    return token;
  }
  bool peekWord(std::string_view word) const { return peek().kind == Token::Kind::Word && peek().word == word; }

  // Where a statement that started at `line` misses something: a token on a later
  // line means the statement ended early, which is reported at its own line.
  [[noreturn]] void missing(int line, const std::string& what) const {
    const Token& found = peek();
    if (found.line > line || found.kind == Token::Kind::End) throw ScriptError{line, what + " is missing"};
    throw ScriptError{found.line, "expected " + what + ", found " + describe(found)};
  }

  // Works in 64 bits so that one check serves signed coordinates, 16-bit ids and full 32-bit
  // styles. Callers narrow the result afterwards and rely on the range given here.
  int64_t number(int line, const std::string& what, int64_t low, int64_t high) {
    if (peek().kind != Token::Kind::Number) missing(line, what);
    const Token& token = next();
    if (token.number < low || token.number > high)
      throw ScriptError{token.line, what + " " + token.word + " is out of range (" + std::to_string(low) + " to " +
                                        std::to_string(high) + ")"};
    return token.number;
  }

  uint16_t resourceId(int line, const std::string& what) {
    return static_cast<uint16_t>(number(line, what, 0, 0xFFFF));
  }

  std::u16string text(int line, const std::string& what) {
    if (peek().kind != Token::Kind::Text) missing(line, what);
    return next().text;
  }

  void expect(Token::Kind kind, int line, const std::string& what) {
    if (peek().kind != kind) missing(line, what);
    next();
  }

  // The reference points into a growing vector and is good only until the next add, so callers
  // fill the record at once. They parse the body first, which means a statement with a mistake
  // leaves no half-filled record.
  Resource& add(uint16_t type, uint16_t id, int line) {
    if (!language_) throw ScriptError{line, "a resource comes before the script's 'language' line"};
    Resource resource;
    resource.type = type;
    resource.id = id;
    resource.language = *language_;
    resource.where = {name_, line};
    into_.resources.push_back(std::move(resource));
    return into_.resources.back();
  }

  void statement() {
    const Token& token = peek();
    const int line = token.line;
    // A statement that starts with a number is a string resource and has no keyword.
    if (token.kind == Token::Kind::Number) {
      const uint16_t id = resourceId(line, "the text number");
      // The text must be on the same line as its number, so a forgotten text is reported here and
      // not paired with one further down.
      if (peek().kind != Token::Kind::Text || peek().line != line)
        throw ScriptError{line, "text " + std::to_string(id) + " has no quoted text on its line"};
      add(format::kString, id, line).text = next().text;
      return;
    }
    if (token.kind != Token::Kind::Word) throw ScriptError{line, "expected a statement, found " + describe(token)};
    const std::string keyword = next().word;
    if (keyword == "language") {
      // Applies to the resources that follow, until the next language line.
      language_ = static_cast<uint16_t>(number(line, "the language number", 0, 0xFFFF));
    } else if (keyword == "menu") {
      const uint16_t id = resourceId(line, "the menu's id");
      std::vector<MenuItem> items = menuBlock(line, "menu " + std::to_string(id));
      add(format::kMenu, id, line).menu = std::move(items);
    } else if (keyword == "dialog") {
      const uint16_t id = resourceId(line, "the dialog's id");
      Dialog dialog = dialogBlock(line, id);
      add(format::kDialog, id, line).dialog = std::move(dialog);
    } else if (keyword == "rcdata" || keyword == "icon") {
      const uint16_t id = resourceId(line, "the " + keyword + "'s id");
      const std::u16string path = text(line, "the file name in quotes");
      // Read before the record is added, so a file that can't be opened leaves no empty resource.
      std::vector<uint8_t> bytes = readFile(line, path);
      add(keyword == "icon" ? format::kIcon : format::kRcData, id, line).bytes = std::move(bytes);
    } else {
      throw ScriptError{line, "unknown statement '" + keyword +
                                  "' (expected language, menu, dialog, rcdata, icon or a text number)"};
    }
  }

  // Looks next to the script, not in the working directory. A file is listed as a dependency only
  // after it was read, and that list later feeds the dependency file of the build.
  std::vector<uint8_t> readFile(int line, const std::u16string& name) {
    const fs::path path = folder_ / toUtf8(name);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ScriptError{line, "cannot read '" + toUtf8(name) + "': " + std::strerror(errno)};
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reaching the end is normal and does not set bad(); only a real read error does.
    if (in.bad()) throw ScriptError{line, "cannot read '" + toUtf8(name) + "'"};
    into_.dependencies.push_back(path);
    return bytes;
  }

  // Accepts the flags in any order and repeated. The first token that is not a flag stays unread
  // for the caller.
  uint16_t menuFlags() {
    uint16_t flags = 0;
    for (;;) {
      if (peekWord("grayed")) flags |= format::kMenuGrayed;
      else if (peekWord("disabled")) flags |= format::kMenuDisabled;
      else if (peekWord("checked")) flags |= format::kMenuChecked;
      else return flags;
      next();
    }
  }

  // Reads items up to the matching brace and calls itself for popups, so nesting has no fixed
  // limit. The line is that of the opening statement, where an unclosed block is reported, as the
  // end of the file would say little.
  std::vector<MenuItem> menuBlock(int line, const std::string& what) {
    expect(Token::Kind::LeftBrace, line, "'{' after " + what);
    std::vector<MenuItem> items;
    while (peek().kind != Token::Kind::RightBrace) {
      const Token& token = peek();
      const int itemLine = token.line;
      if (token.kind == Token::Kind::End)
        throw ScriptError{line, what + " is not closed: '}' is missing"};
      MenuItem item;
      if (peekWord("item")) {
        next();
        item.id = resourceId(itemLine, "the item's command id");
        item.text = text(itemLine, "the item's text in quotes");
        item.flags = menuFlags();
      } else if (peekWord("popup")) {
        next();
        item.kind = MenuItem::Kind::Popup;
        item.text = text(itemLine, "the popup's text in quotes");
        item.flags = menuFlags();
        item.items = menuBlock(itemLine, "popup \"" + toUtf8(item.text) + "\"");
        // Only popups must have items; a menu with an empty block is accepted.
        if (item.items.empty()) throw ScriptError{itemLine, "popup \"" + toUtf8(item.text) + "\" has no items"};
      } else if (peekWord("separator")) {
        next();
        item.kind = MenuItem::Kind::Separator;
      } else {
        throw ScriptError{itemLine, "expected item, popup, separator or '}', found " + describe(token)};
      }
      items.push_back(std::move(item));
    }
    next();
    return items;
  }

  // A control's style is optional, so this decides whether one follows. Any word outside the
  // dialog's keywords counts, "not" included, so a misspelled style is reported as an unknown
  // style. A new dialog keyword has to be added to this list, or it would be read as a style after
  // a control.
  bool startsStyle() const {
    const Token& token = peek();
    if (token.kind == Token::Kind::Number) return true;
    if (token.kind != Token::Kind::Word) return false;
    static constexpr std::string_view kKeywords[] = {"control", "style", "exstyle", "rect", "caption", "font"};
    return std::find(std::begin(kKeywords), std::end(kKeywords), token.word) == std::end(kKeywords);
  }

  // term ("|" term)*, where a term is a number, a style name or "not" and either.
  // Returns the styles to set and those to clear.
  std::pair<uint32_t, uint32_t> styleExpression(int line) {
    uint32_t set = 0;
    uint32_t clear = 0;
    for (;;) {
      bool negate = false;
      // Applies to the next term only: in "not 1 | 2" the 1 is cleared and the 2 is set.
      if (peekWord("not")) {
        next();
        negate = true;
      }
      uint32_t value;
      if (peek().kind == Token::Kind::Number) {
        value = static_cast<uint32_t>(number(line, "a style", 0, 0xFFFFFFFFll));
      } else if (peek().kind == Token::Kind::Word) {
        const Token& name = next();
        const auto known = styleValue(name.word);
        if (!known) throw ScriptError{name.line, "unknown style name '" + name.word + "'"};
        value = *known;
      } else {
        // Does not return, so value is set whenever the code below uses it.
        missing(line, "a style name or number");
      }
      (negate ? clear : set) |= value;
      // The two masks stay separate because callers may add defaults before clearing. They clear
      // last, so a style both set and negated ends up cleared, whatever the order.
      if (peek().kind != Token::Kind::Bar) return {set, clear};
      next();
    }
  }

  // The range is that of int16_t, so the cast loses nothing. Negative values pass, for widths and
  // heights too.
  int16_t coordinate(int line, const std::string& what) {
    return static_cast<int16_t>(number(line, what, std::numeric_limits<int16_t>::min(),
                                       std::numeric_limits<int16_t>::max()));
  }

  // The entries may come in any order. A repeated one replaces the earlier value, except that
  // controls add up and keep their order.
  Dialog dialogBlock(int line, uint16_t id) {
    const std::string what = "dialog " + std::to_string(id);
    expect(Token::Kind::LeftBrace, line, "'{' after " + what);
    Dialog dialog;
    while (peek().kind != Token::Kind::RightBrace) {
      const Token& token = peek();
      const int itemLine = token.line;
      if (token.kind == Token::Kind::End) throw ScriptError{line, what + " is not closed: '}' is missing"};
      if (token.kind != Token::Kind::Word)
        throw ScriptError{itemLine, "expected style, exstyle, rect, caption, font, control or '}', found " +
                                        describe(token)};
      const std::string keyword = next().word;
      if (keyword == "style" || keyword == "exstyle") {
        // A dialog has no default styles, unlike a control, so "not" only takes back bits set in
        // the same expression.
        const auto [set, clear] = styleExpression(itemLine);
        (keyword == "style" ? dialog.style : dialog.exStyle) = set & ~clear;
      } else if (keyword == "rect") {
        dialog.x = coordinate(itemLine, "the dialog's x");
        dialog.y = coordinate(itemLine, "the dialog's y");
        dialog.cx = coordinate(itemLine, "the dialog's width");
        dialog.cy = coordinate(itemLine, "the dialog's height");
      } else if (keyword == "caption") {
        dialog.caption = text(itemLine, "the caption in quotes");
      } else if (keyword == "font") {
        dialog.hasFont = true;
        dialog.pointSize = static_cast<uint16_t>(number(itemLine, "the font's point size", 1, 0xFFFF));
        dialog.fontFace = text(itemLine, "the font's face name in quotes");
      } else if (keyword == "control") {
        dialog.controls.push_back(control(itemLine));
      } else {
        throw ScriptError{itemLine, "expected style, exstyle, rect, caption, font, control or '}', found '" +
                                        keyword + "'"};
      }
    }
    next();
    // Done after the loop, so a style line that follows the font line can't overwrite the bit.
    if (dialog.hasFont) dialog.style |= format::kDialogSetFont;
    return dialog;
  }

  // The class, id, text and four coordinates have a fixed order; a style and then an extended
  // style may follow.
  Control control(int line) {
    static constexpr std::pair<std::string_view, uint16_t> kClasses[] = {
        {"BUTTON", 0x80}, {"EDIT", 0x81}, {"STATIC", 0x82}, {"LISTBOX", 0x83}, {"SCROLLBAR", 0x84}, {"COMBOBOX", 0x85}};
    // Ignores case and returns 0 for a class that is not in the table, which works because no
    // entry has the number 0.
    auto predefined = [](std::u16string_view name) -> uint16_t {
      for (const auto& [className, atom] : kClasses)
        if (equalsIgnoreCase(name, toUtf16(className))) return atom;
      return 0;
    };
    Control control;
    const Token& cls = peek();
    if (cls.kind == Token::Kind::Word) {
      // A bare word must be one of the predefined classes, so a typing error is caught here. Other
      // classes need quotes.
      control.atom = predefined(toUtf16(cls.word));
      if (!control.atom)
        throw ScriptError{cls.line, "unknown control class '" + cls.word +
                                        "' (BUTTON, EDIT, STATIC, LISTBOX, SCROLLBAR, COMBOBOX, or a class name in quotes)"};
      next();
    } else if (cls.kind == Token::Kind::Text) {
      // A quoted predefined name is stored as its number too, so "button" and BUTTON give the same
      // control. The class name is filled only when there is no number.
      control.atom = predefined(cls.text);
      if (!control.atom) control.className = cls.text;
      if (cls.text.empty()) throw ScriptError{cls.line, "the control's class name is empty"};
      next();
    } else {
      missing(line, "the control's class");
    }
    // -1 is allowed as the usual id of controls nobody refers to. The cast stores it as 0xFFFF,
    // the same as writing 65535.
    control.id = static_cast<uint16_t>(number(line, "the control's id", -1, 0xFFFF));
    control.text = text(line, "the control's text in quotes");
    control.x = coordinate(line, "the control's x");
    control.y = coordinate(line, "the control's y");
    control.cx = coordinate(line, "the control's width");
    control.cy = coordinate(line, "the control's height");
    constexpr uint32_t kChildVisible = 0x40000000 | 0x10000000;  // WS_CHILD | WS_VISIBLE
    uint32_t set = 0;
    uint32_t clear = 0;
    if (startsStyle()) std::tie(set, clear) = styleExpression(line);
    // The defaults go in before the clearing, so a script can take them back: with "not
    // 0x10000000" alone, 0x50000000 becomes 0x40000000, a child that starts hidden.
    control.style = (set | kChildVisible) & ~clear;
    if (peekWord("exstyle")) {
      next();
      const auto [exSet, exClear] = styleExpression(line);
      control.exStyle = exSet & ~exClear;
    }
    return control;
  }

  std::vector<Token> tokens_;
  size_t pos_ = 0;
  fs::path folder_;
  std::string name_;
  Script& into_;
  // Empty until the first language line; add refuses resources while it is.
  std::optional<uint16_t> language_;
};

// Uses the script's own keywords, so a message names the resource as its author wrote it.
std::string kindName(uint16_t type) {
  switch (type) {
    case format::kString: return "text";
    case format::kMenu: return "menu";
    case format::kDialog: return "dialog";
    case format::kIcon: return "icon";
    case format::kRcData: return "rcdata";
  }
  return "resource";
}

// Six characters and the terminator fit the buffer for any 16-bit value.
std::string hex4(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

}  // namespace

// Returns nothing on success, otherwise a message about the first mistake. Records and
// dependencies added before the mistake stay in the Script, so after an error it should serve only
// for checking further scripts.
std::optional<std::string> parseScript(const fs::path& file, const std::string& displayName, Script& into) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return displayName + ": cannot read the script: " + std::strerror(errno);
  std::stringstream content;
  // An empty file puts the stringstream into a failed state, but its string is simply empty, so
  // the script parses as one without statements.
  content << in.rdbuf();
  const std::string source = content.str();
  try {
    Lexer lexer(source);
    Parser parser(lexer.run(), file, displayName, into);
    parser.run();
  } catch (const ScriptError& error) {
    return displayName + ":" + std::to_string(error.line) + ": " + error.message;
  }
  return std::nullopt;
}

// Type, id and language together identify a resource, so the same id may recur for another type or
// language. Only the first clash in script order is reported.
std::optional<std::string> findDuplicate(const Script& script) {
  std::map<std::tuple<uint16_t, uint16_t, uint16_t>, const Resource*> seen;
  for (const auto& resource : script.resources) {
    // try_emplace leaves an existing entry alone, so after a clash the map still points at the
    // first definition, which the message names. The pointers hold because the Script does not
    // change during the search.
    auto [it, fresh] = seen.try_emplace({resource.type, resource.id, resource.language}, &resource);
    if (!fresh) {
      return resource.where.text() + ": " + kindName(resource.type) + " " + std::to_string(resource.id) +
             " (language " + hex4(resource.language) + ") is defined again; the first definition is at " +
             it->second->where.text();
    }
  }
  return std::nullopt;
}

}  // namespace kelo::rc
