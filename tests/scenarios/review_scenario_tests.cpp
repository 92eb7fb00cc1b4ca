// A camera visit that takes one picture, reviews it and assigns it to a contact
// from the review page's option list: on layout B the page shows and the contacts
// program records the picture; layout A has no review page, so nothing is assigned.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "script_harness.h"

namespace kelo::sim::test {
namespace {

struct Layout {
  const char* name;
  std::u16string model;
  const char* rightSoftKey;  // the physical key that reaches the camera as its right soft key
  bool reviews;
};

class ReviewVisitTest : public ::testing::TestWithParam<Layout> {};

std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_P(ReviewVisitTest, APictureReviewedAssignedAndKept) {
  ScriptedPhoneOptions options;
  options.installImage = true;
  options.model = GetParam().model;
  ScriptedPhone phone(options);
  const std::string right = std::string("key ") + GetParam().rightSoftKey + "\nwait 600\n";
  const ScriptRun run = phone.run("launch camera\n"
                                  "wait-until window ClsKeloCamera\n"
                                  "wait 6000\n"
                                  "key enter\n"
                                  "wait 6000\n" +
                                  right + "key enter\nwait 3000\n" +
                                  "send ClsKeloCamera 0x0111 1 0\n"
                                  "wait-until gone ClsKeloCamera\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();

  ASSERT_TRUE(std::filesystem::exists(phone.root() / "My Documents" / "My Pictures" / "IMG001.jpg"))
      << "the reviewed picture is kept";
  const std::filesystem::path records = phone.root() / "Windows" / "Contacts" / "Pictures";
  int assigned = 0;
  if (std::filesystem::exists(records)) {
    for (const auto& entry : std::filesystem::directory_iterator(records))
      assigned += Read(entry.path()).find("picture: \\My Documents\\My Pictures\\IMG001.jpg") != std::string::npos;
  }
  EXPECT_EQ(assigned, GetParam().reviews ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, ReviewVisitTest,
                         ::testing::Values(Layout{"B", u"Gannet", "f1", true},
                                           Layout{"A", u"Kelo Heron", "f2", false}),
                         [](const auto& param) { return std::string("Layout") + param.param.name; });

}  // namespace
}  // namespace kelo::sim::test
