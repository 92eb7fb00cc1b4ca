// The window classes of the common controls area: the platform's, which every
// process of the phone sees from the start.
#pragma once

#include <vector>

#include "user/window.h"
#include "winuser.h"

namespace kelo::commctl {

// "SysTabControl32", "SysListView32" and the property sheet's own class, for the window manager
// to add when it is made.
std::vector<user::WindowClass> windowClasses();

LRESULT CALLBACK tabControlProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK listViewProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// How long the stylus stays down on a list item before it is a hold (the
// context menu), in milliseconds.
inline constexpr UINT kListHoldMilliseconds = 500;
LRESULT CALLBACK propertySheetProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
inline constexpr const char16_t* kPropertySheetClass = u"PropertySheet";

}  // namespace kelo::commctl
