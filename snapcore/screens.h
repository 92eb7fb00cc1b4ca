// The interface's pages (CUI::page) and the menu states (CUI::menu) that are not
// menus of the bars: the screens without a menu, the settings sheet's entries and
// the review pages' option lists.
#pragma once

#include "menu_tables.h"

inline constexpr int kPagePhoto = 0;
inline constexpr int kPageVideo = 1;
inline constexpr int kPagePictureReview = 2;
inline constexpr int kPageVideoReview = 3;

// kMenuPhotoNone (0) and kMenuVideoNone (16), the capture pages without a
// menu, are in menu_tables.h.
inline constexpr int kMenuStillSettings = 14;  // the bar entry that opens the settings sheet
inline constexpr int kMenuVideoSettings = 24;
inline constexpr int kMenuPictureReviewNone = 32;  // the review pages without their list
inline constexpr int kMenuPictureReviewList = 33;
inline constexpr int kMenuVideoReviewNone = 48;
inline constexpr int kMenuVideoReviewList = 49;

inline constexpr bool IsCapturePage(int page) { return page == kPagePhoto || page == kPageVideo; }
inline constexpr bool IsReviewPage(int page) { return page == kPagePictureReview || page == kPageVideoReview; }
inline constexpr bool IsSettingsMenu(int menu) { return menu == kMenuStillSettings || menu == kMenuVideoSettings; }
