// Popup menus, and WM_COPYDATA. Included by winuser.h.
//
// A popup menu is a list of items, each a text with a command id, a separator
// or a submenu (which TrackPopupMenuEx shows as a grey item).
#pragma once

#include "windef.h"

#define MF_STRING 0x0000u
#define MF_BYCOMMAND 0x0000u
#define MF_ENABLED 0x0000u
#define MF_GRAYED 0x0001u
#define MF_DISABLED 0x0002u
#define MF_CHECKED 0x0008u
#define MF_POPUP 0x0010u
#define MF_SEPARATOR 0x0800u
#define MF_BYPOSITION 0x0400u

#define TPM_LEFTALIGN 0x0000u
#define TPM_TOPALIGN 0x0000u
#define TPM_RETURNCMD 0x0100u
#define TPM_NONOTIFY 0x0080u

KELO_API HMENU WINAPI CreatePopupMenu(void);
KELO_API HMENU WINAPI CreateMenu(void);
// Destroys the menu and its submenus; FALSE with ERROR_INVALID_MENU_HANDLE for a
// handle that names no menu.
KELO_API BOOL WINAPI DestroyMenu(HMENU hMenu);
// uPosition is an index with MF_BYPOSITION (0 the top; -1 or past the end
// appends), else the command id of an item before which the new one goes (not
// found: appended). With MF_POPUP uIDNewItem is the submenu's handle.
// lpNewItem is the text (ignored for a separator).
KELO_API BOOL WINAPI InsertMenuW(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem);
KELO_API BOOL WINAPI AppendMenuW(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem);
KELO_API BOOL WINAPI DeleteMenu(HMENU hMenu, UINT uPosition, UINT uFlags);
// -1 with ERROR_INVALID_MENU_HANDLE for a bad handle.
KELO_API int WINAPI GetMenuItemCount(HMENU hMenu);
// The command id of the item at the position; -1 (as UINT) for a submenu or no item.
KELO_API UINT WINAPI GetMenuItemID(HMENU hMenu, int nPos);
// The item's text (cut to cchMax - 1 characters and terminated); returns its
// length. lpString NULL: only the length.
KELO_API int WINAPI GetMenuStringW(HMENU hMenu, UINT uIDItem, LPWSTR lpString, int nMaxCount, UINT uFlag);

typedef struct tagTPMPARAMS {
  UINT cbSize;
  RECT rcExclude;
} TPMPARAMS, *LPTPMPARAMS;

// Shows the menu (class "PopupMenu", topmost, over every window) with its
// top-left corner at x,y on the screen, moved to stay on it, and runs it on the
// calling thread until an item is chosen (a tap on it, or the action key on the
// marked one; the arrow keys move the mark) or the menu is dismissed (a tap
// outside it, the back key, VK_ESCAPE). Grey items and separators cannot be
// chosen. With TPM_RETURNCMD the chosen command id is returned (0: none);
// without, WM_COMMAND with the id is posted to hWnd and the result is TRUE when
// an item was chosen. FALSE with ERROR_INVALID_MENU_HANDLE for a bad menu and
// ERROR_INVALID_WINDOW_HANDLE when hWnd is no window.
KELO_API BOOL WINAPI TrackPopupMenuEx(HMENU hMenu, UINT uFlags, int x, int y, HWND hWnd, LPTPMPARAMS lptpm);

// ---- WM_COPYDATA: wParam the sending window, lParam a COPYDATASTRUCT* ----------
// The data is readable while the receiver handles the message (SendMessage only);
// a window of another thread gets a copy of it, made when the message is sent.
#define WM_COPYDATA 0x004A
typedef struct tagCOPYDATASTRUCT {
  ULONG_PTR dwData;
  DWORD cbData;
  PVOID lpData;
} COPYDATASTRUCT, *PCOPYDATASTRUCT;

#define InsertMenu InsertMenuW
#define AppendMenu AppendMenuW
#define GetMenuString GetMenuStringW
