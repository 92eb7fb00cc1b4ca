// The list-view control "SysListView32": items with a text, an image and a
// value, shown as icons (LVS_ICON), small icons, a list or a report (style & 3).
// Included by commctrl.h.
#pragma once

#include "windef.h"

#define WC_LISTVIEWW u"SysListView32"
#define WC_LISTVIEW WC_LISTVIEWW

#define LVS_ICON 0x0000
#define LVS_REPORT 0x0001
#define LVS_SMALLICON 0x0002
#define LVS_LIST 0x0003
#define LVS_TYPEMASK 0x0003
#define LVS_SINGLESEL 0x0004
#define LVS_SHOWSELALWAYS 0x0008
#define LVS_NOCOLUMNHEADER 0x4000  // a report without its header row

#define LVIF_TEXT 0x0001
#define LVIF_IMAGE 0x0002
#define LVIF_PARAM 0x0004
#define LVIF_STATE 0x0008

#define LVIS_FOCUSED 0x0001
#define LVIS_SELECTED 0x0002

#define LVNI_ALL 0x0000
#define LVNI_FOCUSED 0x0001
#define LVNI_SELECTED 0x0002

#define LVFI_PARAM 0x0001
#define LVFI_STRING 0x0002
#define LVFI_NEARESTXY 0x0040

#define LVSIL_NORMAL 0
#define LVSIL_SMALL 1

typedef struct tagLVITEMW {
  UINT mask;
  int iItem;
  int iSubItem;
  UINT state;
  UINT stateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
  int iIndent;
} LVITEMW, *LPLVITEMW;
typedef LVITEMW LVITEM;

// A column of the report view (LVS_REPORT): its header text, width and
// alignment; iSubItem names the item text it shows (0 the item's own).
#define LVCF_FMT 0x0001
#define LVCF_WIDTH 0x0002
#define LVCF_TEXT 0x0004
#define LVCF_SUBITEM 0x0008

#define LVCFMT_LEFT 0x0000
#define LVCFMT_RIGHT 0x0001
#define LVCFMT_CENTER 0x0002
#define LVCFMT_JUSTIFYMASK 0x0003

typedef struct tagLVCOLUMNW {
  UINT mask;
  int fmt;
  int cx;
  LPWSTR pszText;
  int cchTextMax;
  int iSubItem;
  int iImage;
  int iOrder;
} LVCOLUMNW, *LPLVCOLUMNW;
typedef LVCOLUMNW LVCOLUMN;

// LVM_SETCOLUMNWIDTH's widths: as wide as the column's widest text, or as that
// and its header text (the last column: to the list's right edge).
#define LVSCW_AUTOSIZE (-1)
#define LVSCW_AUTOSIZE_USEHEADER (-2)

typedef struct tagLVFINDINFOW {
  UINT flags;
  LPCWSTR psz;
  LPARAM lParam;
  POINT pt;
  UINT vkDirection;
} LVFINDINFOW, *LPLVFINDINFOW;
typedef LVFINDINFOW LVFINDINFO;

#define LVM_FIRST 0x1000
#define LVM_SETIMAGELIST (LVM_FIRST + 3)  // wParam LVSIL_*, lParam the list; returns the previous
#define LVM_GETITEMCOUNT (LVM_FIRST + 4)
#define LVM_DELETEITEM (LVM_FIRST + 8)  // wParam the index
#define LVM_DELETEALLITEMS (LVM_FIRST + 9)
#define LVM_GETNEXTITEM (LVM_FIRST + 12)    // wParam the start (-1: from the top), LOWORD(lParam) LVNI_*
#define LVM_ENSUREVISIBLE (LVM_FIRST + 19)  // wParam the index
#define LVM_GETTOPINDEX (LVM_FIRST + 39)
#define LVM_SETITEMSTATE (LVM_FIRST + 43)  // wParam the index (-1: every item), lParam LVITEMW*
#define LVM_GETITEMSTATE (LVM_FIRST + 44)  // wParam the index, lParam the mask
#define LVM_GETITEMW (LVM_FIRST + 75)
#define LVM_SETITEMW (LVM_FIRST + 76)
#define LVM_INSERTITEMW (LVM_FIRST + 77)     // returns the new item's index, -1 on failure
#define LVM_FINDITEMW (LVM_FIRST + 83)       // wParam the start (-1: from the top), lParam LVFINDINFOW*
#define LVM_GETITEMRECT (LVM_FIRST + 14)     // wParam the index, lParam RECT* (left: LVIR_*)
#define LVM_DELETECOLUMN (LVM_FIRST + 28)    // wParam the column
#define LVM_GETCOLUMNWIDTH (LVM_FIRST + 29)  // wParam the column
#define LVM_SETCOLUMNWIDTH (LVM_FIRST + 30)  // wParam the column, LOWORD(lParam) the width or LVSCW_*
#define LVM_GETCOLUMNW (LVM_FIRST + 95)      // wParam the column, lParam LVCOLUMNW*
#define LVM_SETCOLUMNW (LVM_FIRST + 96)
#define LVM_INSERTCOLUMNW (LVM_FIRST + 97)  // returns the new column's index, -1 on failure
#define LVM_GETITEMTEXTW (LVM_FIRST + 115)  // wParam the item, lParam LVITEMW* (iSubItem); the length
#define LVM_SETITEMTEXTW (LVM_FIRST + 116)  // wParam the item, lParam LVITEMW* (iSubItem, pszText)
#define LVM_GETCOLUMN LVM_GETCOLUMNW
#define LVM_SETCOLUMN LVM_SETCOLUMNW
#define LVM_INSERTCOLUMN LVM_INSERTCOLUMNW
#define LVM_GETITEMTEXT LVM_GETITEMTEXTW
#define LVM_SETITEMTEXT LVM_SETITEMTEXTW
#define LVM_GETITEM LVM_GETITEMW
#define LVM_INSERTITEM LVM_INSERTITEMW
#define LVM_FINDITEM LVM_FINDITEMW

#define LVIR_BOUNDS 0

// Notifications (WM_NOTIFY): NM_CLICK with an NMITEMACTIVATE; LVN_ITEMACTIVATE
// when an item is opened (a tap on the selected item, the action key);
// LVN_ITEMCHANGED after an item's state changes; NM_RECOGNIZEGESTURE when the
// stylus is held on an item (a non-zero answer takes the gesture away from the
// control's own handling). LVN_KEYDOWN for each key pressed in the list,
// before the list uses it.
#define LVN_FIRST (0U - 100U)
#define LVN_ITEMCHANGED (LVN_FIRST - 1)
#define LVN_KEYDOWN (LVN_FIRST - 55)
#define LVN_ITEMACTIVATE (LVN_FIRST - 14)
#define NM_RECOGNIZEGESTURE (0U - 16U)

typedef struct tagNMITEMACTIVATE {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
  UINT uKeyFlags;
} NMITEMACTIVATE, *LPNMITEMACTIVATE;

typedef struct tagLVKEYDOWN {
  NMHDR hdr;
  WORD wVKey;
  UINT flags;
} NMLVKEYDOWN, *LPNMLVKEYDOWN;

typedef struct tagNMLISTVIEW {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
} NMLISTVIEW, *LPNMLISTVIEW;

// ---- Image lists: pictures of one size, drawn by index ----------------------------
struct _IMAGELIST;
typedef struct _IMAGELIST* HIMAGELIST;

#define ILC_COLOR 0x0000
#define ILC_COLOR16 0x0010
#define ILC_COLOR24 0x0018
#define ILC_COLOR32 0x0020
#define ILC_MASK 0x0001

#define ILD_NORMAL 0x0000
#define ILD_SELECTED 0x0004

// cx by cy pictures; initial and grow are hints. NULL for a size below 1.
KELO_API HIMAGELIST WINAPI ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
KELO_API BOOL WINAPI ImageList_Destroy(HIMAGELIST himl);
KELO_API int WINAPI ImageList_GetImageCount(HIMAGELIST himl);
KELO_API BOOL WINAPI ImageList_GetIconSize(HIMAGELIST himl, int* cx, int* cy);
// Copies the bitmap's top-left cx by cy pixels in as a new picture (a smaller
// bitmap leaves the rest white); returns its index, -1 on failure. The caller
// keeps the bitmap. The mask is not used.
KELO_API int WINAPI ImageList_Add(HIMAGELIST himl, HBITMAP image, HBITMAP mask);
// Replaces picture i with the bitmap, as ImageList_Add copies it.
KELO_API BOOL WINAPI ImageList_Replace(HIMAGELIST himl, int i, HBITMAP image, HBITMAP mask);
KELO_API BOOL WINAPI ImageList_Remove(HIMAGELIST himl, int i);  // -1: all
KELO_API BOOL WINAPI ImageList_Draw(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, UINT fStyle);
