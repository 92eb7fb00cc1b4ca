// The texts the panel shows (Panel::shownTexts): drawn by GDI on the frame
// buffer or on a canvas, carried by blits and by the application's own quarter
// turn onto the OSD layer, and gone (or cut) where later drawing or an upper
// layer covers them.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "ddraw_fixture.h"
#include "display/osd_overlay.h"
#include "wingdi.h"

namespace kelo::test {
namespace {

constexpr const char16_t* kLabel = u"Open in Pictures";

std::string narrow(const std::u32string& text) { return std::string(text.begin(), text.end()); }

class ShownTextTest : public DirectDrawTest {
 protected:
  // Black text at (x, y) on a surface, in its DC; returns the text's width.
  static int write(IDirectDrawSurface* surface, int x, int y, const char16_t* text, COLORREF colour = RGB(0, 0, 0)) {
    HDC dc = nullptr;
    EXPECT_EQ(surface->GetDC(&dc), DD_OK);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colour);
    RECT rect{x, y, x + 200, y + 20};
    DrawTextW(dc, text, -1, &rect, DT_SINGLELINE | DT_NOPREFIX);
    SIZE size{};
    GetTextExtentPoint32W(dc, text, static_cast<int>(std::char_traits<char16_t>::length(text)), &size);
    EXPECT_EQ(surface->ReleaseDC(dc), DD_OK);
    return size.cx;
  }

  static int extent(IDirectDrawSurface* surface, const char16_t* text) {
    HDC dc = nullptr;
    EXPECT_EQ(surface->GetDC(&dc), DD_OK);
    SIZE size{};
    GetTextExtentPoint32W(dc, text, static_cast<int>(std::char_traits<char16_t>::length(text)), &size);
    EXPECT_EQ(surface->ReleaseDC(dc), DD_OK);
    return size.cx;
  }

  // "text@left,top,right,bottom/turn" for every text shown.
  std::vector<std::string> shown() {
    std::vector<std::string> out;
    for (const ShownText& t : panel().shownTexts())
      out.push_back(narrow(t.text) + "@" + std::to_string(t.box.left) + "," + std::to_string(t.box.top) + "," +
                    std::to_string(t.box.right) + "," + std::to_string(t.box.bottom) + "/" + std::to_string(t.turn));
    return out;
  }
  std::vector<std::string> shownTexts() {
    std::vector<std::string> out;
    for (const ShownText& t : panel().shownTexts()) out.push_back(narrow(t.text));
    return out;
  }
};

using Texts = std::vector<std::string>;

TEST_F(ShownTextTest, WhatLaterDrawingCoversIsNotShown) {
  Held<IDirectDrawSurface> screen = primary();
  const int cut = extent(screen.get(), u"Open in Pict");
  const int open = extent(screen.get(), u"Open ");
  const int i = extent(screen.get(), u"Open i");
  const struct {
    const char* name;
    RECT cover;  // relative to the text's left, top
    uint16_t colour;
    Texts expected;
  } cases[] = {
      {"nothing", {0, 0, 0, 0}, 0xFFFF, {"Open in Pictures"}},
      {"its last letters", {cut, 0, 200, 20}, 0xFFFF, {"Open in Pict"}},
      {"one letter inside", {open, 0, i, 20}, 0xFFFF, {"Open ?n Pictures"}},
      {"all of it", {0, 0, 200, 20}, 0xFFFF, {}},
      {"a block of its own colour", {0, 0, 200, 20}, 0x0000, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fill(screen.get(), 0xFFFF);
    write(screen.get(), 20, 40, kLabel);
    if (c.cover.right > c.cover.left) {
      RECT cover{20 + c.cover.left, 40 + c.cover.top, 20 + c.cover.right, 40 + c.cover.bottom};
      fill(screen.get(), c.colour, &cover);
    }
    EXPECT_EQ(shownTexts(), c.expected);
  }
}

// A title or counter redrawn on its background: only the new text shows, even
// where its letters share pixels with the old one's ("B" holds most of "C").
TEST_F(ShownTextTest, ATextRedrawnInPlaceIsShownAlone) {
  Held<IDirectDrawSurface> screen = primary();
  const struct {
    const char16_t* before;
    const char16_t* after;
  } cases[] = {{u"Saving... 10%", u"Saving... 20%"}, {u"Capture Mode", u"Burst"}, {u"Capture Mode", u"Capture"}};
  for (const auto& c : cases) {
    fill(screen.get(), 0xFFFF);
    write(screen.get(), 20, 40, c.before);
    RECT old{20, 40, 220, 60};
    fill(screen.get(), 0xFFFF, &old);
    write(screen.get(), 20, 40, c.after);
    const std::u16string after(c.after);
    EXPECT_EQ(shownTexts(), Texts{std::string(after.begin(), after.end())});
  }
}

// A drop-down list closing: the window under it repaints only what it covered,
// clipped through the middle of a letter, and the line reads whole again.
TEST_F(ShownTextTest, ALineRepaintedInPartsReadsWhole) {
  Held<IDirectDrawSurface> screen = primary();
  fill(screen.get(), 0xFFFF);
  const int cut = extent(screen.get(), u"Names are the ") + 3;  // inside the "p"
  write(screen.get(), 6, 170, u"Names are the prefix");
  RECT dropDown{6 + cut, 160, 240, 200};
  fill(screen.get(), 0x001F, &dropDown);
  EXPECT_EQ(shownTexts(), Texts{"Names are the"});
  fill(screen.get(), 0xFFFF, &dropDown);
  HDC dc = nullptr;
  ASSERT_EQ(screen->GetDC(&dc), DD_OK);
  SetBkMode(dc, TRANSPARENT);
  ExtTextOutW(dc, 6, 170, ETO_CLIPPED, &dropDown, u"Names are the prefix", 20, nullptr);
  ASSERT_EQ(screen->ReleaseDC(dc), DD_OK);
  EXPECT_EQ(shownTexts(), Texts{"Names are the prefix"});
}

// A line that starts left of its surface shows the letters on it, there and
// wherever a blit takes them; one that starts at the far end of the coordinate
// range, or reaches there, shows what is on it and costs no more.
TEST_F(ShownTextTest, ALineStartingOffItsSurfaceShowsTheLettersOnIt) {
  Held<IDirectDrawSurface> screen = primary();
  Held<IDirectDrawSurface> canvas = offScreen(100, 20);
  fill(screen.get(), 0xFFFF);
  fill(canvas.get(), 0xFFFF);
  const int hidden = extent(canvas.get(), u"Open in ");
  HDC dc = nullptr;
  ASSERT_EQ(canvas->GetDC(&dc), DD_OK);
  SetBkMode(dc, TRANSPARENT);
  ExtTextOutW(dc, -hidden, 2, 0, nullptr, u"Open in Pictures", 16, nullptr);
  ExtTextOutW(dc, INT_MIN + 16, 2, 0, nullptr, u"Far away", 8, nullptr);
  // Its second letter a thousand million pixels further on.
  const INT far[] = {1000000000, 10};
  ExtTextOutW(dc, 80, 2, 0, nullptr, u"XY", 2, far);
  ASSERT_EQ(canvas->ReleaseDC(dc), DD_OK);
  RECT to{20, 100, 120, 120};
  ASSERT_EQ(screen->Blt(&to, canvas.get(), nullptr, DDBLT_WAITNOTBUSY, nullptr), DD_OK);
  EXPECT_EQ(shownTexts(), (Texts{"Pictures", "X"}));
}

TEST_F(ShownTextTest, BlitsCarryTextsAndTheVideoLayerHidesThem) {
  Held<IDirectDrawSurface> screen = primary();
  Held<IDirectDrawSurface> canvas = offScreen(100, 20);
  fill(screen.get(), 0xFFFF);
  fill(canvas.get(), 0xFFFF);
  const int width = write(canvas.get(), 0, 0, u"Delete");
  EXPECT_EQ(shownTexts(), Texts{}) << "not on the panel yet";

  RECT to{10, 100, 110, 120};
  ASSERT_EQ(screen->Blt(&to, canvas.get(), nullptr, DDBLT_WAITNOTBUSY, nullptr), DD_OK);
  const Texts straight = shown();
  ASSERT_EQ(straight.size(), 1u);
  EXPECT_EQ(straight[0].substr(0, straight[0].find('@')), "Delete");
  EXPECT_EQ(straight[0].substr(straight[0].find('@') + 1, 3), "10,") << straight[0];

  // Twice the size, elsewhere: the same text, twice as wide.
  fill(screen.get(), 0xFFFF);
  RECT big{0, 200, 200, 240};
  ASSERT_EQ(screen->Blt(&big, canvas.get(), nullptr, DDBLT_WAITNOTBUSY, nullptr), DD_OK);
  const std::vector<ShownText> texts = panel().shownTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(narrow(texts[0].text), "Delete");
  EXPECT_NEAR(texts[0].box.right - texts[0].box.left, 2 * width, 2);

  panel().showVideo(RECT{0, 190, 240, 250});
  EXPECT_EQ(shownTexts(), Texts{}) << "under the preview";
  panel().hideVideo();
  EXPECT_EQ(shownTexts(), Texts{"Delete"});
}

TEST_F(ShownTextTest, GdiBlitsFromAMemoryBitmapCarryTexts) {
  Held<IDirectDrawSurface> screen = primary();
  fill(screen.get(), 0xFFFF);
  HDC memory = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(memory, 120, 20);
  HGDIOBJ old = SelectObject(memory, bitmap);
  RECT all{0, 0, 120, 20};
  FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  DrawTextW(memory, u"Self-timer", -1, &all, DT_SINGLELINE | DT_LEFT);
  HDC dc = nullptr;
  ASSERT_EQ(screen->GetDC(&dc), DD_OK);
  BitBlt(dc, 30, 60, 120, 20, memory, 0, 0, SRCCOPY);
  ASSERT_EQ(screen->ReleaseDC(dc), DD_OK);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  EXPECT_EQ(shownTexts(), Texts{"Self-timer"});
}

// The camera's copy of its landscape canvas onto the portrait OSD layer, either
// quarter turn, as the user holding the phone reads it.
TEST_F(ShownTextTest, TheApplicationsQuarterTurnOntoTheOverlayTurnsItsTexts) {
  uint32_t* osd = enableOsd();
  ASSERT_NE(osd, nullptr);
  Held<IDirectDrawSurface> canvas = offScreen(320, 240);
  const struct {
    const char* name;
    bool layoutA;
    int turn;
  } cases[] = {{"up the panel", true, 90}, {"down the panel", false, 270}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fill(canvas.get(), 0x07E0);
    write(canvas.get(), 40, 10, kLabel, RGB(255, 255, 255));
    auto present = [&] {
      withPixels(canvas.get(), [&](uint16_t* pixels, int pitch) {
        for (int i = 0; i < 240; ++i)
          for (int j = 0; j < 320; ++j) {
            const uint32_t word = overlayWordFromRgb565(pixels[i * pitch + j]);
            if (c.layoutA) osd[(319 - j) * 240 + i] = word;
            else osd[j * 240 + 239 - i] = word;
          }
      });
    };
    present();
    const std::vector<ShownText> texts = panel().shownTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(narrow(texts[0].text), "Open in Pictures");
    EXPECT_EQ(texts[0].turn, c.turn);
    // Canvas row 10 lies at panel column 10 (layout A) or 229 (layout B).
    const int column = c.layoutA ? 10 : 229;
    EXPECT_TRUE(texts[0].box.left <= column && column < texts[0].box.right)
        << texts[0].box.left << ".." << texts[0].box.right;
    EXPECT_EQ(texts[0].box.bottom - texts[0].box.top, extent(canvas.get(), kLabel));

    fill(canvas.get(), 0x07E0);
    present();
    EXPECT_EQ(shownTexts(), Texts{}) << "copied over by the next frame";
  }
}

// The camera's canvas has a black hole where the preview shows through, the
// turned place of its list: the text's pixels would land on black under the
// other quarter turn too, but only the turn made reads as letters there.
TEST_F(ShownTextTest, AQuarterTurnIsToldByTheLettersNotByTheirColourAlone) {
  uint32_t* osd = enableOsd();
  ASSERT_NE(osd, nullptr);
  Held<IDirectDrawSurface> screen = primary();
  Held<IDirectDrawSurface> canvas = offScreen(320, 240);
  const int width = extent(canvas.get(), u"Send via E-mail");
  const struct {
    const char* name;
    bool ontoOverlay;
    bool layoutA;
    int turn;
  } cases[] = {{"onto the overlay, up the panel", true, true, 90},
               {"onto the overlay, down the panel", true, false, 270},
               {"onto the frame buffer, up the panel", false, true, 90},
               {"onto the frame buffer, down the panel", false, false, 270}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fill(screen.get(), 0xFFFF);
    std::fill_n(osd, 240 * 320, overlayFormat18().clearWord);
    fill(canvas.get(), 0xFFFF);
    // The hole: the text's place turned half round on the canvas.
    RECT hole{320 - 40 - width - 4, 240 - 150 - 20, 320 - 40 + 4, 240 - 150 + 4};
    fill(canvas.get(), 0x0000, &hole);
    write(canvas.get(), 40, 150, u"Send via E-mail");
    auto place = [&](int i, int j) { return c.layoutA ? (319 - j) * 240 + i : j * 240 + 239 - i; };
    if (c.ontoOverlay) {
      withPixels(canvas.get(), [&](uint16_t* pixels, int pitch) {
        for (int i = 0; i < 240; ++i)
          for (int j = 0; j < 320; ++j) osd[place(i, j)] = overlayWordFromRgb565(pixels[i * pitch + j]);
      });
    } else {
      withPixels(canvas.get(), [&](uint16_t* pixels, int pitch) {
        withPixels(screen.get(), [&](uint16_t* panel, int panelPitch) {
          for (int i = 0; i < 240; ++i)
            for (int j = 0; j < 320; ++j) {
              const int at = place(i, j);
              panel[(at / 240) * panelPitch + at % 240] = pixels[i * pitch + j];
            }
        });
      });
    }
    const std::vector<ShownText> texts = panel().shownTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(narrow(texts[0].text), "Send via E-mail");
    EXPECT_EQ(texts[0].turn, c.turn);
  }
}

// What the camera's copies leave on the overlay, read afterwards: the last copy
// of each part of the canvas, whatever the canvas holds now where the program
// did not copy again.
TEST_F(ShownTextTest, TheOverlayShowsWhatTheProgramsCopiesLeftThere) {
  Held<IDirectDrawSurface> canvas = offScreen(320, 240);
  Held<IDirectDrawSurface> other = offScreen(320, 240);
  const int cut = extent(canvas.get(), u"Open in Pict");
  // Copies the canvas columns [left, right) down the panel (layout B).
  // With `shown`, the unlock shows only that panel rectangle of the layer.
  auto copy = [&](IDirectDrawSurface* from, uint32_t* osd, int left = 0, int right = 320, RECT* shown = nullptr) {
    DDSURFACEDESC desc = surfaceDesc();
    ASSERT_EQ(from->Lock(nullptr, &desc, DDLOCK_WAITNOTBUSY, nullptr), DD_OK);
    const auto* pixels = static_cast<const uint16_t*>(desc.lpSurface);
    const int pitch = desc.lPitch / 2;
    for (int i = 0; i < 240; ++i)
      for (int j = left; j < right; ++j) osd[j * 240 + 239 - i] = overlayWordFromRgb565(pixels[i * pitch + j]);
    ASSERT_EQ(from->Unlock(shown), DD_OK);
  };
  enum How { kAll, kRightEnd, kAllShownAtRightEnd };
  const struct {
    const char* name;
    void (*then)(IDirectDrawSurface* drawn, IDirectDrawSurface* second, int end);
    How how;  // all of the canvas, or only its right end (away from the texts) copied or shown
    bool fromOther;
    Texts expected;
  } cases[] = {
      {"copied again unchanged", [](IDirectDrawSurface*, IDirectDrawSurface*, int) {}, kAll, false,
       {"Open in Pictures", "Saving... 10%"}},
      {"drawn over on the canvas, copied again",
       [](IDirectDrawSurface* drawn, IDirectDrawSurface*, int) {
         RECT old{40, 60, 300, 80};
         fill(drawn, 0xFFFF, &old);
         write(drawn, 40, 60, u"Saving... 20%");
       },
       kAll, false, {"Open in Pictures", "Saving... 20%"}},
      {"drawn over on the canvas where nothing was copied since",
       [](IDirectDrawSurface* drawn, IDirectDrawSurface*, int) {
         RECT old{40, 60, 300, 80};
         fill(drawn, 0xFFFF, &old);
         write(drawn, 40, 60, u"OK");
       },
       kRightEnd, false, {"Open in Pictures", "Saving... 10%"}},
      {"drawn over on the canvas, all copied but only the right end shown",
       [](IDirectDrawSurface* drawn, IDirectDrawSurface*, int) {
         RECT old{40, 60, 300, 80};
         fill(drawn, 0xFFFF, &old);
         write(drawn, 40, 60, u"OK");
       },
       kAllShownAtRightEnd, false, {"Open in Pictures", "Saving... 10%"}},
      {"its end covered on the canvas, copied again",
       [](IDirectDrawSurface* drawn, IDirectDrawSurface*, int end) {
         RECT cover{40 + end, 10, 300, 30};
         fill(drawn, 0x001F, &cover);
       },
       kAll, false, {"Open in Pict", "Saving... 10%"}},
      {"another canvas copied over it",
       [](IDirectDrawSurface*, IDirectDrawSurface* second, int) {
         fill(second, 0xFFFF);
         write(second, 40, 120, u"Delete");
       },
       kAll, true, {"Delete"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t* osd = enableOsd();
    ASSERT_NE(osd, nullptr);
    fill(canvas.get(), 0xFFFF);
    write(canvas.get(), 40, 10, kLabel);
    write(canvas.get(), 40, 60, u"Saving... 10%");
    copy(canvas.get(), osd);
    c.then(canvas.get(), other.get(), cut);
    RECT rightEnd{0, 310, 240, 320};  // canvas columns 310..319 on the panel
    if (c.how == kAll) copy(c.fromOther ? other.get() : canvas.get(), osd);
    else if (c.how == kRightEnd) copy(canvas.get(), osd, 310, 320);
    else copy(canvas.get(), osd, 0, 320, &rightEnd);
    Texts texts = shownTexts();
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, c.expected);
  }
}

// The review pages turn the canvas onto the frame buffer; what is drawn there
// afterwards covers its texts as it would any other.
TEST_F(ShownTextTest, ATurnedCopyOntoTheFrameBufferIsCoveredByWhatIsDrawnAfter) {
  Held<IDirectDrawSurface> screen = primary();
  Held<IDirectDrawSurface> canvas = offScreen(320, 240);
  const int cut = extent(canvas.get(), u"Open in Pict");
  const struct {
    const char* name;
    RECT cover;  // canvas coordinates; where the frame buffer is filled after the copy
    const char16_t* drawn;  // then written there, if any
    Texts expected;
  } cases[] = {
      {"nothing drawn after", {0, 0, 0, 0}, nullptr, {"Open in Pictures"}},
      {"its end filled", {40 + cut, 10, 300, 30}, nullptr, {"Open in Pict"}},
      {"a text written over it", {40, 10, 300, 30}, u"OK", {"OK"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fill(screen.get(), 0xFFFF);
    fill(canvas.get(), 0xFFFF);
    write(canvas.get(), 40, 10, kLabel);
    withPixels(canvas.get(), [&](uint16_t* pixels, int pitch) {
      withPixels(screen.get(), [&](uint16_t* panel, int panelPitch) {
        for (int i = 0; i < 240; ++i)
          for (int j = 0; j < 320; ++j) panel[j * panelPitch + 239 - i] = pixels[i * pitch + j];
      });
    });
    if (c.cover.right > c.cover.left) {
      // The canvas rectangle as it lies on the panel, down the panel.
      RECT onPanel{240 - c.cover.bottom, c.cover.left, 240 - c.cover.top, c.cover.right};
      fill(screen.get(), 0xFFFF, &onPanel);
      if (c.drawn) {
        HDC dc = nullptr;
        ASSERT_EQ(screen->GetDC(&dc), DD_OK);
        SetBkMode(dc, TRANSPARENT);
        ExtTextOutW(dc, onPanel.left, onPanel.top + 40, 0, nullptr, c.drawn,
                    static_cast<UINT>(std::char_traits<char16_t>::length(c.drawn)), nullptr);
        ASSERT_EQ(screen->ReleaseDC(dc), DD_OK);
      }
    }
    EXPECT_EQ(shownTexts(), c.expected);
  }
}

}  // namespace
}  // namespace kelo::test
