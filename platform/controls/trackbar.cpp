// "msctls_trackbar32": the horizontal slider.
#include <algorithm>
#include <cstdint>

#include "commctrl.h"
#include "controls/control_classes.h"
#include "controls/control_support.h"

namespace kelo::controls {

namespace {

constexpr int kThumbWidth = 11;
constexpr int kMaxThumbHeight = 20;
// Bounds the work of painting: a range of millions with a frequency of 1 would otherwise draw a
// tic for each value.
constexpr int kMaxTics = 120;

// Every change of min, max or pos keeps pos between min and max. If max lies below min, pos is
// held at min. The gesture tells a thumb drag from a press beside the thumb, which end with
// different notifications.
struct TrackbarState : ControlState {
  LONG min = 0;
  LONG max = 100;
  LONG pos = 0;
  LONG line = 1;
  LONG page = 0;  // 0: a fifth of the range, until TBM_SETPAGESIZE
  LONG ticFrequency = 1;
  enum class Gesture { None, Dragging, Paging } gesture = Gesture::None;
  LONG dragOffset = 0;  // from the thumb's centre to where the stylus took it
  bool keyHeld = false;
};

// The range in 64 bits: TBM_SETRANGEMIN and TBM_SETRANGEMAX take any LONG.
int64_t spanOf(const TrackbarState& s) { return int64_t{s.max} - s.min; }

LONG pageOf(const TrackbarState& s) {
  // The default follows the range: 0 to 100 gives 20, and 0 to 3 gives 1, because a page of 0
  // would make the page keys do nothing.
  return s.page > 0 ? s.page : static_cast<LONG>(std::clamp<int64_t>(spanOf(s) / 5, 1, 0x7FFFFFFF));
}

struct Layout {
  LONG channelLeft, channelRight;  // where the thumb's centre can go
  RECT thumb;
  LONG middle;
};

// Painting, hit testing, dragging and the rectangle messages all take their geometry from here, so
// what is drawn and what can be hit stay the same.
Layout layoutOf(HWND window, const TrackbarState& s) {
  RECT client;
  GetClientRect(window, &client);
  Layout l{};
  // Half a thumb plus 2 pixels is kept free at each end. In a client 200 wide the centre runs from
  // 7 to 192, and the thumb covers 2 to 197 at its extremes. In a very narrow window both ends
  // fall on the same x.
  l.channelLeft = client.left + kThumbWidth / 2 + 2;
  l.channelRight = std::max<LONG>(l.channelLeft, client.right - kThumbWidth / 2 - 3);
  const DWORD style = styleOf(window);
  const LONG height = std::min<LONG>(kMaxThumbHeight, std::max<LONG>(client.bottom - 8, 6));
  LONG top = (client.bottom - height) / 2;
  // Makes room for tics on one side by moving the thumb 3 pixels the other way. In a client 30
  // high the thumb is 20 high and its top goes from 5 to 2, or to 8 with TBS_TOP.
  if (!(style & (TBS_NOTICKS | TBS_BOTH))) top = (style & TBS_TOP) ? std::min<LONG>(top + 3, client.bottom - height)
                                                                  : std::max<LONG>(top - 3, 0);
  const int64_t span = spanOf(s);
  // With the centre running from 7 to 192, position 50 of 0 to 100 gives 7 + 50 * 185 / 100 = 99.
  // The product is taken in 64 bits since a wide range would overflow a LONG. An empty range puts
  // the thumb at the left.
  const LONG x = span > 0 ? l.channelLeft + static_cast<LONG>((int64_t{s.pos} - s.min) * (l.channelRight - l.channelLeft) / span)
                          : l.channelLeft;
  l.thumb = RECT{x - kThumbWidth / 2, top, x - kThumbWidth / 2 + kThumbWidth, top + height};
  l.middle = top + height / 2;
  return l;
}

// The inverse of the thumb placement in layoutOf. An x outside the channel counts as its nearer
// end, so a drag past the edge stops at min or max.
LONG positionAt(const Layout& l, const TrackbarState& s, LONG x) {
  const LONG width = l.channelRight - l.channelLeft;
  if (width <= 0) return s.min;
  const LONG clamped = std::clamp(x, l.channelLeft, l.channelRight);
  const int64_t offset = int64_t{clamped - l.channelLeft} * spanOf(s);
  // Adding half the width rounds to the nearest position. With a channel of 185 and a range of 0
  // to 100, 92 pixels in gives (9200 + 92) / 185 = 50, the position whose thumb is drawn there.
  return static_cast<LONG>(s.min + (offset + width / 2) / width);
}

void setPosition(HWND window, TrackbarState& s, int64_t wanted) {
  // The wanted position comes in 64 bits, so a caller can add a page to a position near the LONG
  // limit without wrapping. Taking the larger of min and max keeps the bounds in order, which
  // std::clamp requires.
  const auto pos = static_cast<LONG>(std::clamp<int64_t>(wanted, s.min, std::max(s.min, s.max)));
  if (pos == s.pos) return;
  s.pos = pos;
  InvalidateRect(window, nullptr, TRUE);
}

void tell(HWND window, WORD code, LONG position = 0) {
  HWND parent = GetParent(window);
  if (!parent) return;
  // Only the two thumb codes carry a position, and just its low 16 bits: 70000 arrives as 4464.
  // For larger ranges the parent has to ask with TBM_GETPOS.
  const WORD high = code == TB_THUMBTRACK || code == TB_THUMBPOSITION ? static_cast<WORD>(position) : 0;
  // The send returns only after the parent has handled it, so the position must be final before
  // tell is called.
  SendMessageW(parent, WM_HSCROLL, MAKEWPARAM(code, high), reinterpret_cast<LPARAM>(window));
}

void paintTrackbar(HWND window, TrackbarState& s) {
  Painter p(window, s);
  if (!p) return;
  HDC dc = p.dc();
  const RECT client = p.client();
  const DWORD style = styleOf(window);
  const bool on = enabled(window);
  HBRUSH brush = askParentForBrush(window, dc, WM_CTLCOLORSTATIC);
  if (brush) FillRect(dc, &client, brush);
  else fill(dc, client, kBackground);
  const Layout l = layoutOf(window, s);
  const RECT channel{l.channelLeft - 2, l.middle - 2, l.channelRight + 3, l.middle + 2};
  fill(dc, channel, kBackground);
  frame(dc, channel, on ? kDisabledText : kDisabledFace);
  const int64_t span = spanOf(s);
  if (!(style & TBS_NOTICKS) && span > 0 && s.ticFrequency > 0) {
    // The step grows until the count stays within bounds. A range of 1000 with frequency 1 gives
    // 1000 / 120 + 1 = 9, which makes 112 tics.
    const int64_t step = std::max<int64_t>(s.ticFrequency, span / kMaxTics + 1);
    // The counter has 64 bits, so the last addition cannot wrap when max is the largest LONG.
    for (int64_t v = s.min; v <= s.max; v += step) {
      const LONG x = l.channelLeft + static_cast<LONG>((v - s.min) * (l.channelRight - l.channelLeft) / span);
      // Tics go below by default, above with TBS_TOP and on both sides with TBS_BOTH.
      if (!(style & TBS_TOP) || (style & TBS_BOTH))
        fill(dc, RECT{x, l.thumb.bottom + 1, x + 1, l.thumb.bottom + 4}, kText);
      if (style & (TBS_TOP | TBS_BOTH)) fill(dc, RECT{x, l.thumb.top - 4, x + 1, l.thumb.top - 1}, kText);
    }
  }
  fill(dc, l.thumb, !on ? kDisabledFace : (s.gesture == TrackbarState::Gesture::Dragging || s.focused) ? kHighlight : kFace);
  frame(dc, l.thumb, on ? kFrame : kDisabledText);
  if (s.focused) frame(dc, client, kHighlight);
}

// The key's code, or -1 for a key the trackbar does not take.
int keyCode(WPARAM key) {
  switch (key) {
    case VK_LEFT:
    case VK_UP:
      return TB_LINEUP;
    case VK_RIGHT:
    case VK_DOWN:
      return TB_LINEDOWN;
    case VK_PRIOR:
      return TB_PAGEUP;
    case VK_NEXT:
      return TB_PAGEDOWN;
    case VK_HOME:
      return TB_TOP;
    case VK_END:
      return TB_BOTTOM;
    default:
      return -1;
  }
}

}  // namespace

// The TBM messages change the state without telling the parent; WM_HSCROLL is sent only for stylus
// and key input.
LRESULT CALLBACK trackbarProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    if (!attach<TrackbarState>(window)) return FALSE;
    return DefWindowProcW(window, message, wParam, lParam);
  }
  auto s = state<TrackbarState>(window);
  if (!s) return DefWindowProcW(window, message, wParam, lParam);
  LRESULT result = 0;
  // The range and position messages carry a redraw flag in wParam; without it the new state shows
  // at the next paint.
  auto redraw = [&](bool now) {
    if (now) InvalidateRect(window, nullptr, TRUE);
  };
  switch (message) {
    case WM_NCDESTROY:
      dropState(window);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    case TBM_GETPOS:
      return s->pos;
    case TBM_GETRANGEMIN:
      return s->min;
    case TBM_GETRANGEMAX:
      return s->max;
    case TBM_SETRANGE:
      // Each half is a signed 16-bit number, so 0xFFF6 means -10; without the cast through SHORT
      // it would be 65526. Both ends are set before the position is clamped.
      s->min = static_cast<SHORT>(LOWORD(lParam));
      s->max = static_cast<SHORT>(HIWORD(lParam));
      s->pos = std::clamp(s->pos, s->min, std::max(s->min, s->max));
      redraw(wParam != 0);
      return 0;
    case TBM_SETRANGEMIN:
      s->min = static_cast<LONG>(lParam);
      s->pos = std::clamp(s->pos, s->min, std::max(s->min, s->max));
      redraw(wParam != 0);
      return 0;
    case TBM_SETRANGEMAX:
      s->max = static_cast<LONG>(lParam);
      s->pos = std::clamp(s->pos, s->min, std::max(s->min, s->max));
      redraw(wParam != 0);
      return 0;
    case TBM_SETPOS: {
      // Clamped here and not through setPosition, which would repaint even if the caller asked for
      // no redraw.
      const LONG before = s->pos;
      s->pos = std::clamp(static_cast<LONG>(lParam), s->min, std::max(s->min, s->max));
      redraw(wParam != 0 && s->pos != before);
      return 0;
    }
    case TBM_SETPAGESIZE: {
      // Returns the page in effect, which is the computed fifth if none was set. Setting 0 or less
      // goes back to that default.
      const LONG previous = pageOf(*s);
      s->page = static_cast<LONG>(lParam);
      return previous;
    }
    case TBM_GETPAGESIZE:
      return pageOf(*s);
    case TBM_SETLINESIZE: {
      const LONG previous = s->line;
      s->line = static_cast<LONG>(lParam);
      return previous;
    }
    case TBM_GETLINESIZE:
      return s->line;
    case TBM_SETTICFREQ:
      s->ticFrequency = std::max<LONG>(static_cast<LONG>(wParam), 1);
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case TBM_GETTHUMBRECT:
      if (lParam) *reinterpret_cast<RECT*>(lParam) = layoutOf(window, *s).thumb;
      return 0;
    case TBM_GETCHANNELRECT:
      if (lParam) {
        const Layout l = layoutOf(window, *s);
        *reinterpret_cast<RECT*>(lParam) = RECT{l.channelLeft - 2, l.middle - 2, l.channelRight + 3, l.middle + 2};
      }
      return 0;
    case WM_LBUTTONDOWN: {
      if (!enabled(window)) return 0;
      SetFocus(window);
      SetCapture(window);
      const POINT at = pointOf(lParam);
      const Layout l = layoutOf(window, *s);
      const LONG centre = (l.thumb.left + l.thumb.right) / 2;
      if (contains(l.thumb, at)) {
        s->gesture = TrackbarState::Gesture::Dragging;
        // Remembers where on the thumb it was taken so that it does not jump. With the centre at
        // 99 and a press at 102 the offset is 3, and moving to 112 puts the centre at 109.
        s->dragOffset = at.x - centre;
        InvalidateRect(window, nullptr, TRUE);
        return 0;
      }
      s->gesture = TrackbarState::Gesture::Paging;
      const bool up = at.x < centre;
      // A press beside the thumb moves one page towards it, once per press. The position changes
      // before the parent is told, so TBM_GETPOS in its handler gives the new value.
      setPosition(window, *s, int64_t{s->pos} + (up ? -int64_t{pageOf(*s)} : int64_t{pageOf(*s)}));
      tell(window, up ? TB_PAGEUP : TB_PAGEDOWN);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (s->gesture == TrackbarState::Gesture::Dragging) {
        const LONG pos = positionAt(layoutOf(window, *s), *s, pointOf(lParam).x - s->dragOffset);
        // Several pixels can map to one position, and the parent hears only of real changes.
        if (pos != s->pos) {
          setPosition(window, *s, pos);
          tell(window, TB_THUMBTRACK, s->pos);
        }
      }
      return 0;
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED: {
      if (s->gesture == TrackbarState::Gesture::None) return 0;
      if (message == WM_CAPTURECHANGED && reinterpret_cast<HWND>(lParam) == window) return 0;
      const bool dragged = s->gesture == TrackbarState::Gesture::Dragging;
      // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back to this case. The nested
      // call then finds no gesture and returns, so the parent gets TB_ENDTRACK once.
      s->gesture = TrackbarState::Gesture::None;
      if (message == WM_LBUTTONUP && GetCapture() == window) ReleaseCapture();
      InvalidateRect(window, nullptr, TRUE);
      // The final position goes out first and TB_ENDTRACK last. A paging gesture gets only the
      // latter.
      if (dragged) tell(window, TB_THUMBPOSITION, s->pos);
      tell(window, TB_ENDTRACK);
      return 0;
    }
    case WM_KEYDOWN: {
      const int code = keyCode(wParam);
      if (code < 0 || !enabled(window)) return 0;
      int64_t pos = s->pos;
      if (code == TB_LINEUP) pos -= s->line;
      if (code == TB_LINEDOWN) pos += s->line;
      if (code == TB_PAGEUP) pos -= pageOf(*s);
      if (code == TB_PAGEDOWN) pos += pageOf(*s);
      if (code == TB_TOP) pos = s->min;
      if (code == TB_BOTTOM) pos = s->max;
      setPosition(window, *s, pos);
      s->keyHeld = true;
      // Sent even when the position was already at its end and did not move. Key repeat sends it
      // again for each WM_KEYDOWN.
      tell(window, static_cast<WORD>(code));
      return 0;
    }
    case WM_KEYUP:
      // Only a key that was accepted on the way down ends the tracking, so a key released after
      // the focus came from elsewhere sends nothing.
      if (keyCode(wParam) >= 0 && s->keyHeld) {
        s->keyHeld = false;
        tell(window, TB_ENDTRACK);
      }
      return 0;
    case WM_ENABLE:
      // A control disabled in the middle of a drag stops following the stylus. The message then
      // goes on to the common handling.
      if (!wParam) s->gesture = TrackbarState::Gesture::None;
      break;
    case WM_PAINT:
      paintTrackbar(window, *s);
      return 0;
    default:
      break;
  }
  if (handleCommon(window, *s, message, wParam, lParam, result)) return result;
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace kelo::controls
