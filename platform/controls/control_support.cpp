/*
 * Keeps each control's state in its window's record and supplies shared message handling, parent
 * notifications and drawing. The state is put in at WM_NCCREATE, fetched by stateOf for later
 * messages and taken out at WM_NCDESTROY. The window manager's lock covers only the access to the
 * record; messages and drawing happen outside it, so a parent's handler can call back into the
 * control.
 */
#include "controls/control_support.h"

#include "user/user_api.h"

namespace kelo::controls {

using user::Lock;
using user::Window;
using user::WindowManager;

std::shared_ptr<ControlState> attachState(HWND window, std::shared_ptr<ControlState> state) {
  const bool stored = user::withWindow(window, false, [&](WindowManager&, Lock&, Window& w) {
    w.classData = state;
    return true;
  });
  return stored ? state : nullptr;
}

// Null when the caller has no window manager, the window is gone or nothing is attached. The cast
// from the untyped record is valid only because attachState stores a ControlState pointer; a state
// must not be put there any other way.
std::shared_ptr<ControlState> stateOf(HWND window) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return nullptr;
  auto lock = manager->lock();
  Window* w = manager->window(lock, window);
  if (!w) return nullptr;
  return std::static_pointer_cast<ControlState>(w->classData);
}

void dropState(HWND window) {
  std::shared_ptr<void> last;
  user::withWindow(window, false, [&](WindowManager&, Lock&, Window& w) {
    last = std::move(w.classData);
    return true;
  });
  // The state goes here, after the lock.
}

DWORD styleOf(HWND window) { return static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)); }

bool enabled(HWND window) { return IsWindowEnabled(window) != FALSE; }

std::u16string windowText(HWND window) {
  std::u16string text;
  user::withWindow(window, false, [&](WindowManager&, Lock&, Window& w) {
    text = w.text;
    return true;
  });
  return text;
}

// The parent handles the message before this returns and may query, change or even destroy the
// control, so callers bring their state up to date first. Without a parent the notification is
// dropped.
void notifyParent(HWND control, WORD code) {
  HWND parent = GetParent(control);
  if (!parent) return;
  const auto id = static_cast<WORD>(GetDlgCtrlID(control));
  SendMessageW(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

bool handleCommon(HWND window, ControlState& state, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_SETFONT:
      // Only the handle is kept, and nothing here deletes it: the font must outlive its use by the
      // control.
      state.font = reinterpret_cast<HFONT>(wParam);
      if (LOWORD(lParam)) InvalidateRect(window, nullptr, TRUE);
      result = 0;
      return true;
    case WM_GETFONT:
      result = reinterpret_cast<LRESULT>(state.font);
      return true;
    case WM_ERASEBKGND:
      result = 1;
      return true;
    case WM_ENABLE:
      InvalidateRect(window, nullptr, TRUE);
      result = 0;
      return true;
    case WM_SETFOCUS:
      state.focused = true;
      InvalidateRect(window, nullptr, TRUE);
      result = 0;
      return true;
    case WM_KILLFOCUS:
      state.focused = false;
      InvalidateRect(window, nullptr, TRUE);
      result = 0;
      return true;
    default:
      return false;
  }
}

Painter::Painter(HWND window, const ControlState& state) : window_(window) {
  // On failure the rest is skipped; callers test the Painter before they draw.
  if (!BeginPaint(window, &ps_)) return;
  GetClientRect(window, &client_);
  HGDIOBJ font = state.font ? static_cast<HGDIOBJ>(state.font) : GetStockObject(SYSTEM_FONT);
  oldFont_ = SelectObject(ps_.hdc, font);
  SetTextColor(ps_.hdc, kText);
  SetBkColor(ps_.hdc, kBackground);
  SetBkMode(ps_.hdc, TRANSPARENT);
}

Painter::~Painter() {
  if (!ps_.hdc) return;
  // The old font goes back before EndPaint, after which the DC may no longer be used.
  if (oldFont_) SelectObject(ps_.hdc, oldFont_);
  EndPaint(window_, &ps_);
}

void fill(HDC dc, const RECT& rect, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

// Right and bottom edges are exclusive, hence the subtraction: in a rectangle from 0 to 100 with
// thickness 1, the bottom strip runs from 99 to 100.
void frame(HDC dc, const RECT& rect, COLORREF colour, int thickness) {
  const LONG t = thickness;
  fill(dc, RECT{rect.left, rect.top, rect.right, rect.top + t}, colour);
  fill(dc, RECT{rect.left, rect.bottom - t, rect.right, rect.bottom}, colour);
  fill(dc, RECT{rect.left, rect.top, rect.left + t, rect.bottom}, colour);
  fill(dc, RECT{rect.right - t, rect.top, rect.right, rect.bottom}, colour);
}

HBRUSH askParentForBrush(HWND control, HDC dc, UINT message) {
  HWND parent = GetParent(control);
  if (!parent) return nullptr;
  return reinterpret_cast<HBRUSH>(
      SendMessageW(parent, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control)));
}

RECT inset(RECT rect, int by) { return RECT{rect.left + by, rect.top + by, rect.right - by, rect.bottom - by}; }

// Half-open like the fills: a rectangle from 0 to 100 holds 0 to 99, so neighbouring rectangles
// share no point.
bool contains(const RECT& rect, POINT point) {
  return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

// The sign matters under capture: a point one pixel left of the window arrives as 0xFFFF and must
// become -1, not 65535.
POINT pointOf(LPARAM lParam) {
  return POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
}

}  // namespace kelo::controls
