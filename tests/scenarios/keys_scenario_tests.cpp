// A camera visit in the phone that takes a picture with the centre key and
// leaves: the picture is a JPEG file in the pictures folder afterwards.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "script_harness.h"

namespace kelo::sim::test {
namespace {

struct Layout {
  const char* name;
  std::u16string model;
};

class ShutterKeyVisitTest : public ::testing::TestWithParam<Layout> {};

TEST_P(ShutterKeyVisitTest, EnterTakesAPictureThenTheVisitEnds) {
  ScriptedPhoneOptions options;
  options.installImage = true;
  options.model = GetParam().model;
  ScriptedPhone phone(options);
  const ScriptRun run = phone.run(
      "launch camera\n"
      "wait-until window ClsKeloCamera\n"
      "wait 6000\n"
      "key enter\n"
      "wait 6000\n"
      "send ClsKeloCamera 0x0111 1 0\n"
      "wait-until gone ClsKeloCamera\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  std::ifstream in(phone.root() / "My Documents" / "My Pictures" / "IMG001.jpg", std::ios::binary);
  const std::vector<unsigned char> jpeg{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_GT(jpeg.size(), 2u) << "the shot left its file";
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, ShutterKeyVisitTest,
                         ::testing::Values(Layout{"B", u"Gannet"}, Layout{"A", u"Kelo Heron"}),
                         [](const auto& param) { return std::string("Layout") + param.param.name; });

}  // namespace
}  // namespace kelo::sim::test
