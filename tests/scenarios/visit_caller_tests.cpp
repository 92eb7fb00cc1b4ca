// Visits started by another program through the capture entry: in launch mode 2
// the picture taken goes back to the caller by the name it asked for; in launch
// mode 1 the message composer gets a picture or clip that fits its message.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/audio_service.h"
#include "registry/registry.h"
#include "script_harness.h"
#include "support/host_files.h"

namespace kelo::sim::test {
namespace {

struct Layout {
  const char* name;
  std::u16string model;
  // The key that leaves with the picture on the review page (layout B); layout
  // A shows no review page, so the saved picture ends the visit by itself.
  const char* leaveKey;
};

// Width and height from a JPEG's first start-of-frame marker; (0, 0) when
// there is none.
std::pair<int, int> JpegSize(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (data.size() < 4 || data[0] != 0xFF || data[1] != 0xD8) return {0, 0};
  size_t at = 2;
  while (at + 9 < data.size() && data[at] == 0xFF) {
    const unsigned char marker = data[at + 1];
    const size_t length = (size_t{data[at + 2]} << 8) | data[at + 3];
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
      return {(data[at + 7] << 8) | data[at + 8], (data[at + 5] << 8) | data[at + 6]};
    at += 2 + length;
  }
  return {0, 0};
}

void ExpectPictureReturned(const Layout& layout) {
  ScriptedPhoneOptions options;
  options.installImage = true;
  options.model = layout.model;
  ScriptedPhone phone(options);
  const ScriptRun run = phone.run(
      "launch camera mode 2 text \"Kelo Notes\" still size 640x480 name shot.jpg\n"
      "wait-until window ClsKeloCamera\n"
      "wait 6000\n"
      "key enter\n"
      "wait 8000\n"
      "screenshot shot.png\n" +
      (*layout.leaveKey ? "key " + std::string(layout.leaveKey) + "\n" : std::string()) +
      "wait-until gone ClsKeloCamera timeout 20000\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_TRUE(run.printed("visit-end result=0x00000000 file=\\My Documents\\My Pictures\\shot.jpg"))
      << "the caller gets the picture by the name it asked for: " << (run.lines.empty() ? "" : run.lines.back());
  const auto size = JpegSize(phone.root() / "My Documents" / "My Pictures" / "shot.jpg");
  EXPECT_EQ(size, (std::pair{640, 480})) << "at the size the caller asked for";
  EXPECT_FALSE(std::filesystem::exists(phone.root() / "My Documents" / "My Pictures" / "IMG001.jpg"));
}

TEST(CallerVisit, LaunchModeTwoReturnsThePictureToItsCallerLayoutB) {
  ExpectPictureReturned(Layout{"B", u"Gannet", "f1"});
}

TEST(CallerVisit, LaunchModeTwoReturnsThePictureToItsCallerLayoutA) {
  ExpectPictureReturned(Layout{"A", u"Kelo Heron", ""});
}

// --- The message composer (launch mode 1) ------------------------------------

// What ffprobe says of a clip's first video stream and its container:
// "codec,width,height" and the duration in seconds; empty and -1 when it cannot.
struct Probe {
  std::string video;
  double seconds = -1;
};
Probe ProbeClip(const std::filesystem::path& clip) {
  const auto ask = [&](const std::string& entries) {
    const std::string command = std::string(KELO_FFPROBE) + " -v error " + entries +
                                " -of csv=p=0 '" + clip.string() + "' 2>/dev/null";
    std::string out = kelo::test::commandOutput(command);
    while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
    return out;
  };
  Probe probe;
  probe.video = ask("-select_streams v:0 -show_entries stream=codec_name,width,height");
  const std::string duration = ask("-show_entries format=duration");
  if (!duration.empty()) probe.seconds = std::stod(duration);
  return probe;
}

struct ComposerLayout {
  const char* name;
  std::u16string model;
  const char* switchKey;  // the key that reaches the camera as VK_RIGHT
  // Leaves the review page handing the file back (layout B); empty where the
  // saved file ends the visit by itself (layout A, no review page).
  const char* handBackKey;
  // The message-size rules (picture size, 3gp clips with a budget) belong to
  // layout B's phones; layout A takes its usual sizes.
  bool messageSizes;
};

class ComposerVisitTest : public ::testing::TestWithParam<ComposerLayout> {
 protected:
  // A phone whose messages may be `kilobytes` large.
  std::unique_ptr<ScriptedPhone> phoneWithMessages(DWORD kilobytes) {
    ScriptedPhoneOptions options;
    options.installImage = true;
    options.model = GetParam().model;
    auto phone = std::make_unique<ScriptedPhone>(options);
    EXPECT_TRUE(phone->phone().registry().setDword(RegistryRoot::LocalMachine, u"Software\\Jataayu\\MMS\\USER",
                                                   u"OutgoingMessageSize", kilobytes));
    return phone;
  }
  std::string handBack() const {
    return *GetParam().handBackKey ? "key " + std::string(GetParam().handBackKey) + "\n" : std::string();
  }
};

// Messages of 30 kB: the switch to video is refused with the refusal sound and
// the picture goes back to the composer. Layout B takes it at the message size
// 320 x 240 and saves that size as the composer's.
TEST_P(ComposerVisitTest, ASmallMessageGetsAPictureOfTheMessageSize) {
  auto phone = phoneWithMessages(30);
  ScriptRun run = phone->run(
      "launch camera mode 1 text \"Add to MMS Message\"\n"
      "wait-until window ClsKeloCamera\n"
      "wait 6000\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  auto& audio = AudioService::of(phone->phone());
  audio.clearPlays();
  run = phone->run("key " + std::string(GetParam().switchKey) + "\nwait 1000\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  bool refused = false;
  for (const SoundPlay& play : audio.plays())
    refused |= play.path.size() >= 11 && play.path.compare(play.path.size() - 11, 11, u"disable.wav") == 0;
  EXPECT_TRUE(refused) << "no video for a 30 kB message";

  run = phone->run("key enter\nwait 8000\n" + handBack() + "wait-until gone ClsKeloCamera timeout 20000\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_TRUE(run.printed("visit-end result=0x00000000 file=\\My Documents\\My Pictures\\IMG001.jpg"))
      << (run.lines.empty() ? "" : run.lines.back());
  const bool messageSizes = GetParam().messageSizes;
  EXPECT_EQ(JpegSize(phone->root() / "My Documents" / "My Pictures" / "IMG001.jpg"),
            (messageSizes ? std::pair{320, 240} : std::pair{1600, 1200}));

  phone->finish();
  auto& registry = phone->phone().registry();
  const auto saved = [&](const char16_t* name) {
    return registry.getDword(RegistryRoot::LocalMachine, u"SOFTWARE\\KELO\\CAMERA", name);
  };
  EXPECT_EQ(saved(u"FromMmsCSize"), messageSizes ? std::optional<uint32_t>(4) : std::nullopt)
      << "the composer's picture size, raised to what a 30 kB message takes";
  EXPECT_EQ(saved(u"Rezolution"), std::nullopt) << "the camera's own picture size is left alone";
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, ComposerVisitTest,
                         ::testing::Values(ComposerLayout{"B", u"Gannet", "down", "f1", true},
                                           ComposerLayout{"A", u"Kelo Heron", "up", "", false}),
                         [](const auto& param) { return std::string("Layout") + param.param.name; });

class ComposerClipTest : public ComposerVisitTest {};

// Messages of 100 kB: a 176 x 144 3gp clip whose budget, shown in kilobytes,
// runs out after six seconds (16 kB a second) and stops the recording by
// itself; the clip goes back to the composer.

TEST_P(ComposerClipTest, AClipStopsWhenTheMessageBudgetRunsOut) {
  auto phone = phoneWithMessages(100);
  ScriptRun run = phone->run(
      "launch camera mode 1 text \"Add to MMS Message\"\n"
      "wait-until window ClsKeloCamera\n"
      "wait 6000\n"
      "key " + std::string(GetParam().switchKey) + "\n"
      "wait 3000\n"
      "key enter\n"
      "wait 2500\n"
      "screenshot budget.png\n"
      "wait-until file \"\\My Documents\\My Pictures\\MOV001.3gp\" timeout 30000\n"
      "wait 3000\n" +
      handBack() + "wait-until gone ClsKeloCamera timeout 20000\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_TRUE(run.printed("visit-end result=0x00000000 file=\\My Documents\\My Pictures\\MOV001.3gp"))
      << (run.lines.empty() ? "" : run.lines.back());
  const Probe probe = ProbeClip(phone->root() / "My Documents" / "My Pictures" / "MOV001.3gp");
  EXPECT_EQ(probe.video, "h263,176,144");
  EXPECT_GT(probe.seconds, 5.0);
  EXPECT_LT(probe.seconds, 7.5) << "the budget stopped the recording";
  EXPECT_TRUE(std::filesystem::exists(phone->hostDir() / "budget.png"));
}

INSTANTIATE_TEST_SUITE_P(LayoutB, ComposerClipTest,
                         ::testing::Values(ComposerLayout{"B", u"Gannet", "down", "f1", true}));

}  // namespace
}  // namespace kelo::sim::test
