// Window scroll bars: the clamping of their values, taps and drags on a drawn bar
// becoming WM_VSCROLL, and ScrollWindowEx moving the children.
#include "user/input.h"
#include "user_fixture.h"

namespace kelo::test {
namespace {

class ScrollTest : public UserTest {
 protected:
  SCROLLINFO get(HWND window, int bar = SB_VERT) {
    SCROLLINFO info{sizeof info, SIF_ALL, -1, -1, 99, -1, -1};
    EXPECT_TRUE(GetScrollInfo(window, bar, &info));
    return info;
  }
  void tap(POINT down, std::optional<POINT> up = std::nullopt, std::vector<POINT> moves = {}) {
    user::stylusEvent(phone(), user::StylusAction::Down, down);
    pumpPending();
    for (POINT move : moves) {
      user::stylusEvent(phone(), user::StylusAction::Move, move);
      pumpPending();
      if (onMove_) onMove_();
    }
    user::stylusEvent(phone(), user::StylusAction::Up, up.value_or(down));
    pumpPending();
  }
  // The WM_VSCROLL messages received since the last call, as (code, position).
  std::vector<std::pair<WORD, WORD>> scrolls() {
    std::vector<std::pair<WORD, WORD>> out;
    for (const Received& r : log_.take()) {
      if (r.message == WM_VSCROLL) out.emplace_back(LOWORD(r.wParam), HIWORD(r.wParam));
      EXPECT_NE(r.message, UINT{WM_LBUTTONDOWN});  // the bar's taps are not the window's
    }
    return out;
  }
  std::function<void()> onMove_;
};

TEST_F(ScrollTest, SetScrollInfoKeepsPageAndPositionInRange) {
  HWND a = create('A', WS_POPUP | WS_VISIBLE | WS_VSCROLL);
  struct Case {
    UINT mask;
    int min, max;
    UINT page;
    int pos;
    int expectMin, expectMax;
    UINT expectPage;
    int expectPos;
  };
  const Case cases[] = {
      {SIF_ALL, 0, 100, 10, 50, 0, 100, 10, 50},
      {SIF_POS, 0, 0, 0, 95, 0, 100, 10, 91},  // at most max - page + 1
      {SIF_POS, 0, 0, 0, -5, 0, 100, 10, 0},
      {SIF_PAGE, 0, 0, 500, 0, 0, 100, 101, 0},  // no more than the range
      {SIF_RANGE | SIF_PAGE | SIF_POS, 10, 20, 0, 25, 10, 20, 0, 20},
      {SIF_RANGE, 30, 20, 0, 0, 0, 0, 0, 0},  // reversed: no range
      {SIF_RANGE | SIF_PAGE | SIF_POS, -50, 50, 20, 40, -50, 50, 20, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mask " << c.mask << " pos " << c.pos);
    SCROLLINFO info{sizeof info, c.mask, c.min, c.max, c.page, c.pos, 0};
    EXPECT_EQ(SetScrollInfo(a, SB_VERT, &info, TRUE), c.expectPos);
    const SCROLLINFO got = get(a);
    EXPECT_EQ(got.nMin, c.expectMin);
    EXPECT_EQ(got.nMax, c.expectMax);
    EXPECT_EQ(got.nPage, c.expectPage);
    EXPECT_EQ(got.nPos, c.expectPos);
    EXPECT_EQ(got.nTrackPos, c.expectPos);
  }
  // The older calls on the same bar; the horizontal bar is apart.
  EXPECT_TRUE(SetScrollRange(a, SB_VERT, 0, 40, FALSE));
  EXPECT_EQ(GetScrollPos(a, SB_VERT), 21);  // page 20 still holds
  EXPECT_EQ(SetScrollPos(a, SB_VERT, 3, FALSE), 21);
  EXPECT_EQ(SetScrollPos(a, SB_VERT, 60, FALSE), 3);
  EXPECT_EQ(GetScrollPos(a, SB_VERT), 21);
  int low = -1, high = -1;
  EXPECT_TRUE(GetScrollRange(a, SB_VERT, &low, &high));
  EXPECT_EQ(std::make_pair(low, high), std::make_pair(0, 40));
  EXPECT_EQ(GetScrollPos(a, SB_HORZ), 0);
}

TEST_F(ScrollTest, AWindowWithoutBarsHasNoneToReadAndBadBarsFail) {
  HWND a = create('A', WS_POPUP | WS_VISIBLE);
  SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
  EXPECT_FALSE(GetScrollInfo(a, SB_VERT, &info));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_NO_SCROLLBARS});
  EXPECT_EQ(SetScrollInfo(a, SB_CTL, &info, FALSE), 0);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
  info.cbSize = 4;
  EXPECT_EQ(SetScrollInfo(a, SB_VERT, &info, FALSE), 0);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
  // Setting a bar gives the window one.
  info = SCROLLINFO{sizeof info, SIF_RANGE, 0, 10, 0, 0, 0};
  SetScrollInfo(a, SB_HORZ, &info, FALSE);
  EXPECT_EQ(get(a, SB_HORZ).nMax, 10);
  DestroyWindow(a);
  EXPECT_FALSE(GetScrollInfo(a, SB_HORZ, &info));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_WINDOW_HANDLE});
}

TEST_F(ScrollTest, TapsAndDragsOnTheBarSendWmVscroll) {
  // 100 x 200: the bar is the strip x 92..99, with end zones of 8 pixels and a
  // thumb of half the track (page 100 of 200).
  HWND a = create('A', WS_POPUP | WS_VISIBLE | WS_VSCROLL, nullptr, {0, 0, 100, 200});
  SetForegroundWindow(a);
  SCROLLINFO info{sizeof info, SIF_ALL, 0, 199, 100, 0, 0};
  SetScrollInfo(a, SB_VERT, &info, TRUE);
  pumpPending();
  log_.clear();

  tap({96, 3});
  EXPECT_EQ(scrolls(), (std::vector<std::pair<WORD, WORD>>{{SB_LINEUP, 0}, {SB_ENDSCROLL, 0}}));
  tap({96, 196});
  EXPECT_EQ(scrolls(), (std::vector<std::pair<WORD, WORD>>{{SB_LINEDOWN, 0}, {SB_ENDSCROLL, 0}}));
  tap({96, 150});
  EXPECT_EQ(scrolls(), (std::vector<std::pair<WORD, WORD>>{{SB_PAGEDOWN, 0}, {SB_ENDSCROLL, 0}}));

  // A drag of the thumb, grabbed 12 pixels into it: half of its free travel.
  std::vector<int> trackPositions;
  onMove_ = [&] { trackPositions.push_back(get(a).nTrackPos); };
  tap({96, 20}, POINT{96, 66}, {{96, 43}, {96, 66}});
  EXPECT_EQ(scrolls(), (std::vector<std::pair<WORD, WORD>>{
                           {SB_THUMBTRACK, 25}, {SB_THUMBTRACK, 50}, {SB_THUMBPOSITION, 50}, {SB_ENDSCROLL, 0}}));
  EXPECT_EQ(trackPositions, (std::vector<int>{25, 50}));
  // The window moves its own position; until then it stays.
  EXPECT_EQ(get(a).nPos, 0);
  EXPECT_EQ(get(a).nTrackPos, 0);

  // Elsewhere the window has its taps, and a bar with nothing to scroll is none.
  auto windowPressed = [&](POINT point) {
    user::stylusEvent(phone(), user::StylusAction::Down, point);
    user::stylusEvent(phone(), user::StylusAction::Up, point);
    pumpPending();
    bool pressed = false;
    for (const Received& r : log_.take()) {
      pressed |= r.message == WM_LBUTTONDOWN;
      EXPECT_NE(r.message, UINT{WM_VSCROLL});
    }
    return pressed;
  };
  EXPECT_TRUE(windowPressed({50, 50}));
  info = SCROLLINFO{sizeof info, SIF_PAGE, 0, 0, 200, 0, 0};
  SetScrollInfo(a, SB_VERT, &info, TRUE);
  EXPECT_TRUE(windowPressed({96, 3}));
}

TEST_F(ScrollTest, ScrollWindowExMovesTheChildrenAndInvalidatesTheWindow) {
  HWND page = create('P', WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 100, 120});
  HWND top = create('T', WS_CHILD | WS_VISIBLE, page, {0, 10, 50, 30});
  HWND middle = create('M', WS_CHILD | WS_VISIBLE, page, {0, 50, 50, 70});
  HWND low = create('L', WS_CHILD | WS_VISIBLE, page, {0, 90, 50, 110});
  pumpPending();
  auto topOf = [&](HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
    return r.top;
  };
  RECT update{};
  EXPECT_EQ(
      ScrollWindowEx(page, 0, -30, nullptr, nullptr, nullptr, &update, SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE),
      SIMPLEREGION);
  EXPECT_EQ(topOf(top), -20);
  EXPECT_EQ(topOf(middle), 20);
  EXPECT_EQ(topOf(low), 60);
  EXPECT_EQ(update.top, 90);
  EXPECT_EQ(update.bottom, 120);
  EXPECT_EQ(update.right, 100);
  RECT dirty{};
  EXPECT_TRUE(GetUpdateRect(page, &dirty, FALSE));
  pumpPending();

  // A scroll rectangle moves only the children that meet it.
  const RECT upper{0, 0, 100, 40};
  EXPECT_EQ(ScrollWindowEx(page, 5, 0, &upper, nullptr, nullptr, nullptr, SW_SCROLLCHILDREN), SIMPLEREGION);
  RECT r{};
  GetWindowRect(middle, &r);
  EXPECT_EQ(r.left, 5);
  GetWindowRect(top, &r);  // at -20 .. 0 now
  EXPECT_EQ(r.left, 0);
  GetWindowRect(low, &r);
  EXPECT_EQ(r.left, 0);

  EXPECT_EQ(ScrollWindowEx(page, 0, 0, nullptr, nullptr, nullptr, &update, SW_SCROLLCHILDREN), NULLREGION);
  DestroyWindow(page);
  EXPECT_EQ(ScrollWindowEx(page, 0, 10, nullptr, nullptr, nullptr, nullptr, 0), RGN_ERROR);
}

}  // namespace
}  // namespace kelo::test
