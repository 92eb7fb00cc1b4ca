// Property sheets: a top-level window with a caption bar, a tab control (child
// id 0x3020) with one tab per page, and the pages as child dialogs over the tab
// control's display area. PropertySheetW runs the sheet modally on the calling
// thread, with the owner disabled; it returns 1 after OK, 0 after Cancel (or when
// the sheet was destroyed or the loop ended by WM_QUIT) and -1 when the header,
// a page or its template is unusable.
//
// Pages hear WM_NOTIFY with a PSHNOTIFY (hdr.hwndFrom the sheet, hdr.idFrom 0);
// they answer through DWL_MSGRESULT (or their dialog procedure's result).
// PSN_SETACTIVE goes to a page each time it is shown, PSN_KILLACTIVE before it is
// left (TRUE keeps it), PSN_APPLY to every page created so far on OK
// (PSNRET_INVALID keeps the sheet open on that page, PSNRET_INVALID_NOCHANGEPAGE
// on the current one), PSN_QUERYCANCEL to the current page on Cancel (TRUE keeps
// the sheet open) and then PSN_RESET to every created page. A page is created
// when it is first shown; WM_INITDIALOG's lParam points at the sheet's copy of
// its PROPSHEETPAGEW (all dwSize bytes of it).
//
// On the phone the sheet's caption bar carries an "ok" button at its right end
// (WM_COMMAND IDOK to the sheet); Escape is Cancel. A page sends WM_COMMAND IDOK
// or IDCANCEL to its parent, the sheet, to close it.
#pragma once

#include "commctrl.h"
#include "windef.h"
#include "winuser.h"

#define MAXPROPPAGES 100

struct _PSP;
typedef struct _PSP* HPROPSHEETPAGE;

struct _PROPSHEETPAGEW;
typedef UINT(CALLBACK* LPFNPSPCALLBACKW)(HWND hwnd, UINT uMsg, struct _PROPSHEETPAGEW* ppsp);

// PROPSHEETPAGEW.dwFlags.
#define PSP_DEFAULT 0x00000000
#define PSP_DLGINDIRECT 0x00000001
#define PSP_USEHICON 0x00000002
#define PSP_USEICONID 0x00000004
#define PSP_USETITLE 0x00000008
#define PSP_RTLREADING 0x00000010
#define PSP_HASHELP 0x00000020
#define PSP_USEREFPARENT 0x00000040
#define PSP_USECALLBACK 0x00000080
#define PSP_PREMATURE 0x00000400

// LPFNPSPCALLBACKW: PSPCB_CREATE before the page's dialog is created (0 refuses
// it), PSPCB_RELEASE when the sheet is done with the page.
#define PSPCB_ADDREF 0
#define PSPCB_RELEASE 1
#define PSPCB_CREATE 2

// A page. pszTemplate names a dialog template of hInstance (a name or
// MAKEINTRESOURCE); with PSP_DLGINDIRECT pResource points at a template in
// memory. pszTitle (with PSP_USETITLE) replaces the template's caption on the
// tab; it may be a string id of hInstance. dwSize may be larger than the record,
// for data of the caller's that follows it.
typedef struct _PROPSHEETPAGEW {
  DWORD dwSize;
  DWORD dwFlags;
  HINSTANCE hInstance;
  union {
    LPCWSTR pszTemplate;
    const void* pResource;  // a DLGTEMPLATE
  };
  union {
    HICON hIcon;
    LPCWSTR pszIcon;
  };
  LPCWSTR pszTitle;
  DLGPROC pfnDlgProc;
  LPARAM lParam;
  LPFNPSPCALLBACKW pfnCallback;
  UINT* pcRefParent;
} PROPSHEETPAGEW, *LPPROPSHEETPAGEW;
typedef const PROPSHEETPAGEW* LPCPROPSHEETPAGEW;
typedef PROPSHEETPAGEW PROPSHEETPAGE;
typedef LPPROPSHEETPAGEW LPPROPSHEETPAGE;
typedef LPCPROPSHEETPAGEW LPCPROPSHEETPAGE;
typedef LPFNPSPCALLBACKW LPFNPSPCALLBACK;

// PROPSHEETHEADERW.dwFlags.
#define PSH_DEFAULT 0x00000000
#define PSH_PROPTITLE 0x00000001
#define PSH_USEHICON 0x00000002
#define PSH_USEICONID 0x00000004
#define PSH_PROPSHEETPAGE 0x00000008
#define PSH_WIZARD 0x00000020
#define PSH_USEPSTARTPAGE 0x00000040
#define PSH_NOAPPLYNOW 0x00000080
#define PSH_USECALLBACK 0x00000100
#define PSH_HASHELP 0x00000200
#define PSH_MODELESS 0x00000400
#define PSH_RTLREADING 0x00000800
// The phone's full-screen sheet: from the top of the screen down to the menu
// bar's band at the bottom.
#define PSH_MAXIMIZE 0x00002000

// PFNPROPSHEETCALLBACK: PSCB_GETVERSION first (lParam 0x0500, the sheet's
// version; the answer is not used), then
// PSCB_PRECREATE (hwnd NULL, lParam the sheet's DLGTEMPLATE, whose style and
// extended style the callback may change), then PSCB_INITIALIZED once the sheet
// and its tab control exist and before the first page is created.
#define PSCB_INITIALIZED 1
#define PSCB_PRECREATE 2
#define PSCB_GETVERSION 3
typedef int(CALLBACK* PFNPROPSHEETCALLBACK)(HWND hwnd, UINT uMsg, LPARAM lParam);

// The sheet. With PSH_PROPSHEETPAGE ppsp is an array of nPages records (each
// dwSize bytes long), else phpage holds nPages handles of
// CreatePropertySheetPageW. pszCaption may be a string id of hInstance.
typedef struct _PROPSHEETHEADERW {
  DWORD dwSize;
  DWORD dwFlags;
  HWND hwndParent;
  HINSTANCE hInstance;
  union {
    HICON hIcon;
    LPCWSTR pszIcon;
  };
  LPCWSTR pszCaption;
  UINT nPages;
  union {
    UINT nStartPage;
    LPCWSTR pStartPage;  // with PSH_USEPSTARTPAGE: the title of the first page shown
  };
  union {
    LPCPROPSHEETPAGEW ppsp;
    HPROPSHEETPAGE* phpage;
  };
  PFNPROPSHEETCALLBACK pfnCallback;
} PROPSHEETHEADERW, *LPPROPSHEETHEADERW;
typedef const PROPSHEETHEADERW* LPCPROPSHEETHEADERW;
typedef PROPSHEETHEADERW PROPSHEETHEADER;
typedef LPPROPSHEETHEADERW LPPROPSHEETHEADER;
typedef LPCPROPSHEETHEADERW LPCPROPSHEETHEADER;

// Notifications to the pages (NMHDR.code of a PSHNOTIFY).
#define PSN_FIRST (0U - 200U)
#define PSN_LAST (0U - 299U)
#define PSN_SETACTIVE (PSN_FIRST - 0)
#define PSN_KILLACTIVE (PSN_FIRST - 1)
#define PSN_APPLY (PSN_FIRST - 2)
#define PSN_RESET (PSN_FIRST - 3)
#define PSN_HELP (PSN_FIRST - 5)
#define PSN_WIZBACK (PSN_FIRST - 6)
#define PSN_WIZNEXT (PSN_FIRST - 7)
#define PSN_WIZFINISH (PSN_FIRST - 8)
#define PSN_QUERYCANCEL (PSN_FIRST - 9)

#define PSNRET_NOERROR 0
#define PSNRET_INVALID 1
#define PSNRET_INVALID_NOCHANGEPAGE 2

// lParam is TRUE for PSN_APPLY on OK, FALSE for Apply.
typedef struct _PSHNOTIFY {
  NMHDR hdr;
  LPARAM lParam;
} PSHNOTIFY, *LPPSHNOTIFY;

// Messages to the sheet.
// PSM_SETCURSEL: wParam the page's index, lParam its HPROPSHEETPAGE or its
// window (either wins over the index when it names a page); TRUE when the page
// is shown, FALSE when the current page refused to be left or there is no such
// page.
#define PSM_SETCURSEL (WM_USER + 101)
#define PSM_REMOVEPAGE (WM_USER + 102)
#define PSM_ADDPAGE (WM_USER + 103)
#define PSM_CHANGED (WM_USER + 104)
#define PSM_RESTARTWINDOWS (WM_USER + 105)
#define PSM_REBOOTSYSTEM (WM_USER + 106)
#define PSM_CANCELTOCLOSE (WM_USER + 107)
#define PSM_QUERYSIBLINGS (WM_USER + 108)
#define PSM_UNCHANGED (WM_USER + 109)
#define PSM_APPLY (WM_USER + 110)
#define PSM_SETWIZBUTTONS (WM_USER + 112)
#define PSM_PRESSBUTTON (WM_USER + 113)
#define PSM_SETCURSELID (WM_USER + 114)
#define PSM_GETTABCONTROL (WM_USER + 116)
#define PSM_ISDIALOGMESSAGE (WM_USER + 117)
#define PSM_GETCURRENTPAGEHWND (WM_USER + 118)
#define PSM_SETTITLEW (WM_USER + 120)
#define PSM_SETTITLE PSM_SETTITLEW

// PSM_PRESSBUTTON: wParam.
#define PSBTN_BACK 0
#define PSBTN_NEXT 1
#define PSBTN_FINISH 2
#define PSBTN_OK 3
#define PSBTN_APPLYNOW 4
#define PSBTN_CANCEL 5
#define PSBTN_HELP 6

#define ID_PSRESTARTWINDOWS 0x2
#define ID_PSREBOOTSYSTEM (ID_PSRESTARTWINDOWS | 0x1)

#define PropSheet_SetCurSel(hDlg, hpage, index) SendMessageW((hDlg), PSM_SETCURSEL, (WPARAM)(index), (LPARAM)(hpage))
#define PropSheet_Changed(hDlg, hwnd) SendMessageW((hDlg), PSM_CHANGED, (WPARAM)(hwnd), 0)
#define PropSheet_UnChanged(hDlg, hwnd) SendMessageW((hDlg), PSM_UNCHANGED, (WPARAM)(hwnd), 0)
#define PropSheet_PressButton(hDlg, iButton) SendMessageW((hDlg), PSM_PRESSBUTTON, (WPARAM)(iButton), 0)
#define PropSheet_GetTabControl(hDlg) ((HWND)SendMessageW((hDlg), PSM_GETTABCONTROL, 0, 0))
#define PropSheet_GetCurrentPageHwnd(hDlg) ((HWND)SendMessageW((hDlg), PSM_GETCURRENTPAGEHWND, 0, 0))

KELO_API INT_PTR WINAPI PropertySheetW(LPCPROPSHEETHEADERW lppsph);
// A page handle for PROPSHEETHEADERW.phpage; NULL for a bad record. A handle that
// a sheet used is released by that sheet; DestroyPropertySheetPage releases one
// that no sheet took.
KELO_API HPROPSHEETPAGE WINAPI CreatePropertySheetPageW(LPCPROPSHEETPAGEW lppsp);
KELO_API BOOL WINAPI DestroyPropertySheetPage(HPROPSHEETPAGE hPSPage);
#define PropertySheet PropertySheetW
#define CreatePropertySheetPage CreatePropertySheetPageW
