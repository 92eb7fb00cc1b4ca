// The platform's predefined window classes: the standard controls and the
// trackbar. Every window manager registers them as it is made, so each phone
// has them from its first window on.
#pragma once

#include <vector>

#include "user/window.h"

namespace kelo::controls {

// "Button" (atom 0x0080), "Edit" (0x0081), "Static" (0x0082), "ComboBox"
// (0x0085), "msctls_trackbar32" and the combo box's drop-down list "ComboLBox";
// the window manager gives an atom to those without a fixed one.
std::vector<user::WindowClass> predefinedClasses();

LRESULT CALLBACK buttonProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK editProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK staticProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK comboBoxProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK comboListProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK trackbarProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace kelo::controls
