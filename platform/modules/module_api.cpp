// LoadLibraryW and the other module calls: argument checks over the calling
// thread's phone's ModuleTable.
#include <string>

#include "kernel/kernel.h"
#include "kernel/thread.h"
#include "kernel/thread_context.h"
#include "libloaderapi.h"
#include "modules/module_table.h"
#include "phone/phone.h"
#include "strings/unicode.h"
#include "winerror.h"

namespace {

void setLastError(DWORD error) { kelo::threadContext().lastError = error; }

// On null the last error is already set, so callers just return their failure value.
kelo::ModuleTable* callingModules() {
  kelo::Phone* phone = kelo::currentPhone();
  if (!phone) {
    setLastError(ERROR_NOT_READY);
    return nullptr;
  }
  return &phone->modules();
}

}  // namespace

HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName) {
  if (!lpLibFileName) {
    setLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  kelo::ModuleTable* modules = callingModules();
  if (!modules) return nullptr;
  // A module that is already loaded gains a reference and gives the same handle, so each
  // successful load needs its own FreeLibrary.
  const auto result = modules->load(lpLibFileName);
  if (!result.module) setLastError(result.error);
  return result.module;
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
  kelo::ModuleTable* modules = callingModules();
  if (!modules) return FALSE;
  // Zero means success. Dropping the last reference runs the module's detach call and unloads it
  // before this returns.
  if (const DWORD error = modules->free(hLibModule)) {
    setLastError(error);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule) {
  kelo::ModuleTable* modules = callingModules();
  if (!modules) return FALSE;
  // Only the handle is checked: ModuleTable calls entry points for process attach and detach, so
  // there are no thread calls to turn off.
  if (!modules->phonePath(hLibModule)) {
    setLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  kelo::ModuleTable* modules = callingModules();
  if (!modules) return nullptr;
  // A value up to 0xFFFF is an ordinal rather than a pointer and must not be read as text. No
  // ordinal is found, but a bad handle is reported first.
  if (!lpProcName || IS_INTRESOURCE(lpProcName)) {
    setLastError(modules->phonePath(hModule) ? ERROR_PROC_NOT_FOUND : ERROR_INVALID_HANDLE);
    return nullptr;
  }
  DWORD error = 0;
  // Fills in error only when it returns null.
  void* address = modules->symbol(hModule, lpProcName, error);
  if (!address) {
    setLastError(error);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(address);
}

FARPROC WINAPI GetProcAddressW(HMODULE hModule, LPCWSTR lpProcName) {
  // An ordinal passes through unconverted, since there is no string behind it.
  if (!lpProcName || IS_INTRESOURCE(lpProcName)) return GetProcAddress(hModule, reinterpret_cast<LPCSTR>(lpProcName));
  const std::string name = kelo::toUtf8(lpProcName);
  return GetProcAddress(hModule, name.c_str());
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName) {
  kelo::ModuleTable* modules = callingModules();
  if (!modules) return nullptr;
  // No reference is added in either case, so the result must not be freed. The executable is
  // registered the first time it is asked for.
  HMODULE module = lpModuleName ? modules->find(lpModuleName) : modules->callingExecutable();
  if (!module) setLastError(ERROR_MOD_NOT_FOUND);
  return module;
}

DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  kelo::ModuleTable* modules = callingModules();
  if (!modules) return 0;
  if (!hModule) hModule = modules->callingExecutable();
  // A process handle names that process's executable, as on the phone.
  std::optional<std::u16string> path;
  // Module handles carry a tag bit that kernel handles never set, so the two kinds cannot be
  // confused.
  if (auto process = kelo::currentPhone()->kernel().objectAs<kelo::ProcessObject>(hModule))
    path = process->exePath();
  else
    path = modules->phonePath(hModule);
  if (!path) {
    // The handle is still null only when the calling thread has no executable to name.
    setLastError(hModule ? ERROR_INVALID_HANDLE : ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (!lpFilename || nSize == 0) {
    setLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Strictly less leaves room for the terminator: a path of 10 units needs nSize 11.
  if (path->size() < nSize) {
    path->copy(lpFilename, path->size());
    lpFilename[path->size()] = 0;
    return static_cast<DWORD>(path->size());
  }
  // With nSize 10 the same path is cut to 9 units plus the terminator, and 10 is returned.
  path->copy(lpFilename, nSize - 1);
  lpFilename[nSize - 1] = 0;
  setLastError(ERROR_INSUFFICIENT_BUFFER);
  return nSize;
}
