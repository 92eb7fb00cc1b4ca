// A recording stopped because the storage ran full tells the user so; once there
// is room again, the next clip is recorded and stopped without that notice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "display/display.h"
#include "display/panel.h"
#include "layout_table.h"
#include "registry/registry.h"
#include "script_harness.h"

namespace kelo::sim::test {
namespace {

constexpr int kNoticePanel = 127;

struct Layout {
  const char* name;
  std::u16string model;
  LayoutId id;
  bool reviewPage;  // a stopped clip is shown on the review page, left with the centre key
};

void PrintTo(const Layout& layout, std::ostream* out) { *out << "Layout" << layout.name; }

class StorageFullTest : public ::testing::TestWithParam<Layout> {
 protected:
  // The composed panel where the notice panel is drawn (over the preview's OSD
  // or on the review page's own surface).
  std::vector<uint16_t> noticePlace(ScriptedPhone& phone) const {
    const LayoutElement& e = *FindLayoutElement(GetParam().id, kNoticePanel);
    const std::vector<uint16_t> panel = Display::of(&phone.phone())->panel().compose();
    std::vector<uint16_t> out;
    for (int y = e.y(); y < e.y() + e.height(); ++y)
      for (int x = e.x(); x < e.x() + e.width(); ++x)
        out.push_back(panel[size_t(GetParam().id == LayoutId::A ? y + (319 - x) * 240 : x * 240 + (239 - y))]);
    return out;
  }
  static double same(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] == b[i];
    return a.empty() ? 0 : double(n) / double(a.size());
  }
};

TEST_P(StorageFullTest, TheFullStorageNoticeIsForTheClipItStopped) {
  ScriptedPhoneOptions options;
  options.installImage = true;
  options.model = GetParam().model;
  ScriptedPhone phone(options);
  for (const auto& [name, value] : {std::pair{u"Mode", 1u}, {u"Video Extension", 0u}, {u"Mp4 Size", 0u},
                                     {u"Video Sound", 0u}})
    ASSERT_TRUE(phone.phone().registry().setDword(RegistryRoot::LocalMachine, u"SOFTWARE\\KELO\\CAMERA", name, value));
  const std::string leaveReview = GetParam().reviewPage ? "key enter\nwait 3000\n" : "";

  ScriptRun run = phone.run("launch camera\nwait-until window ClsKeloCamera\nwait 6000\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  const std::vector<uint16_t> preview = noticePlace(phone);
  // The reserve (0x100000) and some 8 seconds of clip above it.
  run = phone.run("free main 1448576\nkey enter\nwait 40000\nscreenshot full.png\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  const std::vector<uint16_t> notice = noticePlace(phone);
  ASSERT_LT(same(notice, preview), 0.5) << "the storage-full notice is shown";

  run = phone.run("key enter\nwait 3000\n" + leaveReview +
                  "free main 100000000\n"
                  "key enter\nwait 5000\nkey enter\nwait 15000\nscreenshot next.png\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_LT(same(noticePlace(phone), notice), 0.5) << "no storage-full notice after a clip that had room";
  EXPECT_TRUE(std::filesystem::exists(phone.root() / "My Documents" / "My Pictures" / "MOV002.mp4"))
      << "the second clip was recorded";
  phone.finish();
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, StorageFullTest,
                         ::testing::Values(Layout{"A", u"Kelo Heron", LayoutId::A, false},
                                           Layout{"B", u"Gannet", LayoutId::B, true}),
                         [](const auto& param) { return std::string("Layout") + param.param.name; });

}  // namespace
}  // namespace kelo::sim::test
