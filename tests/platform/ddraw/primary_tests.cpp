// The primary surface is the panel's frame buffer, and an Unlock ends a frame of
// the OSD overlay.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "ddraw_fixture.h"
#include "display/osd_overlay.h"
#include "wingdi.h"

namespace kelo::test {
namespace {

using PrimaryTest = DirectDrawTest;

TEST_F(PrimaryTest, ThePrimaryDescribesThePanel) {
  Held<IDirectDrawSurface> screen = primary();
  DDSURFACEDESC desc = surfaceDesc();
  ASSERT_EQ(screen->GetSurfaceDesc(&desc), DD_OK);
  EXPECT_EQ(desc.dwWidth, static_cast<DWORD>(kPanelWidth));
  EXPECT_EQ(desc.dwHeight, static_cast<DWORD>(kPanelHeight));
  EXPECT_EQ(desc.lPitch, kPanelWidth * 2);
  EXPECT_NE(desc.ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE, 0u);
  EXPECT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, 16u);

  DDSURFACEDESC mode = surfaceDesc();
  ASSERT_EQ(directDraw_->GetDisplayMode(&mode), DD_OK);
  EXPECT_EQ(mode.dwWidth, desc.dwWidth);
  EXPECT_EQ(mode.dwHeight, desc.dwHeight);
  EXPECT_EQ(mode.ddpfPixelFormat.dwRBitMask, 0xF800u);
}

TEST_F(PrimaryTest, PixelsWrittenThroughALockReachThePanel) {
  Held<IDirectDrawSurface> screen = primary();
  const uint64_t before = panel().changeCount();
  // The review picture's rotation: canvas pixel (i, j) to primary word
  // i + (319 - j) * W on layout A.
  withPixels(screen.get(), [](uint16_t* pixels, int pitch) {
    pixels[0] = 0xF800;
    pixels[239 + 319 * pitch] = 0x001F;
    pixels[17 + 100 * pitch] = 0x07E0;
  });
  EXPECT_GT(panel().changeCount(), before) << "the front ends are told";
  const std::vector<uint16_t> shown = panel().compose();
  EXPECT_EQ(shown[0], 0xF800);
  EXPECT_EQ(shown[239 + 319 * kPanelWidth], 0x001F);
  EXPECT_EQ(shown[17 + 100 * kPanelWidth], 0x07E0);
}

TEST_F(PrimaryTest, ThePrimaryAndWindowDrawingShareTheFrameBuffer) {
  Held<IDirectDrawSurface> screen = primary();
  HDC screenDC = nullptr;
  ASSERT_EQ(screen->GetDC(&screenDC), DD_OK);
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  RECT box{0, 0, kPanelWidth, kPanelHeight};
  FillRect(screenDC, &box, blue);
  DeleteObject(blue);
  ASSERT_EQ(screen->ReleaseDC(screenDC), DD_OK);
  EXPECT_EQ(panel().compose()[1234], 0x001F);
  EXPECT_EQ(panel().frameBuffer().row16(5)[5], 0x001F);
}

TEST_F(PrimaryTest, AnUnlockShowsWhatWasWrittenIntoTheOsdBuffer) {
  uint32_t* osd = enableOsd();
  ASSERT_NE(osd, nullptr);
  std::memset(osd, 0xFF, 307200);

  // CUI::Present's order: the canvas is locked, the OSD words written, the
  // canvas unlocked.
  Held<IDirectDrawSurface> canvas = offScreen(320, 240);
  DDSURFACEDESC desc = surfaceDesc();
  ASSERT_EQ(canvas->Lock(nullptr, &desc, DDLOCK_WAITNOTBUSY, nullptr), DD_OK);
  osd[319 * 240] = overlayWordFromRgb565(0xFFFF);  // canvas (0, 0) on layout A
  EXPECT_EQ(panel().compose()[319 * 240], 0) << "not shown before the frame ends";
  ASSERT_EQ(canvas->Unlock(nullptr), DD_OK);
  EXPECT_EQ(panel().compose()[319 * 240], 0xFFFF);
  EXPECT_EQ(panel().compose()[0], 0) << "0xFF bytes are transparent";
}

// An Unlock given a rectangle of the panel shows the words inside it, clipped
// to the panel, and none outside it.
TEST_F(PrimaryTest, AnUnlockWithARectangleShowsOnlyThatPartOfTheOsd) {
  uint32_t* osd = enableOsd();
  ASSERT_NE(osd, nullptr);
  Held<IDirectDrawSurface> canvas = offScreen(320, 240);
  struct Case {
    RECT rect;
    RECT shown;  // what of the panel changes
  };
  const Case cases[] = {{{10, 20, 50, 90}, {10, 20, 50, 90}},
                        {{200, 300, 400, 500}, {200, 300, 240, 320}},
                        {{-5, -5, 3, 2}, {0, 0, 3, 2}},
                        {{30, 30, 30, 60}, {0, 0, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rect.left);
    std::fill_n(osd, 240 * 320, overlayWordFromRgb565(0));
    DDSURFACEDESC desc = surfaceDesc();
    ASSERT_EQ(canvas->Lock(nullptr, &desc, DDLOCK_WAITNOTBUSY, nullptr), DD_OK);
    ASSERT_EQ(canvas->Unlock(nullptr), DD_OK);
    ASSERT_EQ(canvas->Lock(nullptr, &desc, DDLOCK_WAITNOTBUSY, nullptr), DD_OK);
    std::fill_n(osd, 240 * 320, overlayWordFromRgb565(0xFFFF));
    RECT rect = c.rect;
    ASSERT_EQ(canvas->Unlock(&rect), DD_OK);
    const std::vector<uint16_t> shown = panel().compose();
    int wrong = 0;
    for (int y = 0; y < 320; ++y)
      for (int x = 0; x < 240; ++x) {
        const bool in = x >= c.shown.left && x < c.shown.right && y >= c.shown.top && y < c.shown.bottom;
        wrong += shown[size_t(y) * 240 + size_t(x)] != (in ? 0xFFFF : 0);
      }
    EXPECT_EQ(wrong, 0);
  }
}

// The front end composes on its own thread while the application presents; under
// the thread sanitizer this shows that neither the primary's pixels nor the OSD
// words are read while they are written.
TEST_F(PrimaryTest, CompositionWhileTheApplicationPresentsIsRaceFree) {
  uint32_t* osd = enableOsd();
  ASSERT_NE(osd, nullptr);

  Held<IDirectDrawSurface> canvas = offScreen(320, 240);
  Held<IDirectDrawSurface> screen = primary();
  std::atomic<bool> done{false};
  std::atomic<int> compositions{0};
  std::thread frontEnd([&] {
    while (!done.load())
      compositions += panel().compose().size() == static_cast<size_t>(kPanelWidth) * kPanelHeight;
  });
  // The presents overlap compositions only once the front end is composing.
  while (compositions.load() == 0) std::this_thread::yield();
  constexpr int kFrames = 20;
  for (int frame = 0; frame < kFrames; ++frame) {
    const auto word = overlayWordFromRgb565(static_cast<uint16_t>(frame));
    withPixels(canvas.get(), [&](uint16_t*, int) {
      for (int i = 0; i < kPanelWidth * kPanelHeight; ++i) osd[i] = word;
    });
    withPixels(screen.get(), [&](uint16_t* pixels, int) { pixels[frame] = static_cast<uint16_t>(frame); });
  }
  done = true;
  frontEnd.join();
  EXPECT_GT(compositions.load(), 0);
  EXPECT_EQ(panel().compose()[0], kFrames - 1) << "the last frame's OSD word";
}

}  // namespace
}  // namespace kelo::test
