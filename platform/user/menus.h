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

// The window TrackPopupMenuEx shows, and its geometry: each item a row of
// kPopupItemHeight pixels (a separator kPopupSeparatorHeight), below a border
// of kPopupBorder pixels.
inline constexpr const char16_t* kPopupMenuClass = u"PopupMenu";
inline constexpr int kPopupItemHeight = 24;
inline constexpr int kPopupSeparatorHeight = 7;
inline constexpr int kPopupBorder = 1;

// A copy of the menu's items; nothing for a handle that names no menu.
std::optional<std::vector<MenuItem>> menuItems(HMENU menu);

}  // namespace kelo::user
