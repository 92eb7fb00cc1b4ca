// The automation script language of kelo-phone: one command a line, "#" starts a
// comment, blanks separate words and double quotes group a word with blanks in it
// ("" inside quotes is one quote; a backslash is an ordinary character, so phone
// paths are written as on the phone, except in the text of "gps feed", which
// takes C escapes: see decodeEscapes). Commands and keywords match without regard
// to case; window classes, texts and paths are kept as written.
//
// Parsing needs nothing of the phone: a whole script is checked before its first
// command runs, so a typo on the last line stops nothing half way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelo::sim {

enum class PhoneKey { Left, Right, Up, Down, Enter, F1, F2, Escape, End };

struct KeyName {
  const char* name;
  PhoneKey key;
};
// The script's key names, in the order --help lists them.
const std::vector<KeyName>& keyNames();
const char* keyName(PhoneKey key);

// What the simulated caller of "launch camera ..." puts into its capture record.
struct CaptureRequest {
  int launchMode = 2;                         // the entry's second argument
  std::u16string text;                        // szFile
  int captureMode = 0;                        // Mode: 0 still, 1 video, 2 video with audio
  uint32_t width = 0;                         // nResolutionWidth
  uint32_t height = 0;                        // nResolutionHeight
  std::optional<std::u16string> initialDir;   // pszInitialDir (NULL when not given)
  std::optional<std::u16string> defaultName;  // pszDefaultFileName (NULL when not given)
  uint32_t videoTimeLimit = 0;                // nVideoTimeLimit, seconds
  int stillQuality = 0;                       // StillQuality (0 is the default quality)
};

// A text on the screen, as the script names it: the characters ("*" stands for
// any run of characters) and, optionally, where and how it is shown.
struct TextArea {
  int x = 0, y = 0, width = 0, height = 0;  // panel coordinates
};
struct TextQuery {
  std::string pattern;           // UTF-8
  std::optional<TextArea> area;  // the text's centre lies inside
  // Its line among the texts read the same way up (inside the area, when one
  // is given), counted from the top as the user reads them: 1 is the top line,
  // -1 the bottom one.
  std::optional<int> row;
  std::optional<uint32_t> colour;      // 0xRRGGBB
  std::optional<uint32_t> background;  // 0xRRGGBB
  // On the line of a text of this pattern, after it as its user reads (the
  // value of the field that text labels).
  std::optional<std::string> beside;
};

namespace command {

enum class KeyAction { Press, Down, Up };  // Press is a key-down followed by its key-up
enum class ButtonAction { Press, Release };
enum class FocusAction { Press, Release, Done };
enum class Delivery { Send, Post };
enum class CardAction { Insert, Remove };
enum class Volume { Main, Card };
enum class PowerAction { Unattended, Resume };
enum class AcLine { On, Off };
enum class Condition { Window, Gone, File, Log, Text, NoText };
enum class RegAction { Import, Export };
enum class GpsAction { Feed, FeedPaced, File, None, Default, Fix, NoFix };

// No caller: "\Windows\Camera.exe" without a command line.
struct Launch {
  std::optional<CaptureRequest> caller;
};
struct Key {
  PhoneKey key;
  KeyAction action;
};
struct Tap {
  int x;
  int y;
};
// Characters to the focus window, one WM_CHAR each.
struct Type {
  std::u16string text;
};
struct Shutter {
  ButtonAction action;
};
struct Focus {
  FocusAction action;
};
struct Message {
  Delivery delivery;
  std::u16string windowClass;
  uint32_t message;
  uint64_t wParam;
  int64_t lParam;
};
struct Card {
  CardAction action;
};
struct Free {
  Volume volume;
  uint64_t bytes;
};
// A failing medium: writes fail once afterBytes more were written; nothing
// mends it.
struct Fail {
  Volume volume;
  std::optional<uint64_t> afterBytes;
};
// The program memory left free for drivers' buffers.
struct Memory {
  uint64_t bytes;
};
struct Power {
  PowerAction action;
};
struct Ac {
  AcLine line;
};
struct Wait {
  uint32_t milliseconds;
};
struct WaitUntil {
  Condition condition;
  std::string subject;  // UTF-8: the class, the phone path or the text
  uint32_t timeoutMs;
  TextQuery text;  // Text, NoText: the text and where it is
};
// A tap on the middle of a shown text.
struct TapText {
  TextQuery text;
};
// The text is shown (or is not) now.
struct ExpectText {
  TextQuery text;
  bool shown = true;
};
// Prints every text the screen shows.
struct Texts {};
// Host files, as written (the runner resolves them against the script's folder).
struct Screenshot {
  std::filesystem::path file;
};
struct Reg {
  RegAction action;
  std::filesystem::path file;
  std::optional<std::string> key;  // export: one key and what is below it
};
// The phone's GPS receiver (see PhoneGps): bytes into the virtual port, at once
// (Feed) or at the port's line rate (FeedPaced, File); unplugging it; plugging
// in the bundled track.
struct Gps {
  GpsAction action;
  std::string bytes;           // Feed, FeedPaced: escapes already decoded
  std::filesystem::path file;  // File: a host file, as written
  double latitude = 0, longitude = 0, altitude = 0;  // Fix: the receiver stands there
};
// A phone program by its phone path, with the rest of the line as its command line.
struct Start {
  std::u16string program;
  std::u16string commandLine;
};
// The stylus held down at a point for a while, then lifted.
struct Hold {
  int x;
  int y;
  uint32_t milliseconds;
};
struct Quit {};
// A screen recording into a host file (as written), or its end.
struct Record {
  bool start = true;
  std::filesystem::path file;  // start only
};

}  // namespace command

using Command = std::variant<command::Launch, command::Key, command::Tap, command::Type, command::Shutter,
                             command::Focus, command::Message, command::Card, command::Free, command::Fail, command::Memory,
                             command::Power, command::Ac, command::Wait, command::WaitUntil, command::Screenshot,
                             command::Reg, command::Gps, command::Quit, command::TapText, command::ExpectText,
                             command::Texts, command::Start, command::Hold, command::Record>;

inline constexpr uint32_t kDefaultWaitTimeoutMs = 10000;
// How long `hold` keeps the stylus down unless told: long enough for a list's
// context menu.
inline constexpr uint32_t kDefaultHoldMs = 1000;

struct ScriptCommand {
  int line = 0;      // 1-based
  std::string text;  // the line as written, without its line break
  Command command;
};

struct ParseError {
  int line = 0;
  std::string message;
};

// The words of one line; an unterminated quote is an error.
struct SplitLine {
  std::vector<std::string> words;
  std::optional<std::string> error;
};
SplitLine splitWords(std::string_view line);

// One line: a command, an error, or neither (a blank or comment line).
struct ParsedLine {
  std::optional<ScriptCommand> command;
  std::optional<ParseError> error;
};
ParsedLine parseLine(std::string_view text, int line);

// Lines end in LF or CRLF; a UTF-8 byte-order mark at the start is skipped.
struct ParsedScript {
  std::vector<ScriptCommand> commands;
  std::vector<ParseError> errors;  // every faulty line, in order
};
ParsedScript parseScript(std::string_view text);

// The text of "gps feed": C escapes \r \n \t \0 \\ and \xNN (one or two hex
// digits) become their bytes; any other backslash is an error.
struct DecodedBytes {
  std::string bytes;
  std::optional<std::string> error;
};
DecodedBytes decodeEscapes(std::string_view text);

// The script's commands with their arguments, for --help and errors.
const char* scriptSyntax();

}  // namespace kelo::sim
