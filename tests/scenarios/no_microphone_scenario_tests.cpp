// A phone without a microphone and the saved setting "video with sound": the
// camera starts on its video page, records a clip without sound, and keeps the
// setting for the next visit, which starts as well.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "hardware/audio/microphone.h"
#include "power/device_services.h"
#include "registry/registry.h"
#include "script_harness.h"
#include "support/host_files.h"

namespace kelo::sim::test {
namespace {

constexpr char16_t kCameraKey[] = u"SOFTWARE\\KELO\\CAMERA";

struct Clip {
  const char* name;
  std::u16string model;
  DWORD extension;  // Video Extension: 0 mp4, 1 3gp
  const char* file;
};

void PrintTo(const Clip& c, std::ostream* out) { *out << c.name; }

class NoMicrophoneTest : public ::testing::TestWithParam<Clip> {};

// ffprobe's codec types of the clip's streams, one a line; empty when it cannot
// read it.
std::string StreamTypes(const std::filesystem::path& clip) {
  const std::string command = std::string(KELO_FFPROBE) +
                              " -v error -show_entries stream=codec_type -of csv=p=0 '" + clip.string() +
                              "' 2>/dev/null";
  return kelo::test::commandOutput(command);
}

TEST_P(NoMicrophoneTest, TheCameraRecordsWithoutSoundAndKeepsTheSetting) {
  const Clip& c = GetParam();
  ScriptedPhone phone({.installImage = true, .model = c.model});
  DeviceServices::of(phone.phone()).hardware().microphone().setSource(nullptr);
  ASSERT_TRUE(setCameraSettings(phone, {{u"Mode", 1}, {u"Video Extension", c.extension}, {u"Video Sound", 1},
                                        {u"VideoMmsMode", 0}}));
  auto& registry = phone.phone().registry();

  const std::string visit =
      "launch camera\n"
      "wait-until window ClsKeloCamera\n"
      "wait 5000\n"
      "key enter\n"
      "wait 5000\n"
      "key enter\n"
      "wait-until file \"\\My Documents\\My Pictures\\" + std::string(c.file) + "\" timeout 30000\n"
      "wait 3000\n"
      "send ClsKeloCamera 0x0111 1 0\n"
      "wait-until gone ClsKeloCamera timeout 30000\n";
  ScriptRun run = phone.run(visit);
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_FALSE(run.printed("result=0x80004005")) << "the camera started";
  const std::string streams = StreamTypes(phone.root() / "My Documents" / "My Pictures" / c.file);
  EXPECT_EQ(streams, "video\n") << "a clip of video alone";
  EXPECT_EQ(registry.getDword(RegistryRoot::LocalMachine, kCameraKey, u"Video Sound"), std::optional<uint32_t>(1))
      << "the setting is kept";

  run = phone.run("launch camera\nwait-until window ClsKeloCamera\nwait 3000\n"
                  "send ClsKeloCamera 0x0111 1 0\nwait-until gone ClsKeloCamera\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_FALSE(run.printed("result=0x80004005")) << "the next visit starts too";
  phone.finish();
}

INSTANTIATE_TEST_SUITE_P(
    Clips, NoMicrophoneTest,
    ::testing::Values(Clip{"Mp4LayoutA", u"Kelo Heron", 0, "MOV001.mp4"},
                      Clip{"ThreeGpLayoutB", u"Gannet", 1, "MOV001.3gp"}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kelo::sim::test
