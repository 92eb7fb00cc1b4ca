// What the platform's message boxes tell the simulator's scripts and the tests.
#pragma once

#include "winuser.h"

namespace kelo::user {

inline constexpr const char16_t* kMessageBoxClass = u"MessageBox";

// Sent to a box of the "MessageBox" class (from any thread): wParam a button's id,
// lParam a RECT* that receives the button's screen rectangle. TRUE when the box
// has that button.
inline constexpr UINT kMessageBoxGetButtonRect = WM_USER + 0x100;

}  // namespace kelo::user
