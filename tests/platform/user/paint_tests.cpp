// Update areas, WM_PAINT, BeginPaint and window DCs on the panel's frame buffer.
#include <mutex>

#include "display/display.h"
#include "gdi/surface.h"
#include "user_fixture.h"

namespace kelo::test {
namespace {

// Pixel values of the 16-bit frame buffer, where full red is the top five bits.
constexpr uint16_t kBlack = 0x0000;
constexpr uint16_t kWhite = 0xFFFF;
constexpr uint16_t kRed = 0xF800;

// Checks both the messages of painting and the pixels that end up on the panel. Drawing calls take
// window coordinates, pixel() takes screen coordinates.
class PaintTest : public UserTest {
 protected:
  uint16_t pixel(int x, int y) {
    gdi::Surface& surface = phone().display().panel().frameBuffer();
    // The surface is shared, so its mutex is held while the pixel is read.
    std::lock_guard guard(surface.mutex());
    return surface.row16(y)[x];
  }
  // Dispatches the WM_PAINT messages that are waiting, and nothing else.
  int paintAll() {
    int count = 0;
    MSG message;
    // The range admits WM_PAINT alone, and other messages stay queued. The limit ends the loop for
    // a window that does not validate itself, since its paint would come back each time.
    while (PeekMessageW(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE) && count < 100) {
      DispatchMessageW(&message);
      ++count;
    }
    return count;
  }
};

// RECT has no comparison of its own in the Windows headers.
bool sameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The update area is the bounding rectangle of both invalidations: {0, 0, 10, 10} and {20, 5, 30,
// 15} give {0, 0, 30, 15}, including the gap between them.
TEST_F(PaintTest, InvalidationsAddUpToOnePaint) {
  HWND a = create('A', WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 100, 80});
  pumpPending();
  RECT painted{};
  onMessage([&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message != WM_PAINT) return std::nullopt;
    PAINTSTRUCT ps;
    // BeginPaint hands over the update area in rcPaint and validates it, which is why one WM_PAINT
    // is enough and no update area is left at the end.
    BeginPaint(window, &ps);
    painted = ps.rcPaint;
    EndPaint(window, &ps);
    return 0;
  });
  log_.clear();
  RECT first{0, 0, 10, 10}, second{20, 5, 30, 15};
  InvalidateRect(a, &first, FALSE);
  InvalidateRect(a, &second, FALSE);
  RECT update;
  EXPECT_TRUE(GetUpdateRect(a, &update, FALSE));
  EXPECT_TRUE(sameRect(update, RECT{0, 0, 30, 15}));
  EXPECT_EQ(paintAll(), 1);
  EXPECT_TRUE(sameRect(painted, RECT{0, 0, 30, 15}));
  log_.expect({{WM_PAINT, 'A'}});
  EXPECT_FALSE(GetUpdateRect(a, &update, FALSE));
}

// The handler answers WM_PAINT without BeginPaint or ValidateRect, so the area stays invalid.
// PM_REMOVE does not take the paint away; only validating does.
TEST_F(PaintTest, APaintThatDoesNotValidateComesAgain) {
  HWND a = create('A', WS_POPUP | WS_VISIBLE);
  pumpPending();
  int paints = 0;
  onMessage([&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_PAINT) {
      ++paints;
      return 0;
    }
    return std::nullopt;
  });
  InvalidateRect(a, nullptr, FALSE);
  MSG message;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    DispatchMessageW(&message);
  }
  EXPECT_EQ(paints, 3);
  ValidateRect(a, nullptr);
  EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(PaintTest, UpdateWindowPaintsAtOnceOnlyWhenSomethingIsInvalid) {
  HWND a = create('A', WS_POPUP | WS_VISIBLE);
  HWND child = create('C', WS_CHILD | WS_VISIBLE, a, {10, 10, 30, 30});
  pumpPending();
  log_.clear();
  // pumpPending has done the first paint, so there is nothing to send.
  UpdateWindow(a);
  log_.expect({});
  InvalidateRect(a, nullptr, FALSE);
  // The paints are sent straight to the window procedures, so they are logged without a message
  // loop.
  UpdateWindow(a);
  // The child lies inside the parent, which does not clip it, so both paint,
  // the parent first; the default procedure validates each.
  log_.expect({{WM_PAINT, 'A'}, {WM_PAINT, 'C'}});
  EXPECT_EQ(paintAll(), 0);
  (void)child;
}

// fErase tells the painter that the background is still to be erased. It is TRUE only when an
// erase was asked for and WM_ERASEBKGND was answered with 0; the default procedure erases and so
// leaves it FALSE.
TEST_F(PaintTest, BeginPaintErasesWhenAskedAndReportsWhoErased) {
  const struct {
    BOOL eraseRequested;
    std::optional<LRESULT> eraseAnswer;  // nothing: the default procedure erases
    bool erasedSent;
    BOOL fErase;
  } rows[] = {
      {FALSE, std::nullopt, false, FALSE},
      {TRUE, std::nullopt, true, FALSE},
      {TRUE, 0, true, TRUE},
      {TRUE, 1, true, FALSE},
  };
  HWND a = create('A', WS_POPUP | WS_VISIBLE);
  pumpPending();
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "erase " << row.eraseRequested);
    // Set anew for each row, as the handler refers to the row of this pass.
    onMessage([&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (message == WM_ERASEBKGND) return row.eraseAnswer;
      return std::nullopt;
    });
    log_.clear();
    InvalidateRect(a, nullptr, row.eraseRequested);
    PAINTSTRUCT ps;
    ASSERT_NE(BeginPaint(a, &ps), nullptr);
    EXPECT_EQ(ps.fErase, row.fErase);
    EndPaint(a, &ps);
    if (row.erasedSent) log_.expect({{WM_ERASEBKGND, 'A'}});
    else log_.expect({});
  }
}

// Right and bottom lie outside the window: of {10, 20, 60, 60} the last pixel is 59, 59, while
// column 60 and row 60 stay black.
TEST_F(PaintTest, TheDefaultEraseFillsTheWindowOnTheScreenWithTheClassBrush) {
  create('A', WS_POPUP | WS_VISIBLE, nullptr, {10, 20, 60, 60});
  pumpPending();
  EXPECT_EQ(pixel(10, 20), kWhite);
  EXPECT_EQ(pixel(59, 59), kWhite);
  EXPECT_EQ(pixel(9, 20), kBlack);
  EXPECT_EQ(pixel(60, 30), kBlack);
  EXPECT_EQ(pixel(30, 60), kBlack);
}

// The child's corner is at 10 + 5, 20 + 5 on the screen and it measures 20 by 10, so it covers 15,
// 25 to 34, 34. The fill is far larger and must be clipped to that.
TEST_F(PaintTest, AWindowDcDrawsAtTheWindowAndNowhereElse) {
  HWND a = create('A', WS_POPUP | WS_VISIBLE, nullptr, {10, 20, 110, 120});
  HWND child = create('C', WS_CHILD | WS_VISIBLE, a, {5, 5, 25, 15});
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  HDC dc = GetDC(child);
  ASSERT_NE(dc, nullptr);
  RECT everything{-1000, -1000, 1000, 1000};
  FillRect(dc, &everything, red);
  EXPECT_EQ(pixel(15, 25), kRed);
  EXPECT_EQ(pixel(34, 34), kRed);
  EXPECT_NE(pixel(14, 25), kRed);
  EXPECT_NE(pixel(35, 34), kRed);
  EXPECT_NE(pixel(34, 35), kRed);
  // The DC follows its window.
  MoveWindow(child, 50, 50, 20, 10, FALSE);
  RECT corner{0, 0, 1, 1};
  FillRect(dc, &corner, red);
  // The same DC now draws at 10 + 50, 20 + 50, so its origin cannot be fixed when GetDC is called.
  EXPECT_EQ(pixel(60, 70), kRed);
  EXPECT_EQ(ReleaseDC(child, dc), 1);
  // The DC has been given back already, so a second release reports 0.
  EXPECT_EQ(ReleaseDC(child, dc), 0);
  DeleteObject(red);
}

// A class may name a system colour instead of a brush, as its index plus one; the one keeps colour
// 0 apart from a null brush.
TEST_F(PaintTest, ASystemColourBrushAndAStockBrushBothErase) {
  const struct {
    HBRUSH brush;
    uint16_t expected;
  } rows[] = {
      {reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), kWhite},
      {reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), 0xC618},
      {static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)), kWhite},
  };
  int n = 0;
  for (const auto& row : rows) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    // Each row needs a class name of its own, Brush0 to Brush2, because registering a name twice
    // fails.
    const std::u16string name = u"Brush" + std::u16string(1, static_cast<char16_t>(u'0' + n++));
    wc.lpszClassName = name.c_str();
    wc.hbrBackground = row.brush;
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND w = CreateWindowExW(0, name.c_str(), u"", WS_POPUP | WS_VISIBLE, 100, 100, 10, 10, nullptr, nullptr,
                             nullptr, nullptr);
    pumpPending();
    EXPECT_EQ(pixel(105, 105), row.expected);
    DestroyWindow(w);
  }
}

// The invalidation is kept while the window is hidden, and WM_PAINT is held back until it is
// shown.
TEST_F(PaintTest, HiddenWindowsWaitToPaintUntilShown) {
  HWND a = create('A', WS_POPUP);
  InvalidateRect(a, nullptr, TRUE);
  MSG message;
  EXPECT_FALSE(PeekMessageW(&message, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
  // SW_SHOWNA shows the window without activating it, so the paint does not depend on activation.
  ShowWindow(a, SW_SHOWNA);
  EXPECT_TRUE(PeekMessageW(&message, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
  EXPECT_EQ(message.hwnd, a);
}

// The update area is a single rectangle, so validating shrinks it only when the band covers a
// whole side. Taking {0, 0, 100, 30} from {0, 0, 100, 100} leaves {0, 30, 100, 100}.
TEST_F(PaintTest, ValidatingABandShrinksTheUpdateArea) {
  HWND a = create('A', WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 100, 100});
  pumpPending();
  const struct {
    RECT validated;
    RECT left;
    BOOL pending;
  } rows[] = {
      {{0, 0, 100, 30}, {0, 30, 100, 100}, TRUE},
      {{0, 70, 100, 100}, {0, 0, 100, 70}, TRUE},
      {{0, 0, 40, 100}, {40, 0, 100, 100}, TRUE},
      {{40, 40, 60, 60}, {0, 0, 100, 100}, TRUE},  // a hole keeps the whole rectangle
      {{-5, -5, 200, 200}, {0, 0, 0, 0}, FALSE},
  };
  for (const auto& row : rows) {
    InvalidateRect(a, nullptr, FALSE);
    ValidateRect(a, &row.validated);
    RECT update;
    EXPECT_EQ(GetUpdateRect(a, &update, FALSE), row.pending);
    // update has no initial value, so the last row also checks that GetUpdateRect writes an empty
    // rectangle when nothing is pending.
    EXPECT_TRUE(sameRect(update, row.left));
    // Clears what is left, so each row starts from its own full invalidation.
    ValidateRect(a, nullptr);
  }
}

// B has the same rectangle and was created later, so it hides A completely.
TEST_F(PaintTest, ActivationRepaintsAWindowThatWasCovered) {
  HWND a = create('A', WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 50, 50});
  create('B', WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 50, 50});
  pumpPending();
  log_.clear();
  SetForegroundWindow(a);
  // paintAll dispatches nothing but WM_PAINT, so the activation and focus messages expected below
  // must have been sent by SetForegroundWindow itself.
  EXPECT_GE(paintAll(), 1);
  log_.expect({{WM_ACTIVATE, 'B'}, {WM_ACTIVATE, 'A'}, {WM_KILLFOCUS, 'B'}, {WM_SETFOCUS, 'A'}, {WM_PAINT, 'A'},
               maybe({WM_ERASEBKGND, 'A'})});
}

// The border is one pixel wide, so the client area of the window at 20, 20 begins at 21, 21. The
// client DC must leave 20, 20 black, and the window DC reaches it.
TEST_F(PaintTest, AWholeWindowDcReachesTheBorderAClientDcDoesNot) {
  HWND a = create('A', WS_POPUP | WS_BORDER, nullptr, {20, 20, 40, 40});
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT everything{-100, -100, 100, 100};
  HDC client = GetDC(a);
  FillRect(client, &everything, red);
  ReleaseDC(a, client);
  EXPECT_EQ(pixel(21, 21), kRed);
  EXPECT_EQ(pixel(20, 20), kBlack);
  HDC whole = GetWindowDC(a);
  FillRect(whole, &everything, red);
  ReleaseDC(a, whole);
  EXPECT_EQ(pixel(20, 20), kRed);
  EXPECT_EQ(pixel(39, 39), kRed);
  // The window DC too is clipped to the window, whose last pixel is 39, 39.
  EXPECT_EQ(pixel(40, 40), kBlack);
  DeleteObject(red);
}

}  // namespace
}  // namespace kelo::test
