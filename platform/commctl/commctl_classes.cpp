/*
 * Builds the class records that tie the tab control, the property sheet and the list view to their
 * window procedures, as a fresh vector on each call.
 */
#include "commctl/commctl_classes.h"

#include "commctrl.h"

namespace kelo::commctl {

std::vector<user::WindowClass> windowClasses() {
  std::vector<user::WindowClass> classes(3);
  classes[0].name = WC_TABCONTROLW;
  classes[0].style = CS_GLOBALCLASS;
  classes[0].proc = tabControlProcedure;
  classes[1].name = kPropertySheetClass;
  classes[1].proc = propertySheetProcedure;
  classes[1].windowExtra = sizeof(void*);  // the sheet's record
  // Win32 takes a system colour index plus one in place of a brush handle.
  classes[1].background = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  classes[2].name = WC_LISTVIEWW;
  classes[2].style = CS_GLOBALCLASS;
  classes[2].proc = listViewProcedure;
  return classes;
}

}  // namespace kelo::commctl
