// The script language: words and quotes, every command's arguments, and the
// errors with their line numbers.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <variant>

#include "script.h"
#include "strings/unicode.h"

namespace kelo::sim {
namespace {

using namespace command;

// Writes a text query in one fixed order: pattern, colour, background, area, row, beside. The
// order in the script does not matter, so "row 1 background ... colour ..." comes out with the
// colour first. A qualifier that was not given leaves no trace, which lets a table show that the
// parser did not invent one.
std::string summary(const TextQuery& q) {
  // Starts as an empty string, so a query without a colour appends nothing. %06X pads to six
  // upper-case digits: a colour written as ffffff is expected as FFFFFF, and 000000 keeps its
  // zeros.
  char colours[40] = "";
  if (q.colour) std::snprintf(colours, sizeof colours, " colour=%06X", *q.colour);
  std::string text = "'" + q.pattern + "'" + colours;
  if (q.background) {
    char back[24];
    std::snprintf(back, sizeof back, " background=%06X", *q.background);
    text += back;
  }
  if (q.area)
    text += " in=" + std::to_string(q.area->x) + "," + std::to_string(q.area->y) + "," + std::to_string(q.area->width) +
            "," + std::to_string(q.area->height);
  if (q.row) text += " row=" + std::to_string(*q.row);
  if (q.beside) text += " beside='" + *q.beside + "'";
  return text;
}

// One canonical text per command, so a table can say what a line means.
std::string summary(const Command& command) {
  // Picks the text by the type the variant holds. The final else takes whatever type no branch
  // names and prints "quit", so a new command type needs its own branch here, or its table entries
  // would be compared with the wrong text.
  return std::visit(
      [](const auto& c) -> std::string {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, Launch>) {
          // A launch without arguments has no caller record. A single argument, even text "",
          // creates one, and the other fields then show their defaults, such as mode=2 and
          // size=0x0.
          if (!c.caller) return "launch camera";
          const CaptureRequest& r = *c.caller;
          // A directory or name that was given is printed in quotes and a missing one as a bare
          // none, so a file really called none would still read differently. A limit or quality
          // that was not given shows as 0.
          return "launch caller mode=" + std::to_string(r.launchMode) + " text='" + toUtf8(r.text) +
                 "' capture=" + std::to_string(r.captureMode) + " size=" + std::to_string(r.width) + "x" +
                 std::to_string(r.height) + " dir=" + (r.initialDir ? "'" + toUtf8(*r.initialDir) + "'" : "none") +
                 " name=" + (r.defaultName ? "'" + toUtf8(*r.defaultName) + "'" : "none") +
                 " limit=" + std::to_string(r.videoTimeLimit) + " quality=" + std::to_string(r.stillQuality);
        } else if constexpr (std::is_same_v<T, Key>) {
          // Indexed by the numeric value of the action, so the words must stay in the order of the
          // enumerators. The same holds for the arrays in the focus, wait-until and gps branches.
          const char* actions[] = {"press", "down", "up"};
          return std::string("key ") + keyName(c.key) + " " + actions[static_cast<int>(c.action)];
        } else if constexpr (std::is_same_v<T, Tap>) {
          return "tap " + std::to_string(c.x) + " " + std::to_string(c.y);
        } else if constexpr (std::is_same_v<T, Type>) {
          return "type '" + toUtf8(c.text) + "'";
        } else if constexpr (std::is_same_v<T, Shutter>) {
          return std::string("shutter ") + (c.action == ButtonAction::Press ? "press" : "release");
        } else if constexpr (std::is_same_v<T, Focus>) {
          const char* actions[] = {"press", "release", "done"};
          return std::string("focus ") + actions[static_cast<int>(c.action)];
        } else if constexpr (std::is_same_v<T, Message>) {
          // Numbers come out in decimal however the script wrote them: 0x46E is expected as 1134,
          // and WM_COMMAND as 273. An lParam of 0xFFFFFFFFFFFFFFFF is expected as -1, the signed
          // reading of the same 64 bits.
          return std::string(c.delivery == Delivery::Send ? "send " : "post ") + toUtf8(c.windowClass) + " " +
                 std::to_string(c.message) + " " + std::to_string(c.wParam) + " " + std::to_string(c.lParam);
        } else if constexpr (std::is_same_v<T, Card>) {
          return std::string("card ") + (c.action == CardAction::Insert ? "insert" : "remove");
        } else if constexpr (std::is_same_v<T, Free>) {
          return std::string("free ") + (c.volume == Volume::Main ? "main " : "card ") + std::to_string(c.bytes);
        } else if constexpr (std::is_same_v<T, Fail>) {
          // The optional itself tells writes from off, not its value. "fail main writes" gives a
          // present 0 and prints "writes 0", while "fail card off" leaves it empty.
          return std::string("fail ") + (c.volume == Volume::Main ? "main " : "card ") +
                 (c.afterBytes ? "writes " + std::to_string(*c.afterBytes) : "off");
        } else if constexpr (std::is_same_v<T, Memory>) {
          return "memory " + std::to_string(c.bytes);
        } else if constexpr (std::is_same_v<T, Power>) {
          return std::string("power ") + (c.action == PowerAction::Unattended ? "unattended" : "resume");
        } else if constexpr (std::is_same_v<T, Ac>) {
          return std::string("ac ") + (c.line == AcLine::On ? "on" : "off");
        } else if constexpr (std::is_same_v<T, Wait>) {
          return "wait " + std::to_string(c.milliseconds);
        } else if constexpr (std::is_same_v<T, WaitUntil>) {
          const char* kinds[] = {"window", "gone", "file", "log", "text", "no-text"};
          // These two conditions carry a full text query with its qualifiers; the others have only
          // a plain subject. The timeout is printed last in both forms, so the 10000 ms default
          // shows up in the tables.
          if (c.condition == Condition::Text || c.condition == Condition::NoText)
            return std::string("wait-until ") + kinds[static_cast<int>(c.condition)] + " " + summary(c.text) + " " +
                   std::to_string(c.timeoutMs);
          return std::string("wait-until ") + kinds[static_cast<int>(c.condition)] + " '" + c.subject + "' " +
                 std::to_string(c.timeoutMs);
        } else if constexpr (std::is_same_v<T, TapText>) {
          return "tap-text " + summary(c.text);
        } else if constexpr (std::is_same_v<T, ExpectText>) {
          return std::string(c.shown ? "expect-text " : "expect-no-text ") + summary(c.text);
        } else if constexpr (std::is_same_v<T, Texts>) {
          return "texts";
        } else if constexpr (std::is_same_v<T, Start>) {
          return "start " + toUtf8(c.program) + " [" + toUtf8(c.commandLine) + "]";
        } else if constexpr (std::is_same_v<T, Hold>) {
          return "hold " + std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.milliseconds);
        } else if constexpr (std::is_same_v<T, Screenshot>) {
          return "screenshot " + c.file.string();
        } else if constexpr (std::is_same_v<T, Reg>) {
          return std::string("reg ") + (c.action == RegAction::Import ? "import " : "export ") + c.file.string() +
                 (c.key ? " " + *c.key : "");
        } else if constexpr (std::is_same_v<T, Gps>) {
          const char* actions[] = {"feed", "feed-paced", "file", "none", "default"};
          std::string text = std::string("gps ") + actions[static_cast<int>(c.action)];
          if (c.action == GpsAction::File) return text + " " + c.file.string();
          if (c.action == GpsAction::Feed || c.action == GpsAction::FeedPaced) {
            text += " [";
            // Bytes from 0x20 to 0x7E appear as themselves and the rest as two hex digits in angle
            // brackets, so a carriage return and line feed read <0D><0A>. Taking each byte as
            // unsigned char matters: a negative char would be widened with its sign and print more
            // than two digits for 0xFF.
            for (const unsigned char byte : c.bytes) {
              char hex[8];
              std::snprintf(hex, sizeof hex, byte >= 0x20 && byte < 0x7F ? "%c" : "<%02X>", byte);
              text += hex;
            }
            text += "]";
          }
          return text;
        } else {
          return "quit";
        }
      },
      command);
}

struct LineCase {
  const char* line;
  // What the line means (summary()), "" for a line with nothing to run, or
  // "error: " followed by a part of the message.
  const char* expected;
};

// Checks one line against its table entry, in one of three forms: a fault, nothing to run, or a
// command. The line number 7 passed to the parser is arbitrary; it only has to come back in the
// error or the command.
void expectLine(const LineCase& c) {
  SCOPED_TRACE(c.line);
  const ParsedLine parsed = parseLine(c.line, 7);
  const std::string expected = c.expected;
  if (expected.starts_with("error: ")) {
    // The ASSERT guards the dereferences below. When it fails it leaves only this function, so the
    // loop in the calling test goes on to the next case. The streamed text is evaluated on failure
    // alone, when a command may or may not exist, hence the check.
    ASSERT_TRUE(parsed.error) << c.line << " gave " << (parsed.command ? summary(parsed.command->command) : "");
    EXPECT_EQ(parsed.error->line, 7);
    // substr(7) drops the "error: " prefix, which is seven characters long. The rest needs to
    // occur somewhere in the message, so a table can name just the telling part.
    EXPECT_NE(parsed.error->message.find(expected.substr(7)), std::string::npos) << parsed.error->message;
    EXPECT_FALSE(parsed.command);
  } else if (expected.empty()) {
    EXPECT_FALSE(parsed.error) << parsed.error->message;
    EXPECT_FALSE(parsed.command) << summary(parsed.command->command);
  } else {
    ASSERT_FALSE(parsed.error) << c.line << ": " << parsed.error->message;
    ASSERT_TRUE(parsed.command);
    EXPECT_EQ(summary(parsed.command->command), expected) << c.line;
    EXPECT_EQ(parsed.command->line, 7);
    // The command keeps its source line as written, not the canonical form: for "wait 100 #
    // settle" the text still includes the comment.
    EXPECT_EQ(parsed.command->text, c.line);
  }
}

TEST(ParseLine, SplitsWordsQuotesAndComments) {
  // Inside quotes a doubled quote stands for one, so "say ""cheese""" gives say "cheese". Quotes
  // may also open in mid-word: ab"c d"e is the single word abc de. Columns count characters, not
  // bytes: in the line with two accented letters the narrow no-break space is the 13th character,
  // though 14 bytes come before it. A no-break space is accepted within quotes, and in a comment
  // it is ignored along with control characters. Some literals are split because a C++ \x escape
  // swallows the hex digits that follow it.
  const LineCase cases[] = {
      LineCase{"", ""}, LineCase{"   \t ", ""}, LineCase{"# a comment", ""}, LineCase{"  # indented comment", ""},
      LineCase{"wait 100 # settle", "wait 100"}, LineCase{"wait\t100", "wait 100"},
      // A # inside a word or in quotes is part of it.
      LineCase{"wait-until log a#b", "wait-until log 'a#b' 10000"},
      LineCase{"wait-until log \"# not a comment\"", "wait-until log '# not a comment' 10000"},
      // Backslashes are ordinary: phone paths as on the phone.
      LineCase{"wait-until file \"\\My Documents\\My Pictures\\IMG001.jpg\"",
               "wait-until file '\\My Documents\\My Pictures\\IMG001.jpg' 10000"},
      LineCase{"wait-until log \"say \"\"cheese\"\"\"", "wait-until log 'say \"cheese\"' 10000"},
      LineCase{"wait-until log ab\"c d\"e", "wait-until log 'abc de' 10000"},
      LineCase{"launch camera text \"\"",
               "launch caller mode=2 text='' capture=0 size=0x0 dir=none "
               "name=none limit=0 quality=0"},
      LineCase{"wait-until log \"open", "error: quote is not closed"}, LineCase{"WAIT 5", "wait 5"},
      LineCase{"\xff\xfe", "error: not valid UTF-8"},
      // Characters that look blank or are unseen are named with their column.
      LineCase{"wait\xc2\xa0"
               "100",
               "error: column 5: a no-break space (U+00A0); words are"},
      LineCase{"type \"\xc3\xa9t\xc3\xa9\" x\xe2\x80\xaf", "error: column 13: a narrow no-break space"},
      LineCase{"wait\x01 1", "error: column 5: a control character (U+0001)"},
      LineCase{"type \"a\xc2\xa0"
               "b\"",
               "type 'a\xc2\xa0"
               "b'"},
      LineCase{"wait 1 # \xc2\xa0\x01", "wait 1"}};
  for (const LineCase& c : cases) expectLine(c);
}

TEST(ParseLine, ANulCharacterIsNamedWithItsColumn) {
  // The explicit lengths are needed because a std::string built from a bare literal would end at
  // the NUL. The first literal is split since \0 followed by digits would be read as one longer
  // octal escape. The NUL follows the six characters of "wait 1" in one line, giving column 7, and
  // the seven of "type "a" with its open quote in the other, giving column 8.
  for (const auto& [line, column] : {std::pair{std::string("wait 1\0"
                                                           "00",
                                                           8),
                                               "column 7: "},
                                     std::pair{std::string("type \"a\0\"", 9), "column 8: "}}) {
    const ParsedLine parsed = parseLine(line, 3);
    ASSERT_TRUE(parsed.error);
    // A find result of 0 means the message begins with the column, not merely that it mentions it.
    EXPECT_EQ(parsed.error->message.find(std::string(column) + "a NUL character (U+0000)"), 0u)
        << parsed.error->message;
  }
}

TEST(ParseLine, ReadsEveryCommand) {
  // Besides plain forms, the table pins defaults and limits. A hold lasts 1000 ms and a wait-until
  // 10000 ms unless told otherwise, and a missing wParam or lParam is 0. The largest tap is 239
  // 319, and free takes values up to 18446744073709551615, the top of 64 unsigned bits. Command
  // and key names and message names ignore case, as F1 and wm_close show. The words still, video
  // and video+audio become capture 0, 1 and 2. For start, what follows the program is kept as
  // written, quotes included, so the started program can split it itself.
  const LineCase cases[] = {
      LineCase{"launch camera", "launch camera"},
      LineCase{"launch camera mode 1 text \"Kelo Messenger\" video+audio size 176x144 dir \"\\My Documents\" "
               "name clip.3gp limit 30 quality 3",
               "launch caller mode=1 text='Kelo Messenger' capture=2 size=176x144 dir='\\My Documents' "
               "name='clip.3gp' limit=30 quality=3"},
      LineCase{"launch camera still",
               "launch caller mode=2 text='' capture=0 size=0x0 dir=none name=none limit=0 "
               "quality=0"},
      LineCase{"launch camera mode 0 video",
               "launch caller mode=0 text='' capture=1 size=0x0 dir=none name=none "
               "limit=0 quality=0"},
      LineCase{"key enter", "key enter press"},
      LineCase{"keydown F1", "key f1 down"},
      LineCase{"keyup end", "key end up"},
      LineCase{"key escape", "key escape press"},
      LineCase{"tap 0 0", "tap 0 0"},
      LineCase{"tap 239 319", "tap 239 319"},
      LineCase{"hold 40 60", "hold 40 60 1000"},
      LineCase{"hold 239 319 250", "hold 239 319 250"},
      LineCase{"start \\Windows\\pimg.exe", "start \\Windows\\pimg.exe []"},
      LineCase{"start \\Windows\\tmail.exe -service MMS -attach \"\\My Documents\\a b.jpg\"",
               "start \\Windows\\tmail.exe [-service MMS -attach \"\\My Documents\\a b.jpg\"]"},
      LineCase{"type 1600", "type '1600'"},
      LineCase{"TYPE \"Trip \xc3\xa9t\xc3\xa9\"", "type 'Trip \xc3\xa9t\xc3\xa9'"},
      LineCase{"type \"\"", "type ''"},
      LineCase{"shutter press", "shutter press"},
      LineCase{"shutter release", "shutter release"},
      LineCase{"focus press", "focus press"},
      LineCase{"focus done", "focus done"},
      LineCase{"send ClsKeloCamera 1002 1001", "send ClsKeloCamera 1002 1001 0"},
      LineCase{"post ClsKeloCamera 0x46E 1", "post ClsKeloCamera 1134 1 0"},
      LineCase{"send PICTURESAPP WM_COMMAND 4011 -1", "send PICTURESAPP 273 4011 -1"},
      LineCase{"post \"My Class\" wm_close", "post My Class 16 0 0"},
      LineCase{"post X 1 0 0xFFFFFFFFFFFFFFFF", "post X 1 0 -1"},
      LineCase{"card insert", "card insert"},
      LineCase{"card remove", "card remove"},
      LineCase{"free main 0", "free main 0"},
      LineCase{"memory 100000", "memory 100000"},
      LineCase{"fail main writes", "fail main writes 0"},
      LineCase{"fail card writes 65536", "fail card writes 65536"},
      LineCase{"fail card off", "fail card off"},
      LineCase{"free card 18446744073709551615", "free card 18446744073709551615"},
      LineCase{"power unattended", "power unattended"},
      LineCase{"power resume", "power resume"},
      LineCase{"ac on", "ac on"},
      LineCase{"ac off", "ac off"},
      LineCase{"wait 0", "wait 0"},
      LineCase{"wait-until window ClsKeloCamera", "wait-until window 'ClsKeloCamera' 10000"},
      LineCase{"wait-until gone ClsKeloCamera timeout 0", "wait-until gone 'ClsKeloCamera' 0"},
      LineCase{"wait-until log \"visit ended\" timeout 60000", "wait-until log 'visit ended' 60000"},
      LineCase{"screenshot \"shots/first one.png\"", "screenshot shots/first one.png"},
      LineCase{"reg import settings.reg", "reg import settings.reg"},
      LineCase{"reg export all.reg", "reg export all.reg"},
      LineCase{"reg export cam.reg HKEY_LOCAL_MACHINE\\SOFTWARE\\KELO\\CAMERA",
               "reg export cam.reg HKEY_LOCAL_MACHINE\\SOFTWARE\\KELO\\CAMERA"},
      LineCase{"quit", "quit"}};
  for (const LineCase& c : cases) expectLine(c);
}

TEST(ParseLine, ReadsGpsCommandsAndTheirEscapes) {
  // Escapes belong to the gps feed text; elsewhere a backslash is an ordinary character, as in
  // phone paths. In \x7\x414 the first escape ends at the next backslash and gives 07, the second
  // takes 41, which is the letter A, and the last 4 stays a plain digit, so the result ends in A4.
  // The text must be exactly one word: "a b\tc" in quotes is accepted, a b without them is a usage
  // error. Empty text, a lone backslash at the end and an unknown escape are faults too.
  const LineCase cases[] = {
      LineCase{"gps feed $GPRMC,1*00\\r\\n", "gps feed [$GPRMC,1*00<0D><0A>]"},
      LineCase{"GPS FEED-PACED \"a b\\tc\"", "gps feed-paced [a b<09>c]"},
      // \xNN takes at most two digits; one digit ends at a non-hex byte.
      LineCase{"gps feed \\x00\\xff\\x7\\x414", "gps feed [<00><FF><07>A4]"},
      LineCase{"gps feed \\0\\\\", "gps feed [<00>\\]"}, LineCase{"gps file logs/walk.log", "gps file logs/walk.log"},
      LineCase{"gps none", "gps none"}, LineCase{"gps default", "gps default"},
      LineCase{"gps", "error: usage: gps feed"}, LineCase{"gps replay", "error: not 'replay'"},
      LineCase{"gps feed", "error: usage: gps feed"}, LineCase{"gps feed a b", "error: usage: gps feed"},
      LineCase{"gps feed \"\"", "error: the text is empty"},
      LineCase{"gps feed abc\\", "error: a backslash ends the text"},
      LineCase{"gps feed \\q", "error: unknown escape \\q"},
      LineCase{"gps feed-paced \\xg1", "error: \\x needs one or two hex digits"},
      LineCase{"gps file", "error: usage: gps feed"}, LineCase{"gps file \"\"", "error: the file name is empty"},
      LineCase{"gps none now", "error: usage: gps feed"}};
  for (const LineCase& c : cases) expectLine(c);
}

TEST(ParseLine, RefusesFaultyLinesWithTheReason) {
  // Many entries sit just past a limit the accepting table reaches: tap 240 0 and tap 0 320
  // against 239 319, and a free of 18446744073709551616 against one less. The message 0x100000000
  // is the first value beyond 32 bits. A size of 0x480 must not pass as a hexadecimal number or as
  // a picture of no width. Quality 0 is refused although an unset quality is shown as 0, so a
  // script cannot write the unset value. The capture kinds count as one argument, which makes
  // "still video" a repetition. The long text is there to exceed the 259 characters the record
  // holds.
  const LineCase cases[] = {
      LineCase{"jump 3", "error: unknown command 'jump'"},
      LineCase{"launch", "error: usage: launch camera"},
      LineCase{"launch pictures", "error: usage: launch camera"},
      LineCase{"launch camera mode 3", "error: launch mode"},
      LineCase{"launch camera mode", "error: mode needs a value"},
      LineCase{"launch camera mode 1 mode 2", "error: mode is given twice"},
      LineCase{"launch camera still video", "error: given twice"},
      LineCase{"launch camera size 640", "error: WIDTHxHEIGHT"},
      LineCase{"launch camera size 0x480", "error: WIDTHxHEIGHT"},
      LineCase{"launch camera quality 0", "error: expected 1, 2 or 3"},
      LineCase{"launch camera quality 4", "error: launch quality"},
      LineCase{"launch camera colour red", "error: unknown argument 'colour'"},
      LineCase{"launch camera text "
               "\"0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
               "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
               "0123456789012345678901234567890123456789012345678901234567890\"",
               "error: the record holds 259"},
      LineCase{"key space", "error: unknown key 'space'"},
      LineCase{"key", "error: usage: key|keydown|keyup NAME"},
      LineCase{"key enter now", "error: usage"},
      LineCase{"tap 240 0", "error: tap x"},
      LineCase{"tap 0 320", "error: tap y"},
      LineCase{"tap -1 0", "error: tap x"},
      LineCase{"tap 5", "error: usage"},
      LineCase{"hold 1", "error: usage: hold X Y [MS]"},
      LineCase{"hold 240 0", "error: hold x"},
      LineCase{"hold 0 0 -5", "error: hold ms"},
      LineCase{"start", "error: usage: start PROGRAM"},
      LineCase{"type", "error: usage: type TEXT"},
      LineCase{"type a b", "error: usage: type TEXT"},
      LineCase{"type \"\xff\"", "error: not valid UTF-8"},
      LineCase{"shutter hold", "error: expected press or release, not 'hold'"},
      LineCase{"focus half", "error: expected press, release or done"},
      LineCase{"send ClsKeloCamera", "error: usage: send CLASS MESSAGE"},
      LineCase{"post ClsKeloCamera WM_BOGUS", "error: neither a number nor a known message name"},
      LineCase{"post ClsKeloCamera 0x100000000", "error: neither a number"},
      LineCase{"post ClsKeloCamera 1 2 3 4", "error: usage"},
      LineCase{"post \"\" 1", "error: class is empty"},
      LineCase{"post X 1 -2", "error: wParam"},
      LineCase{"post X 1 2 abc", "error: lParam"},
      LineCase{"card eject", "error: expected insert or remove"},
      LineCase{"free phone 1", "error: expected main or card"},
      LineCase{"free main -5", "error: free"},
      LineCase{"memory", "error: memory"},
      LineCase{"fail main", "error: usage: fail"},
      LineCase{"fail main reads", "error: expected writes or off"},
      LineCase{"fail main off 5", "error: usage: fail"},
      LineCase{"free main 18446744073709551616", "error: free"},
      LineCase{"power off", "error: expected unattended or resume"},
      LineCase{"ac maybe", "error: expected on or off"},
      LineCase{"wait", "error: usage: wait MS"},
      LineCase{"wait soon", "error: wait"},
      LineCase{"wait 4294967295", "error: wait"},
      LineCase{"wait 1.5", "error: wait"},
      LineCase{"wait-until window", "error: usage: wait-until"},
      LineCase{"wait-until sunrise x", "error: expected window, gone, file, log, text or no-text"},
      LineCase{"wait-until log x timeout", "error: usage: wait-until"},
      LineCase{"wait-until log x after 5", "error: usage: wait-until"},
      LineCase{"wait-until log x timeout -1", "error: timeout"},
      LineCase{"wait-until file \"\"", "error: empty"},
      LineCase{"screenshot", "error: usage: screenshot"},
      LineCase{"screenshot \"\"", "error: empty"},
      LineCase{"reg import", "error: usage: reg"},
      LineCase{"reg import a.reg HKEY_LOCAL_MACHINE", "error: usage"},
      LineCase{"reg merge a.reg", "error: expected import or export"},
      LineCase{"quit now", "error: usage: quit"}};
  for (const LineCase& c : cases) expectLine(c);
}

TEST(ParseLine, ReadsTextCommandsAndWhereTheTextIs) {
  // The word right after text is the pattern even if it looks like a keyword, so "wait-until text
  // timeout" looks for timeout and keeps the default wait. A colour may carry a leading #, but
  // then needs quotes, since a bare # at the start of a word begins a comment. Keywords ignore
  // case, and COLOR is accepted beside colour. The four numbers after in are x, y, width and
  // height.
  const LineCase cases[] = {
      LineCase{"wait-until text \"Open in Pictures\"", "wait-until text 'Open in Pictures' 10000"},
      LineCase{"wait-until text Delete timeout 20000", "wait-until text 'Delete' 20000"},
      LineCase{"wait-until no-text \"Saving... *\" row 2 timeout 500", "wait-until no-text 'Saving... *' row=2 500"},
      LineCase{"wait-until text timeout", "wait-until text 'timeout' 10000"},
      LineCase{"expect-text Photo in 0 90 130 230 row 1 background \"#BDD7FF\" colour 000000",
               "expect-text 'Photo' colour=000000 background=BDD7FF in=0,90,130,230 row=1"},
      LineCase{"expect-text Cancel row -1", "expect-text 'Cancel' row=-1"},
      LineCase{"expect-no-text \"Not enough storage space\"", "expect-no-text 'Not enough storage space'"},
      LineCase{"tap-text Select COLOR ffffff", "tap-text 'Select' colour=FFFFFF"},
      LineCase{"expect-text On beside \"Shutter sound:\"", "expect-text 'On' beside='Shutter sound:'"},
      LineCase{"texts", "texts"}};
  for (const LineCase& c : cases) expectLine(c);

  // Faults in the qualifiers, checked the same way. Row 0 is refused while 1 and -1 are accepted
  // above. An area with no width is empty, and x must lie on the 240-pixel-wide screen, so 240 is
  // already outside. A colour needs its full six digits: FFF is not expanded.
  const LineCase faults[] = {LineCase{"tap-text", "error: the text is missing"},
                             LineCase{"expect-text \"\"", "error: the text is empty"},
                             LineCase{"wait-until text", "error: usage: wait-until"},
                             LineCase{"expect-text Photo row 0", "error: row counts from 1"},
                             LineCase{"expect-text Photo row", "error: row needs 1 value"},
                             LineCase{"expect-text Photo row 1 row 2", "error: row is given twice"},
                             LineCase{"expect-text Photo in 0 0 10", "error: in needs 4 value"},
                             LineCase{"expect-text Photo in 0 0 0 10", "error: the area is empty"},
                             LineCase{"expect-text Photo in 240 0 10 10", "error: in x"},
                             LineCase{"expect-text Photo colour white", "error: is not a colour RRGGBB"},
                             LineCase{"expect-text Photo colour FFF", "error: is not a colour RRGGBB"},
                             LineCase{"expect-text Photo under Video", "error: unknown argument 'under'"},
                             LineCase{"expect-text On beside", "error: beside needs 1 value"},
                             LineCase{"texts all", "error: usage: texts"}};
  for (const LineCase& c : faults) expectLine(c);
}

TEST(SplitWords, KeepsEmptyQuotedWordsAndDropsTheComment) {
  // The quote after the # is never closed, yet there is no error, because the comment is dropped
  // before its quotes count. The empty pair of quotes must survive as a word of its own; otherwise
  // commands could not tell an empty argument from a missing one.
  const SplitLine split = splitWords("a \"\" \"b c\" d#e # rest \"unclosed");
  ASSERT_FALSE(split.error);
  EXPECT_EQ(split.words, (std::vector<std::string>{"a", "", "b c", "d#e"}));
}

TEST(ParseScript, ReportsEveryFaultyLineWithItsNumber) {
  const ParsedScript script = parseScript(
      "\xEF\xBB\xBF# setup\r\n"
      "wait 10\r\n"
      "\n"
      "tap 300 1\n"
      "wait 20\n"
      "bogus\n"
      "quit");
  // An ASSERT, because the indexing below would read past the end of a shorter vector.
  ASSERT_EQ(script.commands.size(), 3u);
  EXPECT_EQ(script.commands[0].line, 2);
  // The stored text has lost the carriage return as well as the line feed.
  EXPECT_EQ(script.commands[0].text, "wait 10");
  EXPECT_EQ(script.commands[1].line, 5);
  EXPECT_EQ(script.commands[2].line, 7);
  ASSERT_EQ(script.errors.size(), 2u);
  EXPECT_EQ(script.errors[0].line, 4);
  EXPECT_EQ(script.errors[1].line, 6);
  EXPECT_NE(script.errors[1].message.find("unknown command 'bogus'"), std::string::npos);
}

// Empty input must not yield a command or an error for a line that holds nothing.
TEST(ParseScript, AnEmptyScriptHasNothingToRun) {
  const ParsedScript script = parseScript("");
  EXPECT_TRUE(script.commands.empty());
  EXPECT_TRUE(script.errors.empty());
}

}  // namespace
}  // namespace kelo::sim
