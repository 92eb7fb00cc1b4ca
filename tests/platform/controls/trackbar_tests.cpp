// The trackbar: range and position messages, and the WM_HSCROLL codes of
// dragging, paging and keys.
#include <cstdint>

#include "controls_fixture.h"

namespace kelo::test {
namespace {

class TrackbarTest : public ControlsTest {
 protected:
  // In screen coordinates, 200 wide and 30 high. TBM_GETTHUMBRECT answers relative to the control,
  // so tests add left and top before using the stylus.
  static constexpr RECT kRect{20, 100, 220, 130};
  HWND trackbar(DWORD style = TBS_HORZ | TBS_NOTICKS) {
    HWND bar = control(TRACKBAR_CLASSW, style, kRect, 5);
    // The range travels as two 16-bit halves, the minimum in the low word, and the -10 must be
    // read back as signed.
    SendMessageW(bar, TBM_SETRANGE, TRUE, MAKELONG(-10, 10));
    SendMessageW(bar, TBM_SETPOS, TRUE, 0);
    pumpPending();
    return bar;
  }
  static RECT thumb(HWND bar) {
    RECT r{};
    SendMessageW(bar, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&r));
    return r;
  }
  static LRESULT pos(HWND bar) { return SendMessageW(bar, TBM_GETPOS, 0, 0); }
  // The value stays 0 for codes that carry no position, such as paging, line steps and
  // TB_ENDTRACK.
  Note hscroll(HWND bar, WORD code, WORD value = 0) { return Note{WM_HSCROLL, code, value, bar}; }
};

TEST_F(TrackbarTest, TheRangeIsSignedAndThePositionStaysInIt) {
  HWND bar = trackbar();
  EXPECT_EQ(SendMessageW(bar, TBM_GETRANGEMIN, 0, 0), -10);
  EXPECT_EQ(SendMessageW(bar, TBM_GETRANGEMAX, 0, 0), 10);
  const struct {
    LPARAM set;
    LRESULT got;
  } cases[] = {{-3, -3}, {-11, -10}, {10, 10}, {400, 10}, {0, 0}};
  for (const auto& c : cases) {
    SendMessageW(bar, TBM_SETPOS, TRUE, c.set);
    EXPECT_EQ(pos(bar), c.got) << c.set;
  }
  // The last case left the position at 0, so raising the minimum to 2 has to push it up to 2.
  SendMessageW(bar, TBM_SETRANGEMIN, FALSE, 2);
  EXPECT_EQ(pos(bar), 2);
  SendMessageW(bar, TBM_SETRANGEMAX, FALSE, 4);
  EXPECT_EQ(SendMessageW(bar, TBM_GETRANGEMAX, 0, 0), 4);
  EXPECT_EQ(SendMessageW(bar, TBM_GETLINESIZE, 0, 0), 1);
  // The setter returns the size it replaces, hence 1 here and 2 from the getter afterwards.
  EXPECT_EQ(SendMessageW(bar, TBM_SETLINESIZE, 0, 2), 1);
  EXPECT_EQ(SendMessageW(bar, TBM_GETLINESIZE, 0, 0), 2);
  EXPECT_EQ(SendMessageW(bar, TBM_SETPAGESIZE, 0, 3), 1);  // a fifth of the range 2..4, at least 1
  EXPECT_EQ(SendMessageW(bar, TBM_GETPAGESIZE, 0, 0), 3);
  SendMessageW(bar, TBM_SETTICFREQ, 1, 0);
  EXPECT_EQ(SendMessageW(bar, WM_GETDLGCODE, 0, 0), DLGC_WANTARROWS);
  // None of that is told to the parent.
  EXPECT_TRUE(notes().empty());
}

TEST_F(TrackbarTest, TheWidestRangeOfLongsNeitherOverflowsNorLosesThePosition) {
  HWND bar = trackbar(TBS_HORZ);
  SendMessageW(bar, TBM_SETRANGEMIN, TRUE, INT32_MIN);
  SendMessageW(bar, TBM_SETRANGEMAX, TRUE, INT32_MAX);
  // One below the maximum, where adding a page in 32 bits would overflow. The range itself,
  // 4294967295 wide, doesn't fit a signed 32-bit number either.
  SendMessageW(bar, TBM_SETPOS, TRUE, INT32_MAX - 1);
  SetFocus(bar);
  key(VK_NEXT);  // a page past the end stops at it
  EXPECT_EQ(pos(bar), INT32_MAX);
  key(VK_HOME);
  key(VK_LEFT);
  // Home goes to the minimum, and the step left from there must stay rather than wrap round to the
  // top.
  EXPECT_EQ(pos(bar), INT32_MIN);
  tap(kRect.right - 5, (kRect.top + kRect.bottom) / 2);
  EXPECT_GT(pos(bar), INT32_MIN);
  pumpPending();  // and it paints
}

TEST_F(TrackbarTest, DraggingTheThumbTracksThenEndsWithItsPosition) {
  HWND bar = trackbar();
  // Holds the position read while the parent is being told, which shows that the bar moves its
  // position before it sends the message.
  std::vector<LRESULT> positionsWhenTold;
  onParent([&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_HSCROLL) positionsWhenTold.push_back(pos(bar));
    return std::nullopt;
  });
  const RECT t = thumb(bar);
  const int x = kRect.left + (t.left + t.right) / 2, y = kRect.top + (t.top + t.bottom) / 2;
  stylus(0, x, y);
  // Pressing on the thumb starts the drag but reports nothing until the stylus moves.
  EXPECT_TRUE(notes().empty());
  stylus(1, x + 30, y);
  stylus(1, x + 60, y + 40);  // off the bar: still dragging
  stylus(1, x + 500, y);      // past the end: the maximum
  stylus(2, x + 500, y);
  const std::vector<Note> got = notes();
  // Three moves give three TB_THUMBTRACK, and lifting gives TB_THUMBPOSITION and TB_ENDTRACK. The
  // indexing below needs exactly these five, so a mismatch stops the test here.
  ASSERT_EQ(got.size(), 5u);
  const LRESULT first = positionsWhenTold[0], second = positionsWhenTold[1];
  // The pixel distance per step isn't assumed; the positions just have to grow as the stylus goes
  // right.
  EXPECT_GT(first, 0);
  EXPECT_GT(second, first);
  EXPECT_EQ(got[0], hscroll(bar, TB_THUMBTRACK, static_cast<WORD>(first)));
  EXPECT_EQ(got[1], hscroll(bar, TB_THUMBTRACK, static_cast<WORD>(second)));
  EXPECT_EQ(got[2], hscroll(bar, TB_THUMBTRACK, 10));
  EXPECT_EQ(got[3], hscroll(bar, TB_THUMBPOSITION, 10));
  EXPECT_EQ(got[4], hscroll(bar, TB_ENDTRACK));
  EXPECT_EQ(pos(bar), 10);
  // Dragged below the minimum, the high word carries the negative position.
  const RECT end = thumb(bar);
  const int ex = kRect.left + (end.left + end.right) / 2;
  stylus(0, ex, y);
  stylus(1, 0, y);
  stylus(2, 0, y);
  // As a WORD, -10 is 0xFFF6; a receiver has to cast the high word back to a signed 16-bit value.
  EXPECT_EQ(notes(), (std::vector<Note>{hscroll(bar, TB_THUMBTRACK, static_cast<WORD>(-10)),
                                        hscroll(bar, TB_THUMBPOSITION, static_cast<WORD>(-10)),
                                        hscroll(bar, TB_ENDTRACK)}));
}

TEST_F(TrackbarTest, ATapOnTheChannelPagesTowardIt) {
  HWND bar = trackbar();
  SendMessageW(bar, TBM_SETPAGESIZE, 0, 4);
  const int y = (kRect.top + kRect.bottom) / 2;
  tap(kRect.right - 10, y);
  EXPECT_EQ(pos(bar), 4);
  tap(kRect.left + 5, y);
  tap(kRect.left + 5, y);
  // With a page of 4 the first tap went from 0 to 4, and the two on the left go back to 0 and on
  // to -4.
  EXPECT_EQ(pos(bar), -4);
  // A tap yields its page code and then TB_ENDTRACK when the stylus lifts.
  EXPECT_EQ(notes(), (std::vector<Note>{hscroll(bar, TB_PAGEDOWN), hscroll(bar, TB_ENDTRACK), hscroll(bar, TB_PAGEUP),
                                        hscroll(bar, TB_ENDTRACK), hscroll(bar, TB_PAGEUP),
                                        hscroll(bar, TB_ENDTRACK)}));
  EXPECT_EQ(GetFocus(), bar);
}

TEST_F(TrackbarTest, KeysMoveThePositionAndEndOnTheirRelease) {
  HWND bar = trackbar();
  SetFocus(bar);
  // The order matters, as each row starts where the one before ended. The second VK_LEFT comes at
  // the minimum: the position stays at -10, yet the parent is still told TB_LINEUP.
  const struct {
    UINT vk;
    WORD code;
    LRESULT after;
  } cases[] = {
      {VK_RIGHT, TB_LINEDOWN, 1}, {VK_DOWN, TB_LINEDOWN, 2}, {VK_LEFT, TB_LINEUP, 1},  {VK_UP, TB_LINEUP, 0},
      {VK_HOME, TB_TOP, -10},     {VK_LEFT, TB_LINEUP, -10}, {VK_END, TB_BOTTOM, 10},
  };
  for (const auto& c : cases) {
    keyDown(c.vk);
    EXPECT_EQ(pos(bar), c.after);
    EXPECT_EQ(notes(), std::vector<Note>{hscroll(bar, c.code)}) << c.vk;
    keyUp(c.vk);
    EXPECT_EQ(notes(), std::vector<Note>{hscroll(bar, TB_ENDTRACK)}) << c.vk;
  }
}

TEST_F(TrackbarTest, TheThumbFollowsThePosition) {
  HWND bar = trackbar(TBS_HORZ | TBS_BOTH);
  // trackbar() leaves the position at 0, halfway between -10 and 10.
  const LONG middle = thumb(bar).left;
  SendMessageW(bar, TBM_SETPOS, TRUE, -10);
  const LONG left = thumb(bar).left;
  SendMessageW(bar, TBM_SETPOS, TRUE, 10);
  const LONG right = thumb(bar).left;
  EXPECT_LT(left, middle);
  EXPECT_LT(middle, right);
  EXPECT_GE(left, 0);
  // The thumb rectangle is relative to the control, so its right side is held against the width,
  // not against kRect.right.
  EXPECT_LE(thumb(bar).right, kRect.right - kRect.left);
}

}  // namespace
}  // namespace kelo::test
