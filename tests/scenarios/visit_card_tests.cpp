// A clip recorded onto the storage card when the card is pulled out: the
// recording stops, what was recorded is kept in main memory, the camera tells
// the user and goes on from main memory, where the next clip is recorded; both
// locations are saved as main memory.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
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

constexpr char16_t kCameraKey[] = u"SOFTWARE\\KELO\\CAMERA";

struct Layout {
  const char* name;
  std::u16string model;
  LayoutId id;
};

void PrintTo(const Layout& layout, std::ostream* out) { *out << "Layout" << layout.name; }

class CardRemovedVisitTest : public ::testing::TestWithParam<Layout> {
 protected:
  // The composed panel where the video page's recording clock is drawn.
  std::vector<uint16_t> clockPlace(ScriptedPhone& phone) const {
    const LayoutElement& e = *FindLayoutElement(GetParam().id, 117);
    const std::vector<uint16_t> panel = Display::of(&phone.phone())->panel().compose();
    std::vector<uint16_t> out;
    for (int y = e.top(); y < e.bottom(); ++y)
      for (int x = e.left(); x < e.right(); ++x)
        out.push_back(panel[size_t(GetParam().id == LayoutId::A ? y + (319 - x) * 240 : x * 240 + (239 - y))]);
    return out;
  }
};

std::vector<std::filesystem::path> FilesWithExtension(const std::filesystem::path& folder, const char* extension) {
  std::vector<std::filesystem::path> found;
  if (!std::filesystem::exists(folder)) return found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().extension() == extension) found.push_back(entry.path());
  return found;
}

TEST_P(CardRemovedVisitTest, CardPulledDuringARecordingMovesTheCameraToMainMemory) {
  ScriptedPhone phone({.installImage = true, .model = GetParam().model});
  ASSERT_TRUE(setCameraSettings(phone, {{u"Mode", 1}, {u"Video Extension", 0}, {u"Mp4 Size", 1}, {u"Video Sound", 0},
                                        {u"Save To Video", 0}, {u"Save To Camera", 0}}));
  auto& registry = phone.phone().registry();
  ScriptRun run = phone.run(
      "card insert\n"
      "launch camera\n"
      "wait-until window ClsKeloCamera\n"
      "wait 6000\n"
      "key enter\n"
      "wait 5000\n"
      "card remove\n"
      "wait 2000\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  const std::vector<uint16_t> clock = clockPlace(phone);
  run = phone.run("wait 8000\nscreenshot removed.png\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_EQ(clockPlace(phone), clock) << "the recording clock stopped with the recording";
  EXPECT_FALSE(run.printed("visit-end")) << "the camera still runs";
  const std::filesystem::path pictures = phone.root() / "My Documents" / "My Pictures";
  EXPECT_EQ(FilesWithExtension(pictures, ".mp4").size(), 1u) << "the cut clip is kept in main memory";

  // The notice goes, the preview comes back and the next clip goes to main memory.
  run = phone.run(
      "key enter\n"
      "wait 6000\n"
      "key enter\n"
      "wait 4000\n"
      "key enter\n"
      "wait 20000\n"
      "send ClsKeloCamera 0x0111 1 0\n"
      "wait-until gone ClsKeloCamera timeout 30000\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_EQ(FilesWithExtension(pictures, ".mp4").size(), 2u) << "a clip in main memory after the removal";
  EXPECT_EQ(registry.getDword(RegistryRoot::LocalMachine, kCameraKey, u"Save To Video"), std::optional<uint32_t>(1));
  EXPECT_EQ(registry.getDword(RegistryRoot::LocalMachine, kCameraKey, u"Save To Camera"), std::optional<uint32_t>(1));
}

// A clip long enough to be finalised on the stop thread: the card goes, the
// recording ends, and the clock on the video page stands still from then on.
TEST_P(CardRemovedVisitTest, TheClockStopsWhenTheCardGoesDuringALongClip) {
  ScriptedPhone phone({.installImage = true, .model = GetParam().model});
  ASSERT_TRUE(setCameraSettings(phone, {{u"Mode", 1}, {u"Video Extension", 0}, {u"Mp4 Size", 0}, {u"Video Sound", 1},
                                        {u"Save To Video", 0}, {u"Save To Camera", 0}}));
  ScriptRun run = phone.run(
      "card insert\n"
      "launch camera\n"
      "wait-until window ClsKeloCamera\n"
      "wait 6000\n"
      "key enter\n"
      "wait 15000\n"
      "card remove\n"
      "wait 2000\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  const std::vector<uint16_t> clock = clockPlace(phone);
  run = phone.run("wait 5000\nscreenshot long-removed.png\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_EQ(clockPlace(phone), clock) << "the recording clock stopped with the recording";
  run = phone.run("send ClsKeloCamera 0x0111 1 0\nwait-until gone ClsKeloCamera timeout 30000\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, CardRemovedVisitTest,
                         ::testing::Values(Layout{"B", u"Gannet", LayoutId::B}, Layout{"A", u"Kelo Heron", LayoutId::A}),
                         [](const auto& param) { return std::string("Layout") + param.param.name; });

}  // namespace
}  // namespace kelo::sim::test
