// Text: no new colours, DrawTextW's alignment, measuring and wrapping, turned
// text, ExtTextOutW's options and what happens without font files.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "debug/debug_log.h"
#include "gdi/device_context.h"
#include "gdi_fixture.h"
#include "winerror.h"

namespace kelo::test {
namespace {

// A font made as the camera makes its point fonts.
class PointFont {
 public:
  // Only the height, weight and angle are set here; the other fields, face name included, come
  // from the stock system font, so the tests name no typeface themselves.
  PointFont(int points, LONG weight = FW_MEDIUM, LONG escapement = 0) {
    LOGFONTW font{};
    GetObjectW(GetStockObject(SYSTEM_FONT), sizeof font, &font);
    // Adding 36 before dividing by 72 rounds points at 96 dpi to the nearest pixel, halves aside:
    // 11 points give -(1056 + 36) / 72 = -15, and 12 points give -1188 / 72 = -16. The minus sign
    // asks for the character height without internal leading; a positive value would ask for the
    // cell height.
    font.lfHeight = -(points * 96 + 36) / 72;
    font.lfWeight = weight;
    // Both angles are in tenths of a degree, counter-clockwise, so 900 makes the text run upwards
    // and 2700 downwards.
    font.lfEscapement = font.lfOrientation = escapement;
    font_ = CreateFontIndirectW(&font);
  }
  ~PointFont() { DeleteObject(font_); }
  // The destructor deletes the handle, so a copy would make two owners delete the same font.
  PointFont(const PointFont&) = delete;
  PointFont& operator=(const PointFont&) = delete;
  HFONT get() const { return font_; }

 private:
  HFONT font_;
};

class TextTest : public GdiTest {
 protected:
  // A canvas with a font selected, white text on the key colour, transparent.
  void prepare(Canvas& canvas, const PointFont& font, COLORREF colour = RGB(255, 255, 255)) {
    ASSERT_TRUE(canvas.valid());
    previous_ = SelectObject(canvas.dc(), font.get());
    SetBkMode(canvas.dc(), TRANSPARENT);
    SetTextColor(canvas.dc(), colour);
  }
  // Puts the earlier font back so that the PointFont is no longer selected when its destructor
  // deletes it. The canvas keeps its pixels and can still be inspected afterwards.
  void release(Canvas& canvas) { SelectObject(canvas.dc(), previous_); }

  // The object that prepare() displaced. There is a single slot, so a prepared canvas has to be
  // released before another one is prepared, or the first canvas's old font is lost.
  HGDIOBJ previous_ = nullptr;
};

// The length is counted up to the terminating zero, so the text has to be terminated. A failed
// call is recorded without ending the test.
SIZE extentOf(HDC dc, const char16_t* text) {
  SIZE size{};
  EXPECT_TRUE(GetTextExtentPoint32W(dc, text, static_cast<int>(std::u16string(text).size()), &size));
  return size;
}

bool same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(TextTest, TextBringsNoColourButItsOwn) {
  Canvas canvas;
  PointFont font(11);
  prepare(canvas, font);
  RECT box{10, 10, 200, 40};
  // The camera's outlined label: eight black copies around a white one.
  const int offsets[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
  SetTextColor(canvas.dc(), RGB(0, 0, 0));
  for (const auto& offset : offsets) {
    RECT moved{box.left + offset[0], box.top + offset[1], box.right + offset[0], box.bottom + offset[1]};
    ASSERT_GT(DrawTextW(canvas.dc(), u"Options 1/2 agq", -1, &moved, DT_SINGLELINE | DT_VCENTER | DT_LEFT), 0);
  }
  // White has to be drawn last: the black copies are shifted by one pixel and would otherwise
  // paint over most of the white strokes.
  SetTextColor(canvas.dc(), RGB(255, 255, 255));
  ASSERT_GT(DrawTextW(canvas.dc(), u"Options 1/2 agq", -1, &box, DT_SINGLELINE | DT_VCENTER | DT_LEFT), 0);
  // The set must match exactly. Smoothed glyph edges would blend text with background and add
  // further 16-bit values to key, black and white.
  EXPECT_EQ(canvas.colours(), (std::set<uint16_t>{kKey, 0x0000, 0xFFFF}));
  EXPECT_GT(canvas.count(0xFFFF), 50);
  release(canvas);
}

// Each of the nine placements of one line, checked against the top-left one: the
// same pixels, moved by exactly the free space (or half of it).
TEST_F(TextTest, DrawTextAlignsInTheRectangle) {
  PointFont font(10);
  const RECT box{20, 30, 220, 90};
  const char16_t* text = u"Self timer";
  RECT reference{};
  SIZE extent{};
  TEXTMETRICW metrics{};
  {
    Canvas canvas;
    prepare(canvas, font);
    extent = extentOf(canvas.dc(), text);
    ASSERT_TRUE(GetTextMetricsW(canvas.dc(), &metrics));
    // DrawTextW takes a rectangle it may change, so a copy is passed and the constant box stays
    // valid for the comparisons.
    RECT r = box;
    EXPECT_EQ(DrawTextW(canvas.dc(), text, -1, &r, DT_SINGLELINE | DT_LEFT | DT_TOP), metrics.tmHeight);
    reference = canvas.boundsOfOthers();
    release(canvas);
  }
  // Every placement below is compared with this reference, so it must contain ink before those
  // comparisons mean anything.
  ASSERT_GT(reference.right, reference.left);
  EXPECT_GE(reference.left, box.left);
  // The two pixels leave room for the blank space that a first glyph may carry on its left.
  EXPECT_LE(reference.left, box.left + 2);
  EXPECT_GE(reference.top, box.top);
  EXPECT_LE(reference.bottom, box.top + metrics.tmHeight);

  const LONG freeX = (box.right - box.left) - extent.cx, freeY = (box.bottom - box.top) - metrics.tmHeight;
  const struct {
    UINT horizontal;
    LONG dx;
  } columns[] = {{DT_LEFT, 0}, {DT_CENTER, freeX / 2}, {DT_RIGHT, freeX}};
  const struct {
    UINT vertical;
    LONG dy;
    int returned;
  } rows[] = {{DT_TOP, 0, static_cast<int>(metrics.tmHeight)},
              {DT_VCENTER, freeY / 2, static_cast<int>(freeY / 2 + metrics.tmHeight)},
              {DT_BOTTOM, freeY, static_cast<int>(box.bottom - box.top)}};
  for (const auto& column : columns) {
    for (const auto& row : rows) {
      SCOPED_TRACE(testing::Message() << "format " << (column.horizontal | row.vertical));
      Canvas canvas;
      prepare(canvas, font);
      RECT r = box;
      EXPECT_EQ(DrawTextW(canvas.dc(), text, -1, &r, DT_SINGLELINE | column.horizontal | row.vertical),
                row.returned);
      EXPECT_TRUE(same(r, box)) << "the rectangle is left alone";
      const RECT drawn = canvas.boundsOfOthers();
      const RECT expected{reference.left + column.dx, reference.top + row.dy, reference.right + column.dx,
                          reference.bottom + row.dy};
      EXPECT_TRUE(same(drawn, expected)) << drawn.left << "," << drawn.top << " - " << drawn.right << ","
                                         << drawn.bottom;
      release(canvas);
    }
  }
}

TEST_F(TextTest, CalcRectMeasuresWithoutDrawing) {
  Canvas canvas;
  PointFont font(10);
  prepare(canvas, font);
  TEXTMETRICW metrics{};
  ASSERT_TRUE(GetTextMetricsW(canvas.dc(), &metrics));
  const SIZE extent = extentOf(canvas.dc(), u"Picture size");
  RECT r{5, 7, 300, 200};
  EXPECT_EQ(DrawTextW(canvas.dc(), u"Picture size", -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_CENTER),
            metrics.tmHeight);
  // DT_CENTER does not move a measured rectangle: the top left corner stays at (5, 7), and only
  // the right and bottom edges are pulled in to the text.
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.top, 7);
  EXPECT_EQ(r.right, 5 + extent.cx);
  EXPECT_EQ(r.bottom, 7 + metrics.tmHeight);
  EXPECT_EQ(canvas.count(kKey), canvas.width() * canvas.height());

  // Word breaking: the lines stack, none wider than the box (no word is).
  const char16_t* notice = u"The storage card is full. Delete some pictures or insert another card.";
  // Only the width of 120 is an input here. The bottom starts at 0 and is filled in by the call.
  RECT wrapped{0, 0, 120, 0};
  const int height = DrawTextW(canvas.dc(), notice, -1, &wrapped, DT_CALCRECT | DT_WORDBREAK);
  EXPECT_GT(height, 2 * metrics.tmHeight);
  // The height has to be a whole number of lines, with no extra spacing between them.
  EXPECT_EQ(height % metrics.tmHeight, 0);
  EXPECT_EQ(wrapped.bottom, height);
  EXPECT_LE(wrapped.right, 120);
  EXPECT_GT(wrapped.right, 60);

  // The 240 rows are meant as ample room, so that the box's lower edge does not cut off lines and
  // the result can be compared with the measured height.
  RECT drawnBox{0, 0, 120, 240};
  EXPECT_EQ(DrawTextW(canvas.dc(), notice, -1, &drawnBox, DT_WORDBREAK), height);
  const RECT drawn = canvas.boundsOfOthers();
  EXPECT_LE(drawn.right, 120);
  // Ink has to reach into the last line's cell, which shows that the last measured line was really
  // drawn.
  EXPECT_GT(drawn.bottom, height - metrics.tmHeight);
  EXPECT_LE(drawn.bottom, height);

  // Explicit line breaks, and the length counted or given.
  RECT lines{0, 0, 300, 0};
  // The pair \r\n has to count as one break. Counted separately, the two characters would give
  // four lines instead of three.
  EXPECT_EQ(DrawTextW(canvas.dc(), u"one\r\ntwo\nthree", -1, &lines, DT_CALCRECT), 3 * metrics.tmHeight);
  RECT part{0, 0, 300, 0};
  // A length of 3 ends the text just before the \r, leaving one line that is as wide as "one".
  EXPECT_EQ(DrawTextW(canvas.dc(), u"one\r\ntwo\nthree", 3, &part, DT_CALCRECT), metrics.tmHeight);
  EXPECT_EQ(part.right, extentOf(canvas.dc(), u"one").cx);
  release(canvas);
}

TEST_F(TextTest, PrefixesAndEllipsis) {
  Canvas canvas;
  PointFont font(10);
  prepare(canvas, font);
  // The rectangle starts at 0, so its right edge after DT_CALCRECT is the width of the text
  // itself.
  auto width = [&](const char16_t* text, UINT format) {
    RECT r{0, 0, 300, 0};
    DrawTextW(canvas.dc(), text, -1, &r, DT_CALCRECT | DT_SINGLELINE | format);
    return r.right;
  };
  // A single & marks the next letter and takes up no width, while && stands for one visible &.
  // With DT_NOPREFIX the & is an ordinary character.
  EXPECT_EQ(width(u"&File", 0), extentOf(canvas.dc(), u"File").cx);
  EXPECT_EQ(width(u"a&&b", 0), extentOf(canvas.dc(), u"a&b").cx);
  EXPECT_EQ(width(u"&File", DT_NOPREFIX), extentOf(canvas.dc(), u"&File").cx);

  RECT narrow{0, 0, 60, 30};
  ASSERT_GT(DrawTextW(canvas.dc(), u"A very long file name.jpg", -1, &narrow, DT_SINGLELINE | DT_END_ELLIPSIS), 0);
  EXPECT_LE(canvas.boundsOfOthers().right, 60);
  RECT measured{0, 0, 60, 30};
  // With DT_CALCRECT the width reported has to be that of the shortened text. The lower bound of
  // 20 rules out a result that kept next to nothing.
  DrawTextW(canvas.dc(), u"A very long file name.jpg", -1, &measured, DT_CALCRECT | DT_SINGLELINE | DT_END_ELLIPSIS);
  EXPECT_LE(measured.right, 60);
  EXPECT_GT(measured.right, 20);
  release(canvas);
}

TEST_F(TextTest, MeasuringCalls) {
  Canvas canvas;
  PointFont font(12);
  prepare(canvas, font);
  TEXTMETRICW metrics{};
  ASSERT_TRUE(GetTextMetricsW(canvas.dc(), &metrics));
  EXPECT_EQ(metrics.tmHeight, metrics.tmAscent + metrics.tmDescent);
  // Twelve points became a height of -16 in PointFont, and the cell height less the internal
  // leading has to give that 16 back.
  EXPECT_EQ(metrics.tmHeight - metrics.tmInternalLeading, 16) << "the character height asked for";
  EXPECT_GT(metrics.tmAveCharWidth, 0);
  EXPECT_GE(metrics.tmMaxCharWidth, metrics.tmAveCharWidth);

  const char16_t* text = u"Standby";
  const int length = 7;
  // Running totals: extents[i] is the width of the first i + 1 characters, so the last entry
  // equals the whole width and each entry exceeds the one before.
  int extents[length] = {};
  int fit = -1;
  SIZE size{};
  ASSERT_TRUE(GetTextExtentExPointW(canvas.dc(), text, length, 1000, &fit, extents, &size));
  EXPECT_EQ(fit, length);
  EXPECT_EQ(size.cx, extents[length - 1]);
  EXPECT_EQ(size.cy, metrics.tmHeight);
  for (int i = 1; i < length; ++i) EXPECT_GT(extents[i], extents[i - 1]);
  EXPECT_EQ(size.cx, extentOf(canvas.dc(), text).cx);

  // The limit is inclusive. Exactly extents[2] pixels hold three characters, and one pixel less
  // holds only two.
  ASSERT_TRUE(GetTextExtentExPointW(canvas.dc(), text, length, extents[2], &fit, nullptr, nullptr));
  EXPECT_EQ(fit, 3);
  ASSERT_TRUE(GetTextExtentExPointW(canvas.dc(), text, length, extents[2] - 1, &fit, nullptr, nullptr));
  EXPECT_EQ(fit, 2);
  // Zero characters are a valid request with an empty result, unlike the null text and the
  // negative count below, which are refused.
  ASSERT_TRUE(GetTextExtentExPointW(canvas.dc(), text, 0, 10, &fit, nullptr, &size));
  EXPECT_EQ(fit, 0);
  EXPECT_EQ(size.cx, 0);
  EXPECT_FALSE(GetTextExtentPoint32W(canvas.dc(), nullptr, 3, &size));
  EXPECT_FALSE(GetTextExtentPoint32W(canvas.dc(), text, -2, &size));
  release(canvas);

  // A positive height is the cell's.
  LOGFONTW cell{};
  GetObjectW(GetStockObject(SYSTEM_FONT), sizeof cell, &cell);
  cell.lfHeight = 20;
  HFONT cellFont = CreateFontIndirectW(&cell);
  HGDIOBJ previous = SelectObject(canvas.dc(), cellFont);
  ASSERT_TRUE(GetTextMetricsW(canvas.dc(), &metrics));
  // One pixel of tolerance allows for rounding when the face is scaled to fit a cell of 20.
  EXPECT_NEAR(metrics.tmHeight, 20, 1);
  SelectObject(canvas.dc(), previous);
  DeleteObject(cellFont);
}

TEST_F(TextTest, HeavierWeightsUseTheBoldFace) {
  // Counts the white pixels of the same word on a fresh canvas. Equal counts suggest the same
  // face, and a higher count shows thicker strokes.
  auto inked = [&](LONG weight) {
    Canvas canvas;
    PointFont font(12, weight);
    prepare(canvas, font);
    RECT box{0, 0, 320, 40};
    DrawTextW(canvas.dc(), u"Brightness", -1, &box, DT_SINGLELINE);
    const int count = canvas.count(0xFFFF);
    release(canvas);
    return count;
  };
  EXPECT_EQ(inked(FW_MEDIUM), inked(FW_NORMAL));
  // The step between the faces lies between FW_MEDIUM (500) and FW_SEMIBOLD (600); weights on the
  // same side of it have to look alike.
  EXPECT_GT(inked(FW_SEMIBOLD), inked(FW_MEDIUM));
  EXPECT_EQ(inked(FW_BOLD), inked(FW_SEMIBOLD));
}

// Turned text is the upright text turned: every pixel of the upright drawing at
// (u, v) appears at the turned place, and nothing else is drawn.
TEST_F(TextTest, TurnedTextOccupiesAVerticalBox) {
  const char16_t* text = u"Standby mode";
  Canvas upright;
  PointFont flat(12);
  prepare(upright, flat);
  // Drawing at (0, 0) makes each pixel's position its offset (u, v) along and across the text,
  // which is what the turn functions below expect.
  ASSERT_TRUE(ExtTextOutW(upright.dc(), 0, 0, 0, nullptr, text, 12, nullptr));
  const SIZE extent = extentOf(upright.dc(), text);
  TEXTMETRICW metrics{};
  GetTextMetricsW(upright.dc(), &metrics);
  release(upright);
  ASSERT_GT(upright.count(0xFFFF), 0);

  // A pixel covers the square to the right of and below its coordinates, hence the - 1 on the axis
  // that is reversed. At 900 the upright pixel (0, 0) lands on (100, 199), just above the starting
  // point; at 2700 it lands on (99, 20), just left of it.
  const struct {
    LONG escapement;
    POINT at;
    // Where upright pixel (u, v) goes.
    std::function<POINT(int, int)> turn;
    RECT box;  // the turned cell
  } turns[] = {
      {900, {100, 200}, [](int u, int v) { return POINT{100 + v, 200 - u - 1}; },
       RECT{100, 200 - extent.cx, 100 + metrics.tmHeight, 200}},
      {2700, {100, 20}, [](int u, int v) { return POINT{100 - v - 1, 20 + u}; },
       RECT{100 - metrics.tmHeight, 20, 100, 20 + extent.cx}},
  };
  for (const auto& turn : turns) {
    SCOPED_TRACE(turn.escapement);
    Canvas canvas(240, 320);
    PointFont font(12, FW_MEDIUM, turn.escapement);
    prepare(canvas, font);
    SIZE turnedExtent{};
    GetTextExtentPoint32W(canvas.dc(), text, 12, &turnedExtent);
    EXPECT_EQ(turnedExtent.cx, extent.cx) << "extents are measured along the text";
    // ETO_RTLREADING must not alter the result: the upright text was drawn without it, and the
    // pixels still have to match one for one.
    ASSERT_TRUE(ExtTextOutW(canvas.dc(), turn.at.x, turn.at.y, ETO_RTLREADING, nullptr, text, 12, nullptr));
    int matched = 0;
    for (int v = 0; v < upright.height(); ++v)
      for (int u = 0; u < upright.width(); ++u)
        if (upright.at(u, v) == 0xFFFF) {
          const POINT p = turn.turn(u, v);
          ASSERT_EQ(canvas.at(p.x, p.y), 0xFFFF) << u << "," << v;
          ++matched;
        }
    // The loop shows that no upright pixel is missing. Since the turn sends different pixels to
    // different places, equal counts also show that no extra one was drawn.
    EXPECT_EQ(canvas.count(0xFFFF), matched);
    const RECT drawn = canvas.boundsOfOthers();
    EXPECT_GE(drawn.left, turn.box.left);
    EXPECT_LE(drawn.right, turn.box.right);
    EXPECT_GE(drawn.top, turn.box.top);
    EXPECT_LE(drawn.bottom, turn.box.bottom);
    EXPECT_GT(drawn.bottom - drawn.top, drawn.right - drawn.left) << "taller than wide";
    release(canvas);
  }
}

TEST_F(TextTest, ExtTextOutOptionsAndAlignment) {
  Canvas canvas;
  PointFont font(10);
  prepare(canvas, font);
  SetBkColor(canvas.dc(), RGB(0, 0, 0));
  const RECT box{10, 10, 40, 30};
  // The text starts two pixels inside a box 30 wide and would run past its right edge, so
  // ETO_CLIPPED has something to cut.
  ASSERT_TRUE(ExtTextOutW(canvas.dc(), 12, 12, ETO_OPAQUE | ETO_CLIPPED, &box, u"Clipped text", 12, nullptr));
  const RECT drawn = canvas.boundsOfOthers();
  EXPECT_TRUE(same(drawn, box)) << "the opaque box, and no glyph beyond it";
  EXPECT_GT(canvas.count(0xFFFF), 0);

  // The empty text with ETO_OPAQUE is a plain fill.
  canvas.fill(kKey);
  ASSERT_TRUE(ExtTextOutW(canvas.dc(), 0, 0, ETO_OPAQUE, &box, nullptr, 0, nullptr));
  // The right and bottom edges are exclusive, so 10 to 40 by 10 to 30 covers 30 * 20 = 600 pixels.
  EXPECT_EQ(canvas.count(0x0000), 30 * 20);

  // Opaque mode fills the text's cell; right and baseline alignment move it.
  canvas.fill(kKey);
  SetBkMode(canvas.dc(), OPAQUE);
  const SIZE extent = extentOf(canvas.dc(), u"Zoom");
  TEXTMETRICW metrics{};
  GetTextMetricsW(canvas.dc(), &metrics);
  SetTextAlign(canvas.dc(), TA_RIGHT | TA_BASELINE);
  ASSERT_TRUE(ExtTextOutW(canvas.dc(), 100, 50, 0, nullptr, u"Zoom", 4, nullptr));
  // The point (100, 50) is now the right end of the baseline, so the cell begins one extent to the
  // left and one ascent above it.
  EXPECT_TRUE(same(canvas.boundsOfOthers(), RECT{100 - extent.cx, 50 - metrics.tmAscent, 100,
                                                50 - metrics.tmAscent + metrics.tmHeight}));
  EXPECT_EQ(canvas.colours(), (std::set<uint16_t>{kKey, 0x0000, 0xFFFF}));

  // TA_UPDATECP draws at the current position and moves it along the text.
  SetTextAlign(canvas.dc(), TA_UPDATECP);
  MoveToEx(canvas.dc(), 5, 100, nullptr);
  // The position passed here is (0, 0), yet the drawing has to start at (5, 100): with TA_UPDATECP
  // these arguments are ignored.
  ASSERT_TRUE(ExtTextOutW(canvas.dc(), 0, 0, 0, nullptr, u"Zoom", 4, nullptr));
  POINT now{};
  // MoveToEx hands back the position it replaces, which is how the updated one is read.
  MoveToEx(canvas.dc(), 0, 0, &now);
  EXPECT_EQ(now.x, 5 + extent.cx);
  EXPECT_EQ(now.y, 100);
  SetTextAlign(canvas.dc(), TA_TOP | TA_LEFT);
  EXPECT_FALSE(ExtTextOutW(canvas.dc(), 0, 0, 0, nullptr, nullptr, 3, nullptr));
  release(canvas);
}

TEST_F(TextTest, BadArgumentsDrawNothing) {
  Canvas canvas;
  PointFont font(10);
  prepare(canvas, font);
  RECT box{0, 0, 100, 20};
  EXPECT_EQ(DrawTextW(canvas.dc(), u"x", 1, nullptr, 0), 0);
  EXPECT_EQ(DrawTextW(canvas.dc(), nullptr, 4, &box, 0), 0);
  // Only -1 stands for a zero-terminated text; other negative lengths are refused.
  EXPECT_EQ(DrawTextW(canvas.dc(), u"x", -7, &box, 0), 0);
  HDC gone = CreateCompatibleDC(nullptr);
  DeleteDC(gone);
  EXPECT_EQ(DrawTextW(gone, u"x", 1, &box, 0), 0);
  EXPECT_EQ(canvas.count(kKey), canvas.width() * canvas.height());
  release(canvas);
}

TEST_F(TextTest, MissingFontFilesAreReportedOnceAndDrawNothing) {
  // Declared before the canvas and so destroyed after it, which means the device context never
  // outlives the engine it was given.
  gdi::FontEngine missing(gdi::FontEngine::SearchPaths{{phone_.root() / "no-fonts"}, {}});
  Canvas canvas;
  PointFont font(10);
  prepare(canvas, font);
  ASSERT_TRUE(gdi::setDCFontEngine(canvas.dc(), missing));
  // Notes the current place in the log so that only lines written by the calls below are counted.
  const uint64_t mark = phone_.phone().debug().mark();
  RECT box{0, 0, 200, 40};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(DrawTextW(canvas.dc(), u"Camera", -1, &box, DT_SINGLELINE), 0);
    // Checked straight after DrawTextW, before the next call has a chance to set an error of its
    // own.
    EXPECT_EQ(threadContext().lastError, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(ExtTextOutW(canvas.dc(), 0, 0, 0, nullptr, u"Camera", 6, nullptr));
    SIZE size{};
    EXPECT_FALSE(GetTextExtentPoint32W(canvas.dc(), u"Camera", 6, &size));
  }
  EXPECT_EQ(canvas.count(kKey), canvas.width() * canvas.height());
  int reports = 0;
  for (const std::string& line : phone_.phone().debug().linesSince(mark))
    reports += line.find("DejaVuSans.ttf") != std::string::npos;
  // Three rounds of three failing calls make nine failures, but the missing file may be named in
  // just one line.
  EXPECT_EQ(reports, 1);
  // Filling still works without fonts.
  EXPECT_TRUE(ExtTextOutW(canvas.dc(), 0, 0, ETO_OPAQUE, &box, nullptr, 0, nullptr));
  release(canvas);
}

}  // namespace
}  // namespace kelo::test
