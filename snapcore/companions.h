// Starting the phone's other programs with the camera's files.
#pragma once

#include <windows.h>

// Service 0 sends by e-mail, 1 as a multimedia message. E_FAIL when the service is
// unknown or the messaging program does not start.
HRESULT SendWithMessaging(const WCHAR* path, int service);
int StartContacts(WCHAR* commandLine);
int StartPictures(WCHAR* commandLine);
// Starts the Pictures application and, once its window is there, opens it on the
// folder of `path` (cut after its last backslash, in place).
int ReopenPictures(WCHAR* path);
HRESULT OpenWithShell(const WCHAR* file);
