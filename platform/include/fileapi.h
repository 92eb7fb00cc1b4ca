// Files and folders on the phone: the device's one tree rooted at "\" (no drive
// letters, no current directory), stream devices ("COM1:", "BKL1:") and free space.
// Names compare without regard to case and keep the case they were created with.
#pragma once

#include <cstdio>

#include "windef.h"

// Access, sharing and creation.
#define GENERIC_READ 0x80000000L
#define GENERIC_WRITE 0x40000000L
#define GENERIC_EXECUTE 0x20000000L
#define GENERIC_ALL 0x10000000L

#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100

#define FILE_FLAG_WRITE_THROUGH 0x80000000
#define FILE_FLAG_OVERLAPPED 0x40000000
#define FILE_FLAG_NO_BUFFERING 0x20000000
#define FILE_FLAG_RANDOM_ACCESS 0x10000000
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

#define INVALID_SET_FILE_POINTER ((DWORD)-1)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)

// Overlapped I/O does not exist on the phone: every call below that takes an
// OVERLAPPED pointer requires it to be NULL.
struct _OVERLAPPED;
typedef struct _OVERLAPPED OVERLAPPED;
typedef struct _OVERLAPPED* LPOVERLAPPED;

// One entry found by FindFirstFileW/FindNextFileW, in the phone's layout (with the
// object store identifier and without a short name). Sizes and times of folders
// are those of the host folder; their size is 0.
typedef struct _WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwOID;
  WCHAR cFileName[MAX_PATH];
} WIN32_FIND_DATAW, *PWIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;
typedef WIN32_FIND_DATAW WIN32_FIND_DATA;
typedef PWIN32_FIND_DATAW PWIN32_FIND_DATA;
typedef LPWIN32_FIND_DATAW LPWIN32_FIND_DATA;

// Opens or creates a file, or opens a stream device by its name ("COM1:").
// dwFlagsAndAttributes: the attributes a new file gets (READONLY, HIDDEN, SYSTEM,
// ARCHIVE; every file gets ARCHIVE) and hint flags, which are accepted and
// ignored, except FILE_FLAG_OVERLAPPED and FILE_FLAG_DELETE_ON_CLOSE, which the
// phone does not have (ERROR_INVALID_PARAMETER). Folders cannot be opened
// (ERROR_ACCESS_DENIED). On success the last error is ERROR_ALREADY_EXISTS when
// CREATE_ALWAYS or OPEN_ALWAYS found the file, else 0. Closed with CloseHandle.
KELO_API HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                            LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                            DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
KELO_API BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                       LPOVERLAPPED lpOverlapped);
// A write that the volume's free space cannot hold fails with ERROR_DISK_FULL and
// writes nothing.
KELO_API BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
                        LPOVERLAPPED lpOverlapped);
// With lpDistanceToMoveHigh the distance is 64-bit and the new position's high
// part is returned through it; the last error is then 0 on success, so that a low
// part of 0xFFFFFFFF can be told from INVALID_SET_FILE_POINTER.
KELO_API DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod);
KELO_API BOOL SetEndOfFile(HANDLE hFile);
// The last error is 0 on success, to tell a size's low part of 0xFFFFFFFF from
// INVALID_FILE_SIZE.
KELO_API DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
KELO_API BOOL FlushFileBuffers(HANDLE hFile);
KELO_API BOOL GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                          LPFILETIME lpLastWriteTime);
// Sets the last access and last write times. The host keeps no settable creation
// time, so a non-NULL lpCreationTime fails with ERROR_NOT_SUPPORTED and changes
// nothing.
KELO_API BOOL SetFileTime(HANDLE hFile, const FILETIME* lpCreationTime, const FILETIME* lpLastAccessTime,
                          const FILETIME* lpLastWriteTime);

// ERROR_SHARING_VIOLATION while a handle holds the file without FILE_SHARE_DELETE,
// ERROR_ACCESS_DENIED for a read-only file or a folder.
KELO_API BOOL DeleteFileW(LPCWSTR lpFileName);
// Renames or moves a file or folder; fails with ERROR_ALREADY_EXISTS when the new
// name exists (other than the same entry in another case), ERROR_NOT_SAME_DEVICE
// for a folder between main memory and the storage card.
KELO_API BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName);
// Copies a file with its attributes; the copy replaces an existing target as a
// whole or not at all. ERROR_FILE_EXISTS when bFailIfExists and the target exists.
KELO_API BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists);
KELO_API BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
// ERROR_DIR_NOT_EMPTY for a folder that holds anything, ERROR_DIRECTORY for a file.
KELO_API BOOL RemoveDirectoryW(LPCWSTR lpPathName);
// The storage card's folder reports FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY.
KELO_API DWORD GetFileAttributesW(LPCWSTR lpFileName);
// Sets READONLY, HIDDEN, SYSTEM and ARCHIVE (FILE_ATTRIBUTE_NORMAL clears them);
// other bits are ignored.
KELO_API BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes);

// lpFileName is a folder followed by a name or a pattern with * and ?. A name
// without wildcards finds that one entry; a name followed by a backslash finds
// that folder. Entries come in name order, without "." and "..". Fails with
// ERROR_FILE_NOT_FOUND when nothing matches and ERROR_PATH_NOT_FOUND when the
// folder does not exist. Closed with FindClose.
KELO_API HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData);
// ERROR_NO_MORE_FILES after the last entry.
KELO_API BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData);
KELO_API BOOL FindClose(HANDLE hFindFile);

// Free space of the volume (main memory or the storage card) that holds the
// existing file or folder lpDirectoryName (NULL: main memory).
KELO_API BOOL GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                                  PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes);

// Sends a control code to an open stream device. Files do not take control codes
// (ERROR_INVALID_FUNCTION).
KELO_API BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                              LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                              LPOVERLAPPED lpOverlapped);

// The C runtime's wide file calls over phone paths. _wfopen takes the modes of
// fopen ("r", "w", "a", "r+", "w+", "a+", with "b" or "t", which change nothing,
// and "x" for a file that must not exist yet); writes count against the
// volume's free space like WriteFile. NULL with errno and the last error set on
// failure.
KELO_API FILE* _wfopen(const WCHAR* path, const WCHAR* mode);
// 0, or -1 with errno and the last error set (as DeleteFileW).
KELO_API int _wremove(const WCHAR* path);

#define CreateFile CreateFileW
#define DeleteFile DeleteFileW
#define MoveFile MoveFileW
#define CopyFile CopyFileW
#define CreateDirectory CreateDirectoryW
#define RemoveDirectory RemoveDirectoryW
#define GetFileAttributes GetFileAttributesW
#define SetFileAttributes SetFileAttributesW
#define FindFirstFile FindFirstFileW
#define FindNextFile FindNextFileW
#define GetDiskFreeSpaceEx GetDiskFreeSpaceExW
