// Window data (SetWindowLongW, GetWindowLongW) and window properties.
#include <cstring>
#include <utility>

#include "strings/unicode.h"
#include "user/user_api.h"
#include "winerror.h"

using namespace kelo;
using namespace kelo::user;

namespace {

// The bytes a positive offset addresses: a pointer-sized value where one fits in
// the extra bytes, else a 32-bit one; 0 when the offset is outside them.
size_t extraWidth(const Window& w, int index) {
  // With 12 extra bytes, an 8-byte LONG_PTR and a 4-byte LONG, offset 4 addresses bytes 4 to 11,
  // offset 8 only bytes 8 to 11, and offset 10 nothing. The negative test must come before the
  // cast, which would turn -1 into a huge offset that wraps in the sums below.
  if (index < 0) return 0;
  const auto offset = static_cast<size_t>(index);
  if (offset + sizeof(LONG_PTR) <= w.extra.size()) return sizeof(LONG_PTR);
  if (offset + sizeof(LONG) <= w.extra.size()) return sizeof(LONG);
  return 0;
}

// The index and width must come from extraWidth for the same window; nothing is checked again
// here. The bytes are copied with memcpy because an offset need not be aligned for the type. A
// 32-bit value is sign-extended on return, so stored bytes of 0xFFFFFFFF read back as -1.
LONG_PTR readExtra(const Window& w, int index, size_t width) {
  if (width == sizeof(LONG_PTR)) {
    LONG_PTR value;
    std::memcpy(&value, w.extra.data() + index, sizeof value);
    return value;
  }
  LONG value;
  std::memcpy(&value, w.extra.data() + index, sizeof value);
  return value;
}

void writeExtra(Window& w, int index, size_t width, LONG_PTR value) {
  if (width == sizeof(LONG_PTR)) {
    std::memcpy(w.extra.data() + index, &value, sizeof value);
  } else {
    // Only the low 32 bits are kept when the narrow width was chosen.
    const auto narrow = static_cast<LONG>(value);
    std::memcpy(w.extra.data() + index, &narrow, sizeof narrow);
  }
}

// Atom 0 marks a property that was set by string, so a string name and an integer name never match
// each other. The name must not be null: null counts as an integer name with atom 0 and would
// match any property set by string. The callers turn it away first.
bool sameName(const WindowProperty& property, LPCWSTR name) {
  if (IS_INTRESOURCE(name)) return property.atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
  return property.atom == 0 && equalsIgnoreCase(property.name, name);
}

// GWL_STYLE and GWL_EXSTYLE: the window hears WM_STYLECHANGING, which may change
// the new value, and WM_STYLECHANGED once it is set. No lock is held while it
// hears them.
LONG_PTR setStyle(HWND hWnd, int nIndex, DWORD value) {
  auto field = [nIndex](Window& w) -> DWORD& { return nIndex == GWL_STYLE ? w.style : w.exStyle; };
  STYLESTRUCT change{0, value};
  // The lambda returns true, so a false result can only be the fallback passed to withWindow,
  // meaning the lambda did not run.
  if (!withWindow(hWnd, false, [&](WindowManager&, Lock&, Window& w) {
        change.styleOld = field(w);
        return true;
      })) {
    return 0;
  }
  SendMessageW(hWnd, WM_STYLECHANGING, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(&change));
  STYLESTRUCT done{0, change.styleNew};
  // The window is looked up again by handle because its procedure may have destroyed it during
  // WM_STYLECHANGING. The old style is read again as well, in the same step as the write, since
  // the procedure may have set a style itself. WM_STYLECHANGED and the return value therefore
  // report the style that was really replaced.
  if (!withWindow(hWnd, false, [&](WindowManager&, Lock&, Window& w) {
        done.styleOld = std::exchange(field(w), change.styleNew);
        return true;
      })) {
    return 0;
  }
  SendMessageW(hWnd, WM_STYLECHANGED, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(&done));
  // The cast to LONG makes the result signed 32-bit, as in GetWindowLongW: a style of 0x80000000
  // comes back negative.
  return static_cast<LONG>(done.styleOld);
}

}  // namespace

KELO_API LONG_PTR WINAPI GetWindowLongW(HWND hWnd, int nIndex) {
  return withWindow(hWnd, LONG_PTR{0}, [&](WindowManager&, Lock&, Window& w) -> LONG_PTR {
    switch (nIndex) {
      case GWL_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w.proc);
      case GWL_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(w.instance);
      // One index serves two relations: a child reports its parent, any other window its owner,
      // and either gives 0 when there is none.
      case GWL_HWNDPARENT:
        return reinterpret_cast<LONG_PTR>(w.isChild() ? (w.parent ? w.parent->handle : nullptr)
                                                      : (w.owner ? w.owner->handle : nullptr));
      case GWL_ID:
        return w.id;
      case GWL_STYLE:
        return static_cast<LONG>(w.style);
      case GWL_EXSTYLE:
        return static_cast<LONG>(w.exStyle);
      case GWL_USERDATA:
        return w.userData;
      default:
        if (const size_t width = extraWidth(w, nIndex)) return readExtra(w, nIndex, width);
        // Extra bytes may legitimately hold 0, so the return value alone does not show that the
        // index was bad.
        api::setLastError(ERROR_INVALID_INDEX);
        return 0;
    }
  });
}

KELO_API LONG_PTR WINAPI SetWindowLongW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  // Styles are handled apart because setStyle sends messages between two lookups, which cannot
  // happen inside the withWindow call below, where the lock is held.
  if (nIndex == GWL_STYLE || nIndex == GWL_EXSTYLE) return setStyle(hWnd, nIndex, static_cast<DWORD>(dwNewLong));
  return withWindow(hWnd, LONG_PTR{0}, [&](WindowManager& m, Lock& lock, Window& w) -> LONG_PTR {
    LONG_PTR previous = 0;
    switch (nIndex) {
      case GWL_WNDPROC: {
        // Only the window's own process may subclass it.
        ThreadObject* caller = m.callerThread();
        if (!caller || caller->process().id() != w.queue->processId) {
          api::setLastError(ERROR_ACCESS_DENIED);
          return 0;
        }
        if (!dwNewLong) {
          api::setLastError(ERROR_INVALID_PARAMETER);
          return 0;
        }
        previous = reinterpret_cast<LONG_PTR>(w.proc);
        w.proc = reinterpret_cast<WNDPROC>(dwNewLong);
        return previous;
      }
      case GWL_HWNDPARENT: {
        // A child's link is its parent, not an owner, and this index does not move a window to
        // another parent.
        if (w.isChild()) {
          api::setLastError(ERROR_INVALID_PARAMETER);
          return 0;
        }
        previous = reinterpret_cast<LONG_PTR>(w.owner ? w.owner->handle : nullptr);
        // Naming a child window makes its top-level window the owner, as in WindowManager::create.
        Window* owner = WindowManager::topLevelOf(m.window(lock, reinterpret_cast<HWND>(dwNewLong)));
        // If A owns B and B owns C, making C the owner of A is refused, because walking up the
        // owners from C would come back to A.
        if (owner == &w || WindowManager::isOwnedBy(&w, owner)) {
          api::setLastError(ERROR_INVALID_PARAMETER);  // an owner cycle
          return 0;
        }
        w.owner = owner;
        return previous;
      }
      case GWL_ID:
        previous = w.id;
        w.id = dwNewLong;
        return previous;
      case GWL_USERDATA:
        previous = w.userData;
        w.userData = dwNewLong;
        return previous;
      default:
        if (const size_t width = extraWidth(w, nIndex)) {
          // The old value is read with the same width as the write, so it covers exactly the bytes
          // that are replaced.
          previous = readExtra(w, nIndex, width);
          writeExtra(w, nIndex, width, dwNewLong);
          return previous;
        }
        api::setLastError(ERROR_INVALID_INDEX);
        return 0;
    }
  });
}

KELO_API BOOL WINAPI SetPropW(HWND hWnd, LPCWSTR lpString, HANDLE hData) {
  if (!lpString) {
    api::setLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return withWindow(hWnd, FALSE, [&](WindowManager&, Lock&, Window& w) {
    // An existing entry is overwritten in place, so setting a name twice does not add a second
    // entry. RemovePropW relies on this when it stops at the first match.
    for (WindowProperty& property : w.properties) {
      if (sameName(property, lpString)) {
        property.data = hData;
        return TRUE;
      }
    }
    WindowProperty property;
    if (IS_INTRESOURCE(lpString)) property.atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(lpString));
    else property.name = lpString;
    property.data = hData;
    w.properties.push_back(std::move(property));
    return TRUE;
  });
}

KELO_API HANDLE WINAPI GetPropW(HWND hWnd, LPCWSTR lpString) {
  if (!lpString) return nullptr;
  return withWindow(hWnd, HANDLE{nullptr}, [&](WindowManager&, Lock&, Window& w) -> HANDLE {
    for (const WindowProperty& property : w.properties) {
      if (sameName(property, lpString)) return property.data;
    }
    return nullptr;
  });
}

KELO_API HANDLE WINAPI RemovePropW(HWND hWnd, LPCWSTR lpString) {
  if (!lpString) return nullptr;
  return withWindow(hWnd, HANDLE{nullptr}, [&](WindowManager&, Lock&, Window& w) -> HANDLE {
    for (auto it = w.properties.begin(); it != w.properties.end(); ++it) {
      if (sameName(*it, lpString)) {
        // The handle is copied out before erase ends the property's life. It is handed back to the
        // caller and not closed here.
        HANDLE data = it->data;
        w.properties.erase(it);
        return data;
      }
    }
    return nullptr;
  });
}
