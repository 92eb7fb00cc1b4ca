// The menus of the capture pages: their texts, bar icons and option lists, the
// bars that hold them on each page and layout, the left/right order along a bar
// and the indicator shortcuts of layout B. Plain data without platform calls.
#pragma once

#include "layout_table.h"

inline constexpr int kMenuPhotoNone = 0;
inline constexpr int kMenuVideoNone = 16;
inline constexpr int kMaxListRows = 6;

struct MenuRow {
  int text;  // resource text number
  int icon;  // skin bitmap, -1 for none
};

struct MenuDefinition {
  int nameText;  // shown in element 110 with the bar open; also the list's title
  int barIcon;   // normal bar bitmap; barIcon + 1 is the selected form
  int rowCount;  // 0: no list (the settings sheet menus)
  MenuRow rows[kMaxListRows];
  bool wideIcons;  // 27-pixel resolution and size icons (elements 93 + 2j)
};

// Menu `menu` (1..14, 17..24), or null for a number that is not a menu. Menu 19
// carries its mp4 rows here; the 3gp rows are VideoSizeRows(true).
const MenuDefinition* FindMenu(int menu);
// Rows of menu 19 for the container: mp4 or 3gp. The 3gp row 0 has no icon of its
// own; it is drawn as 104 + VMmsModeSize.
const MenuRow* VideoSizeRows(bool threeGp);

inline constexpr bool IsPhotoMenu(int menu) { return menu >= 1 && menu <= 14; }
inline constexpr bool IsVideoMenu(int menu) { return menu >= 17 && menu <= 24; }

// One screen of a bar: up to seven menus in slot order.
struct BarScreen {
  int menus[7];
  int count;
};

struct MenuBar {
  BarScreen screens[2];
  int screenCount;
  int secondFrom;  // menus >= this sit on the second screen (0 for one screen)

  int ScreenOf(int menu) const { return screenCount > 1 && menu >= secondFrom ? 1 : 0; }
};

// The bar of the photo page (video = false) or the video page on `layout`.
const MenuBar& BarOf(bool video, LayoutId layout);

// Whether `menu` has a slot on the bar of its page on `layout`.
bool MenuOnBar(int menu, LayoutId layout);

// The menu reached from `menu` by the right (or left) key with the list closed,
// in launch mode `launch`. Menu 2 is only on layout B's photo bar, so layout A
// steps over it. A number that is not a menu is returned unchanged.
int NextBarMenu(int menu, bool right, LayoutId layout, int launch);

// Layout B's indicator shortcut of slot `slot` (tap element 150 + slot) on the
// photo or video page: the menu it opens, or 0 for none.
int IndicatorShortcut(bool video, int slot);
// Whether an indicator shortcut may open `menu` in launch mode `launch`.
bool ShortcutAllowed(bool video, int menu, int launch);
