// Static controls: the background the parent gives with WM_CTLCOLORSTATIC, and
// the simple fills.
#include "controls_fixture.h"

namespace kelo::test {
namespace {

using StaticTest = ControlsTest;

TEST_F(StaticTest, ATextStaticIsFilledWithTheBrushItsParentGives) {
  HDC askedWith = nullptr;
  HWND askedFor = nullptr;
  // Installed before the control is created, since control() already pumps the first paint and
  // with it the question to the parent.
  onParent([&](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
    if (message != WM_CTLCOLORSTATIC) return std::nullopt;
    askedWith = reinterpret_cast<HDC>(wParam);
    askedFor = reinterpret_cast<HWND>(lParam);
    return reinterpret_cast<LRESULT>(GetStockObject(BLACK_BRUSH));
  });
  HWND separator = control(WC_STATICW, SS_LEFT, {0, 100, 240, 102});
  EXPECT_EQ(pixel(120, 100), kBlack565);
  EXPECT_EQ(pixel(5, 101), kBlack565);
  // The bottom of a RECT is exclusive: the separator covers rows 100 and 101, and row 102 belongs
  // to the parent.
  EXPECT_EQ(pixel(5, 102), kWhite565);  // the parent's own white below
  EXPECT_EQ(askedFor, separator);
  EXPECT_NE(askedWith, nullptr);
  // Without an answer, the white default.
  onParent(nullptr);
  // Dropping the handler repaints nothing by itself. This marks the control dirty, and the pump
  // inside pixel() then paints it.
  InvalidateRect(separator, nullptr, TRUE);
  EXPECT_EQ(pixel(120, 100), kWhite565);
}

TEST_F(StaticTest, TheTextTakesTheColourTheParentSetsOnTheDC) {
  onParent([&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (message != WM_CTLCOLORSTATIC) return std::nullopt;
    SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 255));
    // The handler gives no brush, so default handling still supplies the background, while the
    // colour set on the DC has to survive for the text.
    return std::nullopt;
  });
  control(WC_STATICW, SS_LEFT, {10, 10, 230, 40}, 100, u"Blue text");
  int blue = 0;
  for (int y = 10; y < 40; ++y)
    for (int x = 10; x < 100; ++x) blue += pixel(x, y) == kBlue565;
  // Counts pixels of exactly pure blue; a low threshold keeps the test independent of the precise
  // letter shapes.
  EXPECT_GT(blue, 10);
}

TEST_F(StaticTest, RectanglesAndEtchedLinesAreSimpleFills) {
  struct Case {
    DWORD style;
    POINT at;  // in the control
    uint16_t expected;
  };
  // 0x8410 is the middle grey in 565 form: red 16, green 32, blue 16. The etched line is checked
  // on two rows, grey on the first and white on the second.
  const Case cases[] = {
      {SS_BLACKRECT, {5, 5}, kBlack565},
      {SS_WHITERECT, {5, 5}, kWhite565},
      {SS_GRAYRECT, {5, 5}, 0x8410},
      {SS_ETCHEDHORZ, {5, 0}, 0x8410},
      {SS_ETCHEDHORZ, {5, 1}, kWhite565},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    // On a black parent background, so that white shows.
    onParent([](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (message == WM_CTLCOLORSTATIC) return reinterpret_cast<LRESULT>(GetStockObject(BLACK_BRUSH));
      return std::nullopt;
    });
    HWND s = control(WC_STATICW, c.style, {50, 50, 90, 70});
    EXPECT_EQ(pixel(50 + c.at.x, 50 + c.at.y), c.expected);
    // The next case uses the same spot, so this control must go first.
    DestroyWindow(s);
  }
}

TEST_F(StaticTest, WordsWrapUnlessTheStaticSaysNot) {
  // Counts the rows holding at least one black pixel within columns 10 to 69, the width of both
  // controls below.
  auto inkRows = [&](int top, int bottom) {
    int rows = 0;
    for (int y = top; y < bottom; ++y) {
      bool ink = false;
      for (int x = 10; x < 70; ++x) ink = ink || pixel(x, y) == kBlack565;
      rows += ink;
    }
    return rows;
  };
  control(WC_STATICW, SS_LEFT, {10, 10, 70, 80}, 100, u"one two three four");
  control(WC_STATICW, SS_LEFTNOWORDWRAP, {10, 100, 70, 170}, 101, u"one two three four");
  // Text and box size are the same, so more inked rows on top means that the words went onto
  // further lines.
  EXPECT_GT(inkRows(10, 80), inkRows(100, 170));
}

TEST_F(StaticTest, TheTextIsDrawnWithTheFontItIsGiven) {
  // Distance from the first inked row to the last, both included, with gaps between them counted;
  // 0 when nothing is drawn.
  auto inkHeight = [&](int top, int bottom) {
    int first = -1, last = -1;
    for (int y = top; y < bottom; ++y) {
      for (int x = 10; x < 230; ++x) {
        if (pixel(x, y) != kBlack565) continue;
        if (first < 0) first = y;
        last = y;
        break;
      }
    }
    return first < 0 ? 0 : last - first + 1;
  };
  LOGFONTW description{};
  // A negative height asks for the character height, 28, rather than the cell height.
  description.lfHeight = -28;
  HFONT big = CreateFontIndirectW(&description);
  ASSERT_NE(big, nullptr);
  control(WC_STATICW, SS_LEFT, {10, 10, 230, 50}, 100, u"Hg");
  HWND large = control(WC_STATICW, SS_LEFT, {10, 60, 230, 100}, 101, u"Hg");
  SendMessageW(large, WM_SETFONT, reinterpret_cast<WPARAM>(big), TRUE);
  EXPECT_GT(inkHeight(60, 100), inkHeight(10, 50) + 5);
  // The control goes before the font it was told to draw with.
  DestroyWindow(large);
  DeleteObject(big);
}

}  // namespace
}  // namespace kelo::test
