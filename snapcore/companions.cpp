/*
 * Hands files and command lines to the programs for messaging, contacts and pictures, and opens
 * other files through the shell. Named programs are launched through start; startAndRelease also
 * closes both handles, so the program runs on with nothing held here. SendWithMessaging and
 * OpenWithShell report failure, while the other public functions return a fixed number whether or
 * not the program started.
 */
#include "companions.h"

#include <shellapi.h>

namespace {

const WCHAR kMessaging[] = u"\\Windows\\tmail.exe";
const WCHAR kContacts[] = u"\\Windows\\Contact.exe";
const WCHAR kPictures[] = u"\\Windows\\pimg.exe";

// How long ReopenPictures waits for the Pictures window before it gives up: the
// program may not start at all.
constexpr int kPicturesWaitChecks = 50;  // 200 ms apart

BOOL start(const WCHAR* program, WCHAR* commandLine, PROCESS_INFORMATION* info) {
  return CreateProcessW(program, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, info);
}

void startAndRelease(const WCHAR* program, WCHAR* commandLine) {
  PROCESS_INFORMATION info = {};
  if (start(program, commandLine, &info)) {
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
}

}  // namespace

HRESULT SendWithMessaging(const WCHAR* path, int service) {
  WCHAR commandLine[360];
  if (service == 0) wsprintfW(commandLine, u"-service \"ActiveSync\" -attach \"%s\"", path);
  else if (service == 1) wsprintfW(commandLine, u"-service \"MMS\" -attach \"%s\"", path);
  else return E_FAIL;
  return start(kMessaging, commandLine, nullptr) ? S_OK : E_FAIL;
}

int StartContacts(WCHAR* commandLine) {
  startAndRelease(kContacts, commandLine);
  return 0;
}

int StartPictures(WCHAR* commandLine) {
  startAndRelease(kPictures, commandLine);
  return 0;
}

int ReopenPictures(WCHAR* path) {
  startAndRelease(kPictures, nullptr);
  // Waits at most 50 times 200 ms, ten seconds, and then carries on even without the window.
  for (int check = 0; check < kPicturesWaitChecks && !FindWindowW(u"PICTURESAPP", nullptr); ++check) Sleep(200);
  Sleep(10);
  // Cuts the caller's own buffer after the last backslash: "\Pics\a.jpg" becomes "\Pics\".
  if (WCHAR* lastSlash = wcsrchr(path, u'\\')) lastSlash[1] = 0;
  WCHAR commandLine[MAX_PATH];
  _snwprintf(commandLine, MAX_PATH, u"-directory:%s", path);
  // _snwprintf writes no terminator when the text fills the buffer.
  commandLine[MAX_PATH - 1] = 0;
  startAndRelease(kPictures, commandLine);
  return 1;
}

HRESULT OpenWithShell(const WCHAR* file) {
  if (!file) return E_INVALIDARG;
  SHELLEXECUTEINFO info = {};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = u"Open";
  info.lpFile = file;
  info.nShow = SW_SHOW;
  if (!ShellExecuteEx(&info)) return E_FAIL;
  if (info.hProcess) CloseHandle(info.hProcess);
  return S_OK;
}
