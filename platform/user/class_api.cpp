// RegisterClassW, UnregisterClassW, GetClassInfoW and GetClassNameW.
#include "user/user_api.h"
#include "winerror.h"

using namespace kelo;
using namespace kelo::user;

namespace {

constexpr size_t kMaxClassName = 255;

// The IS_INTRESOURCE test has to come before the length: such a value is a small integer in
// pointer form, and reading it as a string would fault. A real string must hold 1 to 255 code
// units, so an empty name and one of 256 both fail.
bool validName(LPCWSTR name) {
  if (!name) return false;
  if (IS_INTRESOURCE(name)) return true;
  const size_t length = std::char_traits<char16_t>::length(name);
  return length > 0 && length <= kMaxClassName;
}

}  // namespace

KELO_API ATOM WINAPI RegisterClassW(const WNDCLASSW* lpWndClass) {
  // validName also admits atoms, which suit lookups, but a new class needs a real string to store,
  // so atoms are turned down here by a test of their own.
  if (!lpWndClass || !lpWndClass->lpfnWndProc || !lpWndClass->lpszClassName ||
      IS_INTRESOURCE(lpWndClass->lpszClassName) || !validName(lpWndClass->lpszClassName) ||
      lpWndClass->cbClsExtra < 0 || lpWndClass->cbWndExtra < 0) {
    api::setLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return 0;
  ThreadObject* thread = manager->callerThread();
  if (!thread) {
    api::setLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  WindowClass wc;
  wc.name = lpWndClass->lpszClassName;
  wc.processId = thread->process().id();
  wc.process = thread->processPointer();
  wc.instance = lpWndClass->hInstance;
  wc.style = lpWndClass->style;
  wc.proc = lpWndClass->lpfnWndProc;
  wc.classExtra = lpWndClass->cbClsExtra;
  wc.windowExtra = lpWndClass->cbWndExtra;
  wc.icon = lpWndClass->hIcon;
  wc.cursor = lpWndClass->hCursor;
  wc.background = lpWndClass->hbrBackground;
  // A menu is given by number or by string, and just one of the two fields is set. GetClassInfoW
  // looks at menuId first and so hands back the form that was registered.
  if (lpWndClass->lpszMenuName) {
    if (IS_INTRESOURCE(lpWndClass->lpszMenuName)) {
      wc.menuId = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(lpWndClass->lpszMenuName));
    } else {
      wc.menuName = lpWndClass->lpszMenuName;
    }
  }
  DWORD error = ERROR_SUCCESS;
  ATOM atom;
  {
    // The inner scope ends the lock before the last error is set. registerClass reports its reason
    // through error, which counts only when the atom is 0.
    auto lock = manager->lock();
    atom = manager->registerClass(lock, std::move(wc), error);
  }
  if (!atom) api::setLastError(error);
  return atom;
}

KELO_API BOOL WINAPI UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return FALSE;
  ThreadObject* thread = manager->callerThread();
  if (!thread) {
    api::setLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A null, empty or overlong name is answered like an unknown class here, whereas GetClassInfoW
  // calls it an invalid parameter.
  if (!validName(lpClassName)) {
    api::setLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // reap fills this under the lock, and finish works it off after the lock scope has closed,
  // whether or not the class could be unregistered. The last error is set after finish, so nothing
  // done there can replace it.
  Deferred deferred;
  DWORD error;
  {
    auto lock = manager->lock();
    // Windows of ended threads no longer hold their class.
    manager->reap(lock, deferred);
    error = manager->unregisterClass(lock, lpClassName, hInstance, thread->process().id());
  }
  manager->finish(deferred);
  if (error != ERROR_SUCCESS) {
    api::setLastError(error);
    return FALSE;
  }
  return TRUE;
}

KELO_API BOOL WINAPI GetClassInfoW(HINSTANCE hInstance, LPCWSTR lpClassName, LPWNDCLASSW lpWndClass) {
  if (!lpWndClass || !validName(lpClassName)) {
    api::setLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return FALSE;
  ThreadObject* thread = manager->callerThread();
  // A caller without a thread object is not refused as above; the lookup goes ahead with process
  // id 0.
  const uint32_t processId = thread ? thread->process().id() : 0;
  // The lock stays held while the fields are copied out of the record.
  auto lock = manager->lock();
  auto wc = manager->findClass(lock, lpClassName, hInstance, processId);
  if (!wc) {
    lock.unlock();
    api::setLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  lpWndClass->style = wc->style;
  lpWndClass->lpfnWndProc = wc->proc;
  lpWndClass->cbClsExtra = wc->classExtra;
  lpWndClass->cbWndExtra = wc->windowExtra;
  lpWndClass->hInstance = wc->instance;
  lpWndClass->hIcon = wc->icon;
  lpWndClass->hCursor = wc->cursor;
  lpWndClass->hbrBackground = wc->background;
  // The names point into the class record, which lives while it is registered.
  lpWndClass->lpszMenuName =
      wc->menuId ? MAKEINTRESOURCE(wc->menuId) : (wc->menuName.empty() ? nullptr : wc->menuName.c_str());
  lpWndClass->lpszClassName = wc->name.c_str();
  return TRUE;
}

KELO_API int WINAPI GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount) {
  if (!lpClassName || nMaxCount <= 0) {
    api::setLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The name is copied inside the callback and written to the caller's buffer only after
  // withWindow has returned. If the window is not found, the buffer stays untouched.
  std::u16string name;
  const bool found = withWindow(hWnd, false, [&](WindowManager&, Lock&, Window& w) {
    name = w.windowClass->name;
    return true;
  });
  return found ? copyText(name, lpClassName, nMaxCount) : 0;
}
