// Activation, focus and mouse capture.
#include "user/user_api.h"
#include "winerror.h"

using namespace kelo;
using namespace kelo::user;

namespace {

// The window if it belongs to the calling thread, else null.
HWND ifCallers(WindowManager& manager, Lock& lock, HWND window) {
  Window* w = manager.window(lock, window);
  return w && manager.isCaller(*w->queue) ? window : nullptr;
}

}  // namespace

KELO_API BOOL WINAPI SetForegroundWindow(HWND hWnd) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return FALSE;
  // The form with the lowest bit set brings the window's owned windows along.
  const auto value = reinterpret_cast<uintptr_t>(hWnd);
  // Handles are taken as even numbers here: 0x1235 activates window 0x1234 with raiseOwned true,
  // while 0x1234 itself leaves raiseOwned false. The bit must be cleared before the value is used
  // as a handle.
  const bool raiseOwned = (value & 1) != 0;
  return manager->activate(reinterpret_cast<HWND>(value & ~uintptr_t{1}), WA_ACTIVE, raiseOwned) ? TRUE : FALSE;
}

KELO_API HWND WINAPI GetForegroundWindow(void) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return nullptr;
  auto lock = manager->lock();
  // No ifCallers filter here, unlike GetActiveWindow: the active window is reported whichever
  // thread owns it.
  return manager->activeWindow(lock);
}

KELO_API HWND WINAPI SetActiveWindow(HWND hWnd) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return nullptr;
  HWND previous = nullptr;
  {
    auto lock = manager->lock();
    // Read before activation changes it. When the active window belongs to another thread,
    // previous is null, and that is also what the caller gets back.
    previous = ifCallers(*manager, lock, manager->activeWindow(lock));
    if (hWnd) {
      Window* w = manager->windowOrError(lock, hWnd);
      if (!w) return nullptr;
      if (!manager->isCaller(*w->queue)) {
        lock.unlock();
        api::setLastError(ERROR_ACCESS_DENIED);
        return nullptr;
      }
    }
  }
  // The block above has released the lock, as activate and activateAnother are called without one.
  // A null hWnd gives up activation only if the caller's own window was active; otherwise previous
  // is null and nothing changes.
  if (hWnd) {
    manager->activate(hWnd, WA_ACTIVE, false);
  } else if (previous) {
    manager->activateAnother(previous);
  }
  return previous;
}

KELO_API HWND WINAPI GetActiveWindow(void) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return nullptr;
  auto lock = manager->lock();
  return ifCallers(*manager, lock, manager->activeWindow(lock));
}

KELO_API HWND WINAPI SetFocus(HWND hWnd) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return nullptr;
  DWORD error = ERROR_SUCCESS;
  const HWND previous = manager->setFocus(hWnd, error);
  // The last error is written only when setFocus reports one, so a successful call leaves the
  // caller's earlier value in place.
  if (error != ERROR_SUCCESS) api::setLastError(error);
  return previous;
}

KELO_API HWND WINAPI GetFocus(void) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return nullptr;
  auto lock = manager->lock();
  return ifCallers(*manager, lock, manager->focusWindow(lock));
}

KELO_API HWND WINAPI SetCapture(HWND hWnd) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return nullptr;
  HWND previous = nullptr;
  {
    auto lock = manager->lock();
    Window* w = manager->windowOrError(lock, hWnd);
    if (!w) return nullptr;
    if (!manager->isCaller(*w->queue)) {
      lock.unlock();
      api::setLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    // The old capture is read and replaced under one lock, so no other thread can change it in
    // between and miss its notification.
    previous = manager->captureWindow(lock);
    manager->setCapture(lock, hWnd);
  }
  // The message goes out after the lock is released, with the new holder in lParam. Capturing the
  // window that already has the capture sends nothing.
  if (previous && previous != hWnd) manager->deliver(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hWnd));
  return previous;
}

KELO_API BOOL WINAPI ReleaseCapture(void) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return FALSE;
  HWND previous = nullptr;
  {
    auto lock = manager->lock();
    // Only a capture held by one of the caller's windows is dropped. With none, or with another
    // thread's, nothing changes and the call still returns TRUE.
    previous = ifCallers(*manager, lock, manager->captureWindow(lock));
    if (previous) manager->setCapture(lock, nullptr);
  }
  if (previous) manager->deliver(previous, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

KELO_API HWND WINAPI GetCapture(void) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return nullptr;
  auto lock = manager->lock();
  return ifCallers(*manager, lock, manager->captureWindow(lock));
}
