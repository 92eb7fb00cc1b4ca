// The camera used as its user uses it, on both layouts, by the texts the screen
// shows: menus and lists read, highlighted and tapped; the notices' texts and
// answers; the settings sheet's fields by their labels; the photo page after a
// single picture, a burst and a timed picture; the review lists, each label's
// row doing what the label says. What each action did is checked where the
// user gets it: the registry, the pictures, the companion programs' records.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "display/display.h"
#include "layout_table.h"
#include "registry/registry.h"
#include "script_harness.h"

namespace kelo::sim::test {
namespace {

namespace fs = std::filesystem;

// A list's highlighted row and its other rows.
constexpr const char* kLit = "BDD7FF";
constexpr const char* kPlain = "F7F7FF";

struct Layout {
  const char* name;
  std::u16string model;
  LayoutId id;
  const char* bar;   // the key that reaches the camera as its right soft key (the menu bar)
  const char* next;  // the key that moves a list's highlight one row down as the user sees it
  int settings;      // the settings entry's slot on the bar's second screen (a tap opens the sheet)
};

void PrintTo(const Layout& layout, std::ostream* out) { *out << "layout " << layout.name; }

// The keys are the phone's, held as the camera is: on layout B the left key
// points down the user's view, on layout A the right one.
const Layout kLayoutB{"B", u"Gannet", LayoutId::B, "f1", "left", 74};
const Layout kLayoutA{"A", u"Kelo Heron", LayoutId::A, "f2", "right", 75};

std::unique_ptr<ScriptedPhone> PhoneOf(const Layout& layout) {
  ScriptedPhoneOptions options;
  options.installImage = true;
  options.model = layout.model;
  return std::make_unique<ScriptedPhone>(options);
}

std::optional<uint32_t> Setting(ScriptedPhone& phone, const char16_t* name) {
  return phone.phone().registry().getDword(RegistryRoot::LocalMachine, u"SOFTWARE\\KELO\\CAMERA", name);
}

void SetSetting(ScriptedPhone& phone, const char16_t* name, DWORD value) {
  ASSERT_TRUE(phone.phone().registry().setDword(RegistryRoot::LocalMachine, u"SOFTWARE\\KELO\\CAMERA", name, value));
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Everything the companion programs recorded under \Windows\<folder>.
std::string Records(ScriptedPhone& phone, const fs::path& folder) {
  std::string all;
  const fs::path root = phone.root() / "Windows" / folder;
  if (!fs::exists(root)) return all;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(root)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) all += Read(file) + "\n";
  return all;
}

fs::path Pictures(ScriptedPhone& phone) { return phone.root() / "My Documents" / "My Pictures"; }

ScriptRun Script(ScriptedPhone& phone, const std::string& script) {
  ScriptRun run = phone.run(script);
  EXPECT_EQ(run.status, kScriptDone) << run.errorText();
  return run;
}

constexpr const char* kLaunch = "launch camera\nwait-until window ClsKeloCamera\nwait 3000\n";
constexpr const char* kLeave = "send ClsKeloCamera 0x0111 1 0\nwait-until gone ClsKeloCamera\n";

// "in X Y W H" around the union of a layout's rectangles (panel coordinates).
std::string Around(LayoutId layout, std::initializer_list<int> elements) {
  LONG left = 240, top = 320, right = 0, bottom = 0;
  for (int number : elements) {
    const LayoutElement& e = *FindLayoutElement(layout, number);
    left = std::min<LONG>(left, e.left());
    top = std::min<LONG>(top, e.top());
    right = std::max<LONG>(right, e.right());
    bottom = std::max<LONG>(bottom, e.bottom());
  }
  return " in " + std::to_string(left) + " " + std::to_string(top) + " " + std::to_string(right - left) + " " +
         std::to_string(bottom - top);
}

std::string Tap(LayoutId layout, int number) {
  const LayoutElement& e = *FindLayoutElement(layout, number);
  return "tap " + std::to_string((e.left() + e.right()) / 2) + " " + std::to_string((e.top() + e.bottom()) / 2) +
         "\nwait 600\n";
}

class ScreenTextVisitTest : public ::testing::TestWithParam<Layout> {};

// The capture mode list from the menu bar: the current mode is the lit row; the
// next-row key lights the other, Enter chooses it (the video page, whose counter
// is the time left); a tap on a row's label chooses that one.
TEST_P(ScreenTextVisitTest, TheCaptureModeListChoosesTheLitRowAndTheTappedOne) {
  auto owned = PhoneOf(GetParam());
  ScriptedPhone& phone = *owned;
  const std::string bar = std::string("key ") + GetParam().bar + "\n";
  Script(phone, std::string(kLaunch) + "expect-text Exit row 1\nexpect-text Menu row -1\n" + bar +
                 "wait-until text \"Capture Mode\"\n"
                 "expect-text Open row 1\n"
                 "expect-text Close row -1\n"
                 "key enter\n"
                 "wait-until text Photo\n"
                 "expect-text Photo background " +
                 kLit + "\nexpect-text Video background " + kPlain + "\nkey " + GetParam().next +
                 "\nwait 400\n"
                 "expect-text Video background " +
                 kLit + "\nexpect-text Photo background " + kPlain +
                 "\nkey enter\n"
                 "wait-until no-text Photo\n"
                 "wait-until text \"*:*\" colour FFFFFF timeout 5000\n");
  // The bar stays open on its list's entry: Enter opens the list again.
  Script(phone, "expect-text \"Capture Mode\"\nkey enter\nwait-until text Photo\nexpect-text Video background " +
                    std::string(kLit) + "\ntap-text Photo\nwait-until no-text Video\nwait 2000\nexpect-no-text \"*:*\"\n" +
                    kLeave);
  EXPECT_EQ(Setting(phone, u"Mode"), 0u) << "the tapped row, photo, is the mode kept";
}

// No room for a picture: the camera's notice says so in its own words, with the
// OK button lit; Enter answers it, and with room again the next press takes one.
TEST_P(ScreenTextVisitTest, TheStorageNoticeSaysWhyAndOkAnswersIt) {
  auto owned = PhoneOf(GetParam());
  ScriptedPhone& phone = *owned;
  Script(phone, std::string("free main 1048576\n") + kLaunch +
                 "key enter\n"
                 "wait-until text \"Not enough storage space. Delete some files or choose another storage location.\"\n"
                 "expect-text \"Kelo Camera\"\n"
                 "expect-text OK background " +
                 kLit +
                 "\n"
                 "free main 100000000\n"
                 "key enter\n"
                 "wait-until no-text \"Not enough storage space.\"\n"
                 "wait-until no-text OK\n"
                 "wait 2000\n");
  EXPECT_FALSE(fs::exists(Pictures(phone) / "IMG001.jpg"));
  Script(phone, "key enter\nwait-until file \"\\My Documents\\My Pictures\\IMG001.jpg\" timeout 20000\nwait 3000\n");
  Script(phone, kLeave);
}

// The picture counter as `texts` prints it: the white text of digits alone.
// Returns "in X Y W H" around it, or "" when none is shown.
std::string CounterArea(const ScriptRun& run) {
  for (const std::string& line : run.lines) {
    if (!line.starts_with("text \"") || line.find(" colour FFFFFF ") == std::string::npos) continue;
    const size_t close = line.find('"', 6);
    const std::string text = line.substr(6, close - 6);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    int x = 0, y = 0, w = 0, h = 0;
    if (std::sscanf(line.c_str() + close, "\" box %d %d %d %d", &x, &y, &w, &h) != 4) continue;
    return " in " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " + std::to_string(h);
  }
  return "";
}

// The OSD words over the shot icon's place (element 148) on the canvas.
std::vector<uint32_t> ShotIconWords(ScriptedPhone& phone, LayoutId layout) {
  const LayoutElement& e = *FindLayoutElement(layout, 148);
  const uint32_t* words = Display::of(&phone.phone())->panel().overlayWords();
  std::vector<uint32_t> out;
  for (int y = e.y(); y < e.y() + e.height(); ++y)
    for (int x = e.x(); x < e.x() + e.width(); ++x)
      out.push_back(words[layout == LayoutId::A ? y + (319 - x) * 240 : x * 240 + (239 - y)]);
  return out;
}

// After a single picture, a burst and a timed picture the photo page shows the
// pictures left again where it showed them before, and no shot icon stays in
// the middle of the preview. Layout B shows the review page first; its
// "Camera" soft key label leads back.
TEST_P(ScreenTextVisitTest, ThePhotoPageAfterAShotShowsTheCounterAndNoShotIcon) {
  const struct {
    const char* name;
    const char16_t* setting;
    DWORD value;
    const char* shot;  // until the shot's pictures are all kept
  } cases[] = {
      {"a single picture", u"Burst", 0, "wait-until file \"\\My Documents\\My Pictures\\IMG001.jpg\" timeout 20000\n"},
      {"a burst", u"Burst", 2, "wait-until file \"\\My Documents\\My Pictures\\IMG009.jpg\" timeout 60000\n"},
      {"a timed picture", u"Self Timer", 2, "wait-until file \"\\My Documents\\My Pictures\\IMG001.jpg\" timeout 30000\n"},
  };
  const bool reviews = GetParam().id == LayoutId::B;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto owned = PhoneOf(GetParam());
    ScriptedPhone& phone = *owned;
    SetSetting(phone, c.setting, c.value);
    ScriptRun run = Script(phone, std::string(kLaunch) + "wait 3000\ntexts\n");
    const std::string counter = CounterArea(run);
    ASSERT_NE(counter, "") << "the counter before the shot";
    const std::vector<uint32_t> noIcon = ShotIconWords(phone, GetParam().id);
    Script(phone, std::string("key enter\n") + c.shot +
                      (reviews ? "wait-until text Camera timeout 20000\ntap-text Camera\n" : "") + "wait 3000\n");
    run = Script(phone, "wait-until text \"*\"" + counter + " timeout 5000\ntexts\n");
    EXPECT_EQ(CounterArea(run), counter) << "the counter is back, a number where it was";
    EXPECT_EQ(ShotIconWords(phone, GetParam().id), noIcon) << "no shot icon over the preview";
    Script(phone, kLeave);
  }
}

// The delete question on the picture review page (layout B): its words, OK lit
// first; the key that moves right in the user's view lights Cancel, and Enter
// then keeps the picture; a tap on OK deletes it and the photo page comes back.
// The button and its "Delete" label both ask.
TEST(NoticesByTheirTexts, TheDeleteQuestionKeepsOrDeletesAsAnswered) {
  auto owned = PhoneOf(kLayoutB);
  ScriptedPhone& phone = *owned;
  const std::string question = Tap(LayoutId::B, 146) + "wait-until text \"Delete this picture?\"\n";
  const std::string labelQuestion = "tap-text Delete\nwait-until text \"Delete this picture?\"\n";
  Script(phone, std::string(kLaunch) + "key enter\nwait-until text Delete timeout 20000\n" + question +
                    "expect-text \"Kelo Camera\"\n"
                    "expect-text OK background " + kLit + "\nexpect-no-text Cancel background " + kLit +
                    "\nkey down\nwait 400\n"
                    "expect-text Cancel background " + kLit + "\nexpect-no-text OK background " + kLit +
                    "\nkey enter\n"
                    "wait-until no-text \"Delete this picture?\"\n"
                    "expect-text Delete\n");
  EXPECT_TRUE(fs::exists(Pictures(phone) / "IMG001.jpg")) << "Cancel keeps the picture";
  Script(phone, labelQuestion + "expect-text OK background " + kLit +
                    "\ntap-text OK\n"
                    "wait-until no-text \"Delete this picture?\"\n"
                    "wait-until text Exit\n"
                    "expect-no-text Delete\n");
  EXPECT_FALSE(fs::exists(Pictures(phone) / "IMG001.jpg")) << "OK deletes it";
  Script(phone, kLeave);
}

// The settings sheet's "Reset all settings" (layout B) asks in a message box:
// its words, Yes lit; No keeps the settings, Yes puts back the defaults.
TEST(NoticesByTheirTexts, TheSheetsResetQuestionKeepsOrResetsAsAnswered) {
  auto owned = PhoneOf(kLayoutB);
  ScriptedPhone& phone = *owned;
  SetSetting(phone, u"Scene", 2);
  const std::string ask = std::string(kLaunch) + "key " + kLayoutB.bar + "\nwait 400\n" + Tap(LayoutId::B, 77) +
                          Tap(LayoutId::B, kLayoutB.settings) +
                          "wait-until window PropertySheet\n"
                          "wait-until text Settings\n"
                          "tap-text More\n"
                          "wait-until text \"Reset all settings\"\n"
                          "tap-text \"Reset all settings\"\n"
                          "wait-until text \"Reset all camera settings to their defaults?\"\n"
                          "expect-text \"Kelo Camera\"\n"
                          "expect-text Yes background 0000FF\n"
                          "expect-text No background FFFFFF\n";
  const std::string close = "wait-until gone MessageBox\ntap-text ok\nwait-until gone PropertySheet\nwait 1000\n";
  Script(phone, ask + "tap-text No\n" + close + kLeave);
  EXPECT_EQ(Setting(phone, u"Scene"), 2u) << "No keeps the scene";
  Script(phone, ask + "tap-text Yes\n" + close + kLeave);
  EXPECT_EQ(Setting(phone, u"Scene"), 0u) << "Yes puts the default scene back";
}

// The review pages' option lists (layout B; layout A has no review pages):
// each row's label does what it says, whether the user lights its row with
// the keys and presses Enter or taps the label; nothing else is done.
struct ReviewRow {
  const char* label;
  int row;  // from the top, 0 first
  const char* folder;
  const char* record;
};

struct ReviewList {
  const char* name;
  std::vector<std::pair<const char16_t*, DWORD>> settings;
  const char* shoot;  // from the photo or video page to the review page
  const char* shown;  // a label the list shows once it is open
  std::initializer_list<int> rowAreas;  // the rows' tap areas
  std::vector<ReviewRow> rows;
};

void CheckReviewList(const ReviewList& list) {
  const std::string area = Around(LayoutId::B, list.rowAreas);
  for (const ReviewRow& row : list.rows) {
    for (const bool tapped : {false, true}) {
      SCOPED_TRACE(std::string(list.name) + ": " + row.label + (tapped ? " tapped" : " lit and entered"));
      auto owned = PhoneOf(kLayoutB);
      ScriptedPhone& phone = *owned;
      for (const auto& [name, value] : list.settings) SetSetting(phone, name, value);
      std::string script = std::string(kLaunch) + list.shoot + "key f1\nwait-until text \"" + list.shown + "\"\n" +
                           "expect-text \"" + row.label + "\" row " + std::to_string(row.row + 1) + area + "\n";
      if (tapped) {
        script += std::string("tap-text \"") + row.label + "\"\n";
      } else {
        for (int k = 0; k < row.row; ++k) script += std::string("key ") + kLayoutB.next + "\nwait 300\n";
        script += std::string("expect-text \"") + row.label + "\" background " + kLit + "\nkey enter\n";
      }
      // Once its action has run the list is gone from the screen.
      Script(phone, script + "wait 4000\nexpect-no-text \"" + list.shown + "\"\n");
      for (const ReviewRow& other : list.rows) {
        const std::string records = Records(phone, other.folder);
        if (&other == &row || std::string(other.folder) == row.folder) continue;
        EXPECT_EQ(records, "") << other.folder << " has records of " << other.label;
      }
      const std::string records = Records(phone, row.folder);
      EXPECT_NE(records.find(row.record), std::string::npos) << row.folder << ":\n" << records;
      if (std::string(row.folder) == "Messaging/Outbox") {
        for (const ReviewRow& other : list.rows) {
          if (&other == &row || std::string(other.folder) != row.folder) continue;
          EXPECT_EQ(records.find(other.record), std::string::npos) << "also " << other.label << ":\n" << records;
        }
      }
      Script(phone, kLeave);
    }
  }
}

TEST(ReviewListsByTheirTexts, EachPictureRowDoesWhatItsLabelSays) {
  CheckReviewList(ReviewList{
      "picture",
      {},
      "key enter\nwait-until text Delete timeout 20000\n",
      "Open in Pictures",
      {90, 89, 88, 87},
      {{"Assign to Contact", 0, "Contacts/Pictures", "picture: \\My Documents\\My Pictures\\IMG001.jpg"},
       {"Send via MMS", 1, "Messaging/Outbox", "service: MMS\nattachment: \\My Documents\\My Pictures\\IMG001.jpg"},
       {"Send via E-mail", 2, "Messaging/Outbox",
        "service: ActiveSync\nattachment: \\My Documents\\My Pictures\\IMG001.jpg"},
       {"Open in Pictures", 3, "Pictures/Requests", "command line: \\My Documents\\My Pictures\\IMG001.jpg"}}});
}

TEST(ReviewListsByTheirTexts, EachClipRowDoesWhatItsLabelSays) {
  CheckReviewList(ReviewList{
      "clip",
      {{u"Mode", 1}, {u"Video Extension", 1}, {u"VideoMmsMode", 0}},
      "key enter\nwait 3000\nkey enter\nwait-until text Delete timeout 30000\n",
      "Play",
      {89, 88, 87},
      {{"Play", 0, "Media Player/Plays", "result: played"},
       {"Send via MMS", 1, "Messaging/Outbox", "service: MMS\nattachment: \\My Documents\\My Pictures\\MOV001.3gp"},
       {"Send via E-mail", 2, "Messaging/Outbox",
        "service: ActiveSync\nattachment: \\My Documents\\My Pictures\\MOV001.3gp"}}});
}

// The settings sheet from the menu bar (its second screen's settings entry):
// each field shows the saved setting beside its label; the shutter sound
// changed through its drop-down list and the sheet's "ok" is saved so.
TEST_P(ScreenTextVisitTest, TheSettingsSheetShowsAndChangesFieldsByTheirLabels) {
  auto owned = PhoneOf(GetParam());
  ScriptedPhone& phone = *owned;
  SetSetting(phone, u"Shutter Sound", 0);
  ASSERT_TRUE(phone.phone().registry().setString(RegistryRoot::LocalMachine, u"SOFTWARE\\KELO\\CAMERA",
                                                 u"Prefix Camera", u"PIC"));
  const LayoutId id = GetParam().id;
  Script(phone, std::string(kLaunch) + "key " + GetParam().bar + "\nwait 400\n" + Tap(id, 77) + Tap(id, GetParam().settings) +
                    "wait-until window PropertySheet\n"
                    "wait-until text Settings\n"
                    "expect-text Picture\n"
                    "expect-text PIC beside Prefix:\n"
                    "expect-text Off beside \"Shutter sound:\"\n"
                    "expect-text \"Custom Prefix\" beside \"File name:\"\n"
                    "tap-text Off beside \"Shutter sound:\"\n"
                    // The drop-down list lies over the rows below the field.
                    "wait-until text On in 100 150 140 40\n"
                    "tap-text On in 100 150 140 40\n"
                    "wait-until no-text Off beside \"Shutter sound:\"\n"
                    "expect-text On beside \"Shutter sound:\"\n"
                    "expect-text \"Names are the prefix and a three-digit number, or the date and a number.\"\n"
                    "tap-text ok\n"
                    "wait-until gone PropertySheet\n"
                    "wait 2000\n" +
                    kLeave);
  EXPECT_EQ(Setting(phone, u"Shutter Sound"), 1u);
}

// Layout A's bar holds Flash and Macro between Quality and Zoom, on the photo
// and on the video page: the keys move on past them both ways, Open shows
// their lists and Close shuts list and bar; a flash (the phone has none to
// steer) is refused and the bar stays; a tap on the macro icon opens its list.
TEST(LayoutABar, TheKeysMoveOnPastFlashAndMacroAndCloseTheBar) {
  const struct {
    const char* page;
    DWORD mode;
    const char* before;      // the entries left of Flash and right of Macro
    const char* after;
    int stepsToFlash;        // right-key presses from "Capture Mode"
    const char* flashRow;    // a flash list row
    int macroSlot;           // the macro icon's tap element
  } cases[] = {
      {"photo", 0, "Quality", "Zoom", 4, "Red-Eye", 75},
      {"video", 1, "Video Size", "Save To", 3, "Off", 74},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    auto owned = PhoneOf(kLayoutA);
    ScriptedPhone& phone = *owned;
    SetSetting(phone, u"Mode", c.mode);
    // Layout A held sideways: "up" is the right key, "down" the left one.
    std::string script = std::string(kLaunch) + "key f2\nwait-until text \"Capture Mode\"\n";
    for (int k = 0; k < c.stepsToFlash; ++k) script += "key up\nwait 300\n";
    script += std::string("expect-text Flash\nkey up\nwait 300\nexpect-text Macro\nkey up\nwait 300\n") +
              "expect-text \"" + c.after + "\"\nkey down\nwait 300\nkey down\nwait 300\nkey down\nwait 300\n"
              "expect-text \"" + c.before + "\"\nkey up\nwait 300\n"
              // Open the flash list, choose another row: refused, the bar is back.
              "key f1\nwait-until text \"" + c.flashRow + "\"\nexpect-text Select\n"
              "key right\nwait 300\nkey enter\nwait-until no-text \"" + c.flashRow + "\"\n"
              "expect-text Flash\nexpect-text Open\n"
              // Close shuts the bar.
              "key f2\nwait-until no-text Flash\nexpect-text Menu\n"
              // A tap on the macro icon opens its list; Cancel, then the keys go on.
              "key f2\nwait-until text \"Capture Mode\"\n" + Tap(LayoutId::A, c.macroSlot) +
              "expect-text Macro\nexpect-text Off\nexpect-text Cancel\nkey f2\nwait-until no-text Off\n"
              "expect-text Macro\nkey up\nwait 300\nexpect-text \"" + c.after + "\"\nkey f2\nwait-until no-text \"" +
              c.after + "\"\n";
    Script(phone, script + kLeave);
  }
}

// Layout A's macro list shows the macro setting as the camera uses it: on by
// default (the driver focuses close); choosing "Off" is kept and shown so.
TEST(LayoutABar, TheMacroListShowsAndSetsTheMacroInForce) {
  const struct {
    DWORD mode;
    const char16_t* setting;
    int stepsToMacro;  // right-key presses from "Capture Mode"
  } cases[] = {{0, u"Macro Camera", 5}, {1, u"Macro Video", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    auto owned = PhoneOf(kLayoutA);
    ScriptedPhone& phone = *owned;
    SetSetting(phone, u"Mode", c.mode);
    std::string open = std::string(kLaunch) + "key f2\nwait-until text \"Capture Mode\"\n";
    for (int k = 0; k < c.stepsToMacro; ++k) open += "key up\nwait 300\n";
    open += "expect-text Macro\nkey f1\nwait-until text Off\n";
    Script(phone, open + "expect-text On background " + kLit + "\nexpect-text Off background " + kPlain +
                      "\nkey left\nwait 300\nexpect-text Off background " + kLit + "\nkey enter\nwait-until no-text Off\n" +
                      kLeave);
    EXPECT_EQ(Setting(phone, c.setting), 0u);
    Script(phone, open + "expect-text Off background " + kLit + "\nkey f2\nkey f2\nwait 300\n" + kLeave);
  }
}

// A caller's clip stopped by its time limit: while it is saved the screen
// offers no "Stop" and shows no message size left.
TEST(SavingByItsTexts, ACallersClipBeingSavedOffersNoStopAndNoSizeLeft) {
  auto owned = PhoneOf(kLayoutB);
  ScriptedPhone& phone = *owned;
  Script(phone,
         "free main 50000000\n"
         "launch camera mode 2 text \"Kelo Notes\" video+audio size 176x144 limit 3 name clip\n"
         "wait-until window ClsKeloCamera\nwait 3000\nkey enter\nwait 2000\nexpect-text Stop\n"
         "wait-until text Saving...\nexpect-no-text Stop\nexpect-no-text 100k\n"
         "wait-until gone ClsKeloCamera timeout 60000\n");
}

// A one-button notice takes every key but Enter: no soft key is labelled
// while it is up (here the photo frames at a size that has none).
TEST(NoticesByTheirTexts, AOneButtonNoticeLabelsNoSoftKey) {
  auto owned = PhoneOf(kLayoutB);
  ScriptedPhone& phone = *owned;
  Script(phone, std::string(kLaunch) + "key f1\nwait 400\n" + Tap(LayoutId::B, 77) +
                    "key down\nwait 300\nexpect-text \"Photo Frame\"\nexpect-text Close\nkey f2\n"
                    "wait-until text \"Photo frames are available only at picture size 320x240.\"\n"
                    "expect-no-text Open\nexpect-no-text Close\nkey enter\n"
                    "wait-until no-text \"Photo frames are available only at picture size 320x240.\"\n"
                    "expect-text Close\n" +
                    kLeave);
}

// The card taken out while a picture on it is reviewed: the review closes and
// the notice says the next pictures go to the phone's memory.
TEST(NoticesByTheirTexts, ACardPulledUnderItsReviewedPictureIsToldOf) {
  auto owned = PhoneOf(kLayoutB);
  ScriptedPhone& phone = *owned;
  SetSetting(phone, u"Save To Camera", 0);
  const char* notice = "\"The storage card was removed. Files will be saved to phone memory.\"";
  Script(phone, std::string("card insert\nfree card 20000000\n") + kLaunch +
                    "key enter\nwait-until text Delete timeout 20000\ncard remove\nwait-until text " + notice +
                    "\nkey enter\nwait-until no-text " + notice + "\nexpect-text Exit\nexpect-no-text Delete\n" + kLeave);
  EXPECT_EQ(Setting(phone, u"Save To Camera"), 1u);
}

// The sheet's soft keys do what their labels say, pressed or tapped: "Back"
// leaves keeping the edit, as "ok" does; "Menu" opens a menu whose "OK" keeps
// it and whose "Cancel" throws it away.
TEST(SettingsSheetSoftKeys, BackAndTheMenuLeaveTheSheetAsTheySay) {
  const struct {
    const char* name;
    const char* leave;
    DWORD shutterSound;  // kept: 1, thrown away: 0
  } cases[] = {
      {"Back key", "key f1\n", 1},
      {"Back tapped", "tap-text Back\n", 1},
      {"Menu, OK", "key f2\nwait-until text Cancel\ntap-text OK\n", 1},
      {"Menu tapped, Cancel", "tap-text Menu in 0 290 240 30\nwait-until text Cancel\ntap-text Cancel\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto owned = PhoneOf(kLayoutB);
    ScriptedPhone& phone = *owned;
    SetSetting(phone, u"Shutter Sound", 0);
    Script(phone, std::string(kLaunch) + "key f1\nwait 400\n" + Tap(LayoutId::B, 77) + Tap(LayoutId::B, kLayoutB.settings) +
                      "wait-until window PropertySheet\n"
                      "wait-until text Settings\n"
                      "tap-text Off beside \"Shutter sound:\"\n"
                      "wait-until text On in 100 150 140 40\n"
                      "tap-text On in 100 150 140 40\n"
                      "wait-until no-text Off beside \"Shutter sound:\"\n" +
                      c.leave +
                      "wait-until gone PropertySheet\n"
                      "wait-until text Settings\n"
                      "wait 1000\n" +
                      kLeave);
    EXPECT_EQ(Setting(phone, u"Shutter Sound"), c.shutterSound);
  }
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, ScreenTextVisitTest, ::testing::Values(kLayoutB, kLayoutA),
                         [](const auto& param) { return std::string("Layout") + param.param.name; });

}  // namespace
}  // namespace kelo::sim::test
