// Processes: starting one of the phone's programs.
#pragma once

#include "winbase.h"
#include "windef.h"

typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *PPROCESS_INFORMATION, *LPPROCESS_INFORMATION;

// Accepted and not used: the phone's programs start with no console, window
// placement or standard handles of their own.
typedef struct _STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;

// Starts the program lpApplicationName names: a phone path ("\Windows\tmail.exe")
// or a bare name, which is looked for in "\Windows"; a name without an extension
// gets ".exe". Without lpApplicationName the first word of lpCommandLine (in
// double quotes when it has spaces) names it. The program receives
// lpCommandLine (without that word), or an empty text for NULL. The new
// process's first thread runs it; GetModuleFileNameW(NULL) there names the
// program's path. lpProcessInformation, when given, receives both handles
// (which the caller closes) and ids.
//
// Fails with ERROR_FILE_NOT_FOUND when the phone has no such program,
// ERROR_INVALID_PARAMETER for creation flags other than CREATE_SUSPENDED.
// Security attributes, handle inheritance, environment, current folder and
// start-up information are accepted and not used: the phone has none of them.
KELO_API BOOL WINAPI CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                                    LPSECURITY_ATTRIBUTES lpProcessAttributes,
                                    LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles,
                                    DWORD dwCreationFlags, LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory,
                                    LPSTARTUPINFOW lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation);

#define CreateProcess CreateProcessW
#define STARTUPINFO STARTUPINFOW
#define LPSTARTUPINFO LPSTARTUPINFOW
