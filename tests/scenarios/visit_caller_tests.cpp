// Visits started by another program through the capture entry: in launch mode 2
// the picture taken goes back to the caller by the name it asked for.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "script_harness.h"

namespace kelo::sim::test {
namespace {

struct Layout {
  const char* name;
  std::u16string model;
  // The key that leaves with the picture on the review page (layout B); layout
  // A shows no review page, so the saved picture ends the visit by itself.
  const char* leaveKey;
};

// Width and height from a JPEG's first start-of-frame marker; (0, 0) when
// there is none.
std::pair<int, int> JpegSize(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (data.size() < 4 || data[0] != 0xFF || data[1] != 0xD8) return {0, 0};
  size_t at = 2;
  while (at + 9 < data.size() && data[at] == 0xFF) {
    const unsigned char marker = data[at + 1];
    const size_t length = (size_t{data[at + 2]} << 8) | data[at + 3];
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
      return {(data[at + 7] << 8) | data[at + 8], (data[at + 5] << 8) | data[at + 6]};
    at += 2 + length;
  }
  return {0, 0};
}

void ExpectPictureReturned(const Layout& layout) {
  ScriptedPhoneOptions options;
  options.installImage = true;
  options.model = layout.model;
  ScriptedPhone phone(options);
  const ScriptRun run = phone.run(
      "launch camera mode 2 text \"Kelo Notes\" still size 640x480 name shot.jpg\n"
      "wait-until window ClsKeloCamera\n"
      "wait 6000\n"
      "key enter\n"
      "wait 8000\n"
      "screenshot shot.png\n" +
      (*layout.leaveKey ? "key " + std::string(layout.leaveKey) + "\n" : std::string()) +
      "wait-until gone ClsKeloCamera timeout 20000\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_TRUE(run.printed("visit-end result=0x00000000 file=\\My Documents\\My Pictures\\shot.jpg"))
      << "the caller gets the picture by the name it asked for: " << (run.lines.empty() ? "" : run.lines.back());
  const auto size = JpegSize(phone.root() / "My Documents" / "My Pictures" / "shot.jpg");
  EXPECT_EQ(size, (std::pair{640, 480})) << "at the size the caller asked for";
  EXPECT_FALSE(std::filesystem::exists(phone.root() / "My Documents" / "My Pictures" / "IMG001.jpg"));
}

TEST(CallerVisit, LaunchModeTwoReturnsThePictureToItsCallerLayoutB) {
  ExpectPictureReturned(Layout{"B", u"Gannet", "f1"});
}

TEST(CallerVisit, LaunchModeTwoReturnsThePictureToItsCallerLayoutA) {
  ExpectPictureReturned(Layout{"A", u"Kelo Heron", ""});
}

}  // namespace
}  // namespace kelo::sim::test
