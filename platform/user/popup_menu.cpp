// TrackPopupMenuEx: a popup menu shown as a topmost window of the calling
// thread, run by a modal loop until an item is chosen or the menu dismissed.
#include <algorithm>
#include <string>
#include <vector>

#include "display/panel.h"
#include "kernel/api_support.h"
#include "phone/phone.h"
#include "user/menus.h"
#include "user/message_pump.h"
#include "user/window_manager.h"
#include "winerror.h"
#include "wingdi.h"
#include "winuser.h"

using namespace kelo;
using namespace kelo::user;

namespace {

// Shows a menu as a popup window and returns or posts the id of the chosen item. TrackPopupMenuEx
// measures the items, creates the window and hands it a PopupState through GWL_USERDATA, then runs
// a modal loop. During that loop popupProc paints the rows, moves the mark and records the outcome
// in the same state, whose done flag ends the loop. The state lives on the stack of
// TrackPopupMenuEx, so the window must be detached from it before that function returns.
constexpr int kMinWidth = 120;
constexpr int kTextMargin = 8;
constexpr COLORREF kFace = RGB(255, 255, 255);
constexpr COLORREF kText = RGB(0, 0, 0);
constexpr COLORREF kGrey = RGB(128, 128, 128);
constexpr COLORREF kMark = RGB(0, 0, 255);
constexpr COLORREF kMarkText = RGB(255, 255, 255);
constexpr COLORREF kFrame = RGB(0, 0, 0);

// items and rects run in parallel: rects[i] is the row of items[i]. A marked of -1 means no row,
// and a chosen of 0 means that the menu was dismissed.
struct PopupState {
  std::vector<MenuItem> items;
  std::vector<RECT> rects;  // client coordinates
  int marked = -1;
  bool done = false;
  UINT chosen = 0;
};

// An item that opens a submenu cannot be chosen either, and is drawn grey like a disabled one.
bool choosable(const MenuItem& item) {
  return !(item.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED | MF_POPUP));
}

// Null until TrackPopupMenuEx has stored the state and again after it clears it; popupProc then
// leaves messages to DefWindowProcW.
PopupState* stateOf(HWND window) {
  return reinterpret_cast<PopupState*>(GetWindowLongW(window, GWL_USERDATA));
}

void fill(HDC dc, const RECT& rect, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

void paint(HWND window, const PopupState& state) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  if (!dc) return;
  RECT client{};
  GetClientRect(window, &client);
  fill(dc, client, kFrame);
  // Only the inside is filled again, so the frame colour stays visible as a border kPopupBorder
  // wide.
  fill(dc, RECT{kPopupBorder, kPopupBorder, client.right - kPopupBorder, client.bottom - kPopupBorder}, kFace);
  SetBkMode(dc, TRANSPARENT);
  for (size_t i = 0; i < state.items.size(); ++i) {
    const MenuItem& item = state.items[i];
    RECT rect = state.rects[i];
    if (item.flags & MF_SEPARATOR) {
      const LONG middle = (rect.top + rect.bottom) / 2;
      fill(dc, RECT{rect.left + 4, middle, rect.right - 4, middle + 1}, kGrey);
      continue;
    }
    const bool marked = static_cast<int>(i) == state.marked;
    if (marked) fill(dc, rect, kMark);
    SetTextColor(dc, marked ? kMarkText : choosable(item) ? kText : kGrey);
    // The margins are applied after the mark is filled, so the mark spans the whole row and only
    // the text is inset.
    rect.left += kTextMargin;
    rect.right -= kTextMargin;
    DrawTextW(dc, item.text.c_str(), static_cast<int>(item.text.size()), &rect,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
  }
  EndPaint(window, &ps);
}

void moveMark(HWND window, PopupState& state, int step) {
  const int count = static_cast<int>(state.items.size());
  if (count == 0) return;
  int at = state.marked;
  for (int tries = 0; tries < count; ++tries) {
    // With no mark, down starts at the first item and up at the last. Otherwise the index wraps:
    // of 3 items, down from 2 gives (2 + 1 + 3) % 3 = 0 and up from 0 gives (0 - 1 + 3) % 3 = 2.
    // Adding count keeps the remainder from going negative. If no item is choosable, the mark
    // stays as it was.
    at = at < 0 ? (step > 0 ? 0 : count - 1) : (at + step + count) % count;
    if (choosable(state.items[static_cast<size_t>(at)])) {
      state.marked = at;
      InvalidateRect(window, nullptr, TRUE);
      return;
    }
  }
}

// Only records the outcome; the window stays until the modal loop sees done.
void finish(PopupState& state, UINT chosen) {
  state.chosen = chosen;
  state.done = true;
}

LRESULT CALLBACK popupProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  PopupState* state = stateOf(window);
  if (!state) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_PAINT:
      paint(window, *state);
      return 0;
    case WM_ERASEBKGND:
      // Claims the erase as done, since paint fills the whole client area itself.
      return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: {
      // With the mouse captured, points left of or above the window arrive too. The casts to short
      // keep them negative: a low word of 0xFFFB is -5, not 65531.
      const POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      RECT client{};
      GetClientRect(window, &client);
      const bool inside = at.x >= 0 && at.y >= 0 && at.x < client.right && at.y < client.bottom;
      if (!inside) {
        // Pressing outside dismisses the menu, but releasing there does not, so a stylus dragged
        // off the menu leaves it open.
        if (message == WM_LBUTTONDOWN) finish(*state, 0);
        return 0;
      }
      for (size_t i = 0; i < state->items.size(); ++i) {
        const RECT& r = state->rects[i];
        // Only the height is compared, so a tap on the side border counts for the row beside it.
        // Pressing marks the row, and releasing chooses it.
        if (at.y < r.top || at.y >= r.bottom || !choosable(state->items[i])) continue;
        state->marked = static_cast<int>(i);
        InvalidateRect(window, nullptr, TRUE);
        if (message == WM_LBUTTONUP) finish(*state, static_cast<UINT>(state->items[i].id));
      }
      return 0;
    }
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_UP:
          moveMark(window, *state, -1);
          return 0;
        case VK_DOWN:
          moveMark(window, *state, 1);
          return 0;
        case VK_RETURN:
          // Return without a marked row does nothing and keeps the menu open.
          if (state->marked >= 0)
            finish(*state, static_cast<UINT>(state->items[static_cast<size_t>(state->marked)].id));
          return 0;
        case VK_ESCAPE:
        case VK_BACK:
        case VK_LEFT:
          finish(*state, 0);
          return 0;
        default:
          return 0;
      }
    case WM_CANCELMODE:
    case WM_CLOSE:
      finish(*state, 0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

void ensurePopupClass(Phone& phone) {
  WindowClass wc;
  wc.name = kPopupMenuClass;
  wc.proc = popupProc;
  WindowManager::of(phone).ensurePlatformClass(std::move(wc));
}

}  // namespace

KELO_API BOOL WINAPI TrackPopupMenuEx(HMENU hMenu, UINT uFlags, int x, int y, HWND hWnd, LPTPMPARAMS /*lptpm*/) {
  Phone* phone = currentPhone();
  if (!phone) {
    api::setLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto items = menuItems(hMenu);
  if (!items) {
    api::setLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  if (!IsWindow(hWnd)) {
    api::setLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  ensurePopupClass(*phone);
  PopupState state;
  state.items = std::move(*items);

  // As wide as the widest text, as high as its rows.
  int width = kMinWidth;
  HDC screen = GetDC(nullptr);
  for (const MenuItem& item : state.items) {
    SIZE extent{0, 0};
    if (screen && !item.text.empty())
      GetTextExtentPoint32W(screen, item.text.c_str(), static_cast<int>(item.text.size()), &extent);
    // Text 150 pixels wide asks for 150 + 16 plus both borders. Without a screen DC the extent
    // stays 0 and the minimum width holds.
    width = std::max<int>(width, extent.cx + 2 * kTextMargin + 2 * kPopupBorder);
  }
  if (screen) ReleaseDC(nullptr, screen);
  width = std::min(width, kPanelWidth);
  int top = kPopupBorder;
  for (const MenuItem& item : state.items) {
    const int height = (item.flags & MF_SEPARATOR) ? kPopupSeparatorHeight : kPopupItemHeight;
    state.rects.push_back(RECT{kPopupBorder, top, width - kPopupBorder, top + height});
    top += height;
  }
  const int height = std::min(top + kPopupBorder, kPanelHeight);
  // Shifts the menu back onto the panel. Width and height were capped to the panel above, so the
  // upper bounds are not negative, as std::clamp requires.
  x = std::clamp(x, 0, kPanelWidth - width);
  y = std::clamp(y, 0, kPanelHeight - height);

  HWND popup = CreateWindowExW(WS_EX_TOPMOST, kPopupMenuClass, u"", WS_POPUP, x, y, width, height, hWnd, nullptr,
                               nullptr, nullptr);
  if (!popup) return FALSE;
  // Stored before the window is shown, so that its first paint finds the items.
  SetWindowLongW(popup, GWL_USERDATA, reinterpret_cast<LONG_PTR>(&state));
  WindowManager::of(*phone).log("TrackPopupMenuEx: " + std::to_string(state.items.size()) + " items at " +
                                std::to_string(x) + "," + std::to_string(y));
  ShowWindow(popup, SW_SHOWNORMAL);
  HWND previousFocus = GetFocus();
  SetFocus(popup);
  // Capture brings taps outside the popup to popupProc, which needs them to dismiss the menu.
  SetCapture(popup);

  ModalLoop loop;
  // The IsWindow test ends the loop when the popup is destroyed by other means, which would leave
  // done false.
  loop.done = [&state, popup] { return state.done || !IsWindow(popup); };
  runModalLoop(loop);
  ReleaseCapture();
  if (IsWindow(popup)) {
    // Detached first, so that messages sent during DestroyWindow no longer reach the state.
    SetWindowLongW(popup, GWL_USERDATA, 0);
    DestroyWindow(popup);
  }
  if (previousFocus && IsWindow(previousFocus)) SetFocus(previousFocus);
  // With TPM_RETURNCMD the id itself is the result, 0 for a dismissed menu, and no WM_COMMAND is
  // posted.
  if (uFlags & TPM_RETURNCMD) return static_cast<BOOL>(state.chosen);
  if (state.chosen == 0) return FALSE;
  // Posted rather than sent, so the owner handles the command from its message queue.
  PostMessageW(hWnd, WM_COMMAND, state.chosen, 0);
  return TRUE;
}
