// Leaving the camera while a long clip records: the End key, the exit tap and
// the OK command each stop the recording, the clip is finalised whole (ffprobe
// reads all of it, sound and video) and then the camera closes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>

#include "layout_table.h"
#include "registry/registry.h"
#include "script_harness.h"
#include "support/host_files.h"

namespace kelo::sim::test {
namespace {

constexpr int kExitArea = 63;

// The model builds the phone while id picks the layout table the tap point is read from, so the
// two must describe the same layout.
struct ExitCase {
  const char* name;
  const char* layout;
  std::u16string model;
  LayoutId id;
  const char* how;  // "end", "tap" or "ok"
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe the parameter,
// instead of dumping the struct's raw bytes.
void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name << "Layout" << c.layout; }

class LeaveWhileRecordingTest : public ::testing::TestWithParam<ExitCase> {};

// ffprobe's answer for one stream entry of the clip's stream `stream` ("v:0",
// "a:0"); empty when it cannot read it.
std::string ProbeStream(const std::filesystem::path& clip, const char* stream, const char* entries) {
  // The quotes keep the spaces in "My Documents" from splitting the path, and dropping stderr
  // leaves the output empty on an error. With p=0 the line starts at the first value, such as
  // "video,15.0".
  const std::string command = std::string(KELO_FFPROBE) + " -v error -select_streams " + stream +
                              " -show_entries stream=" + entries + " -of csv=p=0 '" + clip.string() +
                              "' 2>/dev/null";
  std::string out = kelo::test::commandOutput(command);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Text with no leading number, such as "N/A", counts as 0, so the caller's duration check fails
// with its message instead of an exception.
double Seconds(const std::string& text) {
  try {
    return std::stod(text);
  } catch (...) {
    return 0;
  }
}

TEST_P(LeaveWhileRecordingTest, TheClipIsFinalisedWholeAndTheCameraCloses) {
  const ExitCase& c = GetParam();
  ScriptedPhone phone({.installImage = true, .model = c.model});
  // Video Extension 0 goes with the MOV001.mp4 looked for below; the review scenarios set 1 and
  // expect a .3gp.
  ASSERT_TRUE(setCameraSettings(phone, {{u"Mode", 1}, {u"Video Extension", 0}, {u"Video Sound", 1}}));

  std::string leave;
  if (std::string(c.how) == "end") {
    leave = "key end\n";
  } else if (std::string(c.how) == "tap") {
    // The tap lands on the middle of the area: edges 10 and 31 give 20, by integer division.
    const LayoutElement& exit = *FindLayoutElement(c.id, kExitArea);
    leave = "tap " + std::to_string((exit.left() + exit.right()) / 2) + " " +
            std::to_string((exit.top() + exit.bottom()) / 2) + "\n";
  } else {
    // 0x0111 is WM_COMMAND and 1 is IDOK.
    leave = "post ClsKeloCamera 0x0111 1 0\n";
  }
  // Enter is pressed once, to start recording. No second press stops it, so the clip is still
  // running when the leave step comes, and the long timeout leaves room for finalising before the
  // window goes.
  const ScriptRun run = phone.run(
      "launch camera\n"
      "wait-until window ClsKeloCamera\n"
      "wait 4000\n"
      "key enter\n"
      "wait 15000\n" +
      leave + "wait-until gone ClsKeloCamera timeout 60000\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_TRUE(run.printed("visit-end")) << "the visit ended";

  const std::filesystem::path clip = phone.root() / "My Documents" / "My Pictures" / "MOV001.mp4";
  ASSERT_TRUE(std::filesystem::exists(clip));
  EXPECT_FALSE(std::filesystem::exists(phone.root() / "tem0001.tmp")) << "no working file left";
  const std::string video = ProbeStream(clip, "v:0", "codec_type,duration");
  const std::string audio = ProbeStream(clip, "a:0", "codec_type,duration");
  // rfind from position 0 is a prefix test. It must pass before substr(6) below, which cuts off
  // the six characters of "video," or "audio," and would throw on a shorter answer.
  ASSERT_EQ(video.rfind("video,", 0), 0u) << video;
  ASSERT_EQ(audio.rfind("audio,", 0), 0u) << audio;
  // The 14 s bound allows a second of slack on the 15 s wait.
  EXPECT_GT(Seconds(video.substr(6)), 14.0) << "the whole 15 s of video: " << video;
  EXPECT_GT(Seconds(audio.substr(6)), 14.0) << "the whole 15 s of sound: " << audio;
  phone.finish();
}

// Test names join exit and layout, as in "EndKeyLayoutA", and must stay unique within the suite.
INSTANTIATE_TEST_SUITE_P(
    Exits, LeaveWhileRecordingTest,
    ::testing::Values(ExitCase{"EndKey", "A", u"Kelo Heron", LayoutId::A, "end"},
                      ExitCase{"EndKey", "B", u"Gannet", LayoutId::B, "end"},
                      ExitCase{"ExitTap", "A", u"Kelo Heron", LayoutId::A, "tap"},
                      ExitCase{"ExitTap", "B", u"Gannet", LayoutId::B, "tap"},
                      ExitCase{"OkCommand", "A", u"Kelo Heron", LayoutId::A, "ok"},
                      ExitCase{"OkCommand", "B", u"Gannet", LayoutId::B, "ok"}),
    [](const auto& param) { return std::string(param.param.name) + "Layout" + param.param.layout; });

}  // namespace
}  // namespace kelo::sim::test
