// CreateWindowExW, DestroyWindow, DefWindowProcW and the questions asked of a
// window: its relatives, its thread, its text.
#include <vector>

#include "strings/unicode.h"
#include "user/user_api.h"
#include "wingdi.h"
#include "winerror.h"

using namespace kelo;
using namespace kelo::user;

namespace {

// Turns an absent relative into a null handle. The pointer is read, so the kernel lock must be
// held.
HWND handleOf(const Window* w) { return w ? w->handle : nullptr; }

// Fills the client area with the class brush. A brush of the form
// (HBRUSH)(COLOR_x + 1) names a system colour, which FillRect does not take, so
// it is turned into a brush of that colour for the fill.
LRESULT eraseBackground(HWND window, HDC dc) {
  HBRUSH brush = nullptr;
  RECT client{};
  // Brush and rectangle are copied out under the lock, and the drawing calls run after it is
  // released.
  const bool found = withWindow(window, false, [&](WindowManager&, Lock&, Window& w) {
    brush = w.windowClass->background;
    client = WindowManager::clientRect(w);
    return true;
  });
  // 0 tells the sender of WM_ERASEBKGND that the background was not erased, as for a class without
  // a brush.
  if (!found || !brush || !dc) return 0;
  // The bit is dropped only for the range test: 6 and 0x40000006 both give value 6 and so colour
  // index 5. A real brush goes to FillRect below with its handle unchanged.
  const auto value = reinterpret_cast<uintptr_t>(brush) & ~uintptr_t{0x40000000};
  if (value >= 1 && value <= COLOR_GRADIENTINACTIVECAPTION + 1) {
    HBRUSH solid = CreateSolidBrush(GetSysColor(static_cast<int>(value - 1)));
    FillRect(dc, &client, solid);
    DeleteObject(solid);
  } else {
    FillRect(dc, &client, brush);
  }
  return 1;
}

}  // namespace

// Gathers the arguments for WindowManager::create and passes them on unchanged. No lock is held at
// that call, because creation runs the window's procedure for WM_NCCREATE and WM_CREATE.
KELO_API HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X,
                                     int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                                     HINSTANCE hInstance, LPVOID lpParam) {
  if (!lpClassName) {
    api::setLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return nullptr;
  WindowManager::CreateParams params;
  params.exStyle = dwExStyle;
  params.className = lpClassName;
  params.title = lpWindowName;
  params.style = dwStyle;
  params.x = X;
  params.y = Y;
  params.width = nWidth;
  params.height = nHeight;
  params.parent = hWndParent;
  params.menu = hMenu;
  params.instance = hInstance;
  params.createParam = lpParam;
  return manager->create(params);
}

KELO_API BOOL WINAPI DestroyWindow(HWND hWnd) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return FALSE;
  return manager->destroy(hWnd) ? TRUE : FALSE;
}

// The default answers for messages a window procedure does not handle itself. Those not listed get
// 0. Window data is reached through withWindow, so the lock is free again whenever another message
// is sent from here.
KELO_API LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  switch (Msg) {
    // FALSE would make the creation of the window fail.
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(hWnd);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The pair marks the update area as painted even though nothing is drawn between the calls;
      // without it WM_PAINT would keep coming back.
      if (BeginPaint(hWnd, &ps)) EndPaint(hWnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return eraseBackground(hWnd, reinterpret_cast<HDC>(wParam));
    case WM_SETTEXT: {
      const auto* text = reinterpret_cast<LPCWSTR>(lParam);
      return withWindow(hWnd, LRESULT{FALSE}, [&](WindowManager&, Lock&, Window& w) {
        // A null text empties the title instead of failing.
        w.text = text ? std::u16string(text) : std::u16string();
        return LRESULT{TRUE};
      });
    }
    case WM_GETTEXT: {
      std::u16string text;
      if (!withWindow(hWnd, false, [&](WindowManager&, Lock&, Window& w) {
            text = w.text;
            return true;
          })) {
        return 0;
      }
      // wParam is the capacity with the terminator: for "Hello" and 4, the buffer gets "Hel" and
      // the answer is 3.
      return copyText(text, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
    }
    case WM_GETTEXTLENGTH:
      return withWindow(hWnd, LRESULT{0},
                        [](WindowManager&, Lock&, Window& w) { return static_cast<LRESULT>(w.text.size()); });
    case WM_ACTIVATE:
      // A late WM_ACTIVATE of a window that lost the activation again must not
      // take it back.
      if (LOWORD(wParam) != WA_INACTIVE && GetActiveWindow() == hWnd) SetFocus(hWnd);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of the command are not part of its number and are masked off. WM_CLOSE
      // is sent rather than the window destroyed at once, so its procedure can still refuse.
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageW(hWnd, WM_CLOSE, 0, 0);
      return 0;
    default:
      return 0;
  }
}

KELO_API LRESULT WINAPI CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return WindowManager::callProcedure(lpPrevWndFunc, hWnd, Msg, wParam, lParam);
}

KELO_API BOOL WINAPI IsWindow(HWND hWnd) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return FALSE;
  auto lock = manager->lock();
  // True only for the moment of the lookup: once the lock is released, another thread may destroy
  // the window.
  return manager->window(lock, hWnd) ? TRUE : FALSE;
}

KELO_API BOOL WINAPI IsWindowVisible(HWND hWnd) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return FALSE;
  auto lock = manager->lock();
  Window* w = manager->window(lock, hWnd);
  return w && manager->visible(*w) ? TRUE : FALSE;
}

KELO_API BOOL WINAPI IsWindowEnabled(HWND hWnd) {
  // Looks at the window's own style only; a disabled parent does not count.
  return withWindow(hWnd, FALSE, [](WindowManager&, Lock&, Window& w) { return (w.style & WS_DISABLED) ? FALSE : TRUE; });
}

// Returns whether the window was disabled before, so FALSE means either that it was enabled or
// that there is no such window.
KELO_API BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable) {
  bool changed = false;
  const BOOL wasDisabled = withWindow(hWnd, FALSE, [&](WindowManager&, Lock&, Window& w) {
    const bool disabled = (w.style & WS_DISABLED) != 0;
    // Equal values mean a change, because one says disabled and the other asks for enabled: a
    // disabled window (true) with bEnable TRUE changes, while an enabled one (false) with TRUE
    // does not.
    changed = disabled == static_cast<bool>(bEnable);
    if (bEnable) w.style &= ~static_cast<DWORD>(WS_DISABLED);
    else w.style |= WS_DISABLED;
    return disabled ? TRUE : FALSE;
  });
  // Sent after the lock is released, since it runs the window's procedure, and only on a real
  // change. The style is already updated, so the procedure sees the new state.
  if (changed) SendMessageW(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
  return wasDisabled;
}

KELO_API BOOL WINAPI IsChild(HWND hWndParent, HWND hWnd) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return FALSE;
  auto lock = manager->lock();
  // Both lookups and the walk share one lock, so the tree cannot change between them.
  return WindowManager::isDescendant(manager->window(lock, hWndParent), manager->window(lock, hWnd)) ? TRUE : FALSE;
}

// A window that is not a child answers with its owner, unlike GA_PARENT in GetAncestor, which
// looks at the parent link alone.
KELO_API HWND WINAPI GetParent(HWND hWnd) {
  return withWindow(hWnd, HWND{nullptr}, [](WindowManager&, Lock&, Window& w) {
    return handleOf(w.isChild() ? w.parent : w.owner);
  });
}

KELO_API HWND WINAPI GetWindow(HWND hWnd, UINT uCmd) {
  return withWindow(hWnd, HWND{nullptr}, [&](WindowManager& manager, Lock&, Window& w) -> HWND {
    if (uCmd == GW_OWNER) return handleOf(w.owner);
    if (uCmd == GW_CHILD) return w.children.empty() ? nullptr : w.children.front()->handle;
    // The owner and child commands are the two highest and are done by now, so only 0 to 3 remain.
    // That is why the default case below can stand for GW_HWNDPREV.
    if (uCmd > GW_CHILD) {
      api::setLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    const auto& list = manager.siblings(w);
    const auto at = std::find(list.begin(), list.end(), &w);
    // Past this check the list holds at least this window, so front() and back() are valid.
    if (at == list.end()) return nullptr;
    switch (uCmd) {
      case GW_HWNDFIRST:
        return list.front()->handle;
      case GW_HWNDLAST:
        return list.back()->handle;
      case GW_HWNDNEXT:
        return at + 1 == list.end() ? nullptr : (*(at + 1))->handle;
      default:  // GW_HWNDPREV
        return at == list.begin() ? nullptr : (*(at - 1))->handle;
    }
  });
}

KELO_API HWND WINAPI GetAncestor(HWND hwnd, UINT gaFlags) {
  return withWindow(hwnd, HWND{nullptr}, [&](WindowManager&, Lock&, Window& w) -> HWND {
    switch (gaFlags) {
      case GA_PARENT:
        return handleOf(w.parent);
      case GA_ROOT:
        return WindowManager::topLevelOf(&w)->handle;
      // Climbs by turns to the top-level window and to its owner until there is none. For a button
      // in a dialog owned by a main window, GA_ROOT gives the dialog and this gives the main
      // window.
      case GA_ROOTOWNER: {
        Window* root = WindowManager::topLevelOf(&w);
        while (root->owner) root = WindowManager::topLevelOf(root->owner);
        return root->handle;
      }
      default:
        api::setLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
  });
}

KELO_API DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
  DWORD process = 0;
  const DWORD thread = withWindow(hWnd, DWORD{0}, [&](WindowManager&, Lock&, Window& w) {
    process = w.queue->processId;
    return static_cast<DWORD>(w.queue->threadId);
  });
  // Without such a window the caller's variable keeps its value.
  if (lpdwProcessId && thread) *lpdwProcessId = process;
  return thread;
}

// Returns the first top-level window that fits both filters; a null filter fits any window. Titles
// are compared with the text as kept, without asking the window's procedure.
KELO_API HWND WINAPI FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return nullptr;
  Deferred deferred;
  HWND found = nullptr;
  {
    auto lock = manager->lock();
    manager->reap(lock, deferred);
    for (Window* w : manager->topLevel(lock)) {
      if (!WindowManager::alive(*w)) continue;
      if (lpClassName) {
        // Must come before the comparison by name: an atom is a small number in the pointer, not
        // the address of a text.
        if (IS_INTRESOURCE(lpClassName)) {
          if (w->windowClass->atom != static_cast<ATOM>(reinterpret_cast<uintptr_t>(lpClassName))) continue;
        } else if (!equalsIgnoreCase(w->windowClass->name, lpClassName)) {
          continue;
        }
      }
      if (lpWindowName && !equalsIgnoreCase(w->text, lpWindowName)) continue;
      found = w->handle;
      break;
    }
  }
  manager->finish(deferred);
  // Set after finish has run, so that this is the error the caller reads.
  if (!found) api::setLastError(ERROR_NOT_FOUND);
  return found;
}

namespace {

// Lists each child directly before its own descendants: with children A and B, and A1 inside A,
// the order is A, A1, B. Handles are kept because Window pointers are valid only under the lock.
void collectDescendants(const Window& w, std::vector<HWND>& out) {
  for (const Window* child : w.children) {
    out.push_back(child->handle);
    collectDescendants(*child, out);
  }
}

// Runs on a copied list with no lock held, so the callback may itself create or destroy windows.
// New ones are not visited. The result is TRUE even when the callback stops the walk early.
BOOL enumerate(const std::vector<HWND>& windows, WNDENUMPROC proc, LPARAM lParam) {
  for (HWND window : windows) {
    // An earlier callback may have destroyed this window, so it is checked just before its turn.
    if (IsWindow(window) && !proc(window, lParam)) break;
  }
  return TRUE;
}

}  // namespace

KELO_API BOOL WINAPI EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam) {
  if (!lpEnumFunc) {
    api::setLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return FALSE;
  std::vector<HWND> windows;
  {
    auto lock = manager->lock();
    for (Window* w : manager->topLevel(lock)) {
      if (WindowManager::alive(*w)) windows.push_back(w->handle);
    }
  }
  return enumerate(windows, lpEnumFunc, lParam);
}

KELO_API BOOL WINAPI EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam) {
  if (!lpEnumFunc) {
    api::setLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // No parent means the top-level windows, without their children.
  if (!hWndParent) return EnumWindows(lpEnumFunc, lParam);
  std::vector<HWND> windows;
  // Only an invalid parent fails; one without children gives TRUE and no callbacks.
  if (!withWindow(hWndParent, false, [&](WindowManager&, Lock&, Window& w) {
        collectDescendants(w, windows);
        return true;
      })) {
    return FALSE;
  }
  return enumerate(windows, lpEnumFunc, lParam);
}

KELO_API int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
  if (!lpString || nMaxCount <= 0) return 0;
  // Terminated before any lookup, so a failure further on leaves an empty text in the buffer.
  lpString[0] = 0;
  bool own = false;
  std::u16string text;
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return 0;
  if (!withWindow(hWnd, false, [&](WindowManager& m, Lock&, Window& w) {
        // Decided under the lock but acted on after it, because SendMessageW runs the window's
        // procedure. If that procedure answers WM_GETTEXT in its own way, the window's thread and
        // other threads can get different texts.
        own = m.isCaller(*w.queue);
        text = w.text;
        return true;
      })) {
    return 0;
  }
  // The window's own thread asks its procedure; any other reads the text as it is
  // kept, without waiting for the window's thread.
  if (own) return static_cast<int>(SendMessageW(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount), reinterpret_cast<LPARAM>(lpString)));
  return copyText(text, lpString, nMaxCount);
}

// Follows the same rule as GetWindowTextW, so length and text come from the same source. The
// terminator is not counted; a buffer needs one character more.
KELO_API int WINAPI GetWindowTextLengthW(HWND hWnd) {
  bool own = false;
  int length = 0;
  if (!withWindow(hWnd, false, [&](WindowManager& m, Lock&, Window& w) {
        own = m.isCaller(*w.queue);
        length = static_cast<int>(w.text.size());
        return true;
      })) {
    return 0;
  }
  if (own) return static_cast<int>(SendMessageW(hWnd, WM_GETTEXTLENGTH, 0, 0));
  return length;
}

KELO_API BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return FALSE;
  // Setting goes through the window's procedure even from another thread. Waiting also keeps
  // lpString valid until the message has been handled.
  const SendResult sent = manager->send(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString), CrossThread::Wait);
  // An error means the message was not delivered. A delivered message that the procedure answers
  // with 0 also gives FALSE, but sets no error here.
  if (sent.error != ERROR_SUCCESS) {
    api::setLastError(sent.error);
    return FALSE;
  }
  return sent.result ? TRUE : FALSE;
}

KELO_API int WINAPI GetDlgCtrlID(HWND hWnd) {
  return withWindow(hWnd, 0, [](WindowManager&, Lock&, Window& w) { return w.isChild() ? static_cast<int>(w.id) : 0; });
}

// Searches direct children only, from the top of the z-order, so the topmost wins when several
// share an id.
KELO_API HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem) {
  bool dialogFound = false;
  const HWND found = withWindow(hDlg, HWND{nullptr}, [&](WindowManager&, Lock&, Window& w) -> HWND {
    dialogFound = true;
    for (const Window* child : w.children) {
      if (static_cast<int>(child->id) == nIDDlgItem) return child->handle;
    }
    return nullptr;
  });
  // dialogFound tells the two failures apart: for an invalid hDlg, withWindow has already set its
  // own error, which must not be overwritten.
  if (!found && dialogFound) api::setLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return found;
}
