// The settings sheet in a whole visit on layout B: opened from the menu bar's
// settings entry, its adjustment page showing the live preview in its window,
// closed with its "ok" button, and the camera previewing again on its photo page.
#include <gtest/gtest.h>

#include <windows.h>
#include <prsht.h>

#include <ostream>
#include <string>
#include <vector>

#include "display/display.h"
#include "display/panel.h"
#include "layout_table.h"
#include "script_harness.h"

namespace kelo::sim::test {
namespace {

std::string Tap(LayoutId layout, int number) {
  const LayoutElement& e = *FindLayoutElement(layout, number);
  return "tap " + std::to_string((e.left() + e.right()) / 2) + " " + std::to_string((e.top() + e.bottom()) / 2) +
         "\nwait 400\n";
}

TEST(SettingsVisit, TheSheetOpensShowsThePreviewAndGivesTheCameraBack) {
  ScriptedPhoneOptions options;
  options.installImage = true;
  options.model = u"Gannet";
  ScriptedPhone phone(options);
  Panel& panel = Display::of(&phone.phone())->panel();

  // The bar (the phone's left soft key reaches the camera as its right one on
  // this layout), its second screen (the right arrow), the settings entry (slot 4 there), Enter.
  ScriptRun run = phone.run("launch camera\nwait-until window ClsKeloCamera\nwait 3000\nkey f1\nwait 400\n" +
                            Tap(LayoutId::B, 77) + Tap(LayoutId::B, 74) +
                            "key enter\nwait-until window PropertySheet\nwait 1000\nscreenshot sheet.png\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();

  // The adjustment page (PSM_SETCURSEL 2) previews in its window, not full screen.
  run = phone.run("send PropertySheet 0x0465 2 0\nwait 2000\nscreenshot adjust.png\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  const auto preview = panel.videoRect();
  ASSERT_TRUE(preview.has_value()) << "the adjustment page shows the preview";
  EXPECT_GT(preview->top, 20) << "below the sheet's caption";
  EXPECT_LT(preview->right - preview->left, 240);

  // "ok" at the right of the caption closes the sheet; the photo page previews again.
  run = phone.run("tap 220 13\nwait-until gone PropertySheet\nwait 3000\nscreenshot back.png\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  const auto photo = panel.videoRect();
  ASSERT_TRUE(photo.has_value()) << "the camera previews again";
  EXPECT_EQ(photo->right - photo->left, 240);
  EXPECT_EQ(photo->bottom - photo->top, 320);

  run = phone.run("send ClsKeloCamera 0x0111 1 0\nwait-until gone ClsKeloCamera\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  EXPECT_TRUE(run.printed("visit-end")) << (run.lines.empty() ? "" : run.lines.back());
}

struct SheetLayout {
  const char* name;
  std::u16string model;
  std::string openSheet;  // from the photo page to the open settings sheet
};

void PrintTo(const SheetLayout& layout, std::ostream* out) { *out << "layout " << layout.name; }

class SettingsPreviewTest : public ::testing::TestWithParam<SheetLayout> {};

// The adjustment page's live preview shows the test chart upright (its white
// bar at the top left, the blue bar right of the middle, the grey ramp below
// the bars), at the chart's own 4:3 shape and whole within its window.
TEST_P(SettingsPreviewTest, TheAdjustmentPreviewStandsUprightAndWhole) {
  ScriptedPhoneOptions options;
  options.installImage = true;
  options.model = GetParam().model;
  ScriptedPhone phone(options);
  ScriptRun run = phone.run("launch camera\nwait-until window ClsKeloCamera\nwait 3000\n" + GetParam().openSheet +
                            "wait-until window PropertySheet\nwait 1000\nsend PropertySheet 0x0465 2 0\nwait 2000\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  Panel& panel = Display::of(&phone.phone())->panel();
  const auto shown = panel.videoRect();
  ASSERT_TRUE(shown.has_value()) << "the adjustment page shows the preview";
  RECT window = {};
  phone.onPhoneThread([&] {
    HWND sheet = FindWindowW(u"PropertySheet", nullptr);
    HWND page = sheet ? PropSheet_GetCurrentPageHwnd(sheet) : nullptr;
    HWND control = page ? GetDlgItem(page, 1015) : nullptr;
    if (control) GetWindowRect(control, &window);
  });
  ASSERT_GT(window.right, window.left) << "the preview window";
  EXPECT_GE(shown->left, window.left);
  EXPECT_GE(shown->top, window.top);
  EXPECT_LE(shown->right, window.right);
  EXPECT_LE(shown->bottom, window.bottom);

  // The chart is what is not black inside the video rectangle.
  const std::vector<uint16_t> pixels = panel.compose();
  const auto at = [&](int x, int y) { return pixels[size_t(y * 240 + x)]; };
  RECT chart = {240, 320, 0, 0};
  for (int y = shown->top; y < shown->bottom; ++y)
    for (int x = shown->left; x < shown->right; ++x)
      if (at(x, y) != 0) {
        chart.left = std::min<LONG>(chart.left, x);
        chart.top = std::min<LONG>(chart.top, y);
        chart.right = std::max<LONG>(chart.right, x + 1);
        chart.bottom = std::max<LONG>(chart.bottom, y + 1);
      }
  const double w = chart.right - chart.left, h = chart.bottom - chart.top;
  ASSERT_GT(w, 40);
  EXPECT_NEAR(w / h, 4.0 / 3.0, 0.08) << w << " x " << h;
  const auto channels = [&](double fx, double fy) {
    const uint16_t p = at(int(chart.left + fx * w), int(chart.top + fy * h));
    return std::vector<int>{(p >> 11) * 255 / 31, ((p >> 5) & 63) * 255 / 63, (p & 31) * 255 / 31};
  };
  const std::vector<int> white = channels(1.0 / 16, 0.25), blue = channels(13.0 / 16, 0.25);
  EXPECT_GT(white[0], 180) << "white at the top left";
  EXPECT_GT(white[1], 180);
  EXPECT_GT(white[2], 180);
  EXPECT_LT(blue[0], 90) << "blue right of the middle";
  EXPECT_LT(blue[1], 90);
  EXPECT_GT(blue[2], 150);
  phone.finish();
}

INSTANTIATE_TEST_SUITE_P(
    BothLayouts, SettingsPreviewTest,
    ::testing::Values(SheetLayout{"B", u"Gannet", "key f1\nwait 400\n" + Tap(LayoutId::B, 77) + Tap(LayoutId::B, 74) +
                                                      "key enter\n"},
                      // The bar's first menu, left to the last (the settings entry): the
                      // phone's down key reaches the camera as Left on this layout.
                      SheetLayout{"A", u"Kelo Heron", "key f2\nwait 400\nkey down\nwait 400\nkey enter\n"}),
    [](const auto& param) { return std::string("Layout") + param.param.name; });

}  // namespace
}  // namespace kelo::sim::test
