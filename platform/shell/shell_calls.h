// The shell calls of aygshell.h behind their exported names, so that the
// phone module "aygshell.dll" can hand its exports to them (a module's export
// of the same name as the platform's would only find itself).
#pragma once

#include "aygshell.h"

namespace kelo::shell {

BOOL fullScreen(HWND window, DWORD state);
BOOL sipPreference(HWND window, SIPSTATE state);
BOOL doneButton(HWND window, DWORD state);
void idleTimerResetEx(DWORD flags);
BOOL createMenuBar(SHMENUBARINFO* info);

}  // namespace kelo::shell
