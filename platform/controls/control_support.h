// What the standard controls share: their per-window state, the notifications
// to the parent, and the colours and drawing of the phone's look (white
// background, black text, blue for focus and selection, grey when disabled).
#pragma once

#include <memory>
#include <string>

#include "windef.h"
#include "wingdi.h"
#include "winuser.h"

namespace kelo::controls {

inline constexpr const char16_t* kComboListClass = u"ComboLBox";

inline constexpr COLORREF kBackground = RGB(255, 255, 255);
inline constexpr COLORREF kText = RGB(0, 0, 0);
inline constexpr COLORREF kHighlight = RGB(0, 0, 255);  // 0x001F in RGB565
inline constexpr COLORREF kHighlightText = RGB(255, 255, 255);
inline constexpr COLORREF kDisabledText = RGB(128, 128, 128);
inline constexpr COLORREF kDisabledFace = RGB(224, 224, 224);
inline constexpr COLORREF kFace = RGB(232, 232, 232);
inline constexpr COLORREF kFrame = RGB(0, 0, 0);

// The state every control keeps; each kind derives its own. It lives in the
// window record (Window::classData) from WM_NCCREATE on.
struct ControlState {
  virtual ~ControlState() = default;
  HFONT font = nullptr;  // WM_SETFONT; null: the platform's default font
  bool focused = false;
};

// Puts a state into the window's record; null when the window is gone.
std::shared_ptr<ControlState> attachState(HWND window, std::shared_ptr<ControlState> state);
std::shared_ptr<ControlState> stateOf(HWND window);
void dropState(HWND window);

template <class T>
std::shared_ptr<T> attach(HWND window) {
  return std::dynamic_pointer_cast<T>(attachState(window, std::make_shared<T>()));
}
// The window's state while it is alive and of kind T. Callers hold the returned
// reference for the length of a message, so a window destroyed by a handler of
// its notification leaves the state valid until the message returns.
template <class T>
std::shared_ptr<T> state(HWND window) {
  return std::dynamic_pointer_cast<T>(stateOf(window));
}

DWORD styleOf(HWND window);
bool enabled(HWND window);
std::u16string windowText(HWND window);

// WM_COMMAND to the parent: LOWORD the control's id, HIWORD the code, lParam the control.
void notifyParent(HWND control, WORD code);

// The handling every control shares: WM_SETFONT, WM_GETFONT, WM_ERASEBKGND (the
// controls paint all of their client area), WM_ENABLE, WM_SETFOCUS and
// WM_KILLFOCUS (both repaint; the control adds its notifications). True when
// the message was handled, with its answer in result.
bool handleCommon(HWND window, ControlState& state, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

// BeginPaint and EndPaint with the control's font selected and the default
// colours set.
class Painter {
 public:
  Painter(HWND window, const ControlState& state);
  ~Painter();
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;
  HDC dc() const { return ps_.hdc; }
  const RECT& client() const { return client_; }
  explicit operator bool() const { return ps_.hdc != nullptr; }

 private:
  HWND window_;
  PAINTSTRUCT ps_{};
  RECT client_{};
  HGDIOBJ oldFont_ = nullptr;
};

void fill(HDC dc, const RECT& rect, COLORREF colour);
// A frame of the given thickness just inside the rectangle.
void frame(HDC dc, const RECT& rect, COLORREF colour, int thickness = 1);
// Asks the parent for a background brush with a WM_CTLCOLOR* message (the DC's
// text colour and background mode may be changed by it too); null: none.
HBRUSH askParentForBrush(HWND control, HDC dc, UINT message);
RECT inset(RECT rect, int by);
bool contains(const RECT& rect, POINT point);
POINT pointOf(LPARAM lParam);  // signed client coordinates of a mouse message

}  // namespace kelo::controls
