/*
 * Draws short texts through the text helpers into a small memory bitmap and judges them by the
 * pixels that come back. The bitmap starts out filled with a key colour that none of the texts
 * use, so a pixel of another colour must come from a helper. The tests look at the set of colours
 * present, the neighbours of text pixels and the position of the text, and also at the state in
 * which the helpers leave the device context. Calls with a missing argument must fail and leave
 * the canvas as it was.
 */
#include <gtest/gtest.h>

#include <set>

#include "helpers.h"
#include "support/temp_phone.h"

namespace {

using kelo::test::TempPhone;

// The channels of these three colours are either 0 or full, so they read back exactly from the
// 16-bit canvas and can be compared for equality.
constexpr COLORREF kKey = RGB(255, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// A 160 x 40 RGB565 canvas in a memory DC, filled with the key colour.
class TextHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateCompatibleBitmap(dc_, kWidth, kHeight);
    previousBitmap_ = SelectObject(dc_, bitmap_);
    HBRUSH key = CreateSolidBrush(kKey);
    RECT all = {0, 0, kWidth, kHeight};
    FillRect(dc_, &all, key);
    DeleteObject(key);
  }
  void TearDown() override {
    // GDI does not delete a bitmap properly while it is selected into a DC, so the previous one
    // goes back in first.
    SelectObject(dc_, previousBitmap_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }

  std::set<COLORREF> colours() {
    std::set<COLORREF> seen;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) seen.insert(GetPixel(dc_, x, y));
    return seen;
  }

  static constexpr int kWidth = 160;
  static constexpr int kHeight = 40;
  TempPhone phone_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previousBitmap_ = nullptr;
};

TEST_F(TextHelpersTest, CreatePointFontScalesTheSystemFont) {
  HFONT font = CreatePointFont(dc_, 10);
  ASSERT_NE(font, nullptr);
  LOGFONTW logical;
  ASSERT_EQ(GetObjectW(font, sizeof(logical), &logical), static_cast<int>(sizeof(logical)));
  // 10 * 96 / 72 is 13.33, rounded to 13. The minus sign asks for character height, not cell
  // height.
  EXPECT_EQ(logical.lfHeight, -13);  // 10 points at 96 pixels per inch
  EXPECT_EQ(logical.lfWeight, FW_MEDIUM);
  // The caller owns the font that CreatePointFont returns.
  DeleteObject(font);
}

TEST_F(TextHelpersTest, OutlinedTextUsesOnlyItsTwoColoursAndRestoresTheDC) {
  // A colour that the drawing below does not use, so a text colour left behind by the helper would
  // be noticed.
  SetTextColor(dc_, RGB(1, 2, 3));
  SetBkMode(dc_, OPAQUE);
  const HGDIOBJ font = GetCurrentObject(dc_, OBJ_FONT);

  RECT box = {10, 5, 150, 35};
  ASSERT_EQ(DrawOutlinedText(dc_, &box, u"12:05", kBlack, kWhite, 10, DT_LEFT, 1), S_OK);
  // The sets must be equal, so outline, text and untouched background all have to be present, and
  // smoothed glyph edges would add further colours.
  EXPECT_EQ(colours(), (std::set<COLORREF>{kKey, kBlack, kWhite})) << "no blended edge colours";

  EXPECT_EQ(GetTextColor(dc_), RGB(1, 2, 3));
  EXPECT_EQ(GetBkMode(dc_), OPAQUE);
  EXPECT_EQ(GetCurrentObject(dc_, OBJ_FONT), font);
  EXPECT_EQ(box.left, 10) << "the caller's rectangle is not moved";
}

// "Black & White" reads with its ampersand: both helpers draw a lone '&',
// which a mnemonic would swallow.
TEST_F(TextHelpersTest, AnAmpersandIsDrawnNotTakenForAMnemonic) {
  RECT box = {10, 5, 150, 35};
  ASSERT_EQ(DrawPlainText(dc_, &box, u"&", 10, kBlack, DT_SINGLELINE | DT_VCENTER), S_OK);
  EXPECT_TRUE(colours().count(kBlack)) << "plain text";
  // The black of the plain '&' is still on the canvas, so the second check looks for white, the
  // text colour of the outlined call.
  ASSERT_EQ(DrawOutlinedText(dc_, &box, u"&", kBlack, kWhite, 10, DT_LEFT, 1), S_OK);
  EXPECT_TRUE(colours().count(kWhite)) << "outlined text";
}

TEST_F(TextHelpersTest, TheOutlineSurroundsTheText) {
  RECT box = {10, 0, 150, 40};
  ASSERT_EQ(DrawOutlinedText(dc_, &box, u"I", kBlack, kWhite, 12, DT_LEFT, 1), S_OK);
  // Every text pixel has outline or text pixels, never the key colour, next to it
  // on the left and the right.
  int textPixels = 0;
  // Columns 0 and 159 are left out, so x - 1 and x + 1 stay on the canvas.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 1; x + 1 < kWidth; ++x) {
      if (GetPixel(dc_, x, y) != kWhite) continue;
      ++textPixels;
      EXPECT_NE(GetPixel(dc_, x - 1, y), kKey) << x << "," << y;
      EXPECT_NE(GetPixel(dc_, x + 1, y), kKey) << x << "," << y;
    }
  // Without text pixels the loop would check nothing and pass, so a minimum number is required.
  EXPECT_GT(textPixels, 5);
}

TEST_F(TextHelpersTest, PlainTextKeepsTheFormat) {
  RECT box = {0, 0, kWidth, kHeight};
  ASSERT_EQ(DrawPlainText(dc_, &box, u"OK", 10, kBlack, DT_RIGHT | DT_BOTTOM | DT_SINGLELINE), S_OK);
  int leftmost = kWidth;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (GetPixel(dc_, x, y) == kBlack) leftmost = std::min(leftmost, x);
  EXPECT_GT(leftmost, kWidth / 2) << "right-aligned";
}

TEST_F(TextHelpersTest, MissingArguments) {
  RECT box = {0, 0, 10, 10};
  EXPECT_EQ(DrawOutlinedText(nullptr, &box, u"x", 0, 0, 10, 0, 1), E_POINTER);
  EXPECT_EQ(DrawOutlinedText(dc_, &box, nullptr, 0, 0, 10, 0, 1), E_POINTER);
  EXPECT_EQ(DrawOutlinedText(dc_, nullptr, u"x", 0, 0, 10, 0, 1), E_POINTER);
  EXPECT_EQ(DrawPlainText(nullptr, &box, u"x", 10, 0, 0), E_POINTER);
  EXPECT_EQ(DrawPlainText(dc_, nullptr, u"x", 10, 0, 0), E_POINTER);
  EXPECT_EQ(DrawPlainText(dc_, &box, nullptr, 10, 0, 0), E_POINTER);
  // The refused calls must not have drawn before they noticed the missing argument.
  EXPECT_EQ(colours(), (std::set<COLORREF>{kKey}));
}

}  // namespace
