/*
 * Builds the table of predefined window classes, pairing each class name with its procedure, its
 * style and, where it has one, its fixed atom. The common-controls initialisers at the end
 * register nothing, as the trackbar class is already in this table.
 */
#include "controls/control_classes.h"

#include "commctrl.h"
#include "controls/control_support.h"
#include "kernel/api_support.h"
#include "winerror.h"
#include "winuser.h"

namespace kelo::controls {

namespace {

// The predefined atoms of the classes.
constexpr ATOM kButtonAtom = 0x0080;
constexpr ATOM kEditAtom = 0x0081;
constexpr ATOM kStaticAtom = 0x0082;
constexpr ATOM kComboBoxAtom = 0x0085;

// Adds CS_GLOBALCLASS to each class, so that windows of any module can be made from it.
user::WindowClass makeClass(const char16_t* name, ATOM atom, WNDPROC proc, UINT style) {
  user::WindowClass wc;
  wc.name = name;
  wc.atom = atom;
  wc.proc = proc;
  wc.style = style | CS_GLOBALCLASS;
  return wc;
}

}  // namespace

std::vector<user::WindowClass> predefinedClasses() {
  std::vector<user::WindowClass> classes;
  classes.push_back(makeClass(WC_BUTTONW, kButtonAtom, buttonProcedure, CS_HREDRAW | CS_VREDRAW));
  classes.push_back(makeClass(WC_EDITW, kEditAtom, editProcedure, 0));
  classes.push_back(makeClass(WC_STATICW, kStaticAtom, staticProcedure, 0));
  classes.push_back(makeClass(WC_COMBOBOXW, kComboBoxAtom, comboBoxProcedure, 0));
  classes.push_back(makeClass(kComboListClass, 0, comboListProcedure, 0));
  classes.push_back(makeClass(TRACKBAR_CLASSW, 0, trackbarProcedure, 0));
  return classes;
}

}  // namespace kelo::controls

using namespace kelo;

KELO_API void WINAPI InitCommonControls(void) {}

// Only the structure's size is checked; the requested control classes are not looked at, so a
// request for any of them succeeds.
KELO_API BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* lpInitCtrls) {
  if (!lpInitCtrls || lpInitCtrls->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
    api::setLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}
