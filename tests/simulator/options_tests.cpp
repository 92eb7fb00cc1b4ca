// kelo-phone's command line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "options.h"

namespace kelo::sim {
namespace {

// One command line, without the program's name, and how it should be judged.
struct OptionsCase {
  std::vector<std::string> args;
  const char* error;  // a part of the usage error, or null when the line is good
};

TEST(ParseOptions, AcceptsGoodLinesAndRefusesBadOnes) {
  // The pairs to keep apart: "--device --headless" is refused because the next word looks like an
  // option, while "--device=--odd" is accepted, since the equals sign leaves no doubt that it is
  // the value. A lone "-" is a good value for --script and --log although it begins with a dash.
  // Switches such as --mute refuse any value, even "yes".
  const OptionsCase cases[] = {OptionsCase{{}, nullptr},
                               OptionsCase{{"--headless", "--clock", "real"}, nullptr},
                               OptionsCase{{"--device=/d", "--model=Kelo Wren", "--script=-", "--log=-"}, nullptr},
                               OptionsCase{{"--reset-registry", "-h"}, nullptr},
                               OptionsCase{{"--mute", "--headless"}, nullptr},
                               OptionsCase{{"--mute=yes"}, "--mute takes no value"},
                               OptionsCase{{"--clock"}, "--clock needs a value"},
                               OptionsCase{{"--clock", "fast"}, "real or virtual"},
                               OptionsCase{{"--headless=yes"}, "takes no value"},
                               OptionsCase{{"--device", ""}, "folder"},
                               OptionsCase{{"--script="}, "--script needs a file"},
                               OptionsCase{{"--window"}, "unknown argument"},
                               OptionsCase{{"device"}, "unknown argument 'device'"},
                               OptionsCase{{"--device", "--headless"}, "'--headless' looks like an option"},
                               OptionsCase{{"--log", "-h"}, "'-h' looks like an option"},
                               OptionsCase{{"--script", "-", "--device=--odd"}, nullptr}};
  for (const OptionsCase& c : cases) {
    std::string line;
    for (const auto& arg : c.args) line += arg + " ";
    SCOPED_TRACE(line);
    const ParsedOptions parsed = parseOptions(c.args);
    if (c.error) {
      // Stops here when there is no error, because the next line reads its text.
      ASSERT_TRUE(parsed.error);
      EXPECT_NE(parsed.error->find(c.error), std::string::npos) << *parsed.error;
    } else {
      // The error is read only when the check fails, which is when there is one; GoogleTest
      // doesn't evaluate the streamed part otherwise.
      EXPECT_FALSE(parsed.error) << *parsed.error;
    }
  }
}

// Mixes "--name value" with "--name=value" and gives each option something other than its default,
// so a value that is dropped or stored in the wrong field shows up. Only help is left out, and
// must stay false.
TEST(ParseOptions, ReadsEveryValue) {
  const ParsedOptions parsed =
      parseOptions({"--device", "phones/one", "--model", "Kelo Heron", "--headless", "--clock=virtual", "--script",
                    "visit.txt", "--log", "out.log", "--reset-registry", "--mute"});
  ASSERT_FALSE(parsed.error);
  const Options& o = parsed.options;
  EXPECT_EQ(o.deviceDir, "phones/one");
  EXPECT_EQ(o.model, "Kelo Heron");
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.clock, ClockMode::Virtual);
  EXPECT_EQ(o.script, "visit.txt");
  EXPECT_EQ(o.log, "out.log");
  EXPECT_TRUE(o.resetRegistry);
  EXPECT_TRUE(o.mute);
  EXPECT_FALSE(o.help);
}

TEST(ParseOptions, DefaultsLeaveTheClockToTheFrontEnd) {
  const ParsedOptions parsed = parseOptions({});
  // No clock at all is different from a chosen one: the front end can still pick real or virtual
  // time, which a default set here would hide from it.
  EXPECT_FALSE(parsed.options.clock);
  EXPECT_EQ(parsed.options.model, "Gannet");
  EXPECT_TRUE(parsed.options.deviceDir.empty());
  EXPECT_FALSE(parsed.options.mute);
}

TEST(ParseOptions, ReadsTheGpsReceiver) {
  // One --gps value with the source it should give. Where error is set, kind and path aren't
  // compared, so in those rows they only fill the place.
  struct GpsCase {
    std::vector<std::string> args;
    GpsSource::Kind kind;
    const char* path;
    const char* error;  // a part of the usage error, or null
  };
  // In the track rows a number after the comma is the speed and leaves the path: "gpx:walk.gpx,4"
  // gives walk.gpx. In "kml:a,b.kml" what follows the comma is no number, so the comma stays part
  // of the name. A speed of 0 is refused as a speed, not taken for a file name. Kinds are
  // case-sensitive, hence the error for "None". The fix rows check that ranges are tested, as with
  // latitude 91, but not the position that is stored.
  const GpsCase cases[] = {
      {{}, GpsSource::Kind::Default, "", nullptr},
      {{"--gps", "default"}, GpsSource::Kind::Default, "", nullptr},
      {{"--gps=none"}, GpsSource::Kind::None, "", nullptr},
      {{"--gps", "replay:logs/walk one.log"}, GpsSource::Kind::Replay, "logs/walk one.log", nullptr},
      // Only the first colon separates: the rest is the path as given.
      {{"--gps=tty:serial:2"}, GpsSource::Kind::Tty, "serial:2", nullptr},
      {{"--gps", "replay:"}, GpsSource::Kind::Replay, "", "needs a log file"},
      {{"--gps", "tty:"}, GpsSource::Kind::Tty, "", "needs a device path"},
      {{"--gps", "COM1:"}, GpsSource::Kind::Default, "", "replay:FILE or tty:PATH"},
      {{"--gps", "fix:47.5,-8.25,410"}, GpsSource::Kind::Fix, "", nullptr},
      {{"--gps", "fix:91,8"}, GpsSource::Kind::Fix, "", "the latitude '91'"},
      {{"--gps", "fix:47,8,high"}, GpsSource::Kind::Fix, "", "the altitude 'high'"},
      {{"--gps", "fix:47"}, GpsSource::Kind::Fix, "", "needs LAT,LON"},
      {{"--gps", "nofix"}, GpsSource::Kind::NoFix, "", nullptr},
      {{"--gps", "gpx:walk.gpx,4"}, GpsSource::Kind::Track, "walk.gpx", nullptr},
      {{"--gps", "kml:a,b.kml"}, GpsSource::Kind::Track, "a,b.kml", nullptr},
      {{"--gps", "gpx:walk.gpx,0"}, GpsSource::Kind::Track, "", "the speed '0'"},
      {{"--gps", "kml:"}, GpsSource::Kind::Track, "", "needs a file"},
      {{"--gps", "None"}, GpsSource::Kind::Default, "", "not 'None'"},
      {{"--gps"}, GpsSource::Kind::Default, "", "--gps needs a value"}};
  for (const GpsCase& c : cases) {
    std::string line;
    for (const auto& arg : c.args) line += arg + " ";
    SCOPED_TRACE(line);
    const ParsedOptions parsed = parseOptions(c.args);
    if (c.error) {
      ASSERT_TRUE(parsed.error);
      EXPECT_NE(parsed.error->find(c.error), std::string::npos) << *parsed.error;
      // A refused line has no options worth comparing.
      continue;
    }
    ASSERT_FALSE(parsed.error) << *parsed.error;
    EXPECT_EQ(parsed.options.gps.kind, c.kind);
    EXPECT_EQ(parsed.options.gps.path, c.path);
  }
}

TEST(HelpText, NamesEveryOptionAndTheKeyMap) {
  const std::string help = helpText();
  // Each word may stand anywhere in the text, so the help can be reordered or laid out anew
  // without touching this test, but a new option should be added to the list.
  for (const char* word : {"--device", "--model", "--headless", "--clock", "--script", "--log", "--reset-registry",
                           "--help", "--gps", "replay:FILE", "tty:PATH", "Space", "End", "F1", "wait-until", "screenshot",
                           "gps feed-paced", "gps file"})
    EXPECT_NE(help.find(word), std::string::npos) << word;
}

}  // namespace
}  // namespace kelo::sim
