// Modules and resources.
//
// A module is a library installed in the phone's folders ("\Windows\Snapcore.dll").
// Module handles belong to one phone; NULL is never a module handle.
#pragma once

#include "windef.h"

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// A module may export BOOL DllMain(HANDLE module, DWORD reason, LPVOID reserved)
// with KELO_EXPORT. It is called with DLL_PROCESS_ATTACH after the module is
// loaded (FALSE fails the load with ERROR_DLL_INIT_FAILED, after a
// DLL_PROCESS_DETACH, and unloads it) and with DLL_PROCESS_DETACH before it is
// unloaded; reserved is non-NULL when that happens because the phone shuts down.
// Thread notifications are never sent.

// A bare name is searched in the calling process's executable's folder, then in
// "\Windows"; a name with a backslash is a path. Names compare without regard to
// case; a name without an extension gets ".dll". Loading a loaded module again
// returns the same handle and adds a reference. ERROR_MOD_NOT_FOUND when there is
// no such file, ERROR_BAD_EXE_FORMAT when it is no module.
KELO_API HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName);
KELO_API BOOL WINAPI FreeLibrary(HMODULE hLibModule);
// Since thread notifications are never sent, this only checks the handle.
KELO_API BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule);
// An export of the module itself; ERROR_PROC_NOT_FOUND when it has none of that
// name. Exports have names only: an ordinal finds nothing.
KELO_API FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
KELO_API FARPROC WINAPI GetProcAddressW(HMODULE hModule, LPCWSTR lpProcName);
// A loaded module by bare name or path, without a new reference; NULL names the
// calling process's executable.
KELO_API HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName);
// The module's phone path ("\Windows\Snapcore.dll"); NULL names the calling
// process's executable. Returns the length without the terminator. A path that
// does not fit is cut to nSize - 1 characters and terminated, nSize is returned
// and the last error is ERROR_INSUFFICIENT_BUFFER.
KELO_API DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
