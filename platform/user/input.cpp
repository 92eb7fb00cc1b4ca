// Injected input, the key-state table and the calls that read or fake input.
#include "user/input.h"

#include <algorithm>

#include "display/panel.h"
#include "phone/phone.h"
#include "user/user_api.h"
#include "winuser.h"

namespace kelo::user {

namespace {

bool isShift(UINT vk) { return vk == VK_LSHIFT || vk == VK_RSHIFT; }
bool isControl(UINT vk) { return vk == VK_LCONTROL || vk == VK_RCONTROL; }
bool isMenu(UINT vk) { return vk == VK_LMENU || vk == VK_RMENU; }

// The toggle flips only when the key goes from up to down, so repeated Down events for a held key
// do not flip it again. They do set pressedSinceAsyncQuery each time, which stays set until
// GetAsyncKeyState clears it.
void setKey(WindowManager& manager, Lock& lock, uint8_t vk, bool down) {
  WindowManager::KeyState& key = manager.key(lock, vk);
  if (down) {
    if (!key.down) key.toggled = !key.toggled;
    key.pressedSinceAsyncQuery = true;
  }
  key.down = down;
}

}  // namespace

void keyEvent(Phone& phone, UINT virtualKey, KeyAction action) {
  WindowManager& manager = WindowManager::of(phone);
  // The key table is addressed by one byte, so higher bits are dropped: 0x141 is treated as 0x41.
  const auto vk = static_cast<uint8_t>(virtualKey);
  const bool down = action == KeyAction::Down;
  // Collects work while the lock is held; finish takes it after the block below has released the
  // lock. charEvent and stylusEvent follow the same order.
  Deferred deferred;
  {
    auto lock = manager.lock();
    manager.reap(lock, deferred);
    // Must be read before setKey overwrites it, since it becomes bit 30 of lParam.
    const bool wasDown = manager.key(lock, vk).down;
    setKey(manager, lock, vk, down);
    // The sided keys also move the key they are a side of.
    if (isShift(vk)) setKey(manager, lock, VK_SHIFT, down);
    if (isControl(vk)) setKey(manager, lock, VK_CONTROL, down);
    if (isMenu(vk)) setKey(manager, lock, VK_MENU, down);

    Window* active = manager.window(lock, manager.activeWindow(lock));
    Window* focus = manager.window(lock, manager.focusWindow(lock));
    // The focus counts only if it shares the active window's queue; otherwise the active window
    // gets the key. With no active window the key state still changes, but nothing is posted.
    Window* target = focus && active && focus->queue == active->queue ? focus : active;
    if (target) {
      // Repeat count 1; bit 30 the previous state, bit 31 set on release.
      LPARAM lParam = 1 | (wasDown ? LPARAM{1} << 30 : 0);
      // A first press carries 1, a repeat while held 0x40000001 and a release 0xC0000001.
      if (!down) lParam |= (LPARAM{1} << 30) | (LPARAM{1} << 31);
      manager.post(lock, *target->queue,
                   MSG{target->handle, static_cast<UINT>(down ? WM_KEYDOWN : WM_KEYUP), vk,
                       static_cast<LPARAM>(static_cast<uint32_t>(lParam)), 0, {}});
    }
  }
  manager.finish(deferred);
}

void charEvent(Phone& phone, char16_t character) {
  WindowManager& manager = WindowManager::of(phone);
  Deferred deferred;
  {
    auto lock = manager.lock();
    manager.reap(lock, deferred);
    Window* active = manager.window(lock, manager.activeWindow(lock));
    Window* focus = manager.window(lock, manager.focusWindow(lock));
    Window* target = focus && active && focus->queue == active->queue ? focus : active;
    if (target) manager.post(lock, *target->queue, MSG{target->handle, WM_CHAR, character, 1, 0, {}});
  }
  manager.finish(deferred);
}

// Works in two locked steps. The first updates the state and picks the target, the second posts
// the message; activation happens between them without the lock.
void stylusEvent(Phone& phone, StylusAction action, POINT screen) {
  WindowManager& manager = WindowManager::of(phone);
  Deferred deferred;
  HWND target = nullptr;
  HWND activateFirst = nullptr;
  {
    auto lock = manager.lock();
    manager.reap(lock, deferred);
    manager.setCursorPosition(lock, screen);
    Window* capture = manager.window(lock, manager.captureWindow(lock));
    Window* w = nullptr;
    if (action == StylusAction::Down) {
      // A capture window takes the press wherever the stylus lands, and also suppresses the
      // activation below.
      w = capture ? capture : manager.windowFromPoint(lock, screen);
      // A disabled window (the owner of a modal dialog) takes no input.
      if (w && (WindowManager::topLevelOf(w)->style & WS_DISABLED)) w = nullptr;
      // Remembered so that later moves and the release find the same window. It becomes null when
      // the press hit nothing or a disabled window.
      manager.stylusWindow(lock) = w ? w->handle : nullptr;
      setKey(manager, lock, VK_LBUTTON, true);
      if (w && !capture) {
        Window* top = WindowManager::topLevelOf(w);
        if (top->handle != manager.activeWindow(lock) && !(top->exStyle & WS_EX_NOACTIVATE)) {
          activateFirst = top->handle;
        }
      }
    } else {
      // The order is capture window, then the pressed window, and for a move also whatever lies
      // under the point. A release with neither of the first two posts nothing, so no window gets
      // a button-up from a press that it never received through one of them.
      w = capture ? capture : manager.window(lock, manager.stylusWindow(lock));
      if (!w && action == StylusAction::Move) w = manager.windowFromPoint(lock, screen);
      if (action == StylusAction::Up) {
        manager.stylusWindow(lock) = nullptr;
        setKey(manager, lock, VK_LBUTTON, false);
      }
    }
    target = w ? w->handle : nullptr;
  }
  manager.finish(deferred);
  // Activation comes before the press is posted, and needs the lock released by the block above.
  if (activateFirst) manager.activate(activateFirst, WA_CLICKACTIVE, false);
  if (!target) return;
  {
    auto lock = manager.lock();
    // The target is looked up again by handle, because the window may have gone while the lock was
    // free.
    Window* w = manager.window(lock, target);
    if (!w) return;
    const RECT client = manager.clientScreenRect(*w);
    // Each coordinate is a 16-bit word and may be negative during a drag. With the client area at
    // (10, 30), the screen point (5, 50) gives (-5, 20).
    const LPARAM where = MAKELPARAM(screen.x - client.left, screen.y - client.top);
    // setKey has already run, so a press normally carries MK_LBUTTON and a release does not; a
    // move carries it while the stylus is down.
    const bool pressed = manager.key(lock, VK_LBUTTON).down;
    UINT message = WM_MOUSEMOVE;
    if (action == StylusAction::Down) message = WM_LBUTTONDOWN;
    if (action == StylusAction::Up) message = WM_LBUTTONUP;
    manager.post(lock, *w->queue, MSG{target, message, static_cast<WPARAM>(pressed ? MK_LBUTTON : 0), where, 0, {}});
  }
}

HCURSOR currentCursor(Phone& phone) {
  WindowManager& manager = WindowManager::of(phone);
  auto lock = manager.lock();
  return manager.cursor(lock);
}

uint32_t beepCount(Phone& phone) {
  WindowManager& manager = WindowManager::of(phone);
  auto lock = manager.lock();
  return manager.beeps(lock);
}

}  // namespace kelo::user

using namespace kelo;
using namespace kelo::user;

KELO_API SHORT WINAPI GetKeyState(int nVirtKey) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return 0;
  auto lock = manager->lock();
  const WindowManager::KeyState& key = manager->key(lock, static_cast<uint8_t>(nVirtKey));
  // 0x8000 is the sign bit of a SHORT, so a held key reads as negative. Nothing is reset here,
  // unlike in GetAsyncKeyState.
  return static_cast<SHORT>((key.down ? 0x8000 : 0) | (key.toggled ? 1 : 0));
}

KELO_API SHORT WINAPI GetAsyncKeyState(int vKey) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return 0;
  auto lock = manager->lock();
  WindowManager::KeyState& key = manager->key(lock, static_cast<uint8_t>(vKey));
  const auto state = static_cast<SHORT>((key.down ? 0x8000 : 0) | (key.pressedSinceAsyncQuery ? 1 : 0));
  // Reading uses up the low bit: after a press and release, the first call returns 1 and the next
  // 0. The flag is shared by all callers on the phone.
  key.pressedSinceAsyncQuery = false;
  return state;
}

KELO_API void WINAPI mouse_event(DWORD dwFlags, DWORD dx, DWORD dy, DWORD, ULONG_PTR) {
  Phone* phone = currentPhone();
  if (!phone) return;
  WindowManager& manager = WindowManager::of(*phone);
  POINT position;
  {
    auto lock = manager.lock();
    position = manager.cursorPosition(lock);
  }
  // An absolute value of 32768 lands at half the panel. Dividing by 65536 keeps even 65535 below
  // the panel's width or height.
  if (dwFlags & MOUSEEVENTF_ABSOLUTE) {
    // 0..65535 spans the screen.
    position = POINT{static_cast<LONG>(int64_t{static_cast<uint16_t>(dx)} * kPanelWidth / 65536),
                     static_cast<LONG>(int64_t{static_cast<uint16_t>(dy)} * kPanelHeight / 65536)};
  } else if (dwFlags & MOUSEEVENTF_MOVE) {
    // Relative steps arrive as unsigned values, so 0xFFFFFFFF must be cast to mean -1. Clamping
    // keeps the result on the panel.
    position.x = std::clamp<LONG>(position.x + static_cast<LONG>(dx), 0, kPanelWidth - 1);
    position.y = std::clamp<LONG>(position.y + static_cast<LONG>(dy), 0, kPanelHeight - 1);
  }
  if (dwFlags & MOUSEEVENTF_MOVE) stylusEvent(*phone, StylusAction::Move, position);
  else {
    // Without the move flag the position is stored but no message is posted. The lock ends with
    // this branch, before stylusEvent takes it again below.
    auto lock = manager.lock();
    manager.setCursorPosition(lock, position);
  }
  // Down comes before Up, so one call with both flags makes a complete tap at the same position.
  if (dwFlags & MOUSEEVENTF_LEFTDOWN) stylusEvent(*phone, StylusAction::Down, position);
  if (dwFlags & MOUSEEVENTF_LEFTUP) stylusEvent(*phone, StylusAction::Up, position);
}

KELO_API void WINAPI keybd_event(BYTE bVk, BYTE, DWORD dwFlags, ULONG_PTR) {
  Phone* phone = currentPhone();
  if (!phone) return;
  keyEvent(*phone, bVk, (dwFlags & KEYEVENTF_KEYUP) ? KeyAction::Up : KeyAction::Down);
}

KELO_API BOOL WINAPI GetCursorPos(LPPOINT lpPoint) {
  if (!lpPoint) {
    api::setLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return FALSE;
  auto lock = manager->lock();
  *lpPoint = manager->cursorPosition(lock);
  return TRUE;
}
