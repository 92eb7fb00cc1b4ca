// A self-timed picture in a whole visit: the 10-second timer sounds its cue each
// second and the picture's file appears only once the count is over.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "audio/audio_service.h"
#include "registry/registry.h"
#include "script_harness.h"

namespace kelo::sim::test {
namespace {

// The test runs once for each Layout. The name ends up in the test's name, as in LayoutA, and the
// model decides which phone is simulated.
struct Layout {
  const char* name;
  std::u16string model;
};

class SelfTimerVisitTest : public ::testing::TestWithParam<Layout> {};

// The sizes are compared first because the subtraction is unsigned: "beep.wav" against "timer.wav"
// would give 8 - 9, which wraps, and compare would throw out_of_range.
bool EndsWith(const std::u16string& text, const std::u16string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_P(SelfTimerVisitTest, TenSecondTimerCuesEachSecondThenTakesThePicture) {
  ScriptedPhoneOptions options;
  options.installImage = true;
  options.model = GetParam().model;
  ScriptedPhone phone(options);
  // The value 2 selects the ten-second count. It is written before the launch, so the camera finds
  // it when it starts.
  ASSERT_TRUE(phone.phone().registry().setDword(RegistryRoot::LocalMachine, u"SOFTWARE\\KELO\\CAMERA",
                                                u"Self Timer", 2));
  const std::filesystem::path picture = phone.root() / "My Documents" / "My Pictures" / "IMG001.jpg";

  ScriptRun run = phone.run("launch camera\nwait-until window ClsKeloCamera\nwait 6000\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  auto& audio = AudioService::of(phone.phone());
  // Sounds played during start-up are dropped here, so the list read below starts with the key
  // press.
  audio.clearPlays();
  // 9500 ms ends half a second before the count does. The 5000 ms of the next run reach 14.5 s,
  // which leaves 4.5 s for the picture to be taken and written.
  run = phone.run("key enter\nwait 9500\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_FALSE(std::filesystem::exists(picture)) << "no picture before the ten seconds are over";

  run = phone.run("wait 5000\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_TRUE(std::filesystem::exists(picture)) << "the picture follows the count";

  std::vector<Duration> cues;
  for (const SoundPlay& play : audio.plays())
    if (EndsWith(play.path, u"timer.wav")) cues.push_back(play.at);
  ASSERT_EQ(cues.size(), 9u) << "one cue after each second but the last";
  // Nine cues give eight gaps, so the loop starts at the second cue. The cast drops any part of a
  // millisecond before the exact comparison.
  for (size_t i = 1; i < cues.size(); ++i)
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(cues[i] - cues[i - 1]).count(), 1000)
        << "cue " << i;

  run = phone.run("send ClsKeloCamera 0x0111 1 0\nwait-until gone ClsKeloCamera\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_TRUE(std::filesystem::exists(picture));
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, SelfTimerVisitTest,
                         ::testing::Values(Layout{"B", u"Gannet"}, Layout{"A", u"Kelo Heron"}),
                         [](const auto& param) { return std::string("Layout") + param.param.name; });

}  // namespace
}  // namespace kelo::sim::test
