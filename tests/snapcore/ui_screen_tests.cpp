// The screen: the copy onto the OSD layer, the indicator and label choices, the
// counters and GPS texts, the saving progress, and the interface's life around
// activation, leaving and the storage card.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

#include "display/display.h"
#include "files/file_system.h"
#include "gps.h"
#include "osd_transfer.h"
#include "power/device_services.h"
#include "support/drawn_text.h"
#include "ui_test_support.h"

namespace kelo::test::ui {
namespace {

// The layout is the test parameter because the 320x240 canvas is turned onto 240-word rows a
// different way under each one. Canvas (x, y) lands at word y + (319 - x) * 240 with A and at x *
// 240 + (239 - y) with B, so (0, 0) is word 319 * 240 in one and word 239 in the other.
class PresentTest : public UiTest, public ::testing::WithParamInterface<LayoutTable> {};

// Writes straight into the locked canvas, past the drawing code, so a test knows the exact input
// of the copy. A failed ASSERT here leaves this helper but not the test that called it.
void SetCanvasPixel(CUI& ui, int x, int y, WORD colour) {
  DDSURFACEDESC desc = {};
  desc.dwSize = sizeof desc;
  ASSERT_EQ(ui.canvas->Lock(nullptr, &desc, DDLOCK_WAITNOTBUSY, nullptr), S_OK);
  // The pitch is in bytes and may include padding, so the row step in 16-bit words is lPitch / 2
  // and not the canvas width. A pitch of 640 gives 320 words a row.
  static_cast<WORD*>(desc.lpSurface)[y * (desc.lPitch / 2) + x] = colour;
  ui.canvas->Unlock(nullptr);
}

TEST_P(PresentTest, CanvasCornersKeyAndColours) {
  CUI& ui = make(GetParam());
  screen(ui);
  ASSERT_EQ(ui.FillCanvas(CUI::kKeyColour), S_OK);
  // Two opposite corners and one inner pixel tell a turn from a mirror image. The three values
  // fill different colour fields, so a swapped or badly shifted field shows as well.
  SetCanvasPixel(ui, 0, 0, 0xFFFF);
  SetCanvasPixel(ui, 319, 239, 0xF800);
  SetCanvasPixel(ui, 5, 7, 0x07E0);
  ASSERT_EQ(ui.Present(), S_OK);
  const bool a = GetParam() == LayoutTable::A;
  // White checks both shifts at once: 0xF800 << 2 is 0x3E000, 0x07FF << 1 is 0xFFE, and together
  // they make 0x3EFFE.
  EXPECT_EQ(ui.osdBuffer[a ? 319 * 240 : 239], 0x3effeu) << "white, canvas (0, 0)";
  EXPECT_EQ(ui.osdBuffer[a ? 239 : 319 * 240], 0x3e000u) << "red, canvas (319, 239)";
  EXPECT_EQ(osdAt(ui, 5, 7), 0xfc0u) << "green";
  EXPECT_EQ(osdAt(ui, 100, 100), CUI::kOsdTransparent);

  // With this flag set, a whole present writes the key as 0, which is opaque black on the layer,
  // instead of the transparent word.
  ui.cam->shotSaved = TRUE;
  ASSERT_EQ(ui.Present(), S_OK);
  EXPECT_EQ(osdAt(ui, 100, 100), 0u) << "the key hides the preview while a shot is saved";
  // The flag is still set here, so the two kinds of present are told apart: inside the box the key
  // turns transparent, while (120, 100) keeps the 0 of the full present before it. Right and
  // bottom are exclusive.
  RECT box = {90, 90, 110, 110};
  ASSERT_EQ(ui.PresentRect(box), S_OK);
  EXPECT_EQ(osdAt(ui, 100, 100), CUI::kOsdTransparent) << "a rectangle's key is always transparent";
  EXPECT_EQ(osdAt(ui, 120, 100), 0u) << "outside the rectangle";
  ui.cam->shotSaved = FALSE;
}

// The canvas is filled with 0 and presented before the clear and again before the release. Without
// the second round the layer would still be transparent from ClearOsd, and the release would prove
// nothing.
TEST_P(PresentTest, ClearingAndReleasingLeaveTheLayerTransparent) {
  CUI& ui = make(GetParam());
  screen(ui);
  ASSERT_EQ(ui.FillCanvas(0), S_OK);
  ASSERT_EQ(ui.Present(), S_OK);
  ASSERT_EQ(osdAt(ui, 10, 10), 0u);
  ASSERT_EQ(ui.ClearOsd(FALSE), S_OK);
  EXPECT_EQ(osdAt(ui, 10, 10), CUI::kOsdTransparent);
  ASSERT_EQ(ui.FillCanvas(0), S_OK);
  ASSERT_EQ(ui.Present(), S_OK);
  // The pointer is kept from before the release so that the layer's words can be read afterwards
  // without relying on the interface's own field. Word 1000 is just one of the 240 * 320.
  DWORD* layer = ui.osdBuffer;
  ASSERT_EQ(ui.ReleaseSurfaces(TRUE, TRUE), S_OK);
  EXPECT_EQ(layer[1000], CUI::kOsdTransparent);
  EXPECT_EQ(ui.canvas, nullptr);
  EXPECT_FALSE(ui.surfacesReady);
}

// A canvas reaches the layer as the plain formula says, through the whole-canvas copy and through rectangles
// whose edges fall inside and outside the 8-pixel blocks; in every form of the
// copy this machine runs.
TEST_P(PresentTest, NoisyCanvasReachesTheLayerAsTheFormulaSays) {
  CUI& ui = make(GetParam());
  screen(ui);
  // Noise with one pixel in five the key colour; or, like an OSD, the key
  // colour everywhere but a box of colours with no key in it.
  for (const bool osdLike : {false, true}) {
    SCOPED_TRACE(osdLike ? "OSD-like canvas" : "noisy canvas");
    std::vector<WORD> canvas(size_t(CUI::kCanvasWidth) * CUI::kCanvasHeight);
    uint32_t seed = 12345;
    for (size_t i = 0; i < canvas.size(); ++i) {
      // A linear congruential step on an unsigned 32-bit value, where overflow wraps by
      // definition. The fixed seed gives the same canvas in each run, so a failure can be
      // repeated.
      seed = seed * 1103515245 + 12345;
      const int x = int(i % CUI::kCanvasWidth), y = int(i / CUI::kCanvasWidth);
      // None of the box's edges is a multiple of 8 (37, 203, 19, 150), so blocks of pure key, pure
      // colour and a mixture of both all reach the copy.
      const bool box = x >= 37 && x < 203 && y >= 19 && y < 150;
      const WORD colour = WORD(seed >> 12) == CUI::kKeyColour ? 0 : WORD(seed >> 12);
      canvas[i] = osdLike ? (box ? colour : CUI::kKeyColour) : (seed >> 8) % 5 == 0 ? CUI::kKeyColour : colour;
    }
    // Copies row by row because the surface's rows may be longer than the canvas is wide. The
    // vector stays the reference that the expected words are computed from.
    const auto fillCanvas = [&] {
      DDSURFACEDESC desc = {};
      desc.dwSize = sizeof desc;
      ASSERT_EQ(ui.canvas->Lock(nullptr, &desc, DDLOCK_WAITNOTBUSY, nullptr), S_OK);
      for (int y = 0; y < CUI::kCanvasHeight; ++y)
        std::copy_n(&canvas[size_t(y) * CUI::kCanvasWidth], CUI::kCanvasWidth,
                    static_cast<WORD*>(desc.lpSurface) + y * (desc.lPitch / 2));
      ui.canvas->Unlock(nullptr);
    };
    // The reference conversion, one pixel at a time. The top five bits move up by 2 and the low
    // eleven by 1, so bits 0 and 12 of the result stay clear: 0x001F becomes 0x3E and 0xF800
    // becomes 0x3E000.
    const auto expected = [&](int x, int y, DWORD key) {
      const WORD c = canvas[size_t(y) * CUI::kCanvasWidth + x];
      return c == CUI::kKeyColour ? key : DWORD((c & 0xF800u) << 2 | (c & 0x07FFu) << 1);
    };
    // Counts the wrong words over the whole layer, not just in the box, so a copy that writes past
    // its rectangle is caught too. `key` is the word expected for key pixels inside the box,
    // `outside` the word the rest must still hold.
    const auto mismatches = [&](const RECT& box, DWORD key, DWORD outside) {
      int wrong = 0;
      for (int y = 0; y < CUI::kCanvasHeight; ++y)
        for (int x = 0; x < CUI::kCanvasWidth; ++x) {
          const bool in = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
          wrong += osdAt(ui, x, y) != (in ? expected(x, y, key) : outside);
        }
      return wrong;
    };
    fillCanvas();
    ASSERT_EQ(ui.Present(), S_OK);
    // The box covers the whole canvas, so the last argument is not used in this comparison or in
    // the next one.
    EXPECT_EQ(mismatches({0, 0, 320, 240}, CUI::kOsdTransparent, 0), 0) << "whole canvas";
    ui.cam->shotSaved = TRUE;
    ASSERT_EQ(ui.Present(), S_OK);
    EXPECT_EQ(mismatches({0, 0, 320, 240}, 0, 0), 0) << "whole canvas, key black while a shot is saved";
    ui.cam->shotSaved = FALSE;

    // The whole canvas, a single pixel, a box with edges inside blocks, one exact 8-pixel block, a
    // corner reaching the canvas edge, a box one pixel short of three sides, and an empty box,
    // which must leave the layer untouched.
    const RECT boxes[] = {{0, 0, 320, 240},     {3, 5, 4, 6},     {7, 9, 30, 19}, {16, 8, 24, 16},
                          {301, 201, 320, 240}, {1, 0, 319, 239}, {0, 0, 0, 0}};
    for (const RECT& box : boxes) {
      // Clearing first gives the words outside the box a known value; otherwise they would still
      // hold the previous present.
      ASSERT_EQ(ui.ClearOsd(FALSE), S_OK);
      ASSERT_EQ(ui.PresentRect(box), S_OK);
      EXPECT_EQ(mismatches(box, CUI::kOsdTransparent, CUI::kOsdTransparent), 0)
          << box.left << "," << box.top << " - " << box.right << "," << box.bottom;
    }

    const osd::Turn turn = GetParam() == LayoutTable::A ? osd::Turn::A : osd::Turn::B;
    // Calls the copy directly in a named form, since Present leaves no say in which one is used.
    // Forms that this machine cannot run are skipped, so a pass covers just the ones that ran.
    for (const osd::Form form : {osd::Form::Scalar, osd::Form::Sse2, osd::Form::Avx2}) {
      if (!osd::Runs(form)) continue;
      for (const RECT& box : boxes) {
        // 7 is odd, while a converted colour has bit 0 clear and the key word passed below is
        // even. A word still holding 7 was therefore not written by the copy.
        std::fill_n(ui.osdBuffer, 240 * 320, DWORD{7});
        // The bounds go in as top, bottom, left, right, which is not the order of RECT's fields.
        // The word for key pixels is an argument, so a value other than the interface's own shows
        // that the form uses what it is given.
        osd::TransferWith(form, canvas.data(), CUI::kCanvasWidth, ui.osdBuffer, turn, box.top, box.bottom, box.left,
                          box.right, 0x1234);
        EXPECT_EQ(mismatches(box, 0x1234, 7), 0) << osd::Name(form) << " " << box.left << "," << box.top;
      }
    }
  }
}

// A rectangle presented reaches the panel whole, and nothing of the layer
// outside it does: words written there without a present of their own stay
// unseen, and the panel keeps showing the last full present.
TEST_P(PresentTest, PresentRectShowsOnThePanelOnlyItsRectangle) {
  CUI& ui = make(GetParam());
  screen(ui);
  // Reads the words held by the panel model rather than the interface's layer, because this test
  // is about what a present carries from one to the other.
  const uint32_t* panel = kelo::Display::of(&phone_.phone())->panel().overlayWords();
  const auto panelAt = [&](int x, int y) {
    return panel[GetParam() == LayoutTable::A ? y + (319 - x) * 240 : x * 240 + (239 - y)];
  };
  // The largest sum is 319 * 7 + 239 * 13 = 5340, so the values run from 1 to 5341 and are not 0.
  // A converted pixel can then not be mistaken for the black that is expected outside the
  // rectangle.
  const auto colour = [](int x, int y) { return WORD((x * 7 + y * 13) % 0xF800 + 1); };
  const RECT boxes[] = {{13, 21, 113, 81}, {0, 0, 320, 240}, {3, 5, 4, 6}, {301, 201, 320, 240}, {0, 0, 0, 0}};
  for (const RECT& box : boxes) {
    SCOPED_TRACE(testing::Message() << box.left << "," << box.top << " - " << box.right << "," << box.bottom);
    // Sets the panel to 0 everywhere with a full present, so that each box starts from the same
    // known picture.
    ASSERT_EQ(ui.FillCanvas(0), S_OK);
    ASSERT_EQ(ui.Present(), S_OK);
    DDSURFACEDESC desc = {};
    desc.dwSize = sizeof desc;
    ASSERT_EQ(ui.canvas->Lock(nullptr, &desc, DDLOCK_WAITNOTBUSY, nullptr), S_OK);
    for (int y = 0; y < CUI::kCanvasHeight; ++y)
      for (int x = 0; x < CUI::kCanvasWidth; ++x)
        static_cast<WORD*>(desc.lpSurface)[y * (desc.lPitch / 2) + x] = colour(x, y);
    ui.canvas->Unlock(nullptr);
    // If the present carried more than its rectangle to the panel, these 7s would show there and
    // count as wrong. For the empty box the whole panel must stay 0.
    std::fill_n(ui.osdBuffer, 240 * 320, DWORD{7});  // written, never presented
    ASSERT_EQ(ui.PresentRect(box), S_OK);
    int wrong = 0;
    for (int y = 0; y < CUI::kCanvasHeight; ++y)
      for (int x = 0; x < CUI::kCanvasWidth; ++x) {
        const bool in = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
        const WORD c = colour(x, y);
        wrong += panelAt(x, y) != (in ? DWORD((c & 0xF800u) << 2 | (c & 0x07FFu) << 1) : 0u);
      }
    EXPECT_EQ(wrong, 0);
  }
}

// On the review pages the canvas goes to the primary surface unconverted, the
// key colour leaving what the screen showed.
TEST_P(PresentTest, ReviewPagesDrawOnThePrimarySurface) {
  CUI& ui = make(GetParam());
  ui.page = 2;
  ASSERT_EQ(ui.CreateSurfaces(320, 240, FALSE), S_OK);
  ASSERT_NE(ui.primary, nullptr);
  DDSURFACEDESC desc = {};
  desc.dwSize = sizeof desc;
  ASSERT_EQ(ui.primary->Lock(nullptr, &desc, DDLOCK_WAITNOTBUSY, nullptr), S_OK);
  WORD* screenWords = static_cast<WORD*>(desc.lpSurface);
  const int w = desc.lPitch / 2;
  // Fills the padding as well as the visible words, by using pitch times height. The value stands
  // for whatever the screen showed before, so a skipped key pixel can be recognised.
  std::fill_n(screenWords, static_cast<size_t>(w) * desc.dwHeight, WORD{0x0101});
  ui.primary->Unlock(nullptr);

  ASSERT_EQ(ui.FillCanvas(CUI::kKeyColour), S_OK);
  SetCanvasPixel(ui, 0, 0, 0x1234);
  ASSERT_EQ(ui.Present(), S_OK);
  ASSERT_EQ(ui.primary->Lock(nullptr, &desc, DDLOCK_WAITNOTBUSY, nullptr), S_OK);
  // The address is taken again after the second Lock, since the pointer from a lock may not be
  // used once the surface is unlocked.
  screenWords = static_cast<WORD*>(desc.lpSurface);
  const bool a = GetParam() == LayoutTable::A;
  // The same turn as on the layer, but with rows of w words: canvas (0, 0) goes to row 319, column
  // 0 with A and to row 0, column 239 with B. The value arrives as the plain 16-bit 0x1234.
  EXPECT_EQ(screenWords[a ? 319 * w : 239], 0x1234);
  EXPECT_EQ(screenWords[a ? 239 : 319 * w], 0x0101) << "key pixels are skipped";
  ui.primary->Unlock(nullptr);
}

// The names A and B are spelt out by the lambda because gtest would otherwise number the cases,
// and a failure would not say which layout it belongs to.
INSTANTIATE_TEST_SUITE_P(BothLayouts, PresentTest, ::testing::Values(LayoutTable::A, LayoutTable::B),
                         [](const auto& param) { return param.param == LayoutTable::A ? "LayoutA" : "LayoutB"; });

class IndicatorTest : public UiTest {
 protected:
  // Rebuilds the item list from the interface's present state and returns the bitmap of one entry,
  // -1 meaning that nothing is drawn there. The list is emptied first so that `entry` counts from
  // the first item of this build, and the size check guards the fixed positions the tests use.
  int bitmap(CUI& ui, int entry) {
    ui.items.clear();
    ui.BuildIndicatorItems();
    EXPECT_EQ(ui.items.size(), 15u);
    return ui.items[static_cast<size_t>(entry)].bitmap;
  }
};

TEST_F(IndicatorTest, ResolutionIconBySize) {
  CUI& ui = make(LayoutTable::B);
  const struct {
    int size, mms, icon;
  } cases[] = {{1, 0, 21}, {3, 0, 23}, {4, 0, 24}, {5, 0, 26}, {6, 0, 26}, {0, 4, 102}};
  // Sizes 5 and 6 share icon 26. Size 0 is the row that sets CMmsModeSize, and its icon, 102, lies
  // outside the run of the others.
  for (const auto& c : cases) {
    ui.cam->Rezolution = c.size;
    ui.cam->CMmsModeSize = c.mms;
    EXPECT_EQ(bitmap(ui, 9), c.icon) << c.size;
  }
}

TEST_F(IndicatorTest, ZoomBarByStillSize) {
  CUI& ui = make(LayoutTable::A);
  const struct {
    // Size 1 has no bar at either zoom. For size 2, zoom 1 gives 37 and both 0 and 3 give 33. In
    // the rows for sizes 3 and 0 the icon is 33 plus the zoom: 36 for 3 and 35 for 2.
    int size, zoom, icon;
  } cases[] = {{1, 0, -1}, {1, 2, -1}, {2, 1, 37}, {2, 0, 33}, {2, 3, 33}, {3, 3, 36}, {0, 2, 35}};
  ui.cam->CMmsModeSize = 4;
  for (const auto& c : cases) {
    ui.cam->Rezolution = c.size;
    ui.cam->ZoomCamera = c.zoom;
    EXPECT_EQ(bitmap(ui, 12), c.icon) << c.size << "/" << c.zoom;
  }
  // Size 3 had a bar in the table above, so the -1 here comes from the open menu and not from the
  // size.
  ui.cam->Rezolution = 3;
  ui.menu = 3;
  EXPECT_EQ(bitmap(ui, 12), -1) << "hidden with a menu open";
}

TEST_F(IndicatorTest, LayoutDifferences) {
  for (LayoutTable layout : {LayoutTable::A, LayoutTable::B}) {
    CUI& ui = make(layout);
    const bool a = layout == LayoutTable::A;
    // With the self-timer at 0, entry 6 is empty in A but shows icon 96 in B. Macro is the other
    // way round: icon 8 in A, nothing in B. A timer of 2 gives 15 in both.
    ui.cam->SelfTimer = 0;
    ui.cam->MacroCamera = 1;
    EXPECT_EQ(bitmap(ui, 6), a ? -1 : 96);
    EXPECT_EQ(bitmap(ui, 3), a ? 8 : -1) << "macro on";
    ui.cam->MacroCamera = 0;
    EXPECT_EQ(bitmap(ui, 3), -1) << "macro off";
    ui.cam->SelfTimer = 2;
    EXPECT_EQ(bitmap(ui, 6), 15);
    ui.page = 1;
    ui.menu = 16;
    EXPECT_EQ(bitmap(ui, 0), 1);
    EXPECT_EQ(bitmap(ui, 11), 28);
    ui.cam->recording = TRUE;
    EXPECT_EQ(bitmap(ui, 11), 29);
    EXPECT_EQ(bitmap(ui, 13), -1) << "no menu tab while recording";
    // The flag was set by hand with no recording behind it, so it is taken back before the next
    // layout is made or the test ends.
    ui.cam->recording = FALSE;
  }
}

TEST_F(IndicatorTest, SoftKeyLabelsByState) {
  CUI& ui = make(LayoutTable::B);
  // Both labels start at 0, and 0 in the result means that side has no label. The third output is
  // required by the call but plays no part in these checks.
  const auto labels = [&ui] {
    UINT left = 0, right = 0;
    bool caller = false;
    ui.SoftKeyLabels(&left, &right, &caller);
    return std::pair<UINT, UINT>(left, right);
  };
  ui.page = 1;
  ui.menu = 16;
  EXPECT_EQ(labels(), std::make_pair(2087u, 2088u));
  ui.cam->recording = TRUE;
  EXPECT_EQ(labels(), std::make_pair(2208u, 0u)) << "recording: only the stop label";
  ui.cam->recording = FALSE;
  // The steps build on one another: each changes a few fields and keeps the rest, so their order
  // matters. Opening the list on the same menu turns 2089/2207 into 2101/2086.
  ui.menu = 19;
  EXPECT_EQ(labels(), std::make_pair(2089u, 2207u));
  ui.listOpen = TRUE;
  EXPECT_EQ(labels(), std::make_pair(2101u, 2086u));
  ui.page = 0;
  ui.menu = 0;
  ui.listOpen = FALSE;
  // A burst in progress gives the same pair as a recording, 2208 on the left and nothing on the
  // right, though the page is now 0 and the recording flag is off.
  ui.cam->stillBusy = TRUE;
  ui.cam->Burst = 1;
  EXPECT_EQ(labels(), std::make_pair(2208u, 0u)) << "a burst being taken";
  ui.cam->stillBusy = FALSE;
}

TEST(GpsTextTest, TimesAndCoordinates) {
  const struct {
    WORD hour;
    // The hour is shown modulo 12 with noon and midnight as 00, not 12: 12 gives PM 00 and 23
    // gives PM 11. These rows cover both sides of noon and of midnight.
    const char16_t* text;
  } times[] = {{12, u"PM  00:05:09"}, {0, u"AM  00:05:09"}, {11, u"AM  11:05:09"}, {23, u"PM  11:05:09"}};
  for (const auto& t : times) {
    SYSTEMTIME local = {};
    local.wHour = t.hour;
    local.wMinute = 5;
    local.wSecond = 9;
    WCHAR out[24];
    FormatGpsTime(local, out);
    EXPECT_EQ(std::u16string(out), t.text) << t.hour;
  }
  // Three numerator and denominator pairs for degrees, minutes and seconds: 48/1, 7/1 and 227/100,
  // the last printed as 2.27.
  const uint32_t latitude[6] = {48, 1, 7, 1, 227, 100};
  WCHAR out[48];
  FormatGpsCoordinate('N', latitude, out);
  EXPECT_EQ(std::u16string(out), u"N  48\u00b0   7' 2.27\"");
}

class SavingProgressTest : public UiTest {};

// Progress is the space used since the start point as a percentage of the file's size. With a
// start of 100000 and a file of 1000, 99500 free means 500 used, so 50. The steps share one
// engine, so each result depends on those before it.
TEST_F(SavingProgressTest, NeverGoesDown) {
  CUI& ui = make(LayoutTable::B);
  CCam& engine = *ui.cam;
  engine.SaveToVideo = 1;
  engine.tempFileSize = 1000;
  engine.m_llFreeSpace = 100000;
  // Below any real percentage, so the first step counts as a rise.
  engine.m_nProgress = -1;
  const auto step = [&](uint64_t free) {
    files().setFreeBytes(VolumeId::Main, free);
    return ui.UpdateSavingProgress();
  };
  step(99500);
  EXPECT_EQ(engine.m_nProgress, 50);
  EXPECT_EQ(ui.notice, 6);
  // 300 used would be 30, below the 50 already reached, so the call fails and the stored value
  // stays.
  EXPECT_EQ(step(99700), E_FAIL) << "a smaller step does not lower it";
  EXPECT_EQ(engine.m_nProgress, 50);
  step(99200);
  EXPECT_EQ(engine.m_nProgress, 80);
  EXPECT_EQ(step(100000), E_FAIL) << "no space used";
  // 2000 used is more than the whole file of 1000, so it cannot be the file's own growth. The
  // start point becomes 98000 and the progress stays at 80.
  EXPECT_EQ(step(98000), E_FAIL) << "more than the file: the start point moves";
  EXPECT_EQ(engine.m_llFreeSpace, 98000u);
  EXPECT_EQ(engine.m_nProgress, 80);
  // A file size of 0 would be the divisor of the percentage. The call has to fail, even though
  // 1000 bytes have gone since the moved start point.
  engine.tempFileSize = 0;
  EXPECT_EQ(step(97000), E_FAIL);
}

class LifeTest : public UiTest {};

TEST_F(LifeTest, RequestExitTwicePostsOneClose) {
  CUI& ui = make(LayoutTable::B);
  posted();
  // The second request must neither post another close nor replace the code, so the 7 of the first
  // call is what remains.
  ui.RequestExit(7);
  ui.RequestExit(9);
  int closes = 0;
  for (const cam::Posted& p : posted()) closes += p.message == WM_CLOSE;
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(ui.exitCode, 7);
}

TEST_F(LifeTest, ActivationWithoutChangeOnlyLogs) {
  CUI& ui = make(LayoutTable::B);
  ui.page = 0;
  ASSERT_EQ(ui.Activate(WA_INACTIVE), S_OK);
  EXPECT_FALSE(ui.active);
  EXPECT_EQ(ui.idleMode, 0) << "nothing else changed";
  std::ifstream log(phone_.root() / "cameralog.txt");
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  // The number is part of the logged text being searched for, so this check fails if the message
  // in CUI::Activate starts to report a different one.
  EXPECT_NE(text.find("func:CUI::Activate, line: 970"), std::string::npos) << text;
}

TEST_F(LifeTest, CardRemovedWhilePhotosGoToMainMemory) {
  CUI& ui = make(LayoutTable::B);
  ui.page = 0;
  ui.cam->SaveToCamera = 1;
  ui.cam->SaveToVideo = 0;
  ui.cam->running = TRUE;
  // The video target moves from 0 to 1, the value that SavingProgressTest pairs with the main
  // volume, while photos already have 1. On page 0 that happens without a notice.
  EXPECT_EQ(ui.OnStorageRemoved(TRUE), S_OK);
  EXPECT_EQ(ui.cam->SaveToVideo, 1);
  EXPECT_EQ(ui.notice, 0) << "no notice: the page was not using the card";
  ui.cam->running = FALSE;
}

TEST_F(LifeTest, LaunchRequestsPickSizes) {
  CUI& ui = make(LayoutTable::B);
  CCam& engine = *ui.cam;
  // launchRecord lives outside the test and is read by ApplyLaunchRequest. It is emptied before
  // use and again at the end, so no other test starts from these requests.
  launchRecord = {};
  launchRecord.Mode = CAMERACAPTURE_MODE_STILL;
  launchRecord.nResolutionWidth = 320;
  launchRecord.nResolutionHeight = 240;
  launchRecord.StillQuality = static_cast<CAMERACAPTURE_STILLQUALITY>(2);
  // Set beforehand so that the 0 expected below shows the request resetting it, and not just a
  // default.
  engine.Burst = 1;
  ui.ApplyLaunchRequest();
  EXPECT_EQ(engine.graphMode, 0);
  EXPECT_EQ(engine.Rezolution, 4);
  EXPECT_EQ(engine.Quality, 1);
  EXPECT_EQ(engine.Burst, 0);

  // Mode 1 is the platform's video-only mode, which is why the sound is expected to be off. The
  // record keeps its still quality from the first request.
  launchRecord.Mode = static_cast<CAMERACAPTURE_MODE>(1);
  launchRecord.nResolutionWidth = 176;
  launchRecord.nResolutionHeight = 144;
  ui.ApplyLaunchRequest();
  EXPECT_EQ(engine.graphMode, 1);
  EXPECT_EQ(engine.VideoExtension, 1);
  EXPECT_EQ(engine.Size3Gp, 1);
  EXPECT_EQ(engine.VideoSound, 0);
  launchRecord = {};
}

// One bitmap serves placements of two sizes: drawing stays within both the
// placement and the bitmap's own rows.
TEST_F(LifeTest, ABitmapNarrowerThanItsPlacementIsClipped) {
  CUI& ui = make(LayoutTable::B);
  screen(ui);
  ASSERT_EQ(ui.FillCanvas(CUI::kKeyColour), S_OK);
  CUI::DisplayItem item;
  item.x = 10;
  item.y = 20;
  // The placement is 27 wide but the bitmap has 18 pixels a row. Stepping through it by the
  // placement's width would run into the next row and, at the end, past the 18 * 18 buffer.
  item.width = 27;
  item.height = 18;
  item.bitmap = 21;
  item.storedWidth = 18;
  item.storedHeight = 18;
  item.pixels.reset(new WORD[18 * 18]);
  std::fill_n(item.pixels.get(), 18 * 18, WORD{0x001F});
  ui.items.clear();
  ui.items.push_back(std::move(item));
  ASSERT_EQ(ui.DrawItems(), S_OK);
  ASSERT_EQ(ui.Present(), S_OK);
  // Column 27 is the last one the bitmap fills and column 28 the first it must not touch, although
  // the placement itself runs on to column 36.
  EXPECT_EQ(osdAt(ui, 10 + 17, 20 + 17), OsdWord(0x001F));
  EXPECT_EQ(osdAt(ui, 10 + 18, 20), CUI::kOsdTransparent) << "nothing past the bitmap's width";
}

TEST_F(LifeTest, GpsStatusByState) {
  CUI& ui = make(LayoutTable::B);
  ASSERT_NE(ui.cam->gps, nullptr);
  CGps& gps = *ui.cam->gps;
  // State 0 with an error pending while GPS is enabled: the status call must switch GPS off, clear
  // the error and put up notice 2 with its text.
  gps.gpsState = 0;
  gps.gpsError = 1;
  gps.gpsEnabled = 1;
  EXPECT_EQ(ui.OnGpsStatus(), S_OK);
  EXPECT_EQ(gps.gpsEnabled, 0);
  EXPECT_EQ(gps.gpsError, 0);
  EXPECT_EQ(ui.notice, 2);
  EXPECT_EQ(std::u16string(noticeText), text(2313));

  // The notice is removed and a canvas of pure key is presented, so that the layer is transparent
  // and an opaque word in the icon's slot can come from the status call alone.
  ui.notice = 0;
  screen(ui);
  ASSERT_EQ(ui.FillCanvas(CUI::kKeyColour), S_OK);
  ASSERT_EQ(ui.Present(), S_OK);
  gps.gpsState = 1;
  gps.animFrame = 2;
  EXPECT_EQ(ui.OnGpsStatus(), S_OK);
  const LayoutElement* slot = CUI::Element(1);
  EXPECT_NE(osdAt(ui, slot->x() + slot->width() / 2, slot->y() + slot->height() / 2), CUI::kOsdTransparent)
      << "the searching icon";
  EXPECT_FALSE(ui.closing);
  gps.gpsState = 0;
}

TEST_F(LifeTest, LayoutAHasNoGpsIconButKeepsRunning) {
  CUI& ui = make(LayoutTable::A);
  screen(ui);
  ASSERT_NE(ui.cam->gps, nullptr);
  ui.cam->gps->gpsState = 1;
  EXPECT_EQ(ui.OnGpsStatus(), S_OK);
  EXPECT_FALSE(ui.closing) << "an empty icon slot is no reason to end the visit";
  ui.cam->gps->gpsState = 0;
}

// Init over the stand-in components draws the photo page into the OSD layer.
class InitTest : public UiTest, public ::testing::WithParamInterface<LayoutTable> {};

TEST_P(InitTest, ThePhotoPageReachesTheLayer) {
  make(GetParam());
  // The interface left by make is destroyed and a new one built, so that Init runs on a fresh
  // object. make is still needed for the camera engine, resources and window handed to Init.
  ui_.reset();
  ui_ = std::make_unique<CUI>();
  ASSERT_EQ(ui_->Init(cam_.get(), resources_, resources_, window_), S_OK);
  ASSERT_NE(ui_->osdBuffer, nullptr);
  const LayoutElement* exit = CUI::Element(10);
  EXPECT_NE(osdAt(*ui_, exit->x() + exit->width() / 2, exit->y() + exit->height() / 2), CUI::kOsdTransparent)
      << "the exit button";
  EXPECT_EQ(osdAt(*ui_, 160, 120), CUI::kOsdTransparent) << "the preview shows in the middle";
  // Init has to leave the counter computed, since no redraw or other call comes between it and
  // this check.
  EXPECT_GT(ui_->cam->remaining.load(), 0u) << "the counter computed what is left";
}

// Over the real capture filter: a phone whose program memory cannot hold the
// camera's frame buffers refuses to start the stream; Init puts the memory
// notice on the screen and fails, which ends the visit.
class RealInitTest : public UiTest, public ::testing::WithParamInterface<LayoutTable> {
 protected:
  RealInitTest() : UiTest(false) {}
};

TEST_P(RealInitTest, TooLittleProgramMemoryShowsTheMemoryNotice) {
  make(GetParam());
  ui_.reset();
  hw::ProgramMemory& memory = DeviceServices::of(phone_.phone()).hardware().programMemory();
  // Lowered after make and before Init, so that the shortage is met by Init and not by the
  // fixture's own setting up.
  memory.setFree(100000);
  ui_ = std::make_unique<CUI>();
  EXPECT_TRUE(FAILED(ui_->Init(cam_.get(), resources_, resources_, window_)));
  EXPECT_EQ(ui_->notice, 5);
  EXPECT_EQ(std::u16string(noticeText), text(2093));
  // Although Init failed, the layer must still exist, because the notice is drawn on it before the
  // visit ends.
  ASSERT_NE(ui_->osdBuffer, nullptr);
  const LayoutElement* panel = CUI::Element(127);
  EXPECT_NE(osdAt(*ui_, panel->x() + panel->width() / 2, panel->y() + panel->height() / 2), CUI::kOsdTransparent)
      << "the notice is shown";
  EXPECT_FALSE(cam_->running);
  // The free memory is back at exactly the amount set above, so whatever was taken on the way to
  // the failure has been returned.
  EXPECT_EQ(memory.free(), 100000u) << "nothing is kept of a stream that did not start";
  memory.setFree(hw::ProgramMemory::kFreeAtBoot);
}

// Texts read whole where the camera draws them: every pixel a text sets when
// drawn alone and unclipped in its box shows in its colour on the canvas, not
// cut off at the box's edge or hidden under another element.
class ScreenTextTest : public UiTest, public ::testing::WithParamInterface<LayoutTable> {
 protected:
  WORD canvasAt(CUI& ui, int x, int y) {
    DDSURFACEDESC desc = {};
    desc.dwSize = sizeof desc;
    EXPECT_EQ(ui.canvas->Lock(nullptr, &desc, DDLOCK_WAITNOTBUSY, nullptr), S_OK);
    const WORD value = static_cast<const WORD*>(desc.lpSurface)[y * (desc.lPitch / 2) + x];
    ui.canvas->Unlock(nullptr);
    return value;
  }
  // How many pixels of `text` in element `element` are not `colour` on the canvas.
  int missing(CUI& ui, int element, const WCHAR* text, UINT align, WORD colour) {
    const std::vector<POINT> pixels =
        DrawnTextPixels(text, CUI::ElementRect(element), 10, DT_SINGLELINE | DT_VCENTER | DT_NOCLIP | align);
    // An empty or tiny reference would give 0 missing pixels and pass without testing anything.
    EXPECT_GT(pixels.size(), 20u) << element;
    int wrong = 0;
    for (const POINT& p : pixels) {
      const bool onCanvas = p.x >= 0 && p.x < 320 && p.y >= 0 && p.y < 240;
      // The || stops at pixels off the canvas, so these count as missing without being read.
      wrong += !onCanvas || canvasAt(ui, p.x, p.y) != colour;
    }
    return wrong;
  }
};

TEST_P(ScreenTextTest, TheStampsAndTheGpsTexts) {
  CUI& ui = make(GetParam());
  screen(ui);
  CCam& c = *ui.cam;
  ASSERT_NE(c.gps, nullptr);
  c.DataAndTimerStamp = 1;
  c.Rezolution = 3;  // a size with the zoom bar
  CGps& gps = *c.gps;
  gps.gpsEnabled = 1;
  gps.fixValid = 1;
  GpsFixRecord& fix = gps.fixRecord;
  fix.latitudeRef = 'N';
  fix.longitudeRef = 'W';
  // Wide values, to press the texts against their boxes: two- and three-digit degrees, and
  // 5899/100, which prints as 58.99 seconds.
  const uint32_t latitude[6] = {88, 1, 58, 1, 5899, 100}, longitude[6] = {178, 1, 58, 1, 5899, 100};
  std::copy(std::begin(latitude), std::end(latitude), fix.latitude);
  std::copy(std::begin(longitude), std::end(longitude), fix.longitude);
  // SYSTEMTIME has the day of the week third and the day of the month fourth, so the date expected
  // is 2026/12/30. Hour 23 prints as PM 11.
  fix.local = SYSTEMTIME{2026, 12, 4, 30, 23, 58, 58, 0};
  ASSERT_EQ(ui.Redraw(), S_OK);

  WCHAR lat[48], lon[48], time[24], date[24], stamp[32];
  FormatGpsCoordinate('N', fix.latitude, lat);
  FormatGpsCoordinate('W', fix.longitude, lon);
  FormatGpsTime(fix.local, time);
  wsprintfW(date, u"%4d/%02d/%02d", 2026, 12, 30);
  SYSTEMTIME now;
  GetLocalTime(&now);
  wsprintfW(stamp, u"%4d-%02d-%02d %02d:%02d", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute);
  constexpr WORD kWhite565 = 0xFFFF;
  EXPECT_EQ(missing(ui, 124, stamp, DT_CENTER, kWhite565), 0) << "the date stamp";
  EXPECT_EQ(missing(ui, 167, lat, DT_LEFT, kWhite565), 0) << "the latitude";
  EXPECT_EQ(missing(ui, 168, lon, DT_LEFT, kWhite565), 0) << "the longitude";
  EXPECT_EQ(missing(ui, 165, date, DT_LEFT, kWhite565), 0) << "the GPS date";
  EXPECT_EQ(missing(ui, 166, time, DT_LEFT, kWhite565), 0) << "the GPS time";
  gps.fixValid = 0;
  gps.gpsEnabled = 0;
}

// An open list leaves no ends of the GPS lines beside it.
TEST_P(ScreenTextTest, NoGpsTextBesideAnOpenList) {
  CUI& ui = make(GetParam());
  screen(ui);
  CGps& gps = *ui.cam->gps;
  gps.gpsEnabled = 1;
  gps.fixValid = 1;
  gps.fixRecord.latitudeRef = 'N';
  gps.fixRecord.longitudeRef = 'E';
  ui.menu = 4;
  ui.listOpen = TRUE;
  ASSERT_EQ(ui.Redraw(), S_OK);
  const RECT texts = CUI::ElementRect(169);
  const LayoutElement& list = *CUI::Element(20);  // the rows span the list's width
  int white = 0;
  for (int y = texts.top; y < texts.bottom; ++y)
    for (int x = texts.left; x < texts.right; ++x)
      if (x < list.x() || x >= list.x() + list.width()) white += canvasAt(ui, x, y) == 0xFFFF;
  EXPECT_EQ(white, 0);
  gps.fixValid = 0;
  gps.gpsEnabled = 0;
}

// The open menu bar, which lies over the date stamp's row, leaves no ends of the
// stamp beside it.
TEST_P(ScreenTextTest, NoDateStampBesideTheMenuBar) {
  CUI& ui = make(GetParam());
  screen(ui);
  ui.cam->DataAndTimerStamp = 1;
  ui.menu = 1;
  ASSERT_EQ(ui.Redraw(), S_OK);
  const RECT stamp = CUI::ElementRect(124);
  const LayoutElement& bar = *CUI::Element(19);
  // Above the right soft-key tab, which is white itself.
  const LONG bottom = std::min(stamp.bottom, CUI::ElementRect(16).top - 1);
  int white = 0;
  for (int y = stamp.top; y < bottom; ++y)
    for (int x = stamp.left; x < stamp.right; ++x)
      if (x < bar.x() || x >= bar.x() + bar.width()) white += canvasAt(ui, x, y) == 0xFFFF;
  EXPECT_EQ(white, 0);
}

// The title of the six-row picture-size list is not covered by the soft-key
// tab: its text shows, and nothing white (the tab and its label) lies around it
// on the title bar.
TEST_P(ScreenTextTest, TheTitleOfTheLongestList) {
  CUI& ui = make(GetParam());
  screen(ui);
  ui.menu = 4;
  ui.listOpen = TRUE;
  // The cursor and the chosen value both sit on the current size, as in a list that has just been
  // opened.
  ui.listValue = ui.listCursor = ui.cam->Rezolution;
  ASSERT_EQ(ui.Redraw(), S_OK);
  const std::u16string title = text(2033);
  // The title is black on its bar, so the colour looked for is 0. This finds covered text; the
  // white count below finds a tab that reaches the title's surroundings without hiding a letter.
  EXPECT_EQ(missing(ui, 115, title.c_str(), DT_LEFT, 0), 0);
  const std::vector<POINT> pixels =
      DrawnTextPixels(title.c_str(), CUI::ElementRect(115), 10, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  ASSERT_FALSE(pixels.empty());
  // Starts inside out, so that the first pixel sets all four sides. Each pixel adds a margin of 2:
  // one at x = 50 gives left 48 and an exclusive right of 53.
  RECT around = {320, 240, 0, 0};
  for (const POINT& p : pixels) {
    around.left = std::min<LONG>(around.left, p.x - 2);
    around.top = std::min<LONG>(around.top, p.y - 2);
    around.right = std::max<LONG>(around.right, p.x + 3);
    around.bottom = std::max<LONG>(around.bottom, p.y + 3);
  }
  int white = 0;
  for (int y = around.top; y < around.bottom; ++y)
    for (int x = around.left; x < around.right; ++x) white += canvasAt(ui, x, y) == 0xFFFF;
  EXPECT_EQ(white, 0) << "the soft-key tab over the title";
}

// A GPS refresh (the search tick's icon, the texts of a fix) presents only
// what a whole redraw shows there: what lies over the icon and the texts stays.
TEST_P(ScreenTextTest, GpsRefreshesLeaveWhatLiesOverThem) {
  const struct {
    const char* what;
    int placement;  // the element that must stay as drawn
    std::function<void(CUI&)> set;
  } cases[] = {
      {"an open list's title", 31,
       [](CUI& ui) {
         ui.menu = 4;
         ui.listOpen = TRUE;
       }},
      {"the zoom bar", 14, [](CUI& ui) { ui.cam->Rezolution = 3; }},
      {"a notice", 127, [](CUI& ui) { ui.notice = 2; }},
      {"the shot icon", 148, [](CUI& ui) { ui.cam->shotStarted = TRUE; }},
  };
  for (const auto& c : cases) {
    ui_.reset();  // the interface goes before the engine it holds
    CUI& ui = make(GetParam());
    screen(ui);
    CGps& gps = *ui.cam->gps;
    gps.gpsEnabled = 1;
    gps.gpsState = 1;  // searching: the icon turns each tick
    gps.searchTicks = 1;
    gps.fixValid = 1;
    gps.fixRecord.latitudeRef = 'N';
    gps.fixRecord.longitudeRef = 'E';
    // The covering element is set up before the full redraw, so the words saved next are what a
    // redraw shows with it on top.
    c.set(ui);
    ASSERT_EQ(ui.Redraw(), S_OK) << c.what;
    const LayoutElement& e = *CUI::Element(c.placement);
    const auto shown = [&] {
      std::vector<DWORD> words;
      for (int y = e.y(); y < e.y() + e.height(); ++y)
        for (int x = e.x(); x < e.x() + e.width(); ++x) words.push_back(osdAt(ui, x, y));
      return words;
    };
    const std::vector<DWORD> before = shown();
    // The next frame, kept within 0 to 2, makes the refresh draw a different icon from the
    // redraw's. With the same frame, drawing over the cover could go unnoticed.
    gps.animFrame = (gps.animFrame + 1) % 3;
    EXPECT_EQ(ui.DrawGpsStatus(), S_OK) << c.what;
    // Compares layer words and not the canvas, since the question is what the refresh presented.
    EXPECT_EQ(shown(), before) << c.what;
    gps.fixValid = 0;
    gps.gpsState = 0;
    gps.gpsEnabled = 0;
  }
}

// The recording clock's second-by-second refresh leaves the zoom list's title
// over it as drawn, and shows the clock when nothing covers it.
TEST_P(ScreenTextTest, TheRecordingClockStaysUnderAnOpenList) {
  CUI& ui = make(GetParam());
  screen(ui);
  ui.page = 1;
  ui.menu = 18;
  ui.listOpen = TRUE;
  ui.cam->recording = TRUE;
  ASSERT_EQ(ui.Redraw(), S_OK);
  // An open list's title element follows its rows, at 25 plus their count. The six-row
  // picture-size list has its title at 31 in the same way.
  const LayoutElement& title = *CUI::Element(25 + ui.RowCount(18));
  const auto shown = [&] {
    std::vector<DWORD> words;
    for (int y = title.y(); y < title.y() + title.height(); ++y)
      for (int x = title.x(); x < title.x() + title.width(); ++x) words.push_back(osdAt(ui, x, y));
    return words;
  };
  const std::vector<DWORD> before = shown();
  // Changed after the redraw, so the refresh has a new time to draw and would alter the title if
  // it were presented over it.
  ui.cam->recSeconds = 7;
  EXPECT_EQ(ui.DrawRecordTime(), S_OK);
  EXPECT_EQ(shown(), before);

  ui.menu = 16;
  ui.listOpen = FALSE;
  ASSERT_EQ(ui.Redraw(), S_OK);
  // The redraw ran with 7 seconds, so 00:00:08 on the canvas must come from DrawRecordTime.
  // Without this half, a refresh that drew nothing would also pass.
  ui.cam->recSeconds = 8;
  EXPECT_EQ(ui.DrawRecordTime(), S_OK);
  EXPECT_EQ(missing(ui, 117, u"00:00:08", DT_LEFT, 0xFFFF), 0) << "the clock shows";
  ui.cam->recording = FALSE;
}

// The suites defined since PresentTest are instantiated together here. gtest reports a TEST_P
// suite with no instantiation as a failure, so a new parameterised fixture needs a line of its
// own.
INSTANTIATE_TEST_SUITE_P(BothLayouts, ScreenTextTest, ::testing::Values(LayoutTable::A, LayoutTable::B),
                         [](const auto& param) { return param.param == LayoutTable::A ? "LayoutA" : "LayoutB"; });
INSTANTIATE_TEST_SUITE_P(BothLayouts, InitTest, ::testing::Values(LayoutTable::A, LayoutTable::B),
                         [](const auto& param) { return param.param == LayoutTable::A ? "LayoutA" : "LayoutB"; });
INSTANTIATE_TEST_SUITE_P(BothLayouts, RealInitTest, ::testing::Values(LayoutTable::A, LayoutTable::B),
                         [](const auto& param) { return param.param == LayoutTable::A ? "LayoutA" : "LayoutB"; });

}  // namespace
}  // namespace kelo::test::ui
