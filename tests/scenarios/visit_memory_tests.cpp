// A camera started on a phone short of memory: with too little program memory
// for the camera's frame buffers the memory notice, once answered, ends the
// visit at start-up;
// with the storage at its reserve the camera runs but refuses the shutter.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "debug/debug_log.h"
#include "script_harness.h"

namespace kelo::sim::test {
namespace {

// Both tests run once for each Layout. The name is used only for the suffix of the test's name, as
// in LayoutB, and the model goes into the options before the phone is made.
struct Layout {
  const char* name;
  std::u16string model;
};

class MemoryNoticeVisitTest : public ::testing::TestWithParam<Layout> {};

// The notice stays until its OK is pressed (or tapped), or for a minute; then
// the start fails.
TEST_P(MemoryNoticeVisitTest, TooLittleProgramMemoryEndsTheVisitAtStartUp) {
  ScriptedPhoneOptions options;
  options.installImage = true;
  options.model = GetParam().model;
  ScriptedPhone phone(options);
  const char* notice = "\"Not enough memory to run the camera. Close some programs and try again.\"";
  ScriptRun run = phone.run(std::string(
      "memory 100000\n"
      "launch camera\n"
      "wait-until log \"Run media failed\"\n"
      "wait-until text ") + notice + "\n"
      "wait 30000\n"
      "expect-text " + notice + "\n"
      "expect-text OK\n"
      "key enter\n"
      "wait-until gone ClsKeloCamera\n"
      "memory 33554432\n"
      "launch camera\n"
      "wait-until window ClsKeloCamera\n"
      "wait 6000\n"
      "send ClsKeloCamera 0x0111 1 0\n"
      "wait-until gone ClsKeloCamera\n"
      // Tapped OK answers too; with nobody there the notice goes after a minute.
      "memory 100000\n"
      "launch camera\n"
      "wait-until text " + notice + "\n"
      "tap-text OK\n"
      "wait-until gone ClsKeloCamera\n"
      "launch camera\n"
      "wait-until text " + notice + "\n"
      "wait 55000\n"
      "expect-text " + notice + "\n"
      "wait 6000\n"
      "wait-until gone ClsKeloCamera timeout 1000\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_TRUE(phone.phone().debug().contains("Run media failed, file '.\\cam' line 2121."));
  EXPECT_TRUE(run.printed("visit-end result=0x80004005")) << "the first visit failed to start";
  EXPECT_TRUE(run.printed("visit-end result=0x00000005")) << "with memory back the camera runs until OK: " << run.lines.back();
}

TEST_P(MemoryNoticeVisitTest, FreeSpaceAtTheReserveRefusesTheShutter) {
  ScriptedPhoneOptions options;
  options.installImage = true;
  options.model = GetParam().model;
  ScriptedPhone phone(options);
  // 1048576 is 0x100000, the reserve itself, which leaves nothing above it for a picture.
  ScriptRun run = phone.run(
      "free main 1048576\n"
      "launch camera\n"
      "wait-until window ClsKeloCamera\n"
      "wait 6000\n"
      "key enter\n"
      "wait 6000\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_FALSE(std::filesystem::exists(phone.root() / "My Documents" / "My Pictures" / "IMG001.jpg"))
      << "no picture without room for it";
  EXPECT_FALSE(run.printed("visit-end")) << "the camera still runs";

  // 0x0111 is WM_COMMAND and its wParam 1 is IDOK. The file is looked for again afterwards, to
  // catch a picture written only while the camera closes.
  run = phone.run("send ClsKeloCamera 0x0111 1 0\nwait-until gone ClsKeloCamera\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_FALSE(std::filesystem::exists(phone.root() / "My Documents" / "My Pictures" / "IMG001.jpg"));
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, MemoryNoticeVisitTest,
                         ::testing::Values(Layout{"B", u"Gannet"}, Layout{"A", u"Kelo Heron"}),
                         [](const auto& param) { return std::string("Layout") + param.param.name; });

}  // namespace
}  // namespace kelo::sim::test
