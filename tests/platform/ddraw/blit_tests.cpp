// Blt (colour fills and copies, stretched, keyed, within one surface) and GDI
// drawing into a surface through its DC.
#include <gtest/gtest.h>

#include <vector>

#include "ddraw_fixture.h"
#include "wingdi.h"

namespace kelo::test {
namespace {

using BlitTest = DirectDrawTest;

// Every pixel of a surface, row by row.
std::vector<uint16_t> pixelsOf(IDirectDrawSurface* surface, int width, int height) {
  std::vector<uint16_t> out;
  // Rows may lie further apart than the width, so the index uses the pitch while the result is
  // packed tightly. If the lock fails, body never runs and the empty result makes the caller's
  // comparison fail.
  DirectDrawTest::withPixels(surface, [&](uint16_t* pixels, int pitch) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) out.push_back(pixels[y * pitch + x]);
  });
  return out;
}

TEST_F(BlitTest, AColourFillCoversItsRectangleAndNothingElse) {
  Held<IDirectDrawSurface> canvas = offScreen(320, 240);
  fill(canvas.get(), 0xF81F);
  // Right and bottom are exclusive, so the box is 20 wide and 5 high.
  RECT box{10, 20, 30, 25};
  fill(canvas.get(), 0x1234, &box);
  withPixels(canvas.get(), [&](uint16_t* pixels, int pitch) {
    int inside = 0, outside = 0;
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x) {
        const bool in = x >= 10 && x < 30 && y >= 20 && y < 25;
        const uint16_t expected = in ? 0x1234 : 0xF81F;
        // Counts just the pixels with the right colour, so the two totals below hold only if no
        // pixel on either side is wrong.
        if (pixels[y * pitch + x] == expected) (in ? inside : outside)++;
      }
    EXPECT_EQ(inside, 20 * 5);
    EXPECT_EQ(outside, 320 * 240 - 20 * 5);
  });
}

TEST_F(BlitTest, BltRefusesWhatItCannotDo) {
  Held<IDirectDrawSurface> canvas = offScreen(32, 32);
  DDBLTFX fx{};
  fx.dwSize = sizeof fx;
  // Copied from the valid record so that its size is the sole difference and must be the reason
  // for the refusal.
  DDBLTFX shortFx = fx;
  shortFx.dwSize = 4;
  // One column wider than the 32 pixel surface.
  RECT outside{0, 0, 33, 10};
  // Left equals right: no width, though it has a height of 4.
  RECT empty{5, 5, 5, 9};
  // Where a source is given, the canvas is its own source; those rows are refused for the missing
  // effects or for the raster operation flag.
  const struct {
    const char* name;
    RECT* rect;
    IDirectDrawSurface* source;
    DWORD flags;
    DDBLTFX* fx;
    HRESULT expected;
  } cases[] = {
      {"fill without effects", nullptr, nullptr, DDBLT_COLORFILL, nullptr, DDERR_INVALIDPARAMS},
      {"fill with a short record", nullptr, nullptr, DDBLT_COLORFILL, &shortFx, DDERR_INVALIDPARAMS},
      {"rectangle outside", &outside, nullptr, DDBLT_COLORFILL, &fx, DDERR_INVALIDRECT},
      {"empty rectangle", &empty, nullptr, DDBLT_COLORFILL, &fx, DDERR_INVALIDRECT},
      {"copy without a source", nullptr, nullptr, DDBLT_WAIT, nullptr, DDERR_INVALIDPARAMS},
      {"keyed without effects", nullptr, canvas.get(), DDBLT_KEYSRCOVERRIDE, nullptr, DDERR_INVALIDPARAMS},
      {"raster operation", nullptr, canvas.get(), 0x00020000, &fx, DDERR_UNSUPPORTED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(canvas->Blt(c.rect, c.source, nullptr, c.flags, c.fx), c.expected);
  }
}

TEST_F(BlitTest, ACopyStretchesAndShrinksToTheNearestSourcePixel) {
  Held<IDirectDrawSurface> source = offScreen(2, 2);
  // Writes 1 2 over 3 4. The second row starts at pitch, which need not be 2.
  withPixels(source.get(), [](uint16_t* p, int pitch) {
    p[0] = 1;
    p[1] = 2;
    p[pitch] = 3;
    p[pitch + 1] = 4;
  });
  Held<IDirectDrawSurface> big = offScreen(4, 4);
  // Null rectangles stand for the whole surfaces, so 2 by 2 goes to 4 by 4 and each pixel appears
  // twice across and twice down.
  ASSERT_EQ(big->Blt(nullptr, source.get(), nullptr, DDBLT_WAIT, nullptr), DD_OK);
  EXPECT_EQ(pixelsOf(big.get(), 4, 4), (std::vector<uint16_t>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));

  Held<IDirectDrawSurface> small = offScreen(1, 1);
  // This quarter of the big surface is all 4, so the result is the same whichever of its pixels is
  // sampled.
  RECT lowerRight{2, 2, 4, 4};
  ASSERT_EQ(small->Blt(nullptr, big.get(), &lowerRight, DDBLT_WAIT, nullptr), DD_OK);
  EXPECT_EQ(pixelAt(small.get(), 0, 0), 4);
}

TEST_F(BlitTest, AKeyedCopySkipsTheKeyColour) {
  Held<IDirectDrawSurface> source = offScreen(3, 1);
  withPixels(source.get(), [](uint16_t* p, int) {
    p[0] = 0xF81F;
    p[1] = 0x0001;
    p[2] = 0xF81F;
  });
  Held<IDirectDrawSurface> target = offScreen(3, 1);
  fill(target.get(), 0x7777);
  DDBLTFX fx{};
  fx.dwSize = sizeof fx;
  // Equal low and high values make the key one single colour instead of a range.
  fx.ddckSrcColorkey.dwColorSpaceLowValue = 0xF81F;
  fx.ddckSrcColorkey.dwColorSpaceHighValue = 0xF81F;
  ASSERT_EQ(target->Blt(nullptr, source.get(), nullptr, DDBLT_KEYSRCOVERRIDE | DDBLT_WAIT, &fx), DD_OK);
  // Where the source held the key, the target keeps its own 0x7777.
  EXPECT_EQ(pixelsOf(target.get(), 3, 1), (std::vector<uint16_t>{0x7777, 0x0001, 0x7777}));
}

TEST_F(BlitTest, ACopyWithinOneSurfaceReadsTheSourceBeforeWriting) {
  Held<IDirectDrawSurface> strip = offScreen(6, 1);
  withPixels(strip.get(), [](uint16_t* p, int) {
    for (int x = 0; x < 6; ++x) p[x] = static_cast<uint16_t>(x + 1);
  });
  // Columns 0 to 3 go to 2 to 5, so columns 2 and 3 are both read and written. A plain
  // left-to-right copy would pick up its own output and end in 1, 2, 1, 2, 1, 2.
  RECT from{0, 0, 4, 1};
  RECT to{2, 0, 6, 1};
  ASSERT_EQ(strip->Blt(&to, strip.get(), &from, DDBLT_WAIT, nullptr), DD_OK);
  EXPECT_EQ(pixelsOf(strip.get(), 6, 1), (std::vector<uint16_t>{1, 2, 1, 2, 3, 4}));
}

TEST_F(BlitTest, GdiDrawsIntoASurfaceThroughItsDC) {
  Held<IDirectDrawSurface> canvas = offScreen(320, 240);
  fill(canvas.get(), 0xF81F);
  HDC dc = nullptr;
  ASSERT_EQ(canvas->GetDC(&dc), DD_OK);
  ASSERT_NE(dc, nullptr);
  HDC second = nullptr;
  // One DC at a time: the second request is refused while the first is out.
  EXPECT_EQ(canvas->GetDC(&second), DDERR_DCALREADYCREATED);
  DDSURFACEDESC desc = surfaceDesc();
  EXPECT_EQ(canvas->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY) << "the DC holds the surface";

  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT box{100, 50, 110, 60};
  EXPECT_NE(FillRect(dc, &box, red), 0);
  SetPixel(dc, 319, 239, RGB(0, 0, 255));
  DeleteObject(red);
  // A handle that isn't the surface's DC is refused and must leave the real one out, which the
  // successful release on the next line confirms.
  EXPECT_EQ(canvas->ReleaseDC(reinterpret_cast<HDC>(uintptr_t{0x55})), DDERR_INVALIDPARAMS);
  ASSERT_EQ(canvas->ReleaseDC(dc), DD_OK);
  EXPECT_EQ(canvas->ReleaseDC(dc), DDERR_NODC);

  // Reading needs a lock, which the surface refuses while its DC is out, so the checks wait until
  // after ReleaseDC. Full red lands in the top five bits as 0xF800, and the corner at 110, 60
  // keeps its colour because the rectangle excludes it.
  EXPECT_EQ(pixelAt(canvas.get(), 100, 50), 0xF800);
  EXPECT_EQ(pixelAt(canvas.get(), 109, 59), 0xF800);
  EXPECT_EQ(pixelAt(canvas.get(), 110, 60), 0xF81F);
  EXPECT_EQ(pixelAt(canvas.get(), 319, 239), 0x001F);
}

TEST_F(BlitTest, ReleasingASurfaceDeletesTheDCItStillHadOut) {
  Held<IDirectDrawSurface> canvas = offScreen(16, 16);
  HDC dc = nullptr;
  ASSERT_EQ(canvas->GetDC(&dc), DD_OK);
  // Drops the surface while dc still holds the handle; FillRect then has to report failure, which
  // is 0.
  canvas.reset();
  RECT box{0, 0, 16, 16};
  EXPECT_EQ(FillRect(dc, &box, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0) << "no drawing into freed memory";
}

TEST_F(BlitTest, TheCanvasReachesThePrimaryWithACopy) {
  Held<IDirectDrawSurface> canvas = offScreen(120, 160);
  fill(canvas.get(), 0x07E0);
  Held<IDirectDrawSurface> screen = primary();
  ASSERT_EQ(screen->Blt(nullptr, canvas.get(), nullptr, DDBLT_WAIT, nullptr), DD_OK);  // stretched 2x
  const std::vector<uint16_t> panelPixels = panel().compose();
  // The first and last pixels of the panel are opposite corners, so a copy without stretching,
  // anchored at either one, would miss the other.
  EXPECT_EQ(panelPixels[0], 0x07E0);
  EXPECT_EQ(panelPixels[kPanelWidth * kPanelHeight - 1], 0x07E0);
}

}  // namespace
}  // namespace kelo::test
