// The application's menu bar.
#include <aygshell.h>

#include "helpers.h"

HWND CreateAppMenuBar(HINSTANCE resources, HWND parent) {
  SHMENUBARINFO info = {};
  info.cbSize = sizeof(info);
  info.hwndParent = parent;
  // SHCMBF_HMENU makes the shell read nToolBarId as a menu resource, so the two belong together.
  info.dwFlags = SHCMBF_HMENU;
  info.nToolBarId = 104;
  info.hInstRes = resources;
  return SHCreateMenuBar(&info) ? info.hwndMB : nullptr;
}
