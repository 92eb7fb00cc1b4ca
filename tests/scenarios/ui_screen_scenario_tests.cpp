// The camera's screens in a headless phone on both layouts: the photo and video
// pages, the menu bar on each of its screens, an open list and the frame list
// over the preview, checked on the panel's OSD layer; and a visit that changes
// settings through the menus and finds them again on the next launch.
//
// Set KELO_SCREENSHOT_DIR to keep the screenshots of a run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "display/display.h"
#include "display/panel.h"
#include "layout_table.h"
#include "registry/registry.h"
#include "script_harness.h"

namespace kelo::sim::test {
namespace {

constexpr uint32_t kTransparent = 0x40000;
constexpr uint32_t kWhiteWord = 0x3effe;
constexpr uint32_t kYellowWord = 0x3efc0;

struct Layout {
  const char* name;
  std::u16string model;
  LayoutId id;
  const char* openBar;   // the physical key that reaches the camera as the right soft key
  const char* leaveKey;  // ... as the left soft key
};

void PrintTo(const Layout& layout, std::ostream* out) { *out << "layout " << layout.name; }

class UiScreenTest : public ::testing::TestWithParam<Layout> {
 protected:
  static ScriptedPhoneOptions options(const Layout& layout) {
    ScriptedPhoneOptions o;
    o.installImage = true;
    o.model = layout.model;
    return o;
  }

  const LayoutElement& element(int number) const { return *FindLayoutElement(GetParam().id, number); }

  // A tap in the middle of screen rectangle `number`.
  std::string tap(int number) const {
    const LayoutElement& e = element(number);
    return "tap " + std::to_string((e.left() + e.right()) / 2) + " " + std::to_string((e.top() + e.bottom()) / 2) +
           "\nwait 400\n";
  }

  // The OSD word over canvas pixel (x, y).
  uint32_t word(ScriptedPhone& phone, int x, int y) const {
    const uint32_t* words = Display::of(&phone.phone())->panel().overlayWords();
    const int index = GetParam().id == LayoutId::A ? y + (319 - x) * 240 : x * 240 + (239 - y);
    return words[index];
  }

  // The composed panel pixel under canvas pixel (x, y), as its green level (0..63).
  int greenAt(ScriptedPhone& phone, int x, int y) const {
    const std::vector<uint16_t> panel = Display::of(&phone.phone())->panel().compose();
    const int index = GetParam().id == LayoutId::A ? y + (319 - x) * 240 : x * 240 + (239 - y);
    return (panel[size_t(index)] >> 5) & 0x3F;
  }

  // How many OSD words of a canvas box match.
  int count(ScriptedPhone& phone, int left, int top, int right, int bottom,
            const std::function<bool(uint32_t)>& match) const {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) n += match(word(phone, x, y));
    return n;
  }
  std::vector<uint32_t> wordsOf(ScriptedPhone& phone, int placement) const {
    const LayoutElement& e = element(placement);
    std::vector<uint32_t> out;
    for (int y = e.y(); y < e.y() + e.height(); ++y)
      for (int x = e.x(); x < e.x() + e.width(); ++x) out.push_back(word(phone, x, y));
    return out;
  }
  int opaqueIn(ScriptedPhone& phone, int placement) const {
    const LayoutElement& e = element(placement);
    return count(phone, e.x(), e.y(), e.x() + e.width(), e.y() + e.height(),
                 [](uint32_t w) { return w != kTransparent; });
  }
  int wordsInBox(ScriptedPhone& phone, int rectElement, uint32_t value) const {
    const LayoutElement& e = element(rectElement);
    return count(phone, e.left(), e.top(), e.right(), e.bottom(), [value](uint32_t w) { return w == value; });
  }

  // Runs the lines and keeps a screenshot under `name`.
  void step(ScriptedPhone& phone, const std::string& lines, const std::string& name) {
    const std::string file = std::string(GetParam().name) + "-" + name + ".png";
    const ScriptRun run = phone.run(lines + "screenshot " + file + "\n", name);
    ASSERT_EQ(run.status, kScriptDone) << name << ": " << run.errorText();
    if (const char* keep = std::getenv("KELO_SCREENSHOT_DIR")) {
      std::filesystem::create_directories(keep);
      std::filesystem::copy_file(phone.hostDir() / file, std::filesystem::path(keep) / file,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }

  // The bar slot of `menu` on the screen that holds it.
  int slotElement(int menu) const {
    const bool a = GetParam().id == LayoutId::A;
    static const int photoA[] = {1, 3, 4, 5, 6, 7, 8}, photoA2[] = {9, 10, 11, 12, 13, 14};
    static const int photoB[] = {1, 2, 3, 4, 5, 8, 9}, photoB2[] = {10, 11, 12, 13, 14};
    const int* first = a ? photoA : photoB;
    const int* second = a ? photoA2 : photoB2;
    for (int k = 0; k < 7; ++k)
      if (first[k] == menu) return 70 + k;
    for (int k = 0; k < (a ? 6 : 5); ++k)
      if (second[k] == menu) return 70 + k;
    return -1;
  }
};

TEST_P(UiScreenTest, PagesBarsListsAndTheFrameList) {
  ScriptedPhone phone(options(GetParam()));
  const std::string bar = std::string("key ") + GetParam().openBar + "\nwait 400\n";

  step(phone, "launch camera\nwait-until window ClsKeloCamera\nwait 3000\n", "photo");
  EXPECT_GT(opaqueIn(phone, 10), element(10).width() * element(10).height() / 4) << "the exit button";
  EXPECT_GT(opaqueIn(phone, 0), 0) << "the photo mode indicator";
  // The preview stands the way up the controls are drawn: the scene's colour bar
  // second from the left (yellow), its second from the right (blue) there.
  ASSERT_EQ(word(phone, 60, 50), kTransparent);
  ASSERT_EQ(word(phone, 260, 50), kTransparent);
  EXPECT_GT(greenAt(phone, 60, 50), 56) << "yellow on the left";
  EXPECT_LT(greenAt(phone, 260, 50), 8) << "blue on the right";
  EXPECT_EQ(word(phone, 160, 120), kTransparent) << "the preview shows through the key colour";
  EXPECT_GT(wordsInBox(phone, 15, kWhiteWord), 10) << "the left soft-key label";
  EXPECT_GT(wordsInBox(phone, 116, kWhiteWord), 3) << "the picture counter";
  EXPECT_EQ(opaqueIn(phone, 19), 0) << "no menu bar yet";

  step(phone, bar, "bar1");
  const LayoutElement& background = element(19);
  EXPECT_GT(opaqueIn(phone, 19), background.width() * background.height() / 2) << "the bar background";
  EXPECT_GT(opaqueIn(phone, 39), 0) << "menu 1 selected in slot 0";
  EXPECT_GT(opaqueIn(phone, 52), 0) << "the arrow to the second screen";
  // The left arrow sits on the bar background, so it shows as a change there.
  const std::vector<uint32_t> noArrow = wordsOf(phone, 37);
  EXPECT_EQ(word(phone, 160, 100), kTransparent) << "the preview above the bar";

  step(phone, tap(77), "bar2");
  EXPECT_NE(wordsOf(phone, 37), noArrow) << "the arrow back on the second screen";
  EXPECT_GT(opaqueIn(phone, 39), 0) << "the first menu of the second screen is selected";

  step(phone, tap(69) + tap(slotElement(4)), "list");
  EXPECT_GT(opaqueIn(phone, 31), 0) << "the title bar of a six-row list";
  EXPECT_GT(wordsInBox(phone, 104, 0), 5) << "the bottom row's text";
  EXPECT_GT(wordsInBox(phone, 115, 0), 5) << "the list's title";
  EXPECT_EQ(word(phone, 160, 3), kTransparent) << "the preview above the list";

  // 320 x 240 pictures (value 4, row 1), then the frame list on the second screen.
  step(phone, tap(79) + tap(77) + tap(slotElement(11)) + tap(85), "frames");
  EXPECT_GT(opaqueIn(phone, 62), 0) << "the browse arrows";
  EXPECT_GT(wordsInBox(phone, 60, kYellowWord), 5) << "the frame's name";
  const int framed = count(phone, 0, 0, 320, 240, [](uint32_t w) { return w != kTransparent; });
  EXPECT_GT(framed, 320 * 240 / 20) << "the frame covers part of the preview";
  EXPECT_EQ(word(phone, 160, 120), kTransparent) << "and leaves its middle";

  // Cancel the frame, leave the bar, switch to video through menu 1.
  step(phone, bar + tap(69) + tap(70) + tap(78) + "wait 2000\n", "videobar");
  EXPECT_GT(opaqueIn(phone, 19), 0) << "the video bar";
  step(phone, bar, "video");
  EXPECT_EQ(opaqueIn(phone, 19), 0) << "the bar closed";
  EXPECT_GT(opaqueIn(phone, 11), 0) << "the record button";
  EXPECT_GT(wordsInBox(phone, 117, kWhiteWord), 3) << "the seconds left";
  phone.finish();
}

// A visit that changes the picture size and the scene through the menus, goes to
// video and back and leaves; the next launch starts with what it chose.
TEST_P(UiScreenTest, MenuChangesAreKeptForTheNextVisit) {
  ScriptedPhone phone(options(GetParam()));
  const std::string bar = std::string("key ") + GetParam().openBar + "\nwait 400\n";
  const std::string leave = std::string("key ") + GetParam().leaveKey + "\nwait-until gone ClsKeloCamera\n";
  step(phone, "launch camera\nwait-until window ClsKeloCamera\nwait 3000\n", "visit-start");
  const std::vector<uint32_t> sizeBefore = wordsOf(phone, 9);
  const std::vector<uint32_t> sceneBefore = wordsOf(phone, 5);

  // 640 x 480 is value 3 of six (row 2); the third scene is value 2 of three (row 0).
  step(phone, bar + tap(slotElement(4)) + tap(80) + "wait 1500\n" + tap(slotElement(3)) + tap(78), "visit-changed");
  step(phone, tap(70) + tap(78) + "wait 1500\n", "visit-video");
  EXPECT_NE(wordsOf(phone, 0), sizeBefore) << "the video page's mode icon";
  step(phone, tap(70) + tap(79) + "wait 1500\n" + bar, "visit-photo");
  const std::vector<uint32_t> sizeAfter = wordsOf(phone, 9);
  const std::vector<uint32_t> sceneAfter = wordsOf(phone, 5);
  EXPECT_NE(sizeAfter, sizeBefore) << "the size indicator changed";
  EXPECT_NE(sceneAfter, sceneBefore) << "the scene indicator changed";
  ScriptRun run = phone.run(leave);
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  const auto stored = [&phone](const char16_t* name) {
    return phone.phone().registry().getDword(RegistryRoot::LocalMachine, u"SOFTWARE\\KELO\\CAMERA", name);
  };
  // Only the devices of layout B keep the picture size across visits.
  const bool sizeKept = GetParam().id == LayoutId::B;
  if (sizeKept) EXPECT_EQ(stored(u"Rezolution"), 3u);
  else EXPECT_NE(stored(u"Rezolution"), std::optional<uint32_t>(3u));
  EXPECT_EQ(stored(u"Scene"), 2u);

  step(phone, "launch camera\nwait-until window ClsKeloCamera\nwait 3000\n", "visit-again");
  if (sizeKept) EXPECT_EQ(wordsOf(phone, 9), sizeAfter) << "the next visit starts at 640 x 480";
  else EXPECT_EQ(wordsOf(phone, 9), sizeBefore) << "the next visit starts at the first size";
  EXPECT_EQ(wordsOf(phone, 5), sceneAfter) << "... with the chosen scene";
  run = phone.run(leave);
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_EQ(stored(u"Scene"), 2u);
  phone.finish();
}

// "MMS Size" chosen from the picture-size list: layout B takes its message
// size; layout A has none, so the size in force stays; either way the camera
// keeps running and takes the next picture.
TEST_P(UiScreenTest, TheMessageSizeNeverEndsTheVisit) {
  ScriptedPhone phone(options(GetParam()));
  const std::string bar = std::string("key ") + GetParam().openBar + "\nwait 400\n";
  step(phone, "launch camera\nwait-until window ClsKeloCamera\nwait 3000\n", "mms-start");
  const std::vector<uint32_t> sizeBefore = wordsOf(phone, 9);
  // The message size is value 0 of six: the top row, tapped through element 83.
  step(phone, bar + tap(slotElement(4)) + tap(83) + "wait 3000\n" + bar, "mms-chosen");
  if (GetParam().id == LayoutId::A) EXPECT_EQ(wordsOf(phone, 9), sizeBefore) << "the size in force stays";
  else EXPECT_NE(wordsOf(phone, 9), sizeBefore) << "the message size is taken";
  const ScriptRun run =
      phone.run("key enter\nwait-until file \"\\My Documents\\My Pictures\\IMG001.jpg\" timeout 20000\nwait 3000\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_FALSE(run.printed("visit-end")) << "the camera stays";
  phone.finish();
}

// With the date stamp and the GPS on, every text the screen shows reads whole:
// the stamp, the position with its closing second signs, and nothing with a
// hidden letter, on the photo page, with the menu bar and with a list open,
// across the GPS refreshes between them.
TEST_P(UiScreenTest, EveryTextReadsWhole) {
  ScriptedPhone phone(options(GetParam()));
  ASSERT_TRUE(phone.phone().registry().setDword(RegistryRoot::LocalMachine, u"SOFTWARE\\KELO\\CAMERA",
                                                u"Data and Timer Stamp", 1));
  ASSERT_TRUE(phone.phone().registry().setDword(RegistryRoot::LocalMachine, u"SOFTWARE\\KELO\\CAMERA", u"GPS", 1));
  const std::string bar = std::string("key ") + GetParam().openBar + "\nwait 3000\n";
  const auto texts = [&](const std::string& lines) {
    const ScriptRun run = phone.run(lines + "texts\n");
    EXPECT_EQ(run.status, kScriptDone) << run.errorText();
    std::vector<std::string> shown;
    for (const std::string& line : run.lines)
      if (line.rfind("text \"", 0) == 0) shown.push_back(line);
    return shown;
  };
  const auto reads = [](const std::vector<std::string>& shown, const std::string& text) {
    for (const std::string& line : shown)
      if (line.rfind("text \"" + text + "\" ", 0) == 0) return true;
    return false;
  };
  const std::vector<std::string> photo = texts("launch camera\nwait-until window ClsKeloCamera\nwait 20000\n");
  EXPECT_TRUE(reads(photo, "2026-06-01 09:00")) << "the date stamp";
  bool latitude = false, longitude = false;
  for (const std::string& line : photo) {
    latitude |= line.rfind("text \"N ", 0) == 0 && line.find("\"\" box") != std::string::npos;
    longitude |= line.rfind("text \"E ", 0) == 0 && line.find("\"\" box") != std::string::npos;
  }
  EXPECT_TRUE(latitude) << "the latitude with its second sign";
  EXPECT_TRUE(longitude) << "the longitude with its second sign";
  const std::vector<std::string> withBar = texts(bar);
  const std::vector<std::string> withList = texts("key enter\nwait 3000\n");
  EXPECT_TRUE(reads(withList, "Photo")) << "the list is open";
  for (const auto* shown : {&photo, &withBar, &withList})
    for (const std::string& line : *shown) EXPECT_EQ(line.find('?'), std::string::npos) << line;
  phone.finish();
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, UiScreenTest,
                         ::testing::Values(Layout{"B", u"Gannet", LayoutId::B, "f1", "f2"},
                                           Layout{"A", u"Kelo Heron", LayoutId::A, "f2", "f1"}),
                         [](const auto& param) { return std::string("Layout") + param.param.name; });

}  // namespace
}  // namespace kelo::sim::test
