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
