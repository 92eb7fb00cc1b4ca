// The library's attach notification.
#include "globals.h"

KELO_EXPORT BOOL DllMain(HANDLE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) moduleHandle = static_cast<HINSTANCE>(instance);
  return TRUE;
}
