// Shell folders.
#pragma once

#include "windef.h"

#define CSIDL_PERSONAL 0x0005     // "\My Documents"
#define CSIDL_WINDOWS 0x0024      // "\Windows"
#define CSIDL_MYPICTURES 0x0027   // "\My Documents\My Pictures"
#define CSIDL_FLAG_CREATE 0x8000  // may be or-ed into the folder number: create it when missing

// Writes the phone path of a special folder (without a trailing backslash) into
// lpszPath, which holds MAX_PATH characters. With fCreate the folder and the
// folders above it are created when missing; without, a missing folder fails
// with ERROR_FILE_NOT_FOUND. An unknown folder number fails with
// ERROR_INVALID_PARAMETER. hwndOwner is not used.
KELO_API BOOL SHGetSpecialFolderPathW(HWND hwndOwner, LPWSTR lpszPath, int nFolder, BOOL fCreate);
#define SHGetSpecialFolderPath SHGetSpecialFolderPathW
