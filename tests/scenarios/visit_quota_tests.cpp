// An mp4 clip recorded on a phone with little room left: the recording stops by
// itself when the free space reaches the reserve, and the clip it leaves is
// complete, as ffprobe reads it.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "registry/registry.h"
#include "script_harness.h"

namespace kelo::sim::test {
namespace {

struct Layout {
  const char* name;
  std::u16string model;
};

class QuotaClipVisitTest : public ::testing::TestWithParam<Layout> {};

// ffprobe's duration of the clip's container, or a negative number when it
// cannot read the file.
double ProbedDuration(const std::filesystem::path& clip) {
  std::string command = std::string(KELO_FFPROBE) +
                        " -v error -show_entries format=duration -of default=nw=1:nk=1 '" + clip.string() +
                        "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[128] = {};
  const size_t n = std::fread(buffer, 1, sizeof buffer - 1, pipe);
  const int status = ::pclose(pipe);
  if (status != 0 || n == 0) return -1;
  return std::atof(buffer);
}

std::vector<std::filesystem::path> Clips(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> clips;
  if (!std::filesystem::exists(folder)) return clips;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".mp4") clips.push_back(entry.path());
  return clips;
}

TEST_P(QuotaClipVisitTest, RecordingStopsWhenTheQuotaRunsOutAndTheClipIsComplete) {
  ScriptedPhoneOptions options;
  options.installImage = true;
  options.model = GetParam().model;
  ScriptedPhone phone(options);
  auto& registry = phone.phone().registry();
  for (const auto& [name, value] : {std::pair{u"Mode", 1u}, {u"Video Extension", 0u}, {u"Mp4 Size", 0u},
                                     {u"Video Sound", 0u}})
    ASSERT_TRUE(registry.setDword(RegistryRoot::LocalMachine, u"SOFTWARE\\KELO\\CAMERA", name, value));
  // The reserve (0x100000) and some 8 seconds of the 320x240 estimate above it.
  ScriptRun run = phone.run(
      "launch camera\n"
      "wait-until window ClsKeloCamera\n"
      "wait 6000\n"
      "free main 1448576\n"
      "key enter\n"
      "wait 40000\n"
      "screenshot after.png\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_FALSE(run.printed("visit-end")) << "the camera still runs";

  run = phone.run("send ClsKeloCamera 0x0111 1 0\nwait-until gone ClsKeloCamera timeout 30000\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  const auto clips = Clips(phone.root() / "My Documents" / "My Pictures");
  ASSERT_EQ(clips.size(), 1u) << "one clip was recorded";
  const double seconds = ProbedDuration(clips[0]);
  EXPECT_GT(seconds, 1.0) << "ffprobe reads the clip: " << clips[0];
  EXPECT_LT(seconds, 35.0) << "the recording stopped by itself";
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, QuotaClipVisitTest,
                         ::testing::Values(Layout{"B", u"Gannet"}, Layout{"A", u"Kelo Heron"}),
                         [](const auto& param) { return std::string("Layout") + param.param.name; });

}  // namespace
}  // namespace kelo::sim::test
