// A picture carries the GPS position only when the user can see the receiver
// on: a stand-alone visit with the GPS setting on shows its indicator and its
// pictures have the position; a caller's capture (launch mode 2) has no GPS on
// its screen, so its picture has none, whatever the saved setting.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>

#include "registry/registry.h"
#include "script_harness.h"
#include "support/host_files.h"

namespace kelo::sim::test {
namespace {

struct GpsCase {
  const char* name;
  std::u16string model;
  const char* launch;  // the launch line
  bool position;       // the picture has the position
};

void PrintTo(const GpsCase& c, std::ostream* out) { *out << c.name; }

class GpsPositionTest : public ::testing::TestWithParam<GpsCase> {};

// exiftool's GPSLatitude of the picture ("-n": a number), empty when it has none.
std::string Latitude(const std::filesystem::path& picture) {
  const std::string command = "exiftool -S -n -GPSLatitude '" + picture.string() + "' 2>/dev/null";
  return kelo::test::commandOutput(command);
}

TEST_P(GpsPositionTest, ThePictureHasThePositionOnlyWhenTheGpsShows) {
  const GpsCase& c = GetParam();
  ScriptedPhone phone({.installImage = true, .model = c.model});
  ASSERT_TRUE(setCameraSettings(phone, {{u"GPS", 1}}));

  const ScriptRun run = phone.run(std::string(c.launch) +
                                  "\nwait-until window ClsKeloCamera\n"
                                  "wait 10000\n"
                                  "key enter\n"
                                  "wait-until file \"\\My Documents\\My Pictures\\IMG001.jpg\" timeout 20000\n"
                                  "wait 2000\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  phone.finish();
  const std::string latitude = Latitude(phone.root() / "My Documents" / "My Pictures" / "IMG001.jpg");
  EXPECT_EQ(latitude.find("GPSLatitude") != std::string::npos, c.position) << latitude;
}

INSTANTIATE_TEST_SUITE_P(
    Visits, GpsPositionTest,
    ::testing::Values(GpsCase{"StandAloneLayoutB", u"Gannet", "launch camera", true},
                      GpsCase{"CallersCaptureLayoutB", u"Gannet", "launch camera mode 2 still", false},
                      GpsCase{"CallersCaptureLayoutA", u"Kelo Heron", "launch camera mode 2 still", false}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kelo::sim::test
