// Painting: update areas, WM_PAINT on demand, BeginPaint and the window DCs.
// Window DCs draw into the panel's frame buffer at the window's screen position,
// clipped to the window.
#include <algorithm>
#include <vector>

#include "display/display.h"
#include "gdi/device_context.h"
#include "phone/phone.h"
#include "user/scroll_bars.h"
#include "user/user_api.h"
#include "wingdi.h"
#include "winerror.h"

using namespace kelo;
using namespace kelo::user;

namespace {

// Coordinates are half-open, so rectangles that only touch share nothing: {0,0,10,10} and
// {10,0,20,10} give left 10 and right 10, which becomes the all-zero rectangle instead of a
// degenerate one.
RECT intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.right <= r.left || r.bottom <= r.top) r = RECT{0, 0, 0, 0};
  return r;
}

gdi::Surface& frameBuffer(WindowManager& manager) { return manager.phone().display().panel().frameBuffer(); }

// A DC on the window's client area (or its whole rectangle), recorded with the
// window so that it follows moves and goes with the window.
HDC windowDC(HWND window, IssuedDC::Area area) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return nullptr;
  gdi::Surface& surface = frameBuffer(*manager);
  // Without a window the DC covers the whole screen. It is recorded in the manager's own list,
  // where ReleaseDC looks when it too is given no window.
  if (!window) {
    HDC dc = gdi::createDC(surface, POINT{0, 0}, surface.bounds());
    if (dc) {
      auto lock = manager->lock();
      manager->screenDCs(lock).push_back(dc);
    }
    return dc;
  }
  RECT clip{};
  // The rectangle is read under the manager's lock, but the DC is made after the lock is dropped.
  // That is why the window is looked up a second time below.
  if (!withWindow(window, false, [&](WindowManager& m, Lock&, Window& w) {
        clip = area == IssuedDC::Area::Whole ? m.screenRect(w) : m.clientScreenRect(w);
        return true;
      })) {
    return nullptr;
  }
  // The origin is the corner of the chosen area in screen coordinates, so (0, 0) in the DC is the
  // window's client corner, or its outer corner for Area::Whole.
  HDC dc = gdi::createDC(surface, POINT{clip.left, clip.top}, clip);
  if (!dc) return nullptr;
  // The window may have been destroyed between the two lookups. Then nothing would own the DC, so
  // it is deleted here and the call fails.
  if (!withWindow(window, false, [&](WindowManager&, Lock&, Window& w) {
        w.dcs.push_back(IssuedDC{dc, area});
        return true;
      })) {
    DeleteDC(dc);
    return nullptr;
  }
  return dc;
}

// Only top-level windows are named here; their children are reached through the withChildren
// argument of invalidate. The caller must not hold the manager's lock, because it is taken here.
void invalidateAll(WindowManager& manager) {
  auto lock = manager.lock();
  for (Window* w : manager.topLevel(lock)) {
    if (WindowManager::alive(*w)) manager.invalidate(lock, *w, nullptr, true, true);
  }
}

// Adds a window before its children, and the children from the back of the list to the front, so
// the one at the front is painted last. A hidden window ends the walk for its whole subtree,
// whatever update areas its children have.
void collectToPaint(WindowManager& manager, const Window& w, std::vector<HWND>& out) {
  if (!(w.style & WS_VISIBLE)) return;
  if (w.update) out.push_back(w.handle);
  for (auto it = w.children.rbegin(); it != w.children.rend(); ++it) collectToPaint(manager, **it, out);
}

}  // namespace

KELO_API BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase) {
  // Without a window every live top-level window is invalidated whole and with erasing; lpRect and
  // bErase are not looked at.
  if (!hWnd) {
    WindowManager* manager = WindowManager::ofCaller();
    if (!manager) return FALSE;
    invalidateAll(*manager);
    return TRUE;
  }
  return withWindow(hWnd, FALSE, [&](WindowManager& m, Lock& lock, Window& w) {
    m.invalidate(lock, w, lpRect, bErase != FALSE, true);
    return TRUE;
  });
}

KELO_API BOOL WINAPI ValidateRect(HWND hWnd, const RECT* lpRect) {
  if (!hWnd) {
    // As the platform documents it: a NULL window redraws everything.
    WindowManager* manager = WindowManager::ofCaller();
    if (!manager) return FALSE;
    invalidateAll(*manager);
    return TRUE;
  }
  return withWindow(hWnd, FALSE, [&](WindowManager& m, Lock& lock, Window& w) {
    m.validate(lock, w, lpRect);
    return TRUE;
  });
}

KELO_API BOOL WINAPI GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase) {
  bool eraseNow = false;
  const BOOL pending = withWindow(hWnd, FALSE, [&](WindowManager&, Lock&, Window& w) {
    // The rectangle is written even when nothing is pending, as all zeros, and the return value
    // tells the two cases apart. The update area itself stays pending.
    if (lpRect) *lpRect = w.update.value_or(RECT{0, 0, 0, 0});
    if (!w.update) return FALSE;
    // The flag is cleared before WM_ERASEBKGND is sent, so a BeginPaint that follows does not
    // erase the same area a second time.
    eraseNow = bErase && w.erase;
    if (eraseNow) w.erase = false;
    return TRUE;
  });
  // The message goes out after the lookup has returned, because the window procedure may call back
  // into functions that take the manager's lock.
  if (eraseNow) {
    if (HDC dc = GetDC(hWnd)) {
      SendMessageW(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
      ReleaseDC(hWnd, dc);
    }
  }
  return pending;
}

// Paints at once by sending WM_PAINT directly instead of leaving it to the message loop. Windows
// in the subtree without an update area get no message.
KELO_API BOOL WINAPI UpdateWindow(HWND hWnd) {
  std::vector<HWND> toPaint;
  if (!withWindow(hWnd, false, [&](WindowManager& m, Lock&, Window& w) {
        if (m.visible(w)) collectToPaint(m, w, toPaint);
        return true;
      })) {
    return FALSE;
  }
  // Handles were collected, not pointers, because a WM_PAINT handler runs without the lock and may
  // destroy a window that comes later in the list.
  for (HWND window : toPaint) SendMessageW(window, WM_PAINT, 0, 0);
  return TRUE;
}

KELO_API HDC WINAPI BeginPaint(HWND hwnd, LPPAINTSTRUCT lpPaint) {
  if (!lpPaint) {
    api::setLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return nullptr;
  RECT update{}, clip{};
  POINT origin{};
  bool erase = false;
  if (!withWindow(hwnd, false, [&](WindowManager& m, Lock&, Window& w) {
        update = w.update.value_or(RECT{0, 0, 0, 0});
        erase = w.erase;
        // The update area is taken before any drawing is done, so whatever is invalidated while
        // the window paints counts as new and leads to another WM_PAINT. Without this step the
        // window would stay due for painting.
        w.update.reset();
        w.erase = false;
        const RECT client = m.clientScreenRect(w);
        origin = POINT{client.left, client.top};
        // The update area is in client coordinates and the clip in screen coordinates. With the
        // client corner at (10,40), an update of {0,0,50,20} becomes {10,40,60,60}. With no update
        // area the clip comes out as the empty rectangle.
        const RECT onScreen{update.left + origin.x, update.top + origin.y, update.right + origin.x,
                            update.bottom + origin.y};
        clip = intersect(onScreen, client);
        return true;
      })) {
    return nullptr;
  }
  HDC dc = gdi::createDC(frameBuffer(*manager), origin, clip);
  if (!dc) return nullptr;
  // Recorded with the window like any other DC, so that the ReleaseDC in EndPaint finds it and
  // frees it.
  if (!withWindow(hwnd, false, [&](WindowManager&, Lock&, Window& w) {
        w.dcs.push_back(IssuedDC{dc, IssuedDC::Area::Paint});
        return true;
      })) {
    DeleteDC(dc);
    return nullptr;
  }
  BOOL fErase = FALSE;
  // A result of 0 from WM_ERASEBKGND means the window did not erase its background, and fErase
  // then tells the painting code to do so. When no erase was pending, no message is sent and
  // fErase stays FALSE.
  if (erase) fErase = SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0 ? TRUE : FALSE;
  *lpPaint = PAINTSTRUCT{};
  lpPaint->hdc = dc;
  lpPaint->fErase = fErase;
  // Unlike the clip, rcPaint stays in client coordinates, which are the ones the painting code
  // draws in.
  lpPaint->rcPaint = update;
  return dc;
}

// Does not touch the update area, which BeginPaint has already taken. The scroll bars are drawn
// through a DC of their own, which is not clipped to the area that was painted.
KELO_API BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint) {
  if (!lpPaint) {
    api::setLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ReleaseDC(hWnd, lpPaint->hdc);
  // The window's scroll bars go over what it painted.
  paintScrollBars(hWnd);
  return TRUE;
}

KELO_API HDC WINAPI GetDC(HWND hWnd) { return windowDC(hWnd, IssuedDC::Area::Client); }

KELO_API HDC WINAPI GetWindowDC(HWND hWnd) { return windowDC(hWnd, IssuedDC::Area::Whole); }

KELO_API int WINAPI ReleaseDC(HWND hWnd, HDC hDC) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager || !hDC) return 0;
  // Only a DC found in the list of the given window, or in the screen list when there is no
  // window, is deleted. A second release of the same DC, or one that names the wrong window,
  // returns 0 and frees nothing.
  bool found = false;
  {
    auto lock = manager->lock();
    if (!hWnd) {
      found = std::erase(manager->screenDCs(lock), hDC) > 0;
    } else if (Window* w = manager->window(lock, hWnd)) {
      found = std::erase_if(w->dcs, [&](const IssuedDC& issued) { return issued.dc == hDC; }) > 0;
    }
  }
  if (!found) return 0;
  DeleteDC(hDC);
  return 1;
}

KELO_API DWORD WINAPI GetSysColor(int nIndex) {
  static constexpr COLORREF kColours[] = {
      RGB(200, 200, 200),  // COLOR_SCROLLBAR
      RGB(0, 0, 0),        // COLOR_BACKGROUND
      RGB(0, 0, 128),      // COLOR_ACTIVECAPTION
      RGB(128, 128, 128),  // COLOR_INACTIVECAPTION
      RGB(255, 255, 255),  // COLOR_MENU
      RGB(255, 255, 255),  // COLOR_WINDOW
      RGB(0, 0, 0),        // COLOR_WINDOWFRAME
      RGB(0, 0, 0),        // COLOR_MENUTEXT
      RGB(0, 0, 0),        // COLOR_WINDOWTEXT
      RGB(255, 255, 255),  // COLOR_CAPTIONTEXT
      RGB(192, 192, 192),  // COLOR_ACTIVEBORDER
      RGB(192, 192, 192),  // COLOR_INACTIVEBORDER
      RGB(128, 128, 128),  // COLOR_APPWORKSPACE
      RGB(0, 0, 128),      // COLOR_HIGHLIGHT
      RGB(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
      RGB(192, 192, 192),  // COLOR_BTNFACE
      RGB(128, 128, 128),  // COLOR_BTNSHADOW
      RGB(128, 128, 128),  // COLOR_GRAYTEXT
      RGB(0, 0, 0),        // COLOR_BTNTEXT
      RGB(192, 192, 192),  // COLOR_INACTIVECAPTIONTEXT
      RGB(255, 255, 255),  // COLOR_BTNHIGHLIGHT
      RGB(64, 64, 64),     // COLOR_3DDKSHADOW
      RGB(224, 224, 224),  // COLOR_3DLIGHT
      RGB(0, 0, 0),        // COLOR_INFOTEXT
      RGB(255, 255, 225),  // COLOR_INFOBK
      RGB(192, 192, 192),  // COLOR_STATIC
      RGB(0, 0, 0),        // COLOR_STATICTEXT
      RGB(0, 0, 128),      // COLOR_GRADIENTACTIVECAPTION
      RGB(128, 128, 128),  // COLOR_GRADIENTINACTIVECAPTION
  };
  // The phone's colour indices may carry the flag 0x40000000.
  const auto index = static_cast<size_t>(static_cast<uint32_t>(nIndex) & ~0x40000000u);
  // With the flag removed, 0x40000005 becomes 5 and gives the white of COLOR_WINDOW. The index is
  // unsigned, so negative values land beyond the table and give 0, which is black, like any other
  // unknown index.
  return index < std::size(kColours) ? kColours[index] : 0;
}
