// Pixels, fills, rectangles, polygons, lines and ellipses, checked pixel by pixel.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "gdi/device_context.h"
#include "gdi_fixture.h"
#include "winerror.h"

namespace kelo::test {
namespace {

using ShapeTest = GdiTest;

TEST_F(ShapeTest, ColoursBecomeRgb565) {
  Canvas canvas(1, 1);
  ASSERT_TRUE(canvas.valid());
  // Channels are cut to 5, 6 and 5 bits, not rounded, and reading back repeats the top bits below.
  // So 190 becomes 23, 47 and 23, stored as 0xBDF7; 23 reads back as 23 * 8 + 5 = 189 and 47 as 47
  // * 4 + 2 = 190. Likewise (7, 3, 7) drops to black.
  const struct {
    COLORREF colour;
    uint16_t pixel;
    COLORREF readBack;
  } colours[] = {
      {RGB(255, 255, 255), 0xFFFF, RGB(255, 255, 255)}, {RGB(0, 0, 0), 0x0000, RGB(0, 0, 0)},
      {RGB(255, 0, 255), 0xF81F, RGB(255, 0, 255)},     {0x000000FF, 0xF800, RGB(255, 0, 0)},
      {0x0000FFFF, 0xFFE0, RGB(255, 255, 0)},           {0x00BEBEBE, 0xBDF7, RGB(189, 190, 189)},
      {RGB(7, 3, 7), 0x0000, RGB(0, 0, 0)},
  };
  for (const auto& entry : colours) {
    SCOPED_TRACE(entry.colour);
    HBRUSH brush = CreateSolidBrush(entry.colour);
    const RECT all{0, 0, 1, 1};
    ASSERT_TRUE(FillRect(canvas.dc(), &all, brush));
    EXPECT_EQ(canvas.at(0, 0), entry.pixel);
    EXPECT_EQ(GetPixel(canvas.dc(), 0, 0), entry.readBack);
    EXPECT_EQ(SetPixel(canvas.dc(), 0, 0, entry.colour), entry.readBack) << "SetPixel answers the colour it set";
    DeleteObject(brush);
  }
  // The canvas is one pixel wide, so x = 1 is the first column outside it.
  EXPECT_EQ(GetPixel(canvas.dc(), 1, 0), CLR_INVALID);
  EXPECT_EQ(SetPixel(canvas.dc(), -1, 0, 0), CLR_INVALID);
}

TEST_F(ShapeTest, FillRectCoversLeftAndTopButNotRightAndBottom) {
  Canvas canvas(10, 10);
  const RECT box{2, 3, 6, 8};
  ASSERT_TRUE(FillRect(canvas.dc(), &box, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
  EXPECT_EQ(canvas.boundsOfOthers().left, 2);
  EXPECT_EQ(canvas.boundsOfOthers().top, 3);
  EXPECT_EQ(canvas.boundsOfOthers().right, 6);
  EXPECT_EQ(canvas.boundsOfOthers().bottom, 8);
  EXPECT_EQ(canvas.count(0x0000), 4 * 5);
  // A null brush draws nothing yet counts as success, unlike the missing rectangle on the next
  // line.
  EXPECT_TRUE(FillRect(canvas.dc(), &box, static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))));
  EXPECT_FALSE(FillRect(canvas.dc(), nullptr, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
}

TEST_F(ShapeTest, RectangleOutlinesWithThePenAndFillsWithTheBrush) {
  Canvas canvas(12, 12);
  ASSERT_TRUE(Rectangle(canvas.dc(), 2, 2, 8, 7));  // default: black pen, white brush
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 12; ++x) {
      const bool inside = x >= 2 && x < 8 && y >= 2 && y < 7;
      // The right and bottom coordinates are exclusive, so the outline's last column is 7 and its
      // last row is 6.
      const bool edge = inside && (x == 2 || x == 7 || y == 2 || y == 6);
      const uint16_t expected = !inside ? kKey : edge ? 0x0000 : 0xFFFF;
      ASSERT_EQ(canvas.at(x, y), expected) << x << "," << y;
    }
  }
}

TEST_F(ShapeTest, RectangleWithoutAPenLeavesTheRightAndBottomEdgesOut) {
  Canvas canvas(12, 12);
  SelectObject(canvas.dc(), GetStockObject(NULL_PEN));
  SelectObject(canvas.dc(), GetStockObject(BLACK_BRUSH));
  ASSERT_TRUE(Rectangle(canvas.dc(), 2, 2, 8, 7));
  const RECT bounds = canvas.boundsOfOthers();
  EXPECT_EQ(bounds.left, 2);
  EXPECT_EQ(bounds.top, 2);
  // Without a pen the fill stops one pixel earlier than the outlined rectangle: columns 2 to 6 and
  // rows 2 to 5, hence the 5 * 4 pixels counted below.
  EXPECT_EQ(bounds.right, 7);
  EXPECT_EQ(bounds.bottom, 6);
  EXPECT_EQ(canvas.count(0x0000), 5 * 4);
}

TEST_F(ShapeTest, WidePenOutlinesAreCentredOnTheEdge) {
  Canvas canvas(20, 20);
  HPEN pen = CreatePen(PS_SOLID, 3, RGB(0, 0, 0));
  SelectObject(canvas.dc(), pen);
  SelectObject(canvas.dc(), GetStockObject(NULL_BRUSH));
  ASSERT_TRUE(Rectangle(canvas.dc(), 5, 5, 15, 15));
  const RECT bounds = canvas.boundsOfOthers();
  // The left edge at column 5 widens to columns 4 to 6. The right edge lies on column 14 and
  // widens to 13 to 15, so the exclusive bound is 16.
  EXPECT_EQ(bounds.left, 4);
  EXPECT_EQ(bounds.right, 16);
  EXPECT_EQ(canvas.at(10, 10), kKey) << "the hollow brush leaves the inside";
  EXPECT_EQ(canvas.at(6, 10), 0x0000);
  EXPECT_EQ(canvas.at(7, 10), kKey);
  // The pen has to leave the DC first, since deleting a selected object is refused.
  SelectObject(canvas.dc(), GetStockObject(BLACK_PEN));
  DeleteObject(pen);
}

TEST_F(ShapeTest, LineToWalksFromTheCurrentPositionAndLeavesOutItsEnd) {
  Canvas canvas(16, 16);
  POINT previous{-1, -1};
  ASSERT_TRUE(MoveToEx(canvas.dc(), 1, 1, &previous));
  EXPECT_EQ(previous.x, 0);
  EXPECT_EQ(previous.y, 0);
  ASSERT_TRUE(LineTo(canvas.dc(), 6, 1));
  for (int x = 0; x < 16; ++x) EXPECT_EQ(canvas.at(x, 1), x >= 1 && x < 6 ? 0x0000 : kKey) << x;
  // The first line left (6, 1) unpainted but made it the current position, so this one paints it
  // as its start. Neither line overlaps the other, which keeps the final count at 5 + 5 + 4.
  ASSERT_TRUE(LineTo(canvas.dc(), 6, 6));  // continues from (6, 1)
  for (int y = 1; y < 6; ++y) EXPECT_EQ(canvas.at(6, y), 0x0000) << y;
  EXPECT_EQ(canvas.at(6, 6), kKey);
  ASSERT_TRUE(MoveToEx(canvas.dc(), 0, 10, nullptr));
  ASSERT_TRUE(LineTo(canvas.dc(), 4, 14));  // a diagonal: one pixel a row
  for (int i = 0; i < 4; ++i) EXPECT_EQ(canvas.at(i, 10 + i), 0x0000) << i;
  EXPECT_EQ(canvas.count(0x0000), 5 + 5 + 4);
}

TEST_F(ShapeTest, PolygonFillsInsideAndOutlinesWithThePen) {
  Canvas canvas(40, 40);
  HBRUSH red = CreateSolidBrush(0x0000FF);
  SelectObject(canvas.dc(), red);
  SelectObject(canvas.dc(), GetStockObject(NULL_PEN));
  // The slanted side runs along x + y = 40. (12, 12) is well inside, while (28, 28) is within the
  // bounding box but beyond that side, so a fill of the whole box would be caught.
  const POINT triangle[] = {{10, 10}, {30, 10}, {10, 30}};
  ASSERT_TRUE(Polygon(canvas.dc(), triangle, 3));
  EXPECT_EQ(canvas.at(12, 12), 0xF800);
  EXPECT_EQ(canvas.at(10, 10), 0xF800);
  EXPECT_EQ(canvas.at(28, 28), kKey);
  EXPECT_EQ(canvas.at(9, 15), kKey);
  const RECT filled = canvas.boundsOfOthers();
  EXPECT_EQ(filled.left, 10);
  EXPECT_EQ(filled.top, 10);
  // Only an upper limit: the test leaves open whether pixels right at the far tips are filled.
  EXPECT_LE(filled.right, 30);
  EXPECT_LE(filled.bottom, 30);

  // Clears the first fill, so that the red and the outline checked below both come from the second
  // call.
  canvas.fill(kKey);
  SelectObject(canvas.dc(), GetStockObject(BLACK_PEN));
  ASSERT_TRUE(Polygon(canvas.dc(), triangle, 3));
  for (const POINT& corner : triangle) EXPECT_EQ(canvas.at(corner.x, corner.y), 0x0000);
  EXPECT_EQ(canvas.at(12, 12), 0xF800);
  // An exact set of three colours also rules out blended pixels along the slanted side.
  EXPECT_EQ(canvas.colours(), (std::set<uint16_t>{kKey, 0x0000, 0xF800}));
  EXPECT_FALSE(Polygon(canvas.dc(), triangle, 1));
  EXPECT_FALSE(Polygon(canvas.dc(), nullptr, 3));
  SelectObject(canvas.dc(), GetStockObject(WHITE_BRUSH));
  DeleteObject(red);
}

TEST_F(ShapeTest, PolygonFillModesDifferOnAStar) {
  // The points are joined in an order that makes the edges cross, so the outline goes round the
  // centre twice and round each tip once. Two is even, which ALTERNATE leaves empty, but not zero,
  // which WINDING fills; a tip is filled in both modes.
  const POINT star[] = {{20, 2}, {31, 36}, {2, 14}, {38, 14}, {9, 36}};
  const struct {
    int mode;
    bool centreFilled;
  } modes[] = {{ALTERNATE, false}, {WINDING, true}};
  for (const auto& entry : modes) {
    Canvas canvas(40, 40);
    SelectObject(canvas.dc(), GetStockObject(NULL_PEN));
    SelectObject(canvas.dc(), GetStockObject(BLACK_BRUSH));
    SetPolyFillMode(canvas.dc(), entry.mode);
    ASSERT_TRUE(Polygon(canvas.dc(), star, 5));
    EXPECT_EQ(canvas.at(20, 20) == 0x0000, entry.centreFilled) << entry.mode;
    EXPECT_EQ(canvas.at(20, 6), 0x0000) << "a point of the star";
  }
}

TEST_F(ShapeTest, PolylineDrawsOpenPaths) {
  Canvas canvas(10, 10);
  const POINT path[] = {{1, 1}, {5, 1}, {5, 5}};
  ASSERT_TRUE(Polyline(canvas.dc(), path, 3));
  // Four pixels across (x 1 to 4) and four down (y 1 to 4). The shared corner is painted once, as
  // the start of the second segment, and the final point is left out.
  EXPECT_EQ(canvas.count(0x0000), 8);
  EXPECT_EQ(canvas.at(5, 5), kKey);
  // (3, 3) lies on the straight line from the last point back to the first, where a closing edge
  // would pass.
  EXPECT_EQ(canvas.at(3, 3), kKey) << "not closed";
  EXPECT_FALSE(Polyline(canvas.dc(), path, 1));
}

TEST_F(ShapeTest, EllipseIsSymmetricAndInscribed) {
  Canvas canvas(30, 20);
  ASSERT_TRUE(Ellipse(canvas.dc(), 3, 2, 27, 18));
  const RECT bounds = canvas.boundsOfOthers();
  EXPECT_EQ(bounds.left, 3);
  EXPECT_EQ(bounds.top, 2);
  EXPECT_EQ(bounds.right, 27);
  EXPECT_EQ(bounds.bottom, 18);
  EXPECT_EQ(canvas.at(3, 2), kKey) << "corners stay outside";
  EXPECT_EQ(canvas.at(15, 10), 0xFFFF);
  EXPECT_EQ(canvas.at(3, 10), 0x0000);
  // The box covers columns 3 to 26, and 3 + 26 = 29, so mirroring about the ellipse is also
  // mirroring the 30-column canvas, background included.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(canvas.at(x, y), canvas.at(29 - x, y)) << x << "," << y;
}

TEST_F(ShapeTest, PatBltOperations) {
  // The brush is 0xF800 in each row. DSTINVERT flips all bits of 0x1234 to give 0xEDCB, and
  // PATINVERT gives 0x0001 xor 0xF800 = 0xF801.
  const struct {
    DWORD rop;
    uint16_t before;
    uint16_t after;
  } operations[] = {{PATCOPY, 0x1234, 0xF800}, {BLACKNESS, 0x1234, 0x0000}, {WHITENESS, 0x1234, 0xFFFF},
                    {DSTINVERT, 0x1234, 0xEDCB}, {PATINVERT, 0x0001, 0xF801}};
  for (const auto& entry : operations) {
    Canvas canvas(4, 4, entry.before);
    HBRUSH red = CreateSolidBrush(0x0000FF);
    SelectObject(canvas.dc(), red);
    ASSERT_TRUE(PatBlt(canvas.dc(), 1, 1, 2, 2, entry.rop));
    EXPECT_EQ(canvas.at(1, 1), entry.after) << std::hex << entry.rop;
    EXPECT_EQ(canvas.at(0, 0), entry.before);
    // Exactly the 2 by 2 block may change, so a spill past its right or bottom edge fails here.
    EXPECT_EQ(canvas.count(entry.after), 4);
    SelectObject(canvas.dc(), GetStockObject(WHITE_BRUSH));
    DeleteObject(red);
  }
  Canvas canvas(4, 4);
  EXPECT_FALSE(PatBlt(canvas.dc(), 0, 0, 4, 4, SRCCOPY)) << "PatBlt has no source";
}

// Every drawing call with coordinates far outside a window DC whose clip is a
// small part of its surface: nothing outside the clip changes, nothing hangs.
TEST_F(ShapeTest, FarCoordinatesNeverWriteOutsideTheClip) {
  gdi::Surface surface(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) surface.setPixel(x, y, kKey);
  const RECT clip{16, 16, 48, 40};
  // The DC's origin is at (20, 18) on the surface, while the clip is in surface coordinates. It
  // therefore starts at (-4, -2) for the DC, and the drawing below has to be shifted before it is
  // clipped.
  HDC dc = gdi::createDC(surface, POINT{20, 18}, clip);
  ASSERT_NE(dc, nullptr);
  Canvas source(8, 8, 0x07E0);
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  HPEN wide = CreatePen(PS_SOLID, 5, RGB(0, 0, 0));
  // Fits in an int, but the width of huge, 4,000,000,000, does not, so sizes and slopes need wider
  // arithmetic than the coordinates themselves.
  constexpr int kFar = 2'000'000'000;
  const RECT huge{-kFar, -kFar, kFar, kFar};
  const POINT spike[] = {{-kFar, -kFar}, {kFar, 3}, {5, kFar}};
  const POINT sliver[] = {{-kFar, 10}, {kFar, 11}, {kFar, 12}};
  // Not const like huge, because DrawTextW takes a pointer to a modifiable RECT.
  RECT textBox{-kFar, -kFar, kFar, kFar};

  struct Call {
    const char* name;
    std::function<BOOL()> draw;
  };
  // The entries run in order on one DC and each must leave it usable for the next. Each returns
  // true for the expected outcome, which for SetPixel is a refusal. PatBlt and StretchBlt end at
  // -kFar + kFar = 0, so they still reach the clip's top left corner. What is drawn avoids kKey,
  // or a stray write would go unseen.
  const Call calls[] = {
      {"FillRect", [&] { return FillRect(dc, &huge, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))); }},
      {"Rectangle", [&] { return Rectangle(dc, -kFar, -kFar, kFar, kFar); }},
      {"Ellipse", [&] { return Ellipse(dc, -kFar, -kFar, kFar, kFar); }},
      {"Polygon", [&] { return Polygon(dc, spike, 3); }},
      {"thin Polygon", [&] { return Polygon(dc, sliver, 3); }},
      {"Polyline", [&] { return Polyline(dc, spike, 3); }},
      {"LineTo", [&] { return MoveToEx(dc, -kFar, -kFar / 3, nullptr) && LineTo(dc, kFar, kFar / 2); }},
      {"wide LineTo",
       [&] {
         SelectObject(dc, wide);
         const BOOL done = MoveToEx(dc, kFar, -kFar, nullptr) && LineTo(dc, -kFar, kFar);
         // Puts the thin pen back for the calls that follow.
         SelectObject(dc, GetStockObject(BLACK_PEN));
         return done;
       }},
      {"PatBlt", [&] { return PatBlt(dc, -kFar, -kFar, kFar, kFar, WHITENESS); }},
      {"SetPixel", [&] { return SetPixel(dc, kFar, 0, 0) == CLR_INVALID; }},
      {"BitBlt", [&] { return BitBlt(dc, -6, -6, 80, 80, source.dc(), -20, -20, SRCCOPY); }},
      {"StretchBlt", [&] { return StretchBlt(dc, -kFar, -kFar, kFar, kFar, source.dc(), 0, 0, 8, 8, SRCCOPY); }},
      {"DrawTextW", [&] { return DrawTextW(dc, u"Far away", -1, &textBox, DT_CENTER | DT_VCENTER | DT_SINGLELINE); }},
      {"ExtTextOutW", [&] { return ExtTextOutW(dc, kFar, -kFar, ETO_OPAQUE, &huge, u"x", 1, nullptr); }},
  };
  for (const Call& call : calls) {
    SCOPED_TRACE(call.name);
    EXPECT_TRUE(call.draw());
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const bool inside = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
        if (!inside) {
          // The surface is not cleared between calls; the assertion ends the test at the first
          // stray pixel, so the traced name is the call that wrote it. Pixels inside the clip are
          // not checked.
          ASSERT_EQ(surface.pixel(x, y), kKey) << x << "," << y;
        }
      }
  }
  EXPECT_TRUE(DeleteDC(dc));
  DeleteObject(wide);
}

}  // namespace
}  // namespace kelo::test
