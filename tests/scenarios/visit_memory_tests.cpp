// A camera started on a phone whose main memory is full. Wanted: the memory
// notice at start-up, whose answer closes the camera. Today the preview starts
// and only the shutter is refused.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "debug/debug_log.h"
#include "script_harness.h"

namespace kelo::sim::test {
namespace {

struct Layout {
  const char* name;
  std::u16string model;
};

class MemoryNoticeVisitTest : public ::testing::TestWithParam<Layout> {};

// Fails: the preview starts (counter 0) and no notice comes up; only an
// E_OUTOFMEMORY from building or running the graph raises it, never free space.
TEST_P(MemoryNoticeVisitTest, DISABLED_FreeSpaceAtTheReserveClosesTheCameraFromTheNotice) {
  ScriptedPhoneOptions options;
  options.installImage = true;
  options.model = GetParam().model;
  ScriptedPhone phone(options);
  // The default reserve is 0x100000 bytes: exactly that much free is too little.
  ScriptRun run = phone.run(
      "free main 1048576\n"
      "launch camera\n"
      "wait-until window ClsKeloCamera\n"
      "wait 6000\n"
      "screenshot notice.png\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  ASSERT_TRUE(std::filesystem::exists(phone.hostDir() / "notice.png"));

  run = phone.run("key enter\nwait-until gone ClsKeloCamera\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_TRUE(phone.phone().debug().contains("Memory error, file '.\\ui_msg' line 432."));
  EXPECT_TRUE(run.printed("visit-end result=")) << "the visit ended";
  EXPECT_FALSE(std::filesystem::exists(phone.root() / "My Documents" / "My Pictures" / "IMG001.jpg"));
}

TEST_P(MemoryNoticeVisitTest, FreeSpaceAtTheReserveRefusesTheShutter) {
  ScriptedPhoneOptions options;
  options.installImage = true;
  options.model = GetParam().model;
  ScriptedPhone phone(options);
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

  run = phone.run("send ClsKeloCamera 0x0111 1 0\nwait-until gone ClsKeloCamera\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_FALSE(std::filesystem::exists(phone.root() / "My Documents" / "My Pictures" / "IMG001.jpg"));
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, MemoryNoticeVisitTest,
                         ::testing::Values(Layout{"B", u"Gannet"}, Layout{"A", u"Kelo Heron"}),
                         [](const auto& param) { return std::string("Layout") + param.param.name; });

}  // namespace
}  // namespace kelo::sim::test
