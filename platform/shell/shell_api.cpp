// aygshell.h: full screen, input panel, done button and the idle timer, kept
// per window in the phone's shell state.
#include "kernel/api_support.h"
#include "shell/shell_calls.h"
#include "shell/shell_state.h"
#include "winuser.h"

namespace kelo::shell {

namespace {

constexpr DWORD kFullScreenFlags = SHFS_SHOWTASKBAR | SHFS_HIDETASKBAR | SHFS_SHOWSIPBUTTON | SHFS_HIDESIPBUTTON |
                                   SHFS_SHOWSTARTICON | SHFS_HIDESTARTICON;
constexpr DWORD kDoneButtonFlags = SHDB_SHOW | SHDB_HIDE | SHDB_SHOWCANCEL;

// Returns FALSE so that a failed check can set the last error and leave in one statement.
BOOL fail(DWORD error) {
  api::setLastError(error);
  return FALSE;
}

// True when `flags` has a bit of `a` and a bit of `b`, which is how opposite requests in one call
// are found.
bool both(DWORD flags, DWORD a, DWORD b) { return (flags & a) && (flags & b); }

// The shell of the calling thread's phone when `window` is one of its windows.
ShellState* shellFor(HWND window) {
  Phone* phone = currentPhone();
  if (!phone) {
    fail(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The window is checked before the caller looks at its flags, so a bad window together with bad
  // flags reports ERROR_INVALID_WINDOW_HANDLE.
  if (!IsWindow(window)) {
    fail(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return &ShellState::of(*phone);
}

}  // namespace

BOOL fullScreen(HWND window, DWORD state) {
  // A null result means shellFor has already set the last error.
  ShellState* shell = shellFor(window);
  if (!shell) return FALSE;
  // Opposite flags are refused here because applyFullScreen would quietly let the show flag win. A
  // state of 0 passes: it changes no bar but is still counted as a call.
  if ((state & ~kFullScreenFlags) || both(state, SHFS_SHOWTASKBAR, SHFS_HIDETASKBAR) ||
      both(state, SHFS_SHOWSIPBUTTON, SHFS_HIDESIPBUTTON) || both(state, SHFS_SHOWSTARTICON, SHFS_HIDESTARTICON))
    return fail(ERROR_INVALID_PARAMETER);
  shell->applyFullScreen(window, state);
  return TRUE;
}

BOOL sipPreference(HWND window, SIPSTATE state) {
  ShellState* shell = shellFor(window);
  if (!shell) return FALSE;
  // Both ends of the range are valid states.
  if (state < SIP_UP || state > SIP_INPUTDIALOG) return fail(ERROR_INVALID_PARAMETER);
  shell->setSipPreference(window, state);
  return TRUE;
}

BOOL doneButton(HWND window, DWORD state) {
  ShellState* shell = shellFor(window);
  if (!shell) return FALSE;
  // Unlike in fullScreen, 0 is refused, since the state is stored whole and would ask for nothing.
  // SHDB_SHOW together with SHDB_SHOWCANCEL is let through.
  if ((state & ~kDoneButtonFlags) || state == 0 || both(state, SHDB_SHOW, SHDB_HIDE) ||
      both(state, SHDB_SHOWCANCEL, SHDB_HIDE))
    return fail(ERROR_INVALID_PARAMETER);
  shell->setDoneButton(window, state);
  return TRUE;
}

void idleTimerResetEx(DWORD flags) {
  // Without a phone the reset is dropped and no error is set. The flags are passed on unchecked.
  if (Phone* phone = currentPhone()) ShellState::of(*phone).resetIdleTimer(flags);
}

}  // namespace kelo::shell

KELO_API BOOL WINAPI SHFullScreen(HWND hwndRequester, DWORD dwState) {
  return kelo::shell::fullScreen(hwndRequester, dwState);
}

KELO_API BOOL WINAPI SHSipPreference(HWND hwnd, SIPSTATE st) { return kelo::shell::sipPreference(hwnd, st); }

KELO_API BOOL WINAPI SHDoneButton(HWND hwndRequester, DWORD dwState) {
  return kelo::shell::doneButton(hwndRequester, dwState);
}

KELO_API void WINAPI SHIdleTimerResetEx(DWORD dwFlags) { kelo::shell::idleTimerResetEx(dwFlags); }
