// The script's text commands against a screen whose texts the test drew on the
// panel: what `texts` prints, how WHERE narrows a match, and what each command
// says when the screen does not show what it names.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "script_harness.h"

namespace kelo::sim::test {
namespace {

// A white screen with a two-row list, a labelled field and a highlighted row.
void DrawScreen(ScriptedPhone& phone) {
  // Drawing happens on the phone's own thread, straight onto the screen's device context. The
  // ASSERT inside leaves only this lambda, not the test that called it.
  phone.onPhoneThread([] {
    HDC dc = GetDC(nullptr);
    ASSERT_NE(dc, nullptr);
    RECT all{0, 0, 240, 320};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // Spans 38 to 56, around the "Video" line at 40 to 56, so that one text has the background
    // BDD7FF and the others white.
    RECT lit{10, 38, 230, 56};
    HBRUSH blue = CreateSolidBrush(RGB(0xBD, 0xD7, 0xFF));
    FillRect(dc, &lit, blue);
    DeleteObject(blue);
    // Otherwise each text would be drawn on a box in the background colour, and "Video" would lose
    // its blue.
    SetBkMode(dc, TRANSPARENT);
    const struct {
      const char16_t* text;
      RECT rect;
      COLORREF colour;
    } lines[] = {{u"Photo", {20, 20, 200, 36}, RGB(0, 0, 0)},
                 {u"Video", {20, 40, 200, 56}, RGB(0, 0, 0)},
                 {u"Shutter sound:", {20, 80, 120, 96}, RGB(0, 0, 0)},
                 {u"On", {130, 80, 200, 96}, RGB(255, 0, 0)},
                 {u"Row A", {20, 200, 200, 216}, RGB(0, 0, 0)},
                 {u"Row B", {20, 220, 200, 236}, RGB(0, 0, 0)}};
    for (const auto& line : lines) {
      SetTextColor(dc, line.colour);
      // DrawTextW takes a pointer to a rectangle it may change, so it gets a copy of the constant
      // one.
      RECT rect = line.rect;
      DrawTextW(dc, line.text, -1, &rect, DT_SINGLELINE | DT_LEFT);
    }
    ReleaseDC(nullptr, dc);
  });
}

TEST(ScreenTextCommands, TextsPrintsWhatTheScreenShowsWithRowsAndColours) {
  ScriptedPhone phone;
  DrawScreen(phone);
  const ScriptRun run = phone.run("texts\n");
  ASSERT_EQ(run.status, kScriptDone) << run.errorText();
  // Only the start of the box is given, since the exact top and size depend on the font: "box 20
  // 2" accepts any top from 20 to 29.
  EXPECT_TRUE(run.printed("text \"Photo\" box 20 2")) << (run.lines.empty() ? "" : run.lines.front());
  EXPECT_TRUE(run.printed(" turn 0 colour 000000 background FFFFFF row 1"));
  EXPECT_TRUE(run.printed("text \"Video\" box 20 "));
  EXPECT_TRUE(run.printed("colour 000000 background BDD7FF row 2"));
  EXPECT_TRUE(run.printed("text \"On\" box 130 "));
  // "On" starts at the same height as "Shutter sound:", so both count as row 3, after "Photo" and
  // "Video". Colours are printed as red, green, blue, so RGB(255, 0, 0) reads FF0000.
  EXPECT_TRUE(run.printed("colour FF0000 background FFFFFF row 3"));
}

TEST(ScreenTextCommands, WhereNarrowsTheMatch) {
  ScriptedPhone phone;
  DrawScreen(phone);
  // Row -1 is the last row. With "in", given as left, top, width and height, rows are counted
  // inside the area: 190 to 250 holds only "Row A" and "Row B", which makes "Row A" row 1 there
  // though it is the fourth on the screen. "beside" works in one direction, from the label to its
  // field. A name must match the whole text, so "Phot" isn't found, unless it has a "*".
  const char* holding[] = {
      "expect-text Photo",
      "expect-text Photo row 1",
      "expect-text \"Row B\" row -1",
      "expect-text \"Row A\" row 1 in 0 190 240 60",
      "expect-text Video background BDD7FF",
      "expect-text On beside \"Shutter sound:\" colour FF0000",
      "expect-text \"Shut*\"",
      "expect-no-text Photo background BDD7FF",
      "expect-no-text Photo in 0 100 240 100",
      "expect-no-text \"Shutter sound:\" beside On",
      "expect-no-text Phot",
      "wait-until text Video row 2 timeout 0",
      "wait-until no-text Audio timeout 0",
  };
  for (const char* line : holding) {
    const ScriptRun run = phone.run(std::string(line) + "\n");
    EXPECT_EQ(run.status, kScriptDone) << line << ": " << run.errorText();
  }
}

TEST(ScreenTextCommands, AFailureSaysWhatTheScreenShows) {
  ScriptedPhone phone;
  DrawScreen(phone);
  // The start of the expected message. A text that is nowhere gets the list of what is shown, one
  // in another place gets its real position, and a tap that fits two texts is refused rather than
  // sent to the first.
  const struct {
    const char* line;
    const char* message;
  } cases[] = {
      {"expect-text Audio", "expect-text \"Audio\": not shown; the screen shows \"Photo\" box "},
      {"expect-text Photo row 2", "expect-text \"Photo\" row 2: not shown; it is shown as \"Photo\" box 20 "},
      {"expect-no-text Video", "expect-no-text \"Video\": shown as \"Video\" box 20 "},
      {"tap-text \"Row *\"", "tap-text \"Row *\": shown 2 times (say where: in, row): \"Row A\""},
      {"tap-text Audio", "tap-text \"Audio\": not shown; the screen shows"},
      {"wait-until text Audio timeout 100", "wait-until text \"Audio\": timed out after 100 ms; the screen shows"},
      {"wait-until no-text Photo timeout 100",
       "wait-until no-text \"Photo\": timed out after 100 ms; still shown as \"Photo\" box 20 "},
  };
  for (const auto& c : cases) {
    // The second argument is the name that messages give the script, which is where
    // "screen.txt:1:" comes from.
    const ScriptRun run = phone.run(std::string(c.line) + "\n", "screen.txt");
    EXPECT_EQ(run.status, kScriptFailed) << c.line;
    EXPECT_TRUE(run.reported(std::string("screen.txt:1: ") + c.message)) << c.line << ": " << run.errorText();
  }
}

}  // namespace
}  // namespace kelo::sim::test
