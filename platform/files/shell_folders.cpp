// SHGetSpecialFolderPathW over FileSystem::specialFolder.
#include "shlobj.h"

#include <algorithm>

#include "files/api_support.h"
#include "files/file_system.h"

using kelo::files_api::fail;

KELO_API BOOL SHGetSpecialFolderPathW(HWND, LPWSTR lpszPath, int nFolder, BOOL fCreate) {
  kelo::FileSystem* files = kelo::files_api::fileSystem();
  if (!files) return FALSE;
  if (!lpszPath) return fail(ERROR_INVALID_PARAMETER, FALSE);
  auto path = files->specialFolder(nFolder, fCreate != FALSE);
  if (!path) return fail(path.error(), FALSE);
  // Every special folder's path is far shorter than MAX_PATH.
  std::copy(path->begin(), path->end(), lpszPath);
  // The copied range carries no terminator. A path of 10 characters fills indexes 0 to 9 and the
  // null goes to index 10, so the caller's buffer needs size() + 1 characters.
  lpszPath[path->size()] = 0;
  return TRUE;
}
