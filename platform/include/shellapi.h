// The shell's program start: ShellExecuteEx opens a file with the program its
// type is registered for. CreateProcessW comes with it (processthreadsapi.h).
#pragma once

#include "processthreadsapi.h"
#include "windef.h"

// SHELLEXECUTEINFO.fMask. Other masks fail with ERROR_NOT_SUPPORTED.
#define SEE_MASK_CLASSNAME 0x00000001u       // lpClass names the file type (".3gp") or its ProgID
#define SEE_MASK_NOCLOSEPROCESS 0x00000040u  // hProcess receives the process's handle
#define SEE_MASK_FLAG_DDEWAIT 0x00000100u    // accepted: every start is done when the call returns
#define SEE_MASK_FLAG_NO_UI 0x00000400u      // accepted: the shell shows no error boxes anyway

// hInstApp after a failure (greater than 32 on success).
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31

typedef struct _SHELLEXECUTEINFOW {
  DWORD cbSize;  // sizeof(SHELLEXECUTEINFO)
  ULONG fMask;
  HWND hwnd;
  LPCWSTR lpVerb;  // NULL or "open", or another verb of the file's type
  LPCWSTR lpFile;  // a document, or a program to start
  LPCWSTR lpParameters;
  LPCWSTR lpDirectory;
  int nShow;
  HINSTANCE hInstApp;
  LPVOID lpIDList;
  LPCWSTR lpClass;
  HKEY hkeyClass;
  DWORD dwHotKey;
  HANDLE hIcon;
  HANDLE hProcess;
} SHELLEXECUTEINFOW, *LPSHELLEXECUTEINFOW;
typedef SHELLEXECUTEINFOW SHELLEXECUTEINFO;
typedef LPSHELLEXECUTEINFOW LPSHELLEXECUTEINFO;

// A program (lpFile naming one of the phone's programs) starts with
// lpParameters as its command line. A document must exist; its type is the
// extension of its name (or lpClass), whose default value in HKEY_CLASSES_ROOT
// names a ProgID, whose "Shell\<verb>\Command" default value is the command:
// the program (in double quotes when it has spaces) and its arguments, in
// which "%1" stands for the document and "%*" for lpParameters.
//
// Fails with ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND (no such document or
// program), ERROR_NO_ASSOCIATION (the type has no command for the verb),
// ERROR_INVALID_PARAMETER (a bad record, or a verb holding a backslash).
KELO_API BOOL WINAPI ShellExecuteExW(LPSHELLEXECUTEINFOW lpExecInfo);
#define ShellExecuteEx ShellExecuteExW
