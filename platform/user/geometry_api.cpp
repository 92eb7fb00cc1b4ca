// Where windows are: rectangles, moving, showing, coordinates, hit-testing.
#include "user/user_api.h"
#include "winerror.h"

using namespace kelo;
using namespace kelo::user;

KELO_API BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect) {
  if (!lpRect) {
    api::setLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return withWindow(hWnd, FALSE, [&](WindowManager& m, Lock&, Window& w) {
    *lpRect = m.screenRect(w);
    return TRUE;
  });
}

KELO_API BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
  if (!lpRect) {
    api::setLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return withWindow(hWnd, FALSE, [&](WindowManager&, Lock&, Window& w) {
    *lpRect = WindowManager::clientRect(w);
    return TRUE;
  });
}

KELO_API BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return FALSE;
  return manager->setWindowPos(hWnd, hWndInsertAfter, X, Y, cx, cy, uFlags) ? TRUE : FALSE;
}

KELO_API BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
  // SWP_NOZORDER makes the null insert-after handle passed below irrelevant: the window keeps its
  // place in the stack and is not activated. A FALSE bRepaint only adds SWP_NOREDRAW.
  const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | (bRepaint ? 0u : static_cast<UINT>(SWP_NOREDRAW));
  return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight, flags);
}

KELO_API BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return FALSE;
  bool wasVisible = false;
  // The return value tells whether the window was visible before, not whether show succeeded. It
  // starts as false in case show leaves it unset.
  manager->show(hWnd, nCmdShow, wasVisible);
  return wasVisible ? TRUE : FALSE;
}

namespace {

// The screen position of a window's client origin.
bool clientOrigin(HWND window, POINT& origin) {
  return withWindow(window, false, [&](WindowManager& m, Lock&, Window& w) {
    const RECT client = m.clientScreenRect(w);
    origin = POINT{client.left, client.top};
    return true;
  });
}

}  // namespace

KELO_API BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
  POINT origin;
  // The point changes only once the origin is known, so a failed call leaves it as it was. With
  // the client origin at (10, 30), the client point (5, 5) becomes (15, 35).
  if (!lpPoint || !clientOrigin(hWnd, origin)) return FALSE;
  lpPoint->x += origin.x;
  lpPoint->y += origin.y;
  return TRUE;
}

KELO_API BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
  POINT origin;
  if (!lpPoint || !clientOrigin(hWnd, origin)) return FALSE;
  lpPoint->x -= origin.x;
  lpPoint->y -= origin.y;
  return TRUE;
}

KELO_API int WINAPI MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints) {
  // A null window stands for the screen, whose origin is (0, 0), so only handles that are not null
  // are looked up.
  POINT from{0, 0}, to{0, 0};
  if ((hWndFrom && !clientOrigin(hWndFrom, from)) || (hWndTo && !clientOrigin(hWndTo, to))) return 0;
  // Both origins fold into one shift for all points. From an origin of (10, 30) to one of (4, 50)
  // the shift is (6, -20), so the point (1, 25) becomes (7, 5).
  const LONG dx = from.x - to.x, dy = from.y - to.y;
  for (UINT i = 0; lpPoints && i < cPoints; ++i) {
    lpPoints[i].x += dx;
    lpPoints[i].y += dy;
  }
  // A shift of (0, 0) also returns 0, so the cleared last error is what tells that success from a
  // failure.
  api::setLastError(ERROR_SUCCESS);
  // The shift is packed as two 16-bit words, dx low and dy high. A shift of (6, -20) gives
  // 0xFFEC0006, so callers must read each word as signed.
  return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

KELO_API HWND WINAPI WindowFromPoint(POINT Point) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return nullptr;
  auto lock = manager->lock();
  Window* w = manager->windowFromPoint(lock, Point);
  return w ? w->handle : nullptr;
}

KELO_API HWND WINAPI ChildWindowFromPoint(HWND hWndParent, POINT Point) {
  return withWindow(hWndParent, HWND{nullptr}, [&](WindowManager& m, Lock& lock, Window& w) -> HWND {
    // The parent's whole rectangle, in its client coordinates.
    const RECT insets = WindowManager::clientInsets(w.style);
    const LONG width = w.rect.right - w.rect.left, height = w.rect.bottom - w.rect.top;
    // The window's corner lies at minus the insets in client coordinates. With a left inset of 2
    // and a width of 100, x may run from -2 to 97, so points on the frame still count as inside
    // the parent.
    if (Point.x < -insets.left || Point.y < -insets.top || Point.x >= width - insets.left ||
        Point.y >= height - insets.top) {
      return nullptr;
    }
    Window* child = m.childFromPoint(lock, w, Point, false);
    // A point inside the parent but on no child yields the parent itself; null is kept for points
    // outside it.
    return child ? child->handle : w.handle;
  });
}
