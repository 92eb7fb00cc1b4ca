// A camera that cannot start leaves the screen as it found it: turned landscape
// before the launch, the display is turned back (angle and orientation) when
// the start fails (here: too little program memory for the camera's frames,
// answered; the refusals in front of other programs are in the entry's own tests).
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <ostream>
#include <string>

#include "display/display.h"
#include "display/panel.h"
#include "registry/registry.h"
#include "script_harness.h"

namespace kelo::sim::test {
namespace {

struct FailedStart {
  const char* name;
  std::u16string model;
  const char* before;  // script lines before the launch
};

void PrintTo(const FailedStart& c, std::ostream* out) { *out << c.name; }

class FailedStartTest : public ::testing::TestWithParam<FailedStart> {};

TEST_P(FailedStartTest, TheDisplayIsTurnedBack) {
  const FailedStart& c = GetParam();
  ScriptedPhone phone({.installImage = true, .model = c.model});
  ASSERT_TRUE(phone.phone().registry().setDword(RegistryRoot::LocalMachine, u"System\\GDI\\Rotation", u"Angle", 90));
  Panel& panel = Display::of(&phone.phone())->panel();
  panel.setOrientation(DMDO_90);

  // The start fails once its notice is answered.
  const ScriptRun run = phone.run(std::string(c.before) + "launch camera\nwait 8000\nkey enter\nwait 2000\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_TRUE(run.printed("visit-end result=0x80004005")) << "the start failed";
  EXPECT_EQ(panel.orientation(), static_cast<uint32_t>(DMDO_90)) << "the display is turned back";
  EXPECT_EQ(phone.phone().registry().getDword(RegistryRoot::LocalMachine, u"System\\GDI\\Rotation", u"Angle"),
            std::optional<uint32_t>(90))
      << "and so is its angle";
  phone.finish();
}

INSTANTIATE_TEST_SUITE_P(
    Starts, FailedStartTest,
    ::testing::Values(FailedStart{"MemoryNoticeLayoutA", u"Kelo Heron", "memory 100000\n"},
                      FailedStart{"MemoryNoticeLayoutB", u"Gannet", "memory 100000\n"}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kelo::sim::test
