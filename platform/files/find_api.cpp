// FindFirstFileW, FindNextFileW and FindClose over FileSystem::find.
#include "fileapi.h"

#include "dshow/device_list.h"
#include "files/api_support.h"
#include "files/file_system.h"
#include "files/find_object.h"
#include "kernel/handle_table.h"

using kelo::files_api::fail;

// The search is complete before a handle exists: the object from find already holds its matches,
// and the handle keeps it for FindNextFileW and FindClose.
KELO_API HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
  kelo::FileSystem* files = kelo::files_api::fileSystem();
  if (!files) return INVALID_HANDLE_VALUE;
  if (!lpFileName || !lpFindFileData) return fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  auto search = files->find(lpFileName);
  if (!search) return fail(search.error(), INVALID_HANDLE_VALUE);
  *lpFindFileData = (*search)->first();
  // The insert moves search away, so the first entry has to be copied out before it. FindObject
  // continues at its second entry, so FindNextFileW does not repeat this one.
  return kelo::files_api::handles()->insert(std::move(*search));
}

KELO_API BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
  kelo::HandleTable* handles = kelo::files_api::handles();
  if (!handles) return FALSE;
  auto search = handles->getAs<kelo::FindObject>(hFindFile);
  if (!search) return fail(ERROR_INVALID_HANDLE, FALSE);
  if (!lpFindFileData) return fail(ERROR_INVALID_PARAMETER, FALSE);
  // next returns zero on success; any other code, the end of the list included, becomes FALSE.
  if (DWORD error = search->next(*lpFindFileData)) return fail(error, FALSE);
  return TRUE;
}

KELO_API BOOL FindClose(HANDLE hFindFile) {
  kelo::HandleTable* handles = kelo::files_api::handles();
  if (!handles) return FALSE;
  // Only search handles (of files, or of FindFirstDevice): closing another kind of
  // handle here would be a caller's bug.
  const bool search =
      handles->getAs<kelo::FindObject>(hFindFile) || handles->getAs<kelo::dshow::DeviceSearch>(hFindFile);
  // A handle of another kind fails before close is tried, so it stays open.
  if (!search || !handles->close(hFindFile)) {
    return fail(ERROR_INVALID_HANDLE, FALSE);
  }
  return TRUE;
}
