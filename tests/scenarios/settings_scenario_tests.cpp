// The settings sheet in a whole visit on layout B: opened from the menu bar's
// settings entry, its adjustment page showing the live preview in its window,
// closed with its "ok" button, and the camera previewing again on its photo page.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace kelo::sim::test
