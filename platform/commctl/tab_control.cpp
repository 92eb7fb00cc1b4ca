// The tab control: items with texts drawn as a band of tabs at the top of the
// client area (at the bottom with TCS_BOTTOM), the rest being the display area
// that TCM_ADJUSTRECT reports. The control's state lives in its window extra
// bytes and is only touched on the window's own thread.
#include "commctl/tab_control.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "commctl/commctl_classes.h"
#include "commctrl.h"
#include "controls/control_support.h"
#include "wingdi.h"
#include "winuser.h"

namespace kelo::commctl {

namespace {

constexpr int kPadding = 8;  // on either side of a tab's text
constexpr int kMinTabWidth = 24;

struct Item {
  std::u16string text;
  LPARAM param = 0;
  DWORD state = 0;
  int image = -1;
};

// The control's state, kept with the window record as the standard controls
// keep theirs (with its font from WM_SETFONT).
struct TabState : controls::ControlState {
  std::vector<Item> items;
  int selected = -1;
};

std::shared_ptr<TabState> stateOf(HWND window) {
  return controls::state<TabState>(window);
}

bool bottom(HWND window) {
  return (GetWindowLongW(window, GWL_STYLE) & TCS_BOTTOM) != 0;
}

RECT bandRect(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  const LONG height = std::min<LONG>(kTabBandHeight, client.bottom);
  if (bottom(window)) return RECT{0, client.bottom - height, client.right, client.bottom};
  return RECT{0, 0, client.right, height};
}

// The tabs' rectangles: each as wide as its text, or all of one width when
// they would not fit side by side.
std::vector<RECT> tabRects(HWND window, const TabState& state) {
  const RECT band = bandRect(window);
  const LONG width = band.right - band.left;
  const auto count = static_cast<LONG>(state.items.size());
  std::vector<LONG> widths;
  widths.reserve(state.items.size());
  HDC dc = GetDC(window);
  HGDIOBJ oldFont = dc && state.font ? SelectObject(dc, state.font) : nullptr;
  LONG total = 0;
  for (const Item& item : state.items) {
    SIZE extent{0, 0};
    if (dc && !item.text.empty())
      GetTextExtentPoint32W(dc, item.text.c_str(), static_cast<int>(item.text.size()), &extent);
    const LONG w = std::max<LONG>(kMinTabWidth, extent.cx + 2 * kPadding);
    widths.push_back(w);
    total += w;
  }
  if (oldFont) SelectObject(dc, oldFont);
  if (dc) ReleaseDC(window, dc);
  if (count > 0 && total > width) {
    for (LONG i = 0; i < count; ++i) widths[i] = width * (i + 1) / count - width * i / count;
  }
  std::vector<RECT> rects;
  rects.reserve(state.items.size());
  LONG x = band.left;
  for (LONG w : widths) {
    rects.push_back(RECT{x, band.top, x + w, band.bottom});
    x += w;
  }
  return rects;
}

int hitTest(HWND window, const TabState& state, POINT point) {
  const std::vector<RECT> rects = tabRects(window, state);
  for (size_t i = 0; i < rects.size(); ++i) {
    const RECT& r = rects[i];
    if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom) return static_cast<int>(i);
  }
  return -1;
}

// Repaints the band only: a page lying over the display area stays as it is.
void invalidateBand(HWND window) {
  const RECT band = bandRect(window);
  InvalidateRect(window, &band, TRUE);
}

// Repaints the whole control, and whatever lies over it in its parent, in the
// order the window manager paints (the control first).
void invalidateAll(HWND window) {
  HWND parent = (GetWindowLongW(window, GWL_STYLE) & WS_CHILD) ? GetParent(window) : nullptr;
  if (!parent) {
    InvalidateRect(window, nullptr, TRUE);
    return;
  }
  RECT rect{};
  GetWindowRect(window, &rect);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
  InvalidateRect(parent, &rect, TRUE);
}

// Sends a notification to the parent; its answer (a dialog's DWL_MSGRESULT).
LRESULT notifyParent(HWND window, UINT code) {
  HWND parent = GetParent(window);
  if (!parent) return 0;
  NMHDR header{window, static_cast<UINT_PTR>(GetDlgCtrlID(window)), code};
  return SendMessageW(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

// A move of the selection by the user: TCN_SELCHANGING (a nonzero answer keeps
// the old tab), then TCN_SELCHANGE.
void selectByUser(HWND window, int index) {
  const std::shared_ptr<TabState> state = stateOf(window);
  if (!state || index < 0 || index >= static_cast<int>(state->items.size()) || index == state->selected) return;
  if (notifyParent(window, TCN_SELCHANGING) != 0) return;
  // The parent may have changed the items or destroyed the control meanwhile.
  if (!IsWindow(window) || index >= static_cast<int>(state->items.size())) return;
  state->selected = index;
  invalidateBand(window);
  notifyParent(window, TCN_SELCHANGE);
}

void fill(HDC dc, RECT rect, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

void paint(HWND window, TabState& state) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  if (!dc) return;
  HGDIOBJ oldFont = state.font ? SelectObject(dc, state.font) : nullptr;
  RECT client{};
  GetClientRect(window, &client);
  fill(dc, client, kControlBackground);
  const bool atBottom = bottom(window);
  const bool enabled = IsWindowEnabled(window);
  const bool focused = GetFocus() == window;
  const RECT band = bandRect(window);
  // The line between the band and the display area; the selected tab opens into it.
  const LONG lineY = atBottom ? band.top : band.bottom - 1;
  fill(dc, RECT{band.left, lineY, band.right, lineY + 1}, focused ? kHighlight : kLine);
  SetBkMode(dc, TRANSPARENT);
  const std::vector<RECT> rects = tabRects(window, state);
  for (size_t i = 0; i < rects.size(); ++i) {
    const RECT& r = rects[i];
    const bool selected = static_cast<int>(i) == state.selected;
    RECT face = r;
    if (atBottom)
      face.top += selected ? 0 : 1;
    else
      face.bottom -= selected ? 0 : 1;
    fill(dc, face, selected ? (enabled ? kHighlight : kLine) : kControlBackground);
    // The sides and the outer edge.
    fill(dc, RECT{r.left, face.top, r.left + 1, face.bottom}, kLine);
    fill(dc, RECT{r.right - 1, face.top, r.right, face.bottom}, kLine);
    if (atBottom)
      fill(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, kLine);
    else
      fill(dc, RECT{r.left, r.top, r.right, r.top + 1}, kLine);
    SetTextColor(dc, !enabled ? (selected ? kHighlightText : kLine) : selected ? kHighlightText : kControlText);
    RECT text = face;
    text.left += 2;
    text.right -= 2;
    const std::u16string& label = state.items[i].text;
    DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  if (oldFont) SelectObject(dc, oldFont);
  EndPaint(window, &ps);
}

BOOL getItem(const TabState& state, int index, TCITEMW* item) {
  if (!item || index < 0 || index >= static_cast<int>(state.items.size())) return FALSE;
  const Item& it = state.items[index];
  if (item->mask & TCIF_TEXT) {
    if (item->pszText && item->cchTextMax > 0) {
      const size_t count = std::min(it.text.size(), static_cast<size_t>(item->cchTextMax - 1));
      std::copy_n(it.text.data(), count, item->pszText);
      item->pszText[count] = 0;
    }
  }
  if (item->mask & TCIF_IMAGE) item->iImage = it.image;
  if (item->mask & TCIF_PARAM) item->lParam = it.param;
  if (item->mask & TCIF_STATE) item->dwState = it.state & item->dwStateMask;
  return TRUE;
}

void setItem(Item& it, const TCITEMW& item) {
  if ((item.mask & TCIF_TEXT) && item.pszText)
    it.text = item.pszText;
  else if (item.mask & TCIF_TEXT)
    it.text.clear();
  if (item.mask & TCIF_IMAGE) it.image = item.iImage;
  if (item.mask & TCIF_PARAM) it.param = item.lParam;
  if (item.mask & TCIF_STATE) it.state = (it.state & ~item.dwStateMask) | (item.dwState & item.dwStateMask);
}

}  // namespace

LRESULT CALLBACK tabControlProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    if (!controls::attach<TabState>(window)) return FALSE;
    return DefWindowProcW(window, message, wParam, lParam);
  }
  if (message == WM_NCDESTROY) {
    controls::dropState(window);
    return DefWindowProcW(window, message, wParam, lParam);
  }
  // Held for the length of the message: a parent that destroys the control from
  // a notification leaves it valid.
  const std::shared_ptr<TabState> state = stateOf(window);
  if (!state) return DefWindowProcW(window, message, wParam, lParam);
  const int count = static_cast<int>(state->items.size());
  switch (message) {
    case WM_PAINT:
      paint(window, *state);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT fills everything
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    case WM_SETFONT:
      state->font = reinterpret_cast<HFONT>(wParam);
      if (LOWORD(lParam)) invalidateAll(window);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(state->font);
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      invalidateBand(window);
      return 0;
    case WM_ENABLE:
    case WM_SIZE:
    case WM_STYLECHANGED:
      invalidateAll(window);
      return 0;
    case WM_LBUTTONDOWN: {
      const POINT point{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
      if (!(GetWindowLongW(window, GWL_STYLE) & TCS_FOCUSNEVER)) SetFocus(window);
      selectByUser(window, hitTest(window, *state, point));
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_LEFT && state->selected > 0)
        selectByUser(window, state->selected - 1);
      else if (wParam == VK_RIGHT && state->selected + 1 < count)
        selectByUser(window, state->selected + 1);
      else if (wParam == VK_LEFT || wParam == VK_RIGHT)
        return 0;
      else
        break;
      return 0;

    case TCM_GETITEMCOUNT:
      return count;
    case TCM_GETCURSEL:
    case TCM_GETCURFOCUS:
      return state->selected;
    case TCM_SETCURSEL:
    case TCM_SETCURFOCUS: {
      const int index = static_cast<int>(wParam);
      if (index < 0 || index >= count) return -1;
      const int previous = state->selected;
      if (index != previous) {
        state->selected = index;
        invalidateBand(window);
      }
      return previous;
    }
    case TCM_INSERTITEMW: {
      const auto* item = reinterpret_cast<const TCITEMW*>(lParam);
      if (!item || static_cast<int>(wParam) < 0) return -1;
      const int index = std::min(static_cast<int>(wParam), count);
      Item it;
      setItem(it, *item);
      state->items.insert(state->items.begin() + index, std::move(it));
      if (state->selected < 0)
        state->selected = 0;
      else if (index <= state->selected)
        ++state->selected;
      invalidateBand(window);
      return index;
    }
    case TCM_SETITEMW: {
      const auto* item = reinterpret_cast<const TCITEMW*>(lParam);
      const int index = static_cast<int>(wParam);
      if (!item || index < 0 || index >= count) return FALSE;
      setItem(state->items[index], *item);
      invalidateBand(window);
      return TRUE;
    }
    case TCM_GETITEMW:
      return getItem(*state, static_cast<int>(wParam), reinterpret_cast<TCITEMW*>(lParam));
    case TCM_DELETEITEM: {
      const int index = static_cast<int>(wParam);
      if (index < 0 || index >= count) return FALSE;
      state->items.erase(state->items.begin() + index);
      if (index == state->selected)
        state->selected = -1;
      else if (index < state->selected)
        --state->selected;
      invalidateBand(window);
      return TRUE;
    }
    case TCM_DELETEALLITEMS:
      state->items.clear();
      state->selected = -1;
      invalidateBand(window);
      return TRUE;
    case TCM_GETITEMRECT: {
      auto* rect = reinterpret_cast<RECT*>(lParam);
      const int index = static_cast<int>(wParam);
      if (!rect || index < 0 || index >= count) return FALSE;
      *rect = tabRects(window, *state)[index];
      return TRUE;
    }
    case TCM_HITTEST: {
      auto* info = reinterpret_cast<TCHITTESTINFO*>(lParam);
      if (!info) return -1;
      const int index = hitTest(window, *state, info->pt);
      info->flags = index < 0 ? TCHT_NOWHERE : TCHT_ONITEMLABEL;
      return index;
    }
    case TCM_ADJUSTRECT: {
      // FALSE: a window rectangle becomes its display area; TRUE: the other way.
      auto* rect = reinterpret_cast<RECT*>(lParam);
      if (!rect) return 0;
      const LONG band = kTabBandHeight;
      const bool larger = wParam != 0;
      if (bottom(window))
        rect->bottom += larger ? band : -band;
      else
        rect->top += larger ? -band : band;
      return 0;
    }
    case TCM_GETROWCOUNT:
      return 1;
    case TCM_SETITEMEXTRA:
      return wParam == sizeof(LPARAM) ? TRUE : FALSE;
    case TCM_DESELECTALL:
      return 0;
    case TCM_GETIMAGELIST:
    case TCM_SETIMAGELIST:
    case TCM_GETTOOLTIPS:
    case TCM_SETTOOLTIPS:
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace kelo::commctl
