/*
 * Turns script text into typed commands and runs none of them. parseScript cuts the text into
 * lines; parseLine checks a line's encoding and characters, splits it into words and hands them to
 * parseWords, which picks the command by its first word. The argument helpers give up by throwing
 * Refusal, which parseLine turns into an error value with the line number. A bad line does not
 * stop the ones after it. decodeEscapes and the key table serve the parser and can be called from
 * outside as well.
 */
#include "script.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <limits>
#include <utility>

#include "phone_gps.h"
#include "strings/unicode.h"

namespace kelo::sim {

namespace {

using namespace command;

// Longest text that fits szFile with its terminator.
constexpr size_t kMaxCaptureText = 259;

// Sizes are compared first because std::equal reads as many characters of `b` as `a` has. The
// casts are needed because tolower is undefined for negative values, which bytes of non-ASCII text
// can be where char is signed.
bool sameWord(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Thrown inside this file only: the parse of one line gives up with a message.
struct Refusal {
  std::string message;
};

// Being noreturn, it can end functions that return a value, such as choose and parseWords, without
// a dummy return after it.
[[noreturn]] void refuse(std::string message) {
  throw Refusal{std::move(message)};
}

std::string inQuotes(std::string_view word) {
  return "'" + std::string(word) + "'";
}

// Decimal, or hexadecimal after "0x".
std::optional<uint64_t> parseUnsigned(std::string_view word) {
  // The whole word must be digits of the base: "12x", "+5", "-1" and a bare "0x" are refused, and
  // so is a value beyond 64 bits. A leading zero does not mean octal, so "010" is ten. The prefix
  // is cut off by hand because from_chars does not accept it.
  int base = 10;
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    word.remove_prefix(2);
    base = 16;
  }
  if (word.empty()) return std::nullopt;
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, base);
  if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

// `max` itself is allowed. Callers rely on this check when they cast the result to a narrower
// type.
uint64_t unsignedArgument(std::string_view what, std::string_view word, uint64_t max) {
  const auto value = parseUnsigned(word);
  if (!value || *value > max)
    refuse(std::string(what) + ": " + inQuotes(word) + " is not a number from 0 to " + std::to_string(max));
  return *value;
}

// A signed value, or an unsigned one of the same width read as its bits (0xFFFFFFFF...).
int64_t signedArgument(std::string_view what, std::string_view word) {
  // The magnitude may reach 2^63, one more than the largest positive value, so that the smallest
  // 64-bit number can be written.
  if (!word.empty() && word[0] == '-') {
    const auto magnitude = parseUnsigned(word.substr(1));
    if (!magnitude || *magnitude > uint64_t{1} << 63)
      refuse(std::string(what) + ": " + inQuotes(word) + " is not a number");
    // Negated while still unsigned, where wrapping is defined: for "-5", 0 - 5 wraps to 2^64 - 5,
    // which reads as -5 when signed. Negating a signed 2^63 would overflow.
    return static_cast<int64_t>(0 - *magnitude);
  }
  const auto value = parseUnsigned(word);
  if (!value) refuse(std::string(what) + ": " + inQuotes(word) + " is not a number");
  // The width is 64 bits: 0xFFFFFFFFFFFFFFFF becomes -1, but 0xFFFFFFFF stays 4294967295.
  return static_cast<int64_t>(*value);
}

std::u16string wide(std::string_view word) {
  return toUtf16(word);
}

template <class Enum>
struct Choice {
  const char* word;
  Enum value;
};

// N comes from the braced list at the call, so the message names exactly the words that are
// accepted: two give "on or off", three give "press, release or done". Case does not matter.
template <class Enum, size_t N>
Enum choose(std::string_view what, std::string_view word, const Choice<Enum> (&choices)[N]) {
  for (const auto& choice : choices)
    if (sameWord(word, choice.word)) return choice.value;
  std::string list;
  for (size_t i = 0; i < N; ++i) list += (i == 0 ? "" : i + 1 == N ? " or " : ", ") + std::string(choices[i].word);
  refuse(std::string(what) + ": expected " + list + ", not " + inQuotes(word));
}

// The count includes the command's own name, so "tap X Y" is 3.
void expectCount(const std::vector<std::string>& words, size_t count, const char* usage) {
  if (words.size() != count) refuse(std::string("usage: ") + usage);
}

// Messages a script is likely to send by name.
struct NamedMessage {
  const char* name;
  uint32_t number;
};
// Names are tried before numbers and without regard to case. A message that is not listed can
// still be given by its number.
constexpr NamedMessage kMessageNames[] = {
    {"WM_ACTIVATE", 0x0006}, {"WM_CLOSE", 0x0010},        {"WM_KEYDOWN", 0x0100},     {"WM_KEYUP", 0x0101},
    {"WM_COMMAND", 0x0111},  {"WM_TIMER", 0x0113},        {"WM_LBUTTONDOWN", 0x0201}, {"WM_LBUTTONUP", 0x0202},
    {"WM_HOTKEY", 0x0312},   {"WM_DEVICECHANGE", 0x0219},
};

uint32_t messageArgument(std::string_view word) {
  for (const auto& named : kMessageNames)
    if (sameWord(word, named.name)) return named.number;
  const auto value = parseUnsigned(word);
  if (!value || *value > std::numeric_limits<uint32_t>::max())
    refuse("message: " + inQuotes(word) + " is neither a number nor a known message name");
  return static_cast<uint32_t>(*value);
}

// Reads options in whatever order they come, from words[first] on. Fields whose option is absent
// keep the defaults of CaptureRequest.
CaptureRequest parseCaptureRequest(const std::vector<std::string>& words, size_t first) {
  CaptureRequest request;
  std::vector<std::string> seen;
  // Callers pass a fixed spelling instead of the script's word, so "MODE 1 mode 2" is caught as a
  // repeat. The three capture modes share one entry, which makes "still video" a repeat too.
  auto once = [&](const std::string& option) {
    if (std::find(seen.begin(), seen.end(), option) != seen.end()) refuse("launch: " + option + " is given twice");
    seen.push_back(option);
  };
  // Moves the loop's own index onto the value, so the loop's ++i then steps past it; otherwise the
  // value would be read as the next option. The reference points into `words`, which is not
  // changed here.
  auto value = [&](size_t& i) -> const std::string& {
    if (i + 1 >= words.size()) refuse("launch: " + words[i] + " needs a value");
    return words[++i];
  };
  for (size_t i = first; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (sameWord(word, "mode")) {
      once("mode");
      request.launchMode = static_cast<int>(unsignedArgument("launch mode", value(i), 2));
    } else if (sameWord(word, "text")) {
      once("text");
      // Measured after conversion, because the limit is in UTF-16 units: a character above U+FFFF
      // counts as two.
      const std::u16string text = wide(value(i));
      if (text.size() > kMaxCaptureText)
        refuse("launch: the text has " + std::to_string(text.size()) + " characters; the record holds " +
               std::to_string(kMaxCaptureText));
      request.text = text;
    } else if (sameWord(word, "still") || sameWord(word, "video") || sameWord(word, "video+audio")) {
      once("the capture mode (still, video or video+audio)");
      request.captureMode = sameWord(word, "still") ? 0 : sameWord(word, "video") ? 1 : 2;
    } else if (sameWord(word, "size")) {
      once("size");
      const std::string& size = value(i);
      // Cut at the first x, so "640x480" gives "640" and "480". Hexadecimal sizes do not work:
      // "0x280x1E0" is cut into "0" and "280x1E0" and refused. Without an x both halves are empty
      // and the same message follows.
      const size_t x = size.find_first_of("xX");
      const auto width = x == std::string::npos ? std::nullopt : parseUnsigned(size.substr(0, x));
      const auto height = x == std::string::npos ? std::nullopt : parseUnsigned(size.substr(x + 1));
      if (!width || !height || *width == 0 || *height == 0 || *width > 0xFFFF || *height > 0xFFFF)
        refuse("launch: size " + inQuotes(size) + " is not WIDTHxHEIGHT (such as 640x480)");
      request.width = static_cast<uint32_t>(*width);
      request.height = static_cast<uint32_t>(*height);
    } else if (sameWord(word, "dir")) {
      once("dir");
      request.initialDir = wide(value(i));
    } else if (sameWord(word, "name")) {
      once("name");
      request.defaultName = wide(value(i));
    } else if (sameWord(word, "limit")) {
      once("limit");
      request.videoTimeLimit = static_cast<uint32_t>(unsignedArgument("launch limit", value(i), 0xFFFFFFFF));
    } else if (sameWord(word, "quality")) {
      once("quality");
      const uint64_t quality = unsignedArgument("launch quality", value(i), 3);
      // The range check lets 0 through, so it is refused separately.
      if (quality == 0) refuse("launch quality: expected 1, 2 or 3");
      request.stillQuality = static_cast<int>(quality);
    } else {
      refuse("launch: unknown argument " + inQuotes(word) +
             " (expected mode, text, still, video, video+audio, size, dir, name, limit or quality)");
    }
  }
  return request;
}

// "RRGGBB" or "#RRGGBB".
uint32_t colourArgument(std::string_view what, std::string_view word) {
  // Exactly six digits are required once "#" is gone, so the short form "FFF" is refused. "0xFFFF"
  // also has six characters, but reading stops at its x and the check on `end` catches it.
  std::string_view digits = word;
  if (!digits.empty() && digits[0] == '#') digits.remove_prefix(1);
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  if (digits.size() != 6 || error != std::errc() || end != digits.data() + digits.size())
    refuse(std::string(what) + ": " + inQuotes(word) + " is not a colour RRGGBB (such as FFFFFF)");
  return value;
}

// TEXT [in X Y W H] [row N] [colour RRGGBB] [background RRGGBB], from words[first];
// `end` is one past the last word that belongs to it.
TextQuery parseTextQuery(const std::vector<std::string>& words, size_t first, size_t end, const std::string& command) {
  // The first word is taken as the pattern even when it spells an option: "tap-text row" looks for
  // the text "row". Options follow in free order, once each.
  if (first >= end) refuse(command + ": the text is missing");
  TextQuery query;
  query.pattern = words[first];
  if (query.pattern.empty()) refuse(command + ": the text is empty");
  for (size_t i = first + 1; i < end; ++i) {
    const std::string& word = words[i];
    // Checks against `end` and not words.size(), so an option cannot take words the caller has
    // kept for itself, such as a trailing timeout.
    auto need = [&](size_t count) {
      if (i + count >= end) refuse(command + ": " + word + " needs " + std::to_string(count) + " value(s)");
    };
    if (sameWord(word, "in")) {
      need(4);
      if (query.area) refuse(command + ": in is given twice");
      TextArea area;
      // The corner must lie on the panel, but the area may reach past its edge: x 200 with width
      // 240 is accepted, as centreIn merely compares coordinates.
      area.x = static_cast<int>(unsignedArgument("in x", words[i + 1], 239));
      area.y = static_cast<int>(unsignedArgument("in y", words[i + 2], 319));
      area.width = static_cast<int>(unsignedArgument("in width", words[i + 3], 240));
      area.height = static_cast<int>(unsignedArgument("in height", words[i + 4], 320));
      if (area.width == 0 || area.height == 0) refuse(command + ": the area is empty");
      query.area = area;
      // Skips the four values; the loop's ++i then moves on to the next option.
      i += 4;
    } else if (sameWord(word, "row")) {
      need(1);
      if (query.row) refuse(command + ": row is given twice");
      const int64_t row = signedArgument("row", words[++i]);
      // 0 is refused because rows count from 1 at the top and from -1 at the bottom, and findTexts
      // uses 0 for a text without a row.
      if (row == 0 || row > 320 || row < -320) refuse(command + ": row counts from 1 (the top) or -1 (the bottom)");
      query.row = static_cast<int>(row);
    } else if (sameWord(word, "colour") || sameWord(word, "color")) {
      need(1);
      if (query.colour) refuse(command + ": colour is given twice");
      query.colour = colourArgument("colour", words[++i]);
    } else if (sameWord(word, "beside")) {
      need(1);
      if (query.beside) refuse(command + ": beside is given twice");
      query.beside = words[++i];
      if (query.beside->empty()) refuse(command + ": beside: the text is empty");
    } else if (sameWord(word, "background")) {
      need(1);
      if (query.background) refuse(command + ": background is given twice");
      query.background = colourArgument("background", words[++i]);
    } else {
      refuse(command + ": unknown argument " + inQuotes(word) +
             " (expected in X Y W H, row N, beside TEXT, colour RRGGBB or background RRGGBB)");
    }
  }
  return query;
}

// `words` must not be empty; parseLine returns before the call for a blank line. Names are
// compared whole, so the order of the branches does not matter, and a branch that is entered
// either returns a command or throws.
Command parseWords(const std::vector<std::string>& words) {
  const std::string& name = words[0];
  if (sameWord(name, "launch")) {
    if (words.size() < 2 || !sameWord(words[1], "camera")) refuse("usage: launch camera [ARGUMENTS]");
    Launch launch;
    // A plain "launch camera" leaves caller at its default, so it differs from a launch with
    // options.
    if (words.size() > 2) launch.caller = parseCaptureRequest(words, 2);
    return launch;
  }
  if (sameWord(name, "key") || sameWord(name, "keydown") || sameWord(name, "keyup")) {
    expectCount(words, 2, "key|keydown|keyup NAME");
    const KeyAction action = sameWord(name, "key")       ? KeyAction::Press
                             : sameWord(name, "keydown") ? KeyAction::Down
                                                         : KeyAction::Up;
    for (const auto& known : keyNames())
      if (sameWord(words[1], known.name)) return Key{known.key, action};
    // The list comes from the table that was just searched, so a key added there is accepted and
    // shown in this message without a change here.
    std::string list;
    for (const auto& known : keyNames()) list += std::string(list.empty() ? "" : " ") + known.name;
    refuse("unknown key " + inQuotes(words[1]) + " (keys: " + list + ")");
  }
  if (sameWord(name, "tap")) {
    expectCount(words, 3, "tap X Y");
    return Tap{static_cast<int>(unsignedArgument("tap x", words[1], 239)),
               static_cast<int>(unsignedArgument("tap y", words[2], 319))};
  }
  if (sameWord(name, "type")) {
    expectCount(words, 2, "type TEXT");
    return Type{toUtf16(words[1])};  // the line is valid UTF-8
  }
  if (sameWord(name, "shutter")) {
    expectCount(words, 2, "shutter press|release");
    return Shutter{choose<ButtonAction>("shutter", words[1],
                                        {{"press", ButtonAction::Press}, {"release", ButtonAction::Release}})};
  }
  if (sameWord(name, "focus")) {
    expectCount(words, 2, "focus press|release|done");
    return Focus{choose<FocusAction>(
        "focus", words[1],
        {{"press", FocusAction::Press}, {"release", FocusAction::Release}, {"done", FocusAction::Done}})};
  }
  if (sameWord(name, "send") || sameWord(name, "post")) {
    // Both parameters are optional and 0 when left out, but lParam cannot be given without wParam.
    if (words.size() < 3 || words.size() > 5) refuse("usage: " + name + " CLASS MESSAGE [WPARAM [LPARAM]]");
    Message message{sameWord(name, "send") ? Delivery::Send : Delivery::Post, wide(words[1]), messageArgument(words[2]),
                    0, 0};
    if (words[1].empty()) refuse(name + ": the window class is empty");
    if (words.size() > 3) message.wParam = unsignedArgument("wParam", words[3], std::numeric_limits<uint64_t>::max());
    // lParam goes through signedArgument, so "-1" works here; wParam takes no minus sign.
    if (words.size() > 4) message.lParam = signedArgument("lParam", words[4]);
    return message;
  }
  if (sameWord(name, "card")) {
    expectCount(words, 2, "card insert|remove");
    return Card{choose<CardAction>("card", words[1], {{"insert", CardAction::Insert}, {"remove", CardAction::Remove}})};
  }
  if (sameWord(name, "free")) {
    expectCount(words, 3, "free main|card BYTES");
    const Volume volume = choose<Volume>("free", words[1], {{"main", Volume::Main}, {"card", Volume::Card}});
    return Free{volume, unsignedArgument("free", words[2], std::numeric_limits<uint64_t>::max())};
  }
  if (sameWord(name, "fail")) {
    constexpr const char* kUsage = "fail main|card writes [BYTES] | fail main|card off";
    // A count of 0 cannot match, since `words` holds at least the command's name, so this call
    // refuses with the usage text.
    if (words.size() < 3 || words.size() > 4) expectCount(words, 0, kUsage);
    const Volume volume = choose<Volume>("fail", words[1], {{"main", Volume::Main}, {"card", Volume::Card}});
    const bool fails = choose<bool>("fail", words[2], {{"writes", true}, {"off", false}});
    if (!fails) {
      expectCount(words, 3, kUsage);
      return Fail{volume, std::nullopt};
    }
    // Without BYTES the value is 0, not nullopt: nullopt is what "off" returns, and the two must
    // stay distinct.
    return Fail{volume, words.size() > 3 ? unsignedArgument("fail", words[3], std::numeric_limits<uint64_t>::max()) : 0};
  }
  if (sameWord(name, "memory")) {
    expectCount(words, 2, "memory BYTES");
    return Memory{unsignedArgument("memory", words[1], std::numeric_limits<uint64_t>::max())};
  }
  if (sameWord(name, "power")) {
    expectCount(words, 2, "power unattended|resume");
    return Power{choose<PowerAction>("power", words[1],
                                     {{"unattended", PowerAction::Unattended}, {"resume", PowerAction::Resume}})};
  }
  if (sameWord(name, "ac")) {
    expectCount(words, 2, "ac on|off");
    return Ac{choose<AcLine>("ac", words[1], {{"on", AcLine::On}, {"off", AcLine::Off}})};
  }
  if (sameWord(name, "wait")) {
    expectCount(words, 2, "wait MS");
    // INFINITE (0xFFFFFFFF) would never come back.
    return Wait{static_cast<uint32_t>(unsignedArgument("wait", words[1], 0xFFFFFFFE))};
  }
  if (sameWord(name, "wait-until")) {
    constexpr const char* usage =
        "wait-until window CLASS | gone CLASS | file PATH | log TEXT | text TEXT [WHERE] | no-text TEXT [WHERE]  "
        "[timeout MS]";
    if (words.size() < 3) refuse(std::string("usage: ") + usage);
    const Condition condition = choose<Condition>("wait-until", words[1],
                                                  {{"window", Condition::Window},
                                                   {"gone", Condition::Gone},
                                                   {"file", Condition::File},
                                                   {"log", Condition::Log},
                                                   {"text", Condition::Text},
                                                   {"no-text", Condition::NoText}});
    // Text conditions have a tail of varying length, so they are parsed apart from the others,
    // which have exactly three words, or five with a timeout.
    if (condition == Condition::Text || condition == Condition::NoText) {
      size_t end = words.size();
      WaitUntil wait{condition, words[2], kDefaultWaitTimeoutMs, {}};
      // The timeout is taken off the end before the query is parsed, as the query would refuse it
      // as an unknown option. "wait-until text Saved row 2 timeout 500" has 8 words; `end` drops
      // to 6 and the query sees "Saved row 2". At least 5 words are needed so that the text itself
      // is not taken for the keyword.
      if (end >= 5 && sameWord(words[end - 2], "timeout")) {
        wait.timeoutMs = static_cast<uint32_t>(unsignedArgument("timeout", words[end - 1], 0xFFFFFFFE));
        end -= 2;
      }
      wait.text = parseTextQuery(words, 2, end, "wait-until " + words[1]);
      return wait;
    }
    // Five words or three, not four: a lone "timeout" without its value is refused here.
    if (words.size() != 3 && words.size() != 5) refuse(std::string("usage: ") + usage);
    WaitUntil wait{condition, words[2], kDefaultWaitTimeoutMs, {}};
    if (wait.subject.empty()) refuse("wait-until " + words[1] + ": the argument is empty");
    if (words.size() == 5) {
      if (!sameWord(words[3], "timeout")) refuse(std::string("usage: ") + usage);
      wait.timeoutMs = static_cast<uint32_t>(unsignedArgument("timeout", words[4], 0xFFFFFFFE));
    }
    return wait;
  }
  if (sameWord(name, "screenshot")) {
    expectCount(words, 2, "screenshot FILE.png");
    if (words[1].empty()) refuse("screenshot: the file name is empty");
    return Screenshot{std::filesystem::path(words[1])};
  }
  if (sameWord(name, "reg")) {
    if (words.size() < 3) refuse("usage: reg import FILE | reg export FILE [KEY]");
    const RegAction action =
        choose<RegAction>("reg", words[1], {{"import", RegAction::Import}, {"export", RegAction::Export}});
    if (words[2].empty()) refuse("reg: the file name is empty");
    Reg reg{action, std::filesystem::path(words[2]), std::nullopt};
    if (action == RegAction::Import && words.size() != 3) refuse("usage: reg import FILE");
    if (action == RegAction::Export && words.size() > 4) refuse("usage: reg export FILE [KEY]");
    // Four words are possible for an export alone by now, as the checks above refused them for an
    // import.
    if (words.size() == 4) reg.key = words[3];
    return reg;
  }
  if (sameWord(name, "gps")) {
    constexpr const char* usage =
        "gps feed TEXT | gps feed-paced TEXT | gps file FILE | gps none | gps default | gps fix LAT LON [ALT] | "
        "gps nofix";
    if (words.size() < 2) refuse(std::string("usage: ") + usage);
    const GpsAction action = choose<GpsAction>("gps", words[1],
                                               {{"feed", GpsAction::Feed},
                                                {"feed-paced", GpsAction::FeedPaced},
                                                {"file", GpsAction::File},
                                                {"none", GpsAction::None},
                                                {"default", GpsAction::Default},
                                                {"fix", GpsAction::Fix},
                                                {"nofix", GpsAction::NoFix}});
    Gps gps{action, {}, {}};
    switch (action) {
      case GpsAction::Feed:
      case GpsAction::FeedPaced: {
        if (words.size() != 3) refuse(std::string("usage: ") + usage);
        // splitWords gives a backslash no meaning, so the escapes arrive here as written. They are
        // decoded while parsing, which lets a bad escape be reported with its line before the
        // script runs.
        DecodedBytes decoded = decodeEscapes(words[2]);
        if (decoded.error) refuse("gps " + words[1] + ": " + *decoded.error);
        if (decoded.bytes.empty()) refuse("gps " + words[1] + ": the text is empty");
        gps.bytes = std::move(decoded.bytes);
        break;
      }
      case GpsAction::File:
        if (words.size() != 3) refuse(std::string("usage: ") + usage);
        if (words[2].empty()) refuse("gps file: the file name is empty");
        gps.file = std::filesystem::path(words[2]);
        break;
      case GpsAction::None:
      case GpsAction::Default:
      case GpsAction::NoFix:
        if (words.size() != 2) refuse(std::string("usage: ") + usage);
        break;
      case GpsAction::Fix: {
        if (words.size() != 4 && words.size() != 5) refuse(std::string("usage: ") + usage);
        // Views into `words`, which outlives the call. They hold LAT, LON and, with five words,
        // ALT; parseFixArguments puts its results straight into `gps`.
        const std::vector<std::string_view> fields(words.begin() + 2, words.end());
        if (auto error = parseFixArguments("gps fix", fields, gps.latitude, gps.longitude, gps.altitude))
          refuse(*error);
        break;
      }
    }
    return gps;
  }
  if (sameWord(name, "start")) {
    if (words.size() < 2) refuse("usage: start PROGRAM [COMMAND LINE]");
    std::string line;
    // The words again, those with blanks in double quotes.
    for (size_t i = 2; i < words.size(); ++i) {
      // The quotes were removed by splitWords, so a word with a blank gets them back; otherwise
      // the program would see it as two. The words "My File" and x become "My File" x.
      const bool blanks = words[i].find_first_of(" \t") != std::string::npos;
      line += (i > 2 ? " " : "") + (blanks ? "\"" + words[i] + "\"" : words[i]);
    }
    return Start{toUtf16(words[1]), toUtf16(line)};
  }
  if (sameWord(name, "hold")) {
    if (words.size() != 3 && words.size() != 4) refuse("usage: hold X Y [MS]");
    // The stylus time is limited to 600000 ms, ten minutes, and falls back to kDefaultHoldMs when
    // left out.
    return Hold{
        static_cast<int>(unsignedArgument("hold x", words[1], 239)),
        static_cast<int>(unsignedArgument("hold y", words[2], 319)),
        words.size() == 4 ? static_cast<uint32_t>(unsignedArgument("hold ms", words[3], 600000)) : kDefaultHoldMs};
  }
  if (sameWord(name, "tap-text")) return TapText{parseTextQuery(words, 1, words.size(), "tap-text")};
  // Both expectations give the same command type; the flag says whether the text has to be there
  // or has to be absent.
  if (sameWord(name, "expect-text")) return ExpectText{parseTextQuery(words, 1, words.size(), "expect-text"), true};
  if (sameWord(name, "expect-no-text"))
    return ExpectText{parseTextQuery(words, 1, words.size(), "expect-no-text"), false};
  if (sameWord(name, "texts")) {
    expectCount(words, 1, "texts");
    return Texts{};
  }
  if (sameWord(name, "record")) {
    constexpr const char* usage = "record start FILE | record stop";
    if (words.size() < 2) refuse(std::string("usage: ") + usage);
    const bool start = choose<bool>("record", words[1], {{"start", true}, {"stop", false}});
    // A start needs a file name that is not empty, and a stop takes none and carries an empty
    // path.
    if (start && (words.size() != 3 || words[2].empty())) refuse(std::string("usage: ") + usage);
    if (!start && words.size() != 2) refuse(std::string("usage: ") + usage);
    return Record{start, start ? std::filesystem::path(words[2]) : std::filesystem::path()};
  }
  if (sameWord(name, "quit")) {
    expectCount(words, 1, "quit");
    return Quit{};
  }
  refuse("unknown command " + inQuotes(name));
}

}  // namespace

// Built on the first call and kept for the program's life, so the returned reference and the names
// in it stay valid. This one table serves the parser, its error message and keyName.
const std::vector<KeyName>& keyNames() {
  static const std::vector<KeyName> names = {
      {"left", PhoneKey::Left}, {"right", PhoneKey::Right},   {"up", PhoneKey::Up},
      {"down", PhoneKey::Down}, {"enter", PhoneKey::Enter},   {"f1", PhoneKey::F1},
      {"f2", PhoneKey::F2},     {"escape", PhoneKey::Escape}, {"end", PhoneKey::End},
  };
  return names;
}

const char* keyName(PhoneKey key) {
  for (const auto& known : keyNames())
    if (known.key == key) return known.name;
  return "?";
}

// On an error the bytes decoded so far are still in the result, so callers must look at `error`
// before using them.
DecodedBytes decodeEscapes(std::string_view text) {
  DecodedBytes result;
  auto hexDigit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      result.bytes += text[i];
      continue;
    }
    // Steps onto the character after the backslash; a backslash at the very end has none, and
    // reading on would go past the text.
    if (++i == text.size()) {
      result.error = "a backslash ends the text (\\\\ is one backslash)";
      return result;
    }
    switch (text[i]) {
      case 'r':
        result.bytes += '\r';
        break;
      case 'n':
        result.bytes += '\n';
        break;
      case 't':
        result.bytes += '\t';
        break;
      case '0':
        // Appends a real zero byte. The string knows its length, so the bytes after it are kept.
        result.bytes += '\0';
        break;
      case '\\':
        result.bytes += '\\';
        break;
      case 'x': {
        int value = -1;
        if (i + 1 < text.size()) value = hexDigit(text[i + 1]);
        if (value < 0) {
          result.error = "\\x needs one or two hex digits";
          return result;
        }
        ++i;
        // The second digit is optional but taken when there is one: "\x4G" is the byte 4 followed
        // by G, while "\x41" is one byte, 0x41. To put a hex digit as plain text after a small
        // value, write both digits: "\x041" is the byte 4 and then "1".
        if (i + 1 < text.size() && hexDigit(text[i + 1]) >= 0) value = value * 16 + hexDigit(text[++i]);
        result.bytes += static_cast<char>(value);
        break;
      }
      default:
        result.error = std::string("unknown escape \\") + text[i];
        return result;
    }
  }
  return result;
}

// Quotes may open and close inside a word, and a doubled quote within them stands for one: "a
// ""b"" c"d is the single word a "b" cd.
SplitLine splitWords(std::string_view line) {
  SplitLine result;
  std::string word;
  // Kept apart from word.empty() so that "" yields an empty word, which commands can then refuse
  // with a message of their own instead of a wrong word count.
  bool inWord = false;
  bool inQuotes = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (inQuotes) {
      if (c != '"') {
        word += c;
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        word += '"';
        ++i;
      } else {
        inQuotes = false;
      }
      continue;
    }
    if (c == ' ' || c == '\t') {
      if (inWord) result.words.push_back(std::move(word));
      // A moved-from string has no promised content, so it is cleared before the next word is
      // gathered.
      word.clear();
      inWord = false;
    } else if (c == '#' && !inWord) {
      // A # starts a comment at the beginning of a word only; in a#b, or right after a closing
      // quote, it belongs to the word.
      break;
    } else if (c == '"') {
      inQuotes = true;
      inWord = true;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inQuotes) {
    result.error = "a double quote is not closed";
    return result;
  }
  // The last word has no blank after it to push it, so it is added here.
  if (inWord) result.words.push_back(std::move(word));
  return result;
}

namespace {

// The name of a character that looks like a blank or is invisible but is none
// of the script's blanks (space, tab), or null for any other.
const char* lookalikeBlank(char32_t c) {
  switch (c) {
    case 0x00A0: return "a no-break space";
    case 0x1680: return "an ogham space mark";
    case 0x200B: return "a zero-width space";
    case 0x202F: return "a narrow no-break space";
    case 0x205F: return "a medium mathematical space";
    case 0x3000: return "an ideographic space";
    case 0xFEFF: return "a byte order mark";
    default: return c >= 0x2000 && c <= 0x200A ? "a typographic space" : nullptr;
  }
}

// A NUL anywhere, or outside quotes a control character or a character that
// only looks like a blank: the message names it and its column (in characters,
// from 1). The line is valid UTF-8.
std::optional<std::string> strayCharacter(std::u16string_view line) {
  // Follows the same quoting as splitWords: a doubled quote flips the flag twice and so leaves it
  // unchanged. If the rules there change, these must change too, or the check would look at the
  // wrong parts of the line.
  bool quoted = false;
  bool wordStart = true;
  size_t column = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    char32_t c = line[i];
    // Joins a surrogate pair, so it counts as one column and is judged as one character: D83D DE00
    // gives 0x10000 + 0xF400 + 0x200 = U+1F600.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < line.size()) c = 0x10000 + ((c - 0xD800) << 10) + (line[++i] - 0xDC00);
    ++column;
    const char* name = nullptr;
    if (c == 0) {
      name = "a NUL character";
    } else if (!quoted) {
      if (c == '#' && wordStart) return std::nullopt;  // a comment holds anything
      // Tab is left out because it separates words. A carriage return at the end of a script line
      // has been cut by parseScript, so one found here is inside the line.
      if (c < 0x20 && c != '\t') name = "a control character";
      else if (c == 0x7F) name = "a control character";
      else name = lookalikeBlank(c);
    }
    if (name) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
      return "column " + std::to_string(column) + ": " + name + " (" + code + ")" +
             (c == 0 ? " (\\0 in gps feed text is a NUL byte)"
                     : quoted ? "" : "; words are separated by spaces or tabs");
    }
    if (c == '"') quoted = !quoted;
    // Blanks inside quotes do not start a word, and neither does a quote, which matches how
    // splitWords decides whether # begins a comment.
    wordStart = !quoted && (c == ' ' || c == '\t');
  }
  return std::nullopt;
}

}  // namespace

// The result holds a command, an error, or neither when the line is blank or a comment. The caller
// supplies the line number, which is merely copied into the result.
ParsedLine parseLine(std::string_view text, int line) {
  ParsedLine result;
  const auto decoded = toUtf16Strict(text);
  if (!decoded) {
    result.error = ParseError{line, "the line is not valid UTF-8"};
    return result;
  }
  // Has to come before the split: splitWords knows just space and tab, so a no-break space would
  // become part of a word and lead to a puzzling "unknown command".
  if (auto stray = strayCharacter(*decoded)) {
    result.error = ParseError{line, *stray};
    return result;
  }
  SplitLine split = splitWords(text);
  if (split.error) {
    result.error = ParseError{line, *split.error};
    return result;
  }
  if (split.words.empty()) return result;
  try {
    // The text is copied as well, so the command does not depend on the caller's buffer. Refusal
    // is the one exception caught here.
    result.command = ScriptCommand{line, std::string(text), parseWords(split.words)};
  } catch (const Refusal& refusal) {
    result.error = ParseError{line, refusal.message};
  }
  return result;
}

ParsedScript parseScript(std::string_view text) {
  ParsedScript script;
  // The byte order mark is dropped at the very start only; left in place, strayCharacter would
  // refuse the first line because of it.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  int line = 0;
  while (!text.empty()) {
    ++line;
    // Without a newline `end` is npos, and substr then takes the rest. "a\nb" gives "a" and
    // removes 2 characters, then gives "b" and empties the text. A newline at the end adds no
    // further line.
    const size_t end = text.find('\n');
    std::string_view current = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Allows for lines that end in CR LF; one CR is cut, and a second would be reported as a
    // control character.
    if (!current.empty() && current.back() == '\r') current.remove_suffix(1);
    ParsedLine parsed = parseLine(current, line);
    // Parsing goes on after an error, so one pass reports the faults of the whole script. Blank
    // lines and comments add nothing but are counted, which keeps the numbers those of the text.
    if (parsed.error) script.errors.push_back(std::move(*parsed.error));
    if (parsed.command) script.commands.push_back(std::move(*parsed.command));
  }
  return script;
}

// Written by hand, apart from the usage texts and tables in parseWords: a new command, option or
// key, or another default such as the 1000 ms of hold, has to be entered here too.
const char* scriptSyntax() {
  return "  launch camera [mode 0|1|2] [text TEXT] [still|video|video+audio] [size WxH]\n"
         "                [dir PATH] [name NAME] [limit SECONDS] [quality 1|2|3]\n"
         "  key NAME | keydown NAME | keyup NAME   (left right up down enter f1 f2 escape end)\n"
         "  tap X Y\n"
         "  hold X Y [MS]   (the stylus down for MS ms, default 1000)\n"
         "  start PROGRAM [COMMAND LINE]   (a phone program by its path)\n"
         "  type TEXT   (each character as WM_CHAR to the focus window)\n"
         "  shutter press|release\n"
         "  focus press|release|done\n"
         "  send|post CLASS MESSAGE [WPARAM [LPARAM]]\n"
         "  card insert|remove\n"
         "  free main|card BYTES\n"
         "  memory BYTES\n"
         "  power unattended|resume\n"
         "  ac on|off\n"
         "  wait MS\n"
         "  wait-until window CLASS | gone CLASS | file PATH | log TEXT  [timeout MS]\n"
         "  wait-until text TEXT [WHERE] | no-text TEXT [WHERE]  [timeout MS]\n"
         "  tap-text TEXT [WHERE] | expect-text TEXT [WHERE] | expect-no-text TEXT [WHERE] | texts\n"
         "             (WHERE: in X Y W H, row N, beside TEXT, colour RRGGBB, background RRGGBB)\n"
         "  screenshot FILE.png\n"
         "  reg import FILE | reg export FILE [KEY]\n"
         "  gps feed TEXT | gps feed-paced TEXT   (escapes \\r \\n \\t \\0 \\\\ \\xNN)\n"
         "  gps file FILE | gps none | gps default\n"
         "  gps fix LAT LON [ALT] | gps nofix   (a receiver at a place, or searching)\n"
         "  record start FILE | record stop   (a video of the screen as seen, with the phone's sounds)\n"
         "  quit\n";
}

}  // namespace kelo::sim
