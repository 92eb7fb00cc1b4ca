// Camera visits through the review pages: a picture reviewed and assigned to a
// contact from the option list (layout A has no review page, so nothing is
// assigned), a clip reviewed and played, a burst browsed with one deleted, and
// layout A keeping a burst and a clip without review.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "debug/debug_log.h"
#include "display/display.h"
#include "display/panel.h"
#include "layout_table.h"
#include "registry/registry.h"
#include "script_harness.h"
#include "support/drawn_text.h"
#include "support/host_files.h"

namespace kelo::sim::test {
namespace {

struct Layout {
  const char* name;
  std::u16string model;
  const char* rightSoftKey;  // the physical key that reaches the camera as its right soft key
  bool reviews;
};

class ReviewVisitTest : public ::testing::TestWithParam<Layout> {};

// A phone of `model` with the phone image, whose camera settings start with
// `settings` (DWORD values under the camera's key).
std::unique_ptr<ScriptedPhone> PhoneWith(std::u16string model,
                                         std::initializer_list<std::pair<const char16_t*, DWORD>> settings = {}) {
  ScriptedPhoneOptions options;
  options.installImage = true;
  options.model = std::move(model);
  auto phone = std::make_unique<ScriptedPhone>(options);
  for (const auto& [name, value] : settings)
    EXPECT_TRUE(phone->phone().registry().setDword(RegistryRoot::LocalMachine, u"SOFTWARE\\KELO\\CAMERA", name, value))
        << "setting " << std::string(name, name + std::char_traits<char16_t>::length(name));
  return phone;
}

// The start of every visit here: the camera up and previewing.
constexpr const char* kLaunch = "launch camera\nwait-until window ClsKeloCamera\nwait 6000\n";
// Its end: the window told to leave (IDOK) and gone.
constexpr const char* kLeave = "send ClsKeloCamera 0x0111 1 0\nwait-until gone ClsKeloCamera\n";

// The finalising progress the camera's window was told, in order.
std::vector<int> SavingProgress(ScriptedPhone& phone) {
  constexpr std::string_view kLine = "WM_SAVING message , m_nProgress : ";
  std::vector<int> progress;
  for (const std::string& line : phone.phone().debug().snapshot())
    if (const size_t at = line.find(kLine); at != std::string::npos)
      progress.push_back(std::stoi(line.substr(at + kLine.size())));
  return progress;
}

// ffprobe's lines for a clip's streams: "codec,width,height" for video and
// "codec,rate" for sound; empty when it cannot read the clip.
std::string Probe(const std::filesystem::path& clip) {
  std::string out;
  for (const char* entries : {"-select_streams v:0 -show_entries stream=codec_name,width,height",
                              "-select_streams a:0 -show_entries stream=codec_name,sample_rate"}) {
    const std::string command =
        std::string(KELO_FFPROBE) + " -v error " + entries + " -of csv=p=0 '" + clip.string() + "' 2>/dev/null";
    out += kelo::test::commandOutput(command);
  }
  return out;
}

std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_P(ReviewVisitTest, APictureReviewedAssignedAndKept) {
  auto owned = PhoneWith(GetParam().model);
  ScriptedPhone& phone = *owned;
  const std::string right = std::string("key ") + GetParam().rightSoftKey + "\nwait 600\n";
  const ScriptRun run = phone.run(std::string(kLaunch) + "key enter\nwait 6000\n" + right +
                                  "key enter\nwait 3000\n" + kLeave);
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();

  ASSERT_TRUE(std::filesystem::exists(phone.root() / "My Documents" / "My Pictures" / "IMG001.jpg"))
      << "the reviewed picture is kept";
  const std::filesystem::path records = phone.root() / "Windows" / "Contacts" / "Pictures";
  int assigned = 0;
  if (std::filesystem::exists(records)) {
    for (const auto& entry : std::filesystem::directory_iterator(records))
      assigned += Read(entry.path()).find("picture: \\My Documents\\My Pictures\\IMG001.jpg") != std::string::npos;
  }
  EXPECT_EQ(assigned, GetParam().reviews ? 1 : 0);
}

// The screen point over canvas point (x, y) on layout B.
POINT ScreenOfCanvasB(int x, int y) { return POINT{239 - y, x}; }

// Whether the panel shows `label` as the text of the list row at placement
// `background` (layout B): every pixel the label sets in the row's text box is
// black on the panel.
bool RowShows(ScriptedPhone& phone, int background, const char16_t* label) {
  const LayoutElement& row = *FindLayoutElement(LayoutId::B, background);
  RECT box = {};
  for (int n = 118; n <= 122; ++n) {
    const LayoutElement& e = *FindLayoutElement(LayoutId::B, n);
    if (e.top() >= row.y() && e.top() < row.y() + row.height()) box = RECT{e.left(), e.top(), e.right(), e.bottom()};
  }
  std::vector<POINT> pixels;
  phone.onPhoneThread([&] { pixels = kelo::test::DrawnTextPixels(label, box, 10, DT_SINGLELINE | DT_VCENTER); });
  if (pixels.size() < 20) return false;
  const std::vector<uint16_t> panel = Display::of(&phone.phone())->panel().compose();
  for (const POINT& p : pixels) {
    const POINT s = ScreenOfCanvasB(p.x, p.y);
    if (panel[size_t(s.y * 240 + s.x)] != 0) return false;
  }
  return true;
}

// Layout B's picture list, as the user reads it from the top, and its top row
// tapped: the picture is assigned to a contact.
TEST(ReviewVisit, ThePictureListReadsAsItActs) {
  auto owned = PhoneWith(u"Gannet");
  ScriptedPhone& phone = *owned;
  ScriptRun run = phone.run(std::string(kLaunch) + "key enter\nwait 6000\nkey f1\nwait 600\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  const char16_t* labels[] = {u"Assign to Contact", u"Send via MMS", u"Send via E-mail", u"Open in Pictures"};
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(RowShows(phone, 56 - k, labels[k])) << "row " << k << " from the top";

  const LayoutElement& top = *FindLayoutElement(LayoutId::B, 56);
  const POINT tap = ScreenOfCanvasB(top.x() + top.width() / 2, top.y() + top.height() / 2);
  run = phone.run("tap " + std::to_string(tap.x) + " " + std::to_string(tap.y) + "\nwait 3000\n" + kLeave);
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  const std::filesystem::path records = phone.root() / "Windows" / "Contacts" / "Pictures";
  ASSERT_TRUE(std::filesystem::exists(records)) << "nothing was assigned";
  std::string assigned;
  for (const auto& entry : std::filesystem::directory_iterator(records)) assigned += Read(entry.path());
  EXPECT_NE(assigned.find("picture: \\My Documents\\My Pictures\\IMG001.jpg"), std::string::npos) << assigned;
}

// The option lists as the user reads them off the screen, top row first, and a
// row tapped by its text: it does what it says.
TEST(ReviewVisit, ThePictureListDoesWhatItsRowsRead) {
  auto owned = PhoneWith(u"Gannet");
  ScriptedPhone& phone = *owned;
  // The rows of the picture list on layout B's panel (the canvas from x 40, y 118
  // turned), below its title.
  const std::string list = " in 25 40 97 240\n";
  ScriptRun run = phone.run(std::string(kLaunch) +
                            "key enter\nwait-until text Delete timeout 20000\nkey f1\n"
                            "wait-until text \"Assign to Contact\" row 1" + list +
                            "expect-text \"Send via MMS\" row 2" + list +
                            "expect-text \"Send via E-mail\" row 3" + list +
                            "expect-text \"Open in Pictures\" row 4" + list +
                            "tap-text \"Open in Pictures\"\nwait 3000\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  std::string opened;
  const std::filesystem::path requests = phone.root() / "Windows" / "Pictures" / "Requests";
  ASSERT_TRUE(std::filesystem::exists(requests)) << "Pictures was not asked";
  for (const auto& entry : std::filesystem::directory_iterator(requests)) opened += Read(entry.path());
  EXPECT_NE(opened.find("IMG001.jpg"), std::string::npos) << opened;
  run = phone.run(kLeave);
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
}

TEST(ReviewVisit, TheClipListDoesWhatItsRowsRead) {
  auto owned = PhoneWith(u"Gannet", {{u"Mode", 1}, {u"Video Extension", 1}, {u"VideoMmsMode", 0}});
  ScriptedPhone& phone = *owned;
  // The three rows of the clip list on layout B's panel, below its title.
  const std::string list = " in 25 40 73 240\n";
  ScriptRun run = phone.run(std::string(kLaunch) +
                            "key enter\nwait 3000\nkey enter\nwait-until text Delete timeout 30000\nkey f1\n"
                            "wait-until text Play row 1" + list +
                            "expect-text \"Send via MMS\" row 2" + list +
                            "expect-text \"Send via E-mail\" row 3" + list +
                            "tap-text \"Send via MMS\"\nwait 3000\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  std::string sent;
  const std::filesystem::path outbox = phone.root() / "Windows" / "Messaging" / "Outbox";
  ASSERT_TRUE(std::filesystem::exists(outbox)) << "nothing was sent";
  for (const auto& entry : std::filesystem::directory_iterator(outbox)) sent += Read(entry.path());
  EXPECT_NE(sent.find("MOV001.3gp"), std::string::npos) << sent;
  EXPECT_NE(sent.find("MMS"), std::string::npos) << "by MMS: " << sent;
  run = phone.run(kLeave);
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
}

// A clip whose first frame went missing: the video page stays with notice 4,
// and answering it brings the preview back for the next clip.
TEST(ReviewVisit, AClipWithoutItsFirstFrameLeavesTheCameraRecording) {
  auto owned = PhoneWith(u"Gannet", {{u"Mode", 1}, {u"Video Extension", 1}, {u"VideoMmsMode", 0}});
  ScriptedPhone& phone = *owned;
  ScriptRun run = phone.run(std::string(kLaunch) + "key enter\nwait 2000\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  ASSERT_TRUE(std::filesystem::remove(phone.root() / "temp.bmp")) << "the recording kept its first frame";
  run = phone.run(
      "key enter\nwait 3000\n"
      "key enter\nwait 3000\n"
      "key enter\nwait 2000\nkey enter\n"
      "wait-until file \"\\My Documents\\My Pictures\\MOV002.3gp\" timeout 20000\nwait 3000\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_FALSE(run.printed("visit-end")) << "the camera stays";
  EXPECT_TRUE(std::filesystem::exists(phone.root() / "My Documents" / "My Pictures" / "MOV001.3gp"));
  run = phone.run(kLeave);
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
}

// A 3gp clip with sound recorded for 15 s on layout B (without the MMS size
// limit, which would end it early), finalised, shown on the video review page
// and played from its list.
TEST(ReviewVisit, AClipRecordedReviewedAndPlayed) {
  auto owned = PhoneWith(u"Gannet", {{u"Mode", 1}, {u"Video Extension", 1}, {u"Video Sound", 1}, {u"VideoMmsMode", 0}});
  ScriptedPhone& phone = *owned;
  const ScriptRun run = phone.run(
      std::string(kLaunch) +
      "key enter\n"
      "wait 15000\n"
      "key enter\n"
      "wait 1\n"
      "screenshot saving.png\n"
      "wait 20000\n"
      "screenshot review-video.png\n"
      "key f1\n"
      "wait 600\n"
      "key enter\n"
      "wait 5000\n" +
      kLeave);
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  // The saving bar is driven by the finaliser's progress, from 0 to 100 and
  // never back.
  const std::vector<int> progress = SavingProgress(phone);
  ASSERT_FALSE(progress.empty()) << "the saving progress was shown";
  EXPECT_EQ(progress.front(), 0);
  EXPECT_EQ(progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  const std::filesystem::path plays = phone.root() / "Windows" / "Media Player" / "Plays";
  ASSERT_TRUE(std::filesystem::exists(plays)) << "the player was started";
  std::string records;
  for (const auto& entry : std::filesystem::directory_iterator(plays)) records += Read(entry.path());
  EXPECT_NE(records.find("container: 3gp"), std::string::npos) << records;
  EXPECT_NE(records.find("result: played"), std::string::npos) << records;
  EXPECT_EQ(records.find("audio: none"), std::string::npos) << "the clip has its sound: " << records;
}

// A burst of 9 on layout B, browsed to the 4th picture, which the delete button
// and the answer Yes remove; the other eight stay.
TEST(ReviewVisit, ABurstOfNineBrowsedAndOneDeleted) {
  auto owned = PhoneWith(u"Gannet", {{u"Burst", 2}});
  ScriptedPhone& phone = *owned;
  const LayoutElement* button = FindLayoutElement(LayoutId::B, 146);
  ASSERT_NE(button, nullptr);
  const std::string tapDelete = "tap " + std::to_string((button->left() + button->right()) / 2) + " " +
                                std::to_string((button->top() + button->bottom()) / 2) + "\nwait 600\n";
  // The phone's down key reaches the camera as Right on this layout.
  const std::string next = "key down\nwait 600\n";
  const ScriptRun run = phone.run(std::string(kLaunch) + "key enter\nwait 30000\n" + next + next + next + tapDelete +
                                  "key enter\nwait 2000\n" + kLeave);
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  const std::filesystem::path folder = phone.root() / "My Documents" / "My Pictures";
  for (int n = 1; n <= 9; ++n) {
    const std::string name = "IMG00" + std::to_string(n) + ".jpg";
    EXPECT_EQ(std::filesystem::exists(folder / name), n != 4) << name;
  }
}

// Layout A has no review pages: a burst of 9 leaves nine pictures and the
// preview back at once; a 15-second 3gp clip with sound is finalised with its
// saving progress and the video page stays.
TEST(ReviewVisit, LayoutAKeepsABurstOfNineWithoutReview) {
  auto owned = PhoneWith(u"Kelo Heron", {{u"Burst", 2}, {u"Rezolution", 3}});
  ScriptedPhone& phone = *owned;
  const ScriptRun run = phone.run(std::string(kLaunch) +
                                  "key enter\n"
                                  "wait-until file \"\\My Documents\\My Pictures\\IMG009.jpg\" timeout 60000\n"
                                  "wait 2000\n" +
                                  kLeave);
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  const std::filesystem::path folder = phone.root() / "My Documents" / "My Pictures";
  for (int n = 1; n <= 9; ++n) {
    const std::string name = "IMG00" + std::to_string(n) + ".jpg";
    EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
  }
}

TEST(ReviewVisit, LayoutAFinalisesAClipWithoutReview) {
  auto owned = PhoneWith(u"Kelo Heron", {{u"Mode", 1}, {u"Video Extension", 1}, {u"Video Sound", 1}});
  ScriptedPhone& phone = *owned;
  ScriptRun run = phone.run(std::string(kLaunch) +
                            "key enter\n"
                            "wait 15000\n"
                            "key enter\n"
                            "wait-until file \"\\My Documents\\My Pictures\\MOV001.3gp\" timeout 30000\n"
                            "wait 3000\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_FALSE(run.printed("visit-end")) << "the camera stays on its video page";
  const std::vector<int> progress = SavingProgress(phone);
  ASSERT_FALSE(progress.empty()) << "the saving progress was shown";
  EXPECT_EQ(progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

  const std::string probe = Probe(phone.root() / "My Documents" / "My Pictures" / "MOV001.3gp");
  EXPECT_NE(probe.find("h263,176,144"), std::string::npos) << probe;
  EXPECT_NE(probe.find("amr_nb,8000"), std::string::npos) << "the clip has its sound: " << probe;
  run = phone.run(kLeave);
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, ReviewVisitTest,
                         ::testing::Values(Layout{"B", u"Gannet", "f1", true},
                                           Layout{"A", u"Kelo Heron", "f2", false}),
                         [](const auto& param) { return std::string("Layout") + param.param.name; });

}  // namespace
}  // namespace kelo::sim::test
