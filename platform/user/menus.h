// Popup menus: the items behind an HMENU, for the menu API and for the code
// that shows a menu.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "windef.h"

namespace kelo::user {

struct MenuItem {
  UINT flags = 0;   // MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_POPUP, MF_SEPARATOR
  UINT_PTR id = 0;  // the command id, or the submenu for MF_POPUP
  std::u16string text;
};

// A copy of the menu's items; nothing for a handle that names no menu.
std::optional<std::vector<MenuItem>> menuItems(HMENU menu);

}  // namespace kelo::user
