// aygshell.dll: the shell's calls under their own names, for GetProcAddress.
#include "aygshell.h"
#include "shell/shell_calls.h"

// Passes its arguments on unchanged, as each export here does; the work is in kelo::shell.
KELO_EXPORT BOOL WINAPI SHFullScreen(HWND hwndRequester, DWORD dwState) {
  return kelo::shell::fullScreen(hwndRequester, dwState);
}

KELO_EXPORT BOOL WINAPI SHSipPreference(HWND hwnd, SIPSTATE st) { return kelo::shell::sipPreference(hwnd, st); }

KELO_EXPORT BOOL WINAPI SHDoneButton(HWND hwndRequester, DWORD dwState) {
  return kelo::shell::doneButton(hwndRequester, dwState);
}

KELO_EXPORT void WINAPI SHIdleTimerResetEx(DWORD dwFlags) { kelo::shell::idleTimerResetEx(dwFlags); }

// A null or malformed pmbi is refused in createMenuBar, which also sets the last error.
KELO_EXPORT BOOL WINAPI SHCreateMenuBar(PSHMENUBARINFO pmbi) { return kelo::shell::createMenuBar(pmbi); }
