// The scroll bars of windows (SB_VERT, SB_HORZ): their state, how they are drawn
// at the client area's edges, and the taps on them.
#pragma once

#include "windef.h"
#include "winuser.h"

namespace kelo::user {

// For DispatchMessageW: true when a stylus message was a tap or drag on one of
// the window's scroll bars and was used for it.
bool preDispatchScrollInput(const MSG& message);
// For EndPaint: draws the window's bars over what it painted.
void paintScrollBars(HWND window);

}  // namespace kelo::user
