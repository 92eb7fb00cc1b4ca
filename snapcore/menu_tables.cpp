// The menu data of the capture pages.
#include "menu_tables.h"

#include <algorithm>
#include <array>

namespace {

constexpr int kNone = -1;

// The same rows stand in entry 19 of kMenus, which FindMenu returns; change both together.
constexpr MenuRow kMp4Rows[3] = {{2056, 24}, {2055, 25}, {2054, 26}};
constexpr MenuRow k3gpRows[3] = {{2060, kNone}, {2066, 92}, {2065, 93}};

// Indexed by menu number; entries 0, 15 and 16 are not menus (rowCount -1).
// The macro lists (7, 21) follow their setting: value 0 off, 1 on.
constexpr std::array<MenuDefinition, 25> kMenus = {{
    {0, 0, -1, {}, false},
    {2031, 44, 2, {{2044, 0}, {2043, 1}}, false},
    {2312, 109, 2, {{2005, 111}, {2004, 112}}, false},
    {2032, 46, 3, {{2009, 11}, {2048, 12}, {2045, 13}}, false},
    // Row 0's icon is 98 + CMmsModeSize, filled in when drawn.
    {2033, 48, 6, {{2060, 98}, {2059, 21}, {2058, 22}, {2057, 23}, {2056, 24}, {2054, 26}}, true},
    {2034, 50, 3, {{2007, 2}, {2062, 3}, {2061, 4}}, false},
    {2035, 52, 3, {{2009, 5}, {2064, 6}, {2063, 7}}, false},
    {2036, 54, 2, {{2005, kNone}, {2004, 8}}, false},
    {2037, 56, 5, {{2204, kNone}, {2203, kNone}, {2202, kNone}, {2201, kNone}, {2200, kNone}}, false},
    {2038, 58, 3, {{2005, kNone}, {2069, 14}, {2068, 15}}, false},
    {2039, 60, 2, {{2005, kNone}, {2071, 16}}, false},
    {2040, 62, 6, {{2079, kNone}, {2106, kNone}, {2107, kNone}, {2108, kNone}, {2109, kNone}, {2110, kNone}}, false},
    {2041, 64, 4, {{2007, kNone}, {2075, 18}, {2074, 19}, {2073, 20}}, false},
    {2042, 66, 2, {{2077, 9}, {2076, 10}}, false},
    {2001, 68, 0, {}, false},
    {0, 0, -1, {}, false},
    {0, 0, -1, {}, false},
    {2031, 44, 2, {{2044, 0}, {2043, 1}}, false},
    {2037, 56, 5, {{2204, kNone}, {2203, kNone}, {2202, kNone}, {2201, kNone}, {2200, kNone}}, false},
    {2078, 48, 3, {{2056, 24}, {2055, 25}, {2054, 26}}, true},
    {2035, 52, 2, {{2004, 6}, {2005, kNone}}, false},
    {2036, 54, 2, {{2005, kNone}, {2004, 8}}, false},
    {2042, 66, 2, {{2077, 9}, {2076, 10}}, false},
    {2041, 64, 4, {{2007, kNone}, {2075, 18}, {2074, 19}, {2073, 20}}, false},
    {2001, 68, 0, {}, false},
}};

// Each screen lists its menus and their count, followed by the number of screens and the first
// menu of the second one. Menu 9 is therefore on the second screen here (9 >= 9) but on the first
// in layout B (9 < 10). Positions beyond the count are zero and must not be read as menus.
constexpr MenuBar kPhotoBarA = {{{{1, 3, 4, 5, 6, 7, 8}, 7}, {{9, 10, 11, 12, 13, 14}, 6}}, 2, 9};
constexpr MenuBar kPhotoBarB = {{{{1, 2, 3, 4, 5, 8, 9}, 7}, {{10, 11, 12, 13, 14}, 5}}, 2, 10};
constexpr MenuBar kVideoBarA = {{{{17, 18, 19, 20, 21, 22, 23}, 7}, {{24}, 1}}, 2, 24};
// Everything fits on one screen, since 20 and 21 are left out; ScreenOf then ignores the final 0.
constexpr MenuBar kVideoBarB = {{{{17, 18, 19, 22, 23, 24}, 6}, {{}, 0}}, 1, 0};

}  // namespace

const MenuDefinition* FindMenu(int menu) {
  // The range is tested before the array is indexed. Menus 14 and 24 have a row count of 0, not
  // -1, so they are returned although they have no list.
  if (menu < 0 || menu >= static_cast<int>(kMenus.size()) || kMenus[menu].rowCount < 0) return nullptr;
  return &kMenus[menu];
}

const MenuRow* VideoSizeRows(bool threeGp) { return threeGp ? k3gpRows : kMp4Rows; }

const MenuBar& BarOf(bool video, LayoutId layout) {
  if (video) return layout == LayoutId::A ? kVideoBarA : kVideoBarB;
  return layout == LayoutId::A ? kPhotoBarA : kPhotoBarB;
}

bool MenuOnBar(int menu, LayoutId layout) {
  // Rejects 0, 15 and 16 before a page is chosen, because BarOf would otherwise treat them as
  // photo menus.
  if (!IsPhotoMenu(menu) && !IsVideoMenu(menu)) return false;
  const MenuBar& bar = BarOf(IsVideoMenu(menu), layout);
  for (int s = 0; s < bar.screenCount; ++s) {
    const BarScreen& screen = bar.screens[s];
    // Searches only the filled slots. Menu 2 is not found in layout A, nor is menu 6 in layout B.
    if (std::find(screen.menus, screen.menus + screen.count, menu) != screen.menus + screen.count) return true;
  }
  return false;
}

int NextBarMenu(int menu, bool right, LayoutId layout, int launch) {
  if (!IsPhotoMenu(menu) && !IsVideoMenu(menu)) return menu;
  const bool b = layout == LayoutId::B;
  // Launch-mode jumps come first because they override the layout rules; a menu without a case
  // falls through to those. Going right in layout A from 3 visits 4, 6, 7, 8, 9, 11, 12 and 14,
  // then 3 again.
  if (launch == 2) {
    if (right) {
      switch (menu) {
        case 4: return b ? 8 : 6;
        case 9: return 11;
        case 12: return 14;
        case 14: return 3;
        case 17: return 18;
        case 21: return 23;
        case 24: return 18;
        default: break;
      }
    } else {
      switch (menu) {
        case 3: return 14;
        case 6: return 4;
        case 11: return 9;
        case 14: return 12;
        case 18: return 24;
        case 23: return b ? 19 : 21;
        default: break;
      }
    }
  }
  if (launch == 1) {
    if (right && menu == 9) return 11;
    if (!right && menu == 11) return 9;
  }
  // Steps over menus that are absent from the layout's bar: 6, 7, 20 and 21 in B, 2 in A. These
  // gaps must agree with the bar tables above.
  if (b) {
    if (right && menu == 5) return 8;
    if (right && menu == 19) return 22;
    if (!right && menu == 8) return 5;
    if (!right && menu == 22) return 19;
  } else {
    if (right && menu == 1) return 3;
    if (!right && menu == 3) return 1;
  }
  // The plain step wraps within the page: right from 14 gives 1, and left from 17 gives 24.
  const int first = IsPhotoMenu(menu) ? 1 : 17;
  const int last = IsPhotoMenu(menu) ? 14 : 24;
  if (right) return menu == last ? first : menu + 1;
  return menu == first ? last : menu - 1;
}

int IndicatorShortcut(bool video, int slot) {
  static constexpr int kPhoto[10] = {1, 2, 5, 7, 13, 3, 9, 10, 12, 4};
  static constexpr int kVideo[10] = {17, 0, 0, 21, 22, 0, 0, 0, 23, 19};
  // Both tables have ten entries, for tap elements 150 to 159; any other slot gives 0, the same
  // answer as a slot without a shortcut.
  if (slot < 0 || slot > 9) return 0;
  return video ? kVideo[slot] : kPhoto[slot];
}

bool ShortcutAllowed(bool video, int menu, int launch) {
  // Launch 1 differs from the ordinary photo list only by lacking menu 10. Slot 3 leads to menu 7
  // or 21, which stand in none of these lists, so that shortcut is refused on both pages.
  static constexpr int kPhoto0[] = {1, 2, 3, 4, 5, 9, 10, 12, 13};
  static constexpr int kPhoto1[] = {1, 2, 3, 4, 5, 9, 12, 13};
  static constexpr int kPhoto2[] = {3, 9, 12};
  static constexpr int kVideo01[] = {17, 19, 22, 23};
  static constexpr int kVideo2[] = {23};
  // Taking the array by reference keeps its length, so lists of different sizes can share one
  // search.
  auto in = [menu](const auto& list) { return std::find(std::begin(list), std::end(list), menu) != std::end(list); };
  if (video) return launch == 2 ? in(kVideo2) : in(kVideo01);
  if (launch == 2) return in(kPhoto2);
  // Launch values other than 1 and 2 use the ordinary photo list. The value 0 from
  // IndicatorShortcut is in no list and is refused.
  return launch == 1 ? in(kPhoto1) : in(kPhoto0);
}
