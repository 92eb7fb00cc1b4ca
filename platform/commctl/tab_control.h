// The tab control's geometry, shared with the property sheet.
#pragma once

#include "windef.h"

namespace kelo::commctl {

// The height of the band of tabs.
inline constexpr int kTabBandHeight = 24;

// Colours of the phone's controls.
inline constexpr COLORREF kControlBackground = 0x00FFFFFF;  // white
inline constexpr COLORREF kControlText = 0x00000000;        // black
inline constexpr COLORREF kHighlight = 0x00FF0000;          // blue (0x001F in RGB565)
inline constexpr COLORREF kHighlightText = 0x00FFFFFF;
inline constexpr COLORREF kLine = 0x00808080;  // grey: borders, disabled text

}  // namespace kelo::commctl
