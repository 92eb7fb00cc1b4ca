// The shell's API for applications: the camera-capture record.
#pragma once

#include "windef.h"

typedef enum {
  CAMERACAPTURE_STILLQUALITY_DEFAULT = 0,
  CAMERACAPTURE_STILLQUALITY_LOW = 1,
  CAMERACAPTURE_STILLQUALITY_NORMAL = 2,
  CAMERACAPTURE_STILLQUALITY_HIGH = 3,
} CAMERACAPTURE_STILLQUALITY;

typedef enum {
  CAMERACAPTURE_VIDEOTYPE_ALL = 0xFFFF,
  CAMERACAPTURE_VIDEOTYPE_STANDARD = 1,
  CAMERACAPTURE_VIDEOTYPE_MESSAGING = 2,
} CAMERACAPTURE_VIDEOTYPES;

typedef enum {
  CAMERACAPTURE_MODE_STILL = 0,
  CAMERACAPTURE_MODE_VIDEOONLY = 1,
  CAMERACAPTURE_MODE_VIDEOWITHAUDIO = 2,
} CAMERACAPTURE_MODE;

// The capture record handed to a camera application. On the phone it is 564
// bytes; here pointers and handles have the host's width.
typedef struct tagSHCAMERACAPTURE {
  DWORD cbSize;
  HWND hwndOwner;
  WCHAR szFile[MAX_PATH];
  LPCWSTR pszInitialDir;
  LPCWSTR pszDefaultFileName;
  LPCWSTR pszTitle;
  CAMERACAPTURE_STILLQUALITY StillQuality;
  CAMERACAPTURE_VIDEOTYPES VideoTypes;
  DWORD nResolutionWidth;
  DWORD nResolutionHeight;
  DWORD nVideoTimeLimit;
  CAMERACAPTURE_MODE Mode;
} SHCAMERACAPTURE, *PSHCAMERACAPTURE;

// ---- Full screen: which of the shell's bars a window shows while it is in
// front. Each pair shows or hides one of them; the others keep their state.
#define SHFS_SHOWTASKBAR 0x0001
#define SHFS_HIDETASKBAR 0x0002
#define SHFS_SHOWSIPBUTTON 0x0004
#define SHFS_HIDESIPBUTTON 0x0008
#define SHFS_SHOWSTARTICON 0x0010
#define SHFS_HIDESTARTICON 0x0020

// FALSE (ERROR_INVALID_PARAMETER) for a flag outside SHFS_* or a pair asking for
// both, ERROR_INVALID_WINDOW_HANDLE for a window that does not exist.
KELO_API BOOL WINAPI SHFullScreen(HWND hwndRequester, DWORD dwState);

// ---- The input panel (soft keyboard) a window wants while it is active.
typedef enum tagSIPSTATE {
  SIP_UP = 0,
  SIP_DOWN,
  SIP_FORCEDOWN,
  SIP_UNCHANGED,
  SIP_INPUTDIALOG,
} SIPSTATE;

KELO_API BOOL WINAPI SHSipPreference(HWND hwnd, SIPSTATE st);

// ---- The OK (or cancel) button in a window's title bar.
#define SHDB_SHOW 0x0001
#define SHDB_HIDE 0x0002
#define SHDB_SHOWCANCEL 0x0004

KELO_API BOOL WINAPI SHDoneButton(HWND hwndRequester, DWORD dwState);

// ---- The shell's idle timer: the shell counts the phone as in use. Looked up
// by name (GetProcAddress on "aygshell.dll") by programs that run where the
// shell may not offer it.
KELO_API void WINAPI SHIdleTimerResetEx(DWORD dwFlags);

// ---- The menu bar: the soft-key bar at the foot of a window. It shows the first
// two items of a menu resource on the two soft keys (VK_TSOFT1, VK_TSOFT2); a
// released soft key sends the parent WM_COMMAND with its item's id. A window of
// class "menu_worker", a child of the parent, placed along the parent's foot.
#define SHCMBF_EMPTYBAR 0x0001
#define SHCMBF_HIDDEN 0x0002
#define SHCMBF_HIDESIPBUTTON 0x0004
#define SHCMBF_COLORBK 0x0008
#define SHCMBF_HMENU 0x0010  // nToolBarId is a menu resource of hInstRes

typedef struct tagSHMENUBARINFO {
  DWORD cbSize;  // sizeof(SHMENUBARINFO)
  HWND hwndParent;
  DWORD dwFlags;
  UINT nToolBarId;
  HINSTANCE hInstRes;
  int nBmpId;
  int cBmpImages;
  HWND hwndMB;  // receives the menu bar
  COLORREF clrBk;  // with SHCMBF_COLORBK
} SHMENUBARINFO, *PSHMENUBARINFO;

// Fails (ERROR_INVALID_PARAMETER, ERROR_INVALID_WINDOW_HANDLE,
// ERROR_RESOURCE_NAME_NOT_FOUND when the menu resource cannot be had) without
// making a window. A bar from a toolbar resource (no SHCMBF_HMENU and no
// SHCMBF_EMPTYBAR) is not supported (ERROR_NOT_SUPPORTED).
KELO_API BOOL WINAPI SHCreateMenuBar(PSHMENUBARINFO pmbi);

// Messages to a menu bar.
#define SHCMBM_GETSUBMENU 0x0591  // not supported: answers 0
#define SHCMBM_GETMENU 0x0592     // not supported: answers 0
// Changes how the bar handles a key: wParam the key (VK_TSOFT1, VK_TSOFT2),
// lParam MAKELPARAM(the SHMBOF_* bits to change, their new values). With
// SHMBOF_NOTIFY the parent receives WM_HOTKEY for the key's press and release
// (wParam the key, lParam MAKELPARAM(0, key) on press and MAKELPARAM(MOD_KEYUP
// 0x1000, key) on release); with SHMBOF_NODEFAULT the bar does nothing else with
// it. Answers TRUE, or FALSE for another key.
#define SHCMBM_OVERRIDEKEY 0x0593
#define SHMBOF_NODEFAULT 0x00000001
#define SHMBOF_NOTIFY 0x00000002
