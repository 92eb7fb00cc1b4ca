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
