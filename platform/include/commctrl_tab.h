// The tab control ("SysTabControl32"): a row of tabs with texts along the top of
// the control, or along the bottom with TCS_BOTTOM, the selected one highlighted.
// It tells its parent through WM_NOTIFY: TCN_SELCHANGING before the selection
// moves (a nonzero answer keeps the old tab) and TCN_SELCHANGE after. A tap on a
// tab, or Left and Right while the control has the focus, move the selection;
// TCM_SETCURSEL moves it without notifications. The class exists in every
// process of the phone.
#pragma once

#include "windef.h"
#include "winuser.h"

#define WC_TABCONTROLW u"SysTabControl32"
#define WC_TABCONTROL WC_TABCONTROLW

// Styles.
#define TCS_SCROLLOPPOSITE 0x0001
#define TCS_BOTTOM 0x0002
#define TCS_RIGHT 0x0002
#define TCS_MULTISELECT 0x0004
#define TCS_FLATBUTTONS 0x0008
#define TCS_FORCEICONLEFT 0x0010
#define TCS_FORCELABELLEFT 0x0020
#define TCS_HOTTRACK 0x0040
#define TCS_VERTICAL 0x0080
#define TCS_TABS 0x0000
#define TCS_BUTTONS 0x0100
#define TCS_SINGLELINE 0x0000
#define TCS_MULTILINE 0x0200
#define TCS_RIGHTJUSTIFY 0x0000
#define TCS_FIXEDWIDTH 0x0400
#define TCS_RAGGEDRIGHT 0x0800
#define TCS_FOCUSONBUTTONDOWN 0x1000
#define TCS_OWNERDRAWFIXED 0x2000
#define TCS_TOOLTIPS 0x4000
#define TCS_FOCUSNEVER 0x8000

// Messages. TCM_GETITEMCOUNT, TCM_DELETEITEM, TCM_DELETEALLITEMS and
// TCM_GETCURSEL answer as their names say; TCM_SETCURSEL returns the previous
// selection (-1 for an index out of range, which changes nothing).
#define TCM_FIRST 0x1300
#define TCM_GETIMAGELIST (TCM_FIRST + 2)
#define TCM_SETIMAGELIST (TCM_FIRST + 3)
#define TCM_GETITEMCOUNT (TCM_FIRST + 4)
#define TCM_DELETEITEM (TCM_FIRST + 8)
#define TCM_DELETEALLITEMS (TCM_FIRST + 9)
#define TCM_GETITEMRECT (TCM_FIRST + 10)
#define TCM_GETCURSEL (TCM_FIRST + 11)
#define TCM_SETCURSEL (TCM_FIRST + 12)
#define TCM_HITTEST (TCM_FIRST + 13)
#define TCM_SETITEMEXTRA (TCM_FIRST + 14)
#define TCM_ADJUSTRECT (TCM_FIRST + 40)
#define TCM_SETITEMSIZE (TCM_FIRST + 41)
#define TCM_REMOVEIMAGE (TCM_FIRST + 42)
#define TCM_SETPADDING (TCM_FIRST + 43)
#define TCM_GETROWCOUNT (TCM_FIRST + 44)
#define TCM_GETTOOLTIPS (TCM_FIRST + 45)
#define TCM_SETTOOLTIPS (TCM_FIRST + 46)
#define TCM_GETCURFOCUS (TCM_FIRST + 47)
#define TCM_SETCURFOCUS (TCM_FIRST + 48)
#define TCM_SETMINTABWIDTH (TCM_FIRST + 49)
#define TCM_DESELECTALL (TCM_FIRST + 50)
#define TCM_GETITEMW (TCM_FIRST + 60)
#define TCM_SETITEMW (TCM_FIRST + 61)
#define TCM_INSERTITEMW (TCM_FIRST + 62)
#define TCM_GETITEM TCM_GETITEMW
#define TCM_SETITEM TCM_SETITEMW
#define TCM_INSERTITEM TCM_INSERTITEMW

// TCITEMW.mask and dwState.
#define TCIF_TEXT 0x0001
#define TCIF_IMAGE 0x0002
#define TCIF_RTLREADING 0x0004
#define TCIF_PARAM 0x0008
#define TCIF_STATE 0x0010
#define TCIS_BUTTONPRESSED 0x0001
#define TCIS_HIGHLIGHTED 0x0002

// TCHITTESTINFO.flags.
#define TCHT_NOWHERE 0x0001
#define TCHT_ONITEMICON 0x0002
#define TCHT_ONITEMLABEL 0x0004
#define TCHT_ONITEM (TCHT_ONITEMICON | TCHT_ONITEMLABEL)

// Notifications (NMHDR.code).
#define TCN_FIRST (0U - 550U)
#define TCN_LAST (0U - 580U)
#define TCN_KEYDOWN (TCN_FIRST - 0)
#define TCN_SELCHANGE (TCN_FIRST - 1)
#define TCN_SELCHANGING (TCN_FIRST - 2)

typedef struct tagTCITEMW {
  UINT mask;
  DWORD dwState;
  DWORD dwStateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
} TCITEMW, *LPTCITEMW;
typedef TCITEMW TCITEM;
typedef TCITEMW* LPTCITEM;
#define TC_ITEMW TCITEMW
#define TC_ITEM TCITEMW

typedef struct tagTCHITTESTINFO {
  POINT pt;
  UINT flags;
} TCHITTESTINFO, *LPTCHITTESTINFO;
#define TC_HITTESTINFO TCHITTESTINFO

// The message wrappers.
#define TabCtrl_GetItemCount(hwnd) ((int)SendMessageW((hwnd), TCM_GETITEMCOUNT, 0, 0))
#define TabCtrl_GetItem(hwnd, iItem, pitem) \
  ((BOOL)SendMessageW((hwnd), TCM_GETITEMW, (WPARAM)(int)(iItem), (LPARAM)(pitem)))
#define TabCtrl_SetItem(hwnd, iItem, pitem) \
  ((BOOL)SendMessageW((hwnd), TCM_SETITEMW, (WPARAM)(int)(iItem), (LPARAM)(pitem)))
#define TabCtrl_InsertItem(hwnd, iItem, pitem) \
  ((int)SendMessageW((hwnd), TCM_INSERTITEMW, (WPARAM)(int)(iItem), (LPARAM)(pitem)))
#define TabCtrl_DeleteItem(hwnd, i) ((BOOL)SendMessageW((hwnd), TCM_DELETEITEM, (WPARAM)(int)(i), 0))
#define TabCtrl_DeleteAllItems(hwnd) ((BOOL)SendMessageW((hwnd), TCM_DELETEALLITEMS, 0, 0))
#define TabCtrl_GetItemRect(hwnd, i, prc) ((BOOL)SendMessageW((hwnd), TCM_GETITEMRECT, (WPARAM)(int)(i), (LPARAM)(prc)))
#define TabCtrl_GetCurSel(hwnd) ((int)SendMessageW((hwnd), TCM_GETCURSEL, 0, 0))
#define TabCtrl_SetCurSel(hwnd, i) ((int)SendMessageW((hwnd), TCM_SETCURSEL, (WPARAM)(i), 0))
#define TabCtrl_HitTest(hwnd, pinfo) ((int)SendMessageW((hwnd), TCM_HITTEST, 0, (LPARAM)(pinfo)))
#define TabCtrl_AdjustRect(hwnd, bLarger, prc) \
  ((void)SendMessageW((hwnd), TCM_ADJUSTRECT, (WPARAM)(BOOL)(bLarger), (LPARAM)(prc)))
#define TabCtrl_GetCurFocus(hwnd) ((int)SendMessageW((hwnd), TCM_GETCURFOCUS, 0, 0))
#define TabCtrl_SetCurFocus(hwnd, i) ((void)SendMessageW((hwnd), TCM_SETCURFOCUS, (WPARAM)(i), 0))
#define TabCtrl_GetRowCount(hwnd) ((int)SendMessageW((hwnd), TCM_GETROWCOUNT, 0, 0))
