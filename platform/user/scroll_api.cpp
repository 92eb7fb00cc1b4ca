// Window scroll bars and ScrollWindowEx.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "kernel/api_support.h"
#include "phone/phone.h"
#include "power/phone_directory.h"
#include "user/dialog_manager.h"
#include "user/scroll_bars.h"
#include "user/window_manager.h"
#include "winerror.h"
#include "wingdi.h"

namespace kelo::user {

namespace {

// Also the length of the end zone at either end of a bar, where a press scrolls by one line.
constexpr int kBarThickness = 8;
// The smallest thumb, and the fixed size of the thumb when no page size was set.
constexpr int kMinThumb = 8;

struct BarState {
  // Set by the first SetScrollInfo for this bar. It tells a bar that was given values from one
  // that merely shares a record with the window's other bar.
  bool set = false;
  int min = 0;
  int max = 0;
  UINT page = 0;
  int pos = 0;
  // Where the thumb is during a drag. It is kept apart from pos, which only SetScrollInfo changes,
  // so the application decides whether to follow the drag.
  int trackPos = 0;
  bool tracking = false;

  // Both ends count, so 0 to 99 is 100 positions. SetScrollInfo refuses a span of INT32_MAX or
  // more, which keeps this sum within an int.
  int range() const { return max - min + 1; }
  // The last position at which a full page still fits: 0 to 99 with a page of 10 gives 90. A page
  // of 0 or 1 gives max itself.
  int maxPos() const { return max - std::max<int>(static_cast<int>(page) - 1, 0); }
  // A bar with nothing to scroll, because the page holds the whole range, is neither drawn nor hit
  // by the pointer.
  bool visible() const { return set && max > min && static_cast<int64_t>(range()) > static_cast<int64_t>(page); }
};

struct WindowBars {
  // Tells this window from an earlier one that had the same handle value.
  uint64_t serial = 0;
  BarState bars[2];  // SB_HORZ, SB_VERT
  // A press on a bar: the bar, and for a thumb drag the grab offset.
  int pressedBar = -1;
  bool dragging = false;
  int grab = 0;
};

// The scroll bar records of one phone, keyed by window handle. Records are reached only through
// with(), which holds the mutex while its body runs; empty() reads an atomic count, so that
// painting and pointer input skip the lock as long as no window has a record.
class ScrollTable {
 public:
  static ScrollTable& of(Phone& phone) {
    static PhoneDirectory<ScrollTable> directory;
    return directory.of(phone, [](Phone&) { return std::make_unique<ScrollTable>(); });
  }

  // The window's record; made when create is true and the window is live.
  template <class Body>
  auto with(HWND window, bool create, Body&& body) -> decltype(body(std::declval<WindowBars*>())) {
    const uint64_t serial = DialogTable::serialOf(window);
    // The mutex is not recursive, so body must not call with() again, neither directly nor through
    // a message it sends. Callers therefore copy the record out and draw or notify afterwards.
    std::lock_guard guard(mutex_);
    WindowBars* record = nullptr;
    auto it = windows_.find(window);
    // A serial that differs means the handle was reused or its window is gone, and the old state
    // must not pass to a new window.
    if (it != windows_.end() && it->second.serial != serial) {
      windows_.erase(it);  // a record of a window that is gone
      it = windows_.end();
    }
    if (it != windows_.end()) {
      record = &it->second;
    } else if (create && serial) {
      record = &windows_[window];
      record->serial = serial;
      count_.store(windows_.size());
    }
    // The record is null when there is none and create is false, or when the window is not live,
    // so each body has to check it.
    return body(record);
  }
  bool empty() const { return count_.load() == 0; }

 private:
  std::mutex mutex_;
  std::unordered_map<HWND, WindowBars> windows_;
  std::atomic<size_t> count_{0};
};

ScrollTable* tableOfCaller() {
  Phone* phone = currentPhone();
  return phone ? &ScrollTable::of(*phone) : nullptr;
}

bool validBar(int bar) {
  return bar == SB_HORZ || bar == SB_VERT;
}

DWORD styleBit(int bar) {
  return bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
}

// The bar's strip in client coordinates.
RECT stripOf(HWND window, int bar, const WindowBars& bars) {
  RECT client{};
  GetClientRect(window, &client);
  if (bar == SB_VERT) {
    // When both bars show, each stops short of the other and the corner belongs to neither. A
    // client area of 100 by 80 gives {92,0,100,72} for the vertical bar and {0,72,92,80} for the
    // horizontal one.
    const int bottom = bars.bars[SB_HORZ].visible() ? client.bottom - kBarThickness : client.bottom;
    return RECT{client.right - kBarThickness, 0, client.right, bottom};
  }
  const int right = bars.bars[SB_VERT].visible() ? client.right - kBarThickness : client.right;
  return RECT{0, client.bottom - kBarThickness, right, client.bottom};
}

struct Layout {
  int length = 0;      // along the bar
  int track = 0;       // between the two end zones
  int thumbStart = 0;  // from the start of the track
  int thumbLength = 0;
};

// Works out the thumb for a position. A strip 116 long has a track of 100; with 0 to 99 and a page
// of 10 the thumb is 100 * 10 / 100 = 10 long. The last position is 90, so position 45 puts the
// thumb at (100 - 10) * 45 / 90 = 45.
Layout layOut(const RECT& strip, int bar, const BarState& state, int position) {
  Layout layout;
  layout.length = bar == SB_VERT ? strip.bottom - strip.top : strip.right - strip.left;
  layout.track = std::max(layout.length - 2 * kBarThickness, 0);
  const int64_t range = std::max(state.range(), 1);
  layout.thumbLength =
      state.page ? static_cast<int>(std::min<int64_t>(layout.track, layout.track * int64_t{state.page} / range))
                 : kMinThumb;
  // The track wins over the minimum size, so on a very short bar the thumb shrinks with the track,
  // down to 0.
  layout.thumbLength = std::min(std::max(layout.thumbLength, kMinThumb), layout.track);
  const int64_t span = state.maxPos() - state.min;
  // The product is formed in 64 bits, as a wide range would overflow an int. With a single
  // possible position the thumb rests at the start.
  layout.thumbStart =
      span > 0 ? static_cast<int>((layout.track - layout.thumbLength) * int64_t{position - state.min} / span) : 0;
  return layout;
}

void drawBar(HDC dc, const RECT& strip, int bar, const BarState& state) {
  // During a drag the thumb is drawn where the pointer has it, even if the application has not
  // taken over that position.
  const Layout layout = layOut(strip, bar, state, state.tracking ? state.trackPos : state.pos);
  HBRUSH track = CreateSolidBrush(RGB(224, 224, 224));
  HBRUSH ends = CreateSolidBrush(RGB(176, 176, 176));
  HBRUSH thumb = CreateSolidBrush(RGB(96, 96, 96));
  FillRect(dc, &strip, track);
  const bool vertical = bar == SB_VERT;
  RECT first = strip, last = strip, knob = strip;
  if (vertical) {
    // On a strip shorter than an end zone, the zone is cut at the strip's edge and does not spill
    // into the window.
    first.bottom = std::min(strip.top + kBarThickness, strip.bottom);
    last.top = std::max(strip.bottom - kBarThickness, strip.top);
    knob.top = first.bottom + layout.thumbStart;
    knob.bottom = knob.top + layout.thumbLength;
  } else {
    first.right = std::min(strip.left + kBarThickness, strip.right);
    last.left = std::max(strip.right - kBarThickness, strip.left);
    knob.left = first.right + layout.thumbStart;
    knob.right = knob.left + layout.thumbLength;
  }
  FillRect(dc, &first, ends);
  FillRect(dc, &last, ends);
  FillRect(dc, &knob, thumb);
  DeleteObject(track);
  DeleteObject(ends);
  DeleteObject(thumb);
}

void drawBars(HWND window) {
  ScrollTable* table = tableOfCaller();
  if (!table || table->empty() || !IsWindowVisible(window)) return;
  // Works on a copy, because drawing calls into the window and GDI functions and should not hold
  // the table's mutex.
  const auto record = table->with(window, false, [](WindowBars* r) { return r ? std::optional(*r) : std::nullopt; });
  if (!record) return;
  HDC dc = nullptr;
  for (int bar : {SB_HORZ, SB_VERT}) {
    if (!record->bars[bar].visible()) continue;
    // The DC is fetched for the first visible bar only, so a window whose bars are hidden costs
    // none.
    if (!dc) dc = GetDC(window);
    if (!dc) return;
    drawBar(dc, stripOf(window, bar, *record), bar, record->bars[bar]);
  }
  if (dc) ReleaseDC(window, dc);
}

// The message has room for the low 16 bits of the position only. A handler with a larger range
// reads nTrackPos from GetScrollInfo during a drag. The lParam of 0 marks a bar of the window
// itself, not a scroll bar control.
void notify(HWND window, int bar, WORD code, int position = 0) {
  SendMessageW(window, bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, static_cast<WORD>(position)), 0);
}

bool contains(const RECT& r, POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

}  // namespace

void paintScrollBars(HWND window) {
  drawBars(window);
}

// Returns true when the message belonged to a scroll bar and is used up. A press on a bar is
// remembered in the window's record, and the moves and the release that follow are judged by that
// record, not by where the pointer is.
bool preDispatchScrollInput(const MSG& message) {
  if (message.message != WM_LBUTTONDOWN && message.message != WM_MOUSEMOVE && message.message != WM_LBUTTONUP) {
    return false;
  }
  ScrollTable* table = tableOfCaller();
  if (!table || table->empty() || !message.hwnd) return false;
  const HWND window = message.hwnd;
  // The coordinates are signed: with the mouse captured, the pointer may be left of or above the
  // client area.
  const POINT point{static_cast<short>(LOWORD(message.lParam)), static_cast<short>(HIWORD(message.lParam))};
  auto record = table->with(window, false, [](WindowBars* r) { return r ? std::optional(*r) : std::nullopt; });
  if (!record) return false;

  if (message.message == WM_LBUTTONDOWN) {
    for (int bar : {SB_VERT, SB_HORZ}) {
      const BarState& state = record->bars[bar];
      if (!state.visible()) continue;
      const RECT strip = stripOf(window, bar, *record);
      if (!contains(strip, point)) continue;
      const Layout layout = layOut(strip, bar, state, state.pos);
      const int along = bar == SB_VERT ? point.y - strip.top : point.x - strip.left;
      const int inTrack = along - kBarThickness;
      bool dragging = false;
      WORD code;
      // With a strip of 116 and a thumb of 10 at 45, positions 0 to 7 are line up and 108 onwards
      // line down. Between them, a track offset below 45 is page up, 55 and more is page down, and
      // 45 to 54 takes hold of the thumb.
      if (along < kBarThickness)
        code = SB_LINEUP;
      else if (along >= layout.length - kBarThickness)
        code = SB_LINEDOWN;
      else if (inTrack < layout.thumbStart)
        code = SB_PAGEUP;
      else if (inTrack >= layout.thumbStart + layout.thumbLength)
        code = SB_PAGEDOWN;
      else {
        dragging = true;
        code = SB_THUMBTRACK;
      }
      table->with(window, false, [&](WindowBars* r) {
        if (!r) return 0;
        r->pressedBar = bar;
        r->dragging = dragging;
        // The distance from the start of the thumb to the pointer. Later moves subtract it, so the
        // thumb does not jump to the pointer when the drag begins.
        r->grab = inTrack - layout.thumbStart;
        r->bars[bar].tracking = dragging;
        r->bars[bar].trackPos = r->bars[bar].pos;
        return 0;
      });
      // With the capture, moves and the release reach this window even when the pointer leaves the
      // strip; otherwise a press could stay open.
      SetCapture(window);
      // Taking hold of the thumb sends nothing yet; the first SB_THUMBTRACK follows when the
      // position changes.
      if (!dragging) notify(window, bar, code);
      return true;
    }
    return false;
  }

  const int bar = record->pressedBar;
  // No press is open, so the message is the window's own.
  if (bar < 0) return false;
  if (message.message == WM_MOUSEMOVE) {
    // A press on an end zone or the track scrolls once; moves are swallowed until the release.
    if (!record->dragging) return true;
    const BarState& state = record->bars[bar];
    const RECT strip = stripOf(window, bar, *record);
    const Layout layout = layOut(strip, bar, state, state.pos);
    // Where the start of the thumb would now be, measured from the start of the track.
    const int along = (bar == SB_VERT ? point.y - strip.top : point.x - strip.left) - kBarThickness - record->grab;
    const int free = layout.track - layout.thumbLength;
    const int64_t span = state.maxPos() - state.min;
    int position = state.min;
    if (free > 0 && span > 0) {
      // The reverse of layOut, rounded to the nearest position by adding half of free. With free
      // 90 and span 9, along 44 gives 441 / 90 = 4 and along 45 gives 450 / 90 = 5. The clamp
      // holds the thumb at an end when the pointer goes past it.
      position = state.min + static_cast<int>((std::clamp(along, 0, free) * span + free / 2) / free);
    }
    if (position == state.trackPos) return true;
    table->with(window, false, [&](WindowBars* r) {
      // Stored before the message is sent, so a handler that asks GetScrollInfo already gets the
      // new nTrackPos.
      if (r) r->bars[bar].trackPos = position;
      return 0;
    });
    notify(window, bar, SB_THUMBTRACK, position);
    drawBars(window);
    return true;
  }

  // The release ends the press.
  table->with(window, false, [&](WindowBars* r) {
    if (!r) return 0;
    // The press is closed before any message goes out, so a SetScrollInfo made by the handler
    // finds no drag and moves the thumb.
    r->pressedBar = -1;
    r->dragging = false;
    r->bars[bar].tracking = false;
    return 0;
  });
  ReleaseCapture();
  // Takes the position from the copy made on entry, as it was after the last move. SB_ENDSCROLL
  // comes last and is sent for every kind of press.
  if (record->dragging) notify(window, bar, SB_THUMBPOSITION, record->bars[bar].trackPos);
  notify(window, bar, SB_ENDSCROLL);
  // If the handler did not accept the dragged position, this puts the thumb back at pos.
  drawBars(window);
  return true;
}

}  // namespace kelo::user

using namespace kelo;
using namespace kelo::user;

namespace {

// Shared by the functions below. Only the window's two own bars pass; any other bar number fails
// with ERROR_INVALID_PARAMETER.
bool checkedWindow(HWND window, int bar) {
  if (!IsWindow(window)) {
    api::setLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  if (!validBar(bar)) {
    api::setLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

// The bar's state, when the window has it (its style, or a value set before).
std::optional<BarState> barOf(HWND window, int bar) {
  ScrollTable* table = tableOfCaller();
  if (!table) return std::nullopt;
  auto state =
      table->with(window, false, [&](WindowBars* r) { return r ? std::optional(r->bars[bar]) : std::nullopt; });
  if (state && state->set) return state;
  // A window with the style but no values yet has a bar of all zeros, which is different from
  // having no bar at all.
  if (GetWindowLongW(window, GWL_STYLE) & styleBit(bar)) return BarState{};
  return std::nullopt;
}

}  // namespace

// Changes just the parts named in fMask, then brings page and position back into range, in that
// order, since each limit depends on the one before. Returns the position after clamping, which
// may differ from the one asked for.
KELO_API int WINAPI SetScrollInfo(HWND hwnd, int nBar, LPCSCROLLINFO lpsi, BOOL redraw) {
  if (!checkedWindow(hwnd, nBar)) return 0;
  if (!lpsi || lpsi->cbSize < sizeof(SCROLLINFO)) {
    api::setLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  ScrollTable* table = tableOfCaller();
  if (!table) return 0;
  bool wasVisible = false, nowVisible = false;
  RECT strip{};
  const int position = table->with(hwnd, true, [&](WindowBars* r) {
    if (!r) return 0;
    BarState& s = r->bars[nBar];
    wasVisible = s.visible();
    s.set = true;
    if (lpsi->fMask & SIF_RANGE) {
      // A range that is reversed or too wide for an int is no range.
      if (lpsi->nMin > lpsi->nMax || static_cast<int64_t>(lpsi->nMax) - lpsi->nMin >= INT32_MAX) {
        s.min = s.max = 0;
      } else {
        s.min = lpsi->nMin;
        s.max = lpsi->nMax;
      }
    }
    if (lpsi->fMask & SIF_PAGE) s.page = lpsi->nPage;
    if (static_cast<int64_t>(s.page) > s.range()) s.page = static_cast<UINT>(s.range());
    if (lpsi->fMask & SIF_POS) s.pos = lpsi->nPos;
    // Done even when no position was given, as a new range or page can leave the old one outside.
    // With 0 to 99 and a page of 10, position 95 becomes 90.
    s.pos = std::clamp(s.pos, s.min, std::max(s.min, s.maxPos()));
    // During a drag the thumb stays with the pointer, whatever position the application sets
    // meanwhile.
    if (!s.tracking) s.trackPos = s.pos;
    nowVisible = s.visible();
    strip = stripOf(hwnd, nBar, *r);
    return s.pos;
  });
  // A bar that went leaves its strip to the window to paint.
  if (wasVisible && !nowVisible) InvalidateRect(hwnd, &strip, TRUE);
  // Drawn after with() has returned, because drawBars takes the same mutex.
  if (redraw && nowVisible) drawBars(hwnd);
  return position;
}

KELO_API BOOL WINAPI GetScrollInfo(HWND hwnd, int nBar, LPSCROLLINFO lpsi) {
  if (!checkedWindow(hwnd, nBar)) return FALSE;
  if (!lpsi || lpsi->cbSize < sizeof(SCROLLINFO)) {
    api::setLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto state = barOf(hwnd, nBar);
  if (!state) {
    api::setLastError(ERROR_NO_SCROLLBARS);
    return FALSE;
  }
  if (lpsi->fMask & SIF_RANGE) {
    lpsi->nMin = state->min;
    lpsi->nMax = state->max;
  }
  if (lpsi->fMask & SIF_PAGE) lpsi->nPage = state->page;
  if (lpsi->fMask & SIF_POS) lpsi->nPos = state->pos;
  // Outside a drag the tracking position is simply the current one.
  if (lpsi->fMask & SIF_TRACKPOS) lpsi->nTrackPos = state->tracking ? state->trackPos : state->pos;
  return TRUE;
}

KELO_API int WINAPI SetScrollPos(HWND hWnd, int nBar, int nPos, BOOL bRedraw) {
  if (!checkedWindow(hWnd, nBar)) return 0;
  // Read before the change, because the result is the previous position, not the new one.
  const auto before = barOf(hWnd, nBar);
  SCROLLINFO info{sizeof info, SIF_POS, 0, 0, 0, nPos, 0};
  SetScrollInfo(hWnd, nBar, &info, bRedraw);
  return before ? before->pos : 0;
}

KELO_API int WINAPI GetScrollPos(HWND hWnd, int nBar) {
  if (!checkedWindow(hWnd, nBar)) return 0;
  const auto state = barOf(hWnd, nBar);
  if (!state) api::setLastError(ERROR_NO_SCROLLBARS);
  return state ? state->pos : 0;
}

KELO_API BOOL WINAPI SetScrollRange(HWND hWnd, int nBar, int nMinPos, int nMaxPos, BOOL bRedraw) {
  if (!checkedWindow(hWnd, nBar)) return FALSE;
  // A range that is too wide fails here. A reversed one is passed on, and SetScrollInfo turns it
  // into 0 to 0, which hides the bar.
  if (static_cast<int64_t>(nMaxPos) - nMinPos >= INT32_MAX) {
    api::setLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SCROLLINFO info{sizeof info, SIF_RANGE, nMinPos, nMaxPos, 0, 0, 0};
  SetScrollInfo(hWnd, nBar, &info, bRedraw);
  return TRUE;
}

KELO_API BOOL WINAPI GetScrollRange(HWND hWnd, int nBar, LPINT lpMinPos, LPINT lpMaxPos) {
  if (!checkedWindow(hWnd, nBar)) return FALSE;
  if (!lpMinPos || !lpMaxPos) {
    api::setLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A window without the bar gives 0 and 0 and still succeeds, whereas GetScrollInfo fails with
  // ERROR_NO_SCROLLBARS.
  const auto state = barOf(hWnd, nBar);
  *lpMinPos = state ? state->min : 0;
  *lpMaxPos = state ? state->max : 0;
  return TRUE;
}

// Moves the child windows if asked and leaves the content to a repaint of the scrolled area. The
// rectangle reported to the caller is the strip that the move uncovers.
KELO_API int WINAPI ScrollWindowEx(HWND hWnd, int dx, int dy, const RECT* prcScroll, const RECT* prcClip,
                                   HRGN hrgnUpdate, LPRECT prcUpdate, UINT flags) {
  if (!IsWindow(hWnd)) {
    api::setLastError(ERROR_INVALID_WINDOW_HANDLE);
    return RGN_ERROR;
  }
  if (hrgnUpdate) {
    if (Phone* phone = currentPhone()) {
      WindowManager::of(*phone).log("ScrollWindowEx: the update region is left as it was: regions are not supported");
    }
  }
  RECT area{};
  GetClientRect(hWnd, &area);
  if (prcScroll) area = *prcScroll;
  if (prcClip) {
    area.left = std::max(area.left, prcClip->left);
    area.top = std::max(area.top, prcClip->top);
    area.right = std::min(area.right, prcClip->right);
    area.bottom = std::min(area.bottom, prcClip->bottom);
  }
  const bool empty = area.right <= area.left || area.bottom <= area.top;
  if (prcUpdate) *prcUpdate = RECT{0, 0, 0, 0};
  if ((dx == 0 && dy == 0) || empty) return NULLREGION;

  if (flags & SW_SCROLLCHILDREN) {
    // The children are collected first, so that moving them cannot disturb the walk through the
    // siblings.
    std::vector<HWND> children;
    for (HWND child = GetWindow(hWnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
      children.push_back(child);
    for (HWND child : children) {
      RECT r{};
      GetWindowRect(child, &r);
      // SetWindowPos places a child in its parent's client coordinates, while GetWindowRect gives
      // screen coordinates.
      MapWindowPoints(nullptr, hWnd, reinterpret_cast<POINT*>(&r), 2);
      // Given a scroll rectangle, children that lie wholly outside it stay where they are; one
      // that overlaps it even partly is moved whole.
      if (prcScroll && (r.right <= prcScroll->left || r.left >= prcScroll->right || r.bottom <= prcScroll->top ||
                        r.top >= prcScroll->bottom)) {
        continue;
      }
      SetWindowPos(child, nullptr, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  // The strip the move uncovered: its bounding rectangle.
  RECT uncovered = area;
  // Scrolling {0,0,100,80} by dy -20 uncovers {0,60,100,80}. The min and max keep the strip inside
  // the area when the move is larger than the area. A diagonal move uncovers an L shape, whose
  // bounding rectangle is the whole area.
  if (dy == 0) {
    if (dx > 0)
      uncovered.right = std::min(area.left + dx, area.right);
    else
      uncovered.left = std::max(area.right + dx, area.left);
  } else if (dx == 0) {
    if (dy > 0)
      uncovered.bottom = std::min(area.top + dy, area.bottom);
    else
      uncovered.top = std::max(area.bottom + dy, area.top);
  }
  if (prcUpdate) *prcUpdate = uncovered;
  // The pixels are not moved, so what was scrolled is painted again whether or
  // not SW_INVALIDATE asks for it.
  InvalidateRect(hWnd, &area, (flags & SW_ERASE) ? TRUE : FALSE);
  return SIMPLEREGION;
}
