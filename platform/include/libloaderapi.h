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

// ---- Resources ----------------------------------------------------------------
//
// Resources are identified by number: MAKEINTRESOURCE(id), or the text "#id".
// Each look-up picks the version for the phone's user-interface language: the
// exact language, else one of the same primary language, else English (United
// States), else any.

#define RT_CURSOR MAKEINTRESOURCE(1)
#define RT_BITMAP MAKEINTRESOURCE(2)
#define RT_ICON MAKEINTRESOURCE(3)
#define RT_MENU MAKEINTRESOURCE(4)
#define RT_DIALOG MAKEINTRESOURCE(5)
#define RT_STRING MAKEINTRESOURCE(6)
#define RT_RCDATA MAKEINTRESOURCE(10)
#define RT_GROUP_ICON MAKEINTRESOURCE(14)

#define MAKELANGID(primary, sub) ((WORD)((((WORD)(sub)) << 10) | (WORD)(primary)))
#define PRIMARYLANGID(lang) ((WORD)(lang) & 0x3FF)
#define SUBLANGID(lang) ((WORD)(lang) >> 10)
#define LANG_NEUTRAL 0x00
#define SUBLANG_NEUTRAL 0x00

// The phone's user-interface language: HKEY_CURRENT_USER\MUI "CurLang", or 0x0409
// (English, United States) when it is not set.
KELO_API LANGID WINAPI GetUserDefaultUILanguage(void);

// Copies at most cchBufferMax - 1 characters of text uID and a terminator and
// returns the number copied; 0, with lpBuffer[0] set to 0, when the module has no
// such text. With cchBufferMax 0, lpBuffer is taken as a const WCHAR** and
// receives a read-only pointer to the (terminated) text, whose length is
// returned.
KELO_API int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);

// The raw bytes of a resource (a text's are its UTF-16 characters without a
// terminator); they stay valid while the module is loaded. FindResourceExW with
// language 0 uses the user-interface language. Errors: ERROR_RESOURCE_TYPE_NOT_FOUND,
// ERROR_RESOURCE_NAME_NOT_FOUND, ERROR_INVALID_HANDLE for an unknown module.
KELO_API HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
KELO_API HRSRC WINAPI FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage);
KELO_API HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo);
KELO_API LPVOID WINAPI LockResource(HGLOBAL hResData);
KELO_API DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo);
