// The photo page after a shot, on the panel: once a single, a self-timed or a
// burst shot is over, the "shot in progress" icon has gone from the middle of
// the preview and the picture counter is back; a burst shows its pictures as
// they come.
#include <gtest/gtest.h>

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

constexpr uint32_t kTransparent = 0x40000;
constexpr uint32_t kWhiteWord = 0x3effe;
constexpr int kShotIcon = 148;  // where the "shot in progress" icon is drawn
constexpr int kCounter = 116;   // the pictures that still fit

struct ShotCase {
  const char* name;
  const char* layout;
  std::u16string model;
  LayoutId id;
  const char16_t* setting;  // the camera setting that makes the shot what it is
  DWORD value;
  int pictures;
  bool reviewPage;  // the shot ends on the review page, left with the centre key
};

void PrintTo(const ShotCase& c, std::ostream* out) { *out << c.name << "Layout" << c.layout; }

class PhotoPageAfterShotTest : public ::testing::TestWithParam<ShotCase> {
 protected:
  const LayoutElement& element(int number) const { return *FindLayoutElement(GetParam().id, number); }

  // The OSD word over canvas pixel (x, y).
  uint32_t word(ScriptedPhone& phone, int x, int y) const {
    const uint32_t* words = Display::of(&phone.phone())->panel().overlayWords();
    const int index = GetParam().id == LayoutId::A ? y + (319 - x) * 240 : x * 240 + (239 - y);
    return words[index];
  }
  std::vector<uint32_t> iconPlace(ScriptedPhone& phone) const {
    const LayoutElement& e = element(kShotIcon);
    std::vector<uint32_t> out;
    for (int y = e.y(); y < e.y() + e.height(); ++y)
      for (int x = e.x(); x < e.x() + e.width(); ++x) out.push_back(word(phone, x, y));
    return out;
  }
  int counterWhite(ScriptedPhone& phone) const {
    const LayoutElement& e = element(kCounter);
    int n = 0;
    for (int y = e.top(); y < e.bottom(); ++y)
      for (int x = e.left(); x < e.right(); ++x) n += word(phone, x, y) == kWhiteWord;
    return n;
  }
  // Words of the middle of the preview that show a picture drawn on the page:
  // neither the see-through key nor the black that hides the preview.
  int pictureWords(ScriptedPhone& phone) const {
    int n = 0;
    for (int y = 60; y < 180; ++y)
      for (int x = 80; x < 240; ++x) {
        const uint32_t w = word(phone, x, y);
        n += w != kTransparent && w != 0;
      }
    return n;
  }
  static std::string picture(int n) {
    return "\"\\My Documents\\My Pictures\\IMG00" + std::to_string(n) + ".jpg\"";
  }
};

TEST_P(PhotoPageAfterShotTest, IconGoesAndCounterComesBack) {
  const ShotCase& c = GetParam();
  ScriptedPhoneOptions options;
  options.installImage = true;
  options.model = c.model;
  ScriptedPhone phone(options);
  if (c.setting) {
    ASSERT_TRUE(
        phone.phone().registry().setDword(RegistryRoot::LocalMachine, u"SOFTWARE\\KELO\\CAMERA", c.setting, c.value));
  }

  ScriptRun run = phone.run("launch camera\nwait-until window ClsKeloCamera\nwait 4000\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  const std::vector<uint32_t> before = iconPlace(phone);
  ASSERT_GT(counterWhite(phone), 3) << "the counter before the shot";

  run = phone.run("key enter\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  if (c.pictures > 1) {
    run = phone.run("wait-until file " + picture(2) + " timeout 30000\nwait 50\n");
    ASSERT_EQ(run.status, kScriptDone) << run.errorText();
    EXPECT_GT(pictureWords(phone), 160 * 120 / 2) << "the burst's second picture is on show";
  }
  run = phone.run("wait-until file " + picture(c.pictures) + " timeout 30000\nwait 3000\n" +
                  (c.reviewPage ? "key enter\nwait 3000\n" : "") + "screenshot after-shot.png\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();

  EXPECT_EQ(iconPlace(phone), before) << "no shot icon in the middle of the preview";
  EXPECT_GT(counterWhite(phone), 3) << "the picture counter is back";

  // And so after the next shot too.
  run = phone.run("key enter\nwait-until file " + picture(2 * c.pictures) + " timeout 30000\nwait 3000\n" +
                  (c.reviewPage ? "key enter\nwait 3000\n" : ""));
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_EQ(iconPlace(phone), before) << "no shot icon after the second shot";
  EXPECT_GT(counterWhite(phone), 3) << "the counter after the second shot";
  phone.finish();
}

INSTANTIATE_TEST_SUITE_P(
    Shots, PhotoPageAfterShotTest,
    ::testing::Values(ShotCase{"Single", "A", u"Kelo Heron", LayoutId::A, nullptr, 0, 1, false},
                      ShotCase{"Single", "B", u"Gannet", LayoutId::B, nullptr, 0, 1, true},
                      ShotCase{"Timed", "A", u"Kelo Heron", LayoutId::A, u"Self Timer", 1, 1, false},
                      ShotCase{"Timed", "B", u"Gannet", LayoutId::B, u"Self Timer", 1, 1, true},
                      ShotCase{"Burst", "A", u"Kelo Heron", LayoutId::A, u"Burst", 1, 4, false},
                      ShotCase{"Burst", "B", u"Gannet", LayoutId::B, u"Burst", 1, 4, true}),
    [](const auto& param) { return std::string(param.param.name) + "Layout" + param.param.layout; });

}  // namespace
}  // namespace kelo::sim::test
