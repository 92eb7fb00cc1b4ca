// Position, visibility, activation and focus.
#include <algorithm>

#include "kernel/api_support.h"
#include "user/window_manager.h"
#include "winerror.h"

namespace kelo::user {

namespace {

LPARAM handleParam(HWND window) { return reinterpret_cast<LPARAM>(window); }
WPARAM handleWParam(HWND window) { return reinterpret_cast<WPARAM>(window); }

bool canActivate(const Window& w) {
  return w.state == Window::State::Live && !w.parent && (w.style & WS_VISIBLE) && !(w.style & WS_DISABLED) &&
         !(w.exStyle & WS_EX_NOACTIVATE);
}

}  // namespace

// Reads the geometry afresh under the lock and sends after releasing it, so handlers may call
// back. The messages carry the position and size found now, which may differ from those first
// asked for.
void WindowManager::notifyMoved(HWND window, bool moved, bool sized) {
  RECT client{};
  POINT origin{};
  {
    auto lock = this->lock();
    Window* w = this->window(lock, window);
    if (!w) return;
    client = clientRect(*w);
    const RECT insets = clientInsets(w->style);
    // WM_MOVE reports the corner of the client area, not of the window: a rect at 10,20 with
    // insets of 2 and 30 gives 12,50.
    origin = POINT{w->rect.left + insets.left, w->rect.top + insets.top};
  }
  if (moved) send(window, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y), CrossThread::Wait);
  if (sized) send(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom), CrossThread::Wait);
}

bool WindowManager::setWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
  bool moved = false, sized = false, activateIt = false, hidden = false, wasActive = false;
  // Collects work found under the lock. Each way out unlocks before passing it to finish, which is
  // why the failure branch unlocks by hand.
  Deferred deferred;
  {
    auto lock = this->lock();
    reap(lock, deferred);
    Window* w = windowOrError(lock, window);
    if (!w) {
      lock.unlock();
      finish(deferred);
      return false;
    }
    const bool redraw = !(flags & SWP_NOREDRAW);
    // Taken before anything changes, since the area the window leaves has to be repainted from its
    // old rectangle.
    const RECT before = screenRect(*w);
    const bool wasVisible = visible(*w);
    RECT rect = w->rect;
    // A move keeps the size: 10,10,110,60 moved to 50,20 becomes 50,20,150,70. The size step then
    // works from the new corner, so both can happen in one call.
    if (!(flags & SWP_NOMOVE)) rect = RECT{x, y, x + (rect.right - rect.left), y + (rect.bottom - rect.top)};
    // A negative width or height counts as 0, so right and bottom never fall before left and top.
    if (!(flags & SWP_NOSIZE)) rect = RECT{rect.left, rect.top, rect.left + std::max(width, 0), rect.top + std::max(height, 0)};
    moved = rect.left != w->rect.left || rect.top != w->rect.top;
    sized = (rect.right - rect.left) != (w->rect.right - w->rect.left) ||
            (rect.bottom - rect.top) != (w->rect.bottom - w->rect.top);
    if (moved || sized) {
      w->rect = rect;
      updateDCs(lock, *w, deferred);
      if (wasVisible && redraw) {
        invalidateBeneath(lock, before, w);
        invalidate(lock, *w, nullptr, true, true);
      }
    }
    if (!(flags & SWP_NOZORDER) && placeInZOrder(lock, *w, insertAfter) && wasVisible && redraw) {
      invalidate(lock, *w, nullptr, true, true);
    }
    if ((flags & SWP_SHOWWINDOW) && !(w->style & WS_VISIBLE)) {
      w->style |= WS_VISIBLE;
      invalidate(lock, *w, nullptr, true, true);
    } else if ((flags & SWP_HIDEWINDOW) && (w->style & WS_VISIBLE)) {
      w->style &= ~static_cast<DWORD>(WS_VISIBLE);
      invalidateBeneath(lock, screenRect(*w), w);
      hidden = true;
      wasActive = active_ == window;
    }
    // Judged after the style changes, so a window that this very call makes visible can be
    // activated.
    activateIt = !(flags & SWP_NOACTIVATE) && !hidden && canActivate(*w);
  }
  finish(deferred);
  notifyMoved(window, moved, sized);
  if (activateIt) activate(window, WA_ACTIVE, false);
  if (wasActive) activateAnother(window);
  return true;
}

// Works in two locked steps with WM_SHOWWINDOW sent between them. wasVisible is written only when
// the window is found.
bool WindowManager::show(HWND window, int command, bool& wasVisible) {
  const bool showing = command != SW_HIDE && command != SW_MINIMIZE && command != SW_SHOWMINIMIZED &&
                       command != SW_SHOWMINNOACTIVE;
  const bool mayActivate = command != SW_SHOWNOACTIVATE && command != SW_SHOWNA;
  {
    auto lock = this->lock();
    Window* w = windowOrError(lock, window);
    if (!w) return false;
    wasVisible = (w->style & WS_VISIBLE) != 0;
  }
  // Sent only when visibility is about to change. The handler may show, hide or destroy the
  // window, so the next step looks it up and tests its style again.
  if (showing != wasVisible) send(window, WM_SHOWWINDOW, showing ? TRUE : FALSE, 0, CrossThread::Wait);
  bool activateIt = false, wasActive = false;
  {
    auto lock = this->lock();
    Window* w = window ? this->window(lock, window) : nullptr;
    if (!w) return true;  // gone while it heard of it
    if (showing && !(w->style & WS_VISIBLE)) {
      w->style |= WS_VISIBLE;
      invalidate(lock, *w, nullptr, true, true);
    } else if (!showing && (w->style & WS_VISIBLE)) {
      w->style &= ~static_cast<DWORD>(WS_VISIBLE);
      invalidateBeneath(lock, screenRect(*w), w);
      wasActive = active_ == window;
    }
    // Does not depend on a change of visibility: showing a window that is already visible still
    // activates it.
    activateIt = showing && mayActivate && canActivate(*w);
  }
  if (activateIt) activate(window, WA_ACTIVE, false);
  if (wasActive) activateAnother(window);
  return true;
}

bool WindowManager::activate(HWND target, WORD how, bool raiseOwned) {
  HWND old = nullptr;
  Deferred deferred;
  {
    auto lock = this->lock();
    reap(lock, deferred);
    // A child stands for its top-level window, which becomes the target from here on.
    Window* w = topLevelOf(windowOrError(lock, target));
    if (!w) {
      lock.unlock();
      finish(deferred);
      return false;
    }
    target = w->handle;
    // Brought to the top, a window paints again over whatever covered it.
    if (bringToTop(lock, *w, raiseOwned) && visible(*w)) invalidate(lock, *w, nullptr, true, true);
    old = activeWindow(lock);
    // An active window has still been raised above, but gets no second WM_ACTIVATE.
    if (old == target) {
      lock.unlock();
      finish(deferred);
      return true;
    }
    // Set before any message goes out, so a handler that asks for the active window already finds
    // the new one.
    active_ = target;
  }
  finish(deferred);
  if (old) deliver(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), handleParam(target));
  deliver(target, WM_ACTIVATE, MAKEWPARAM(how, 0), handleParam(old));
  // Focus left in a window that is no longer active is taken away.
  HWND lostFocus = nullptr;
  {
    // Both windows are looked up again, because the WM_ACTIVATE handlers may have moved the focus,
    // activated something else or destroyed a window.
    auto lock = this->lock();
    Window* focus = window(lock, focus_);
    Window* active = window(lock, active_);
    if (focus && active && focus != active && !isDescendant(active, focus)) {
      lostFocus = focus_;
      focus_ = nullptr;
    }
  }
  deliver(lostFocus, WM_KILLFOCUS, 0, 0);
  return true;
}

void WindowManager::activateAnother(HWND leaving) {
  HWND next = nullptr;
  HWND lostFocus = nullptr;
  {
    auto lock = this->lock();
    Window* w = window(lock, leaving);
    // The owner is preferred, so closing a dialog leads back to the window it belongs to. w is
    // null when leaving is already gone; the search then takes the first suitable window in
    // topLevel_.
    if (w && w->owner && alive(*w->owner) && canActivate(*w->owner)) {
      next = w->owner->handle;
    } else {
      for (Window* other : topLevel_) {
        if (other == w || !alive(*other) || !canActivate(*other) || isOwnedBy(w, other)) continue;
        next = other->handle;
        break;
      }
    }
    // active_ is cleared only when no successor exists. Otherwise it is left for activate, which
    // reads the old window from it to send WA_INACTIVE.
    if (!next && active_ == leaving) {
      active_ = nullptr;
      Window* focus = window(lock, focus_);
      if (focus && (focus == w || isDescendant(w, focus))) {
        lostFocus = focus_;
        focus_ = nullptr;
      }
    }
  }
  if (next) {
    activate(next, WA_ACTIVE, false);
    return;
  }
  deliver(leaving, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
  deliver(lostFocus, WM_KILLFOCUS, 0, 0);
}

HWND WindowManager::setFocus(HWND target, DWORD& error) {
  error = ERROR_SUCCESS;
  HWND previous = nullptr;
  HWND topLevel = nullptr;
  bool needActivation = false;
  {
    auto lock = this->lock();
    std::shared_ptr<ThreadQueue> queue = callerQueue(lock);
    if (!queue) {
      error = ERROR_INVALID_HANDLE;
      return nullptr;
    }
    Window* current = window(lock, focus_);
    // Focus held by another thread's window is reported as null.
    previous = current && current->queue == queue ? focus_ : nullptr;
    if (target) {
      Window* w = window(lock, target);
      if (!w) {
        error = ERROR_INVALID_WINDOW_HANDLE;
        return nullptr;
      }
      if (w->queue != queue) {
        error = ERROR_ACCESS_DENIED;
        return nullptr;
      }
      // A disabled target is refused with error still ERROR_SUCCESS, so a null result alone does
      // not mean failure.
      if (w->style & WS_DISABLED) return nullptr;
      Window* top = topLevelOf(w);
      topLevel = top->handle;
      needActivation = active_ != topLevel;
    }
  }
  // Runs without the lock and before focus_ changes, since activation sends messages and takes
  // away focus that lies outside the newly active window.
  if (needActivation) activate(topLevel, WA_ACTIVE, false);
  HWND old = nullptr;
  {
    auto lock = this->lock();
    if (target && !window(lock, target)) return previous;  // went during its activation
    // Read again because a WM_ACTIVATE handler may have set the focus itself. If it already chose
    // target, no further messages are sent.
    old = focusWindow(lock);
    if (old == target) return previous;
    if (!target) {
      // Only the calling thread's own focus is taken away.
      Window* o = window(lock, old);
      if (!o || !isCaller(*o->queue)) return previous;
    }
    focus_ = target;
  }
  // focus_ already names target while both handlers run. The loser hears first, and each message
  // carries the other window in wParam.
  deliver(old, WM_KILLFOCUS, handleWParam(target), 0);
  deliver(target, WM_SETFOCUS, handleWParam(old), 0);
  return previous;
}

}  // namespace kelo::user
