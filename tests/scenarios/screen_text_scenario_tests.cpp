// The camera used as its user uses it, on both layouts, by the texts the screen
// shows: menus and lists read, highlighted and tapped; the notices' texts and
// answers; the settings sheet's fields by their labels; the photo page after a
// single picture, a burst and a timed picture; the review lists, each label's
// row doing what the label says. What each action did is checked where the
// user gets it: the registry, the pictures, the companion programs' records.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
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
};

void PrintTo(const Layout& layout, std::ostream* out) { *out << "layout " << layout.name; }

const Layout kLayoutB{"B", u"Gannet", LayoutId::B, "f1", "right"};
const Layout kLayoutA{"A", u"Kelo Heron", LayoutId::A, "f2", "left"};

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

INSTANTIATE_TEST_SUITE_P(BothLayouts, ScreenTextVisitTest, ::testing::Values(kLayoutB, kLayoutA),
                         [](const auto& param) { return std::string("Layout") + param.param.name; });

}  // namespace
}  // namespace kelo::sim::test
