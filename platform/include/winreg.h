// Registry: keys under three predefined roots, holding subkeys and typed values.
// Names are compared without regard to case and keep their case. Every function
// returns an error code (ERROR_SUCCESS when it worked) and leaves the thread's last
// error alone. The registry is shared by all processes of the phone and is kept
// across boots; volatile keys live until the phone shuts down.
#pragma once

#include "windef.h"
#include "winerror.h"

typedef DWORD REGSAM;

// The predefined roots. They are always open; closing one does nothing.
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))

// Value types. The registry keeps any type code with the caller's bytes unchanged.
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_RESOURCE_LIST 8
#define REG_FULL_RESOURCE_DESCRIPTOR 9
#define REG_RESOURCE_REQUIREMENTS_LIST 10
#define REG_QWORD 11
#define REG_QWORD_LITTLE_ENDIAN 11

// Options of RegCreateKeyExW.
#define REG_OPTION_RESERVED 0x00000000
#define REG_OPTION_NON_VOLATILE 0x00000000
#define REG_OPTION_VOLATILE 0x00000001

// Dispositions of RegCreateKeyExW.
#define REG_CREATED_NEW_KEY 0x00000001
#define REG_OPENED_EXISTING_KEY 0x00000002

// Access rights. The phone's registry has no security: they are accepted and not
// checked.
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_READ 0x00020019
#define KEY_WRITE 0x00020006
#define KEY_EXECUTE KEY_READ
#define KEY_ALL_ACCESS 0x000F003F

// Key paths are relative to hKey, their names separated by backslashes; a leading
// backslash is accepted. A key name has 1 to 255 characters; key and value names
// must not hold CR or LF. A NULL or empty value name is the key's default value.

// Opens an existing key (ERROR_FILE_NOT_FOUND when missing). A NULL or empty path
// opens a new handle to hKey itself. *phkResult is NULL on failure.
KELO_API LONG WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);

// Opens a key, creating it and every missing key above it. dwOptions is
// REG_OPTION_NON_VOLATILE or REG_OPTION_VOLATILE (keys that are never saved); the
// option applies to the keys this call creates, and a non-volatile key cannot be
// made below a volatile one (ERROR_CHILD_MUST_BE_VOLATILE). The class name and the
// security attributes are accepted and not kept.
KELO_API LONG WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                                     REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                                     LPDWORD lpdwDisposition);

// Reads a value. *lpType receives the type when lpType is given. With lpData NULL
// and lpcbData given, *lpcbData receives the data's size. With a buffer of
// *lpcbData bytes that is too small, the result is ERROR_MORE_DATA, *lpcbData the
// size needed and the buffer untouched; otherwise the data is copied and *lpcbData
// is its size. A missing value is ERROR_FILE_NOT_FOUND.
KELO_API LONG WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                                      LPDWORD lpcbData);

// Writes a value of any type with exactly cbData bytes (text types include their
// terminator: an empty REG_SZ written with 2 bytes keeps 2 bytes).
KELO_API LONG WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                                    DWORD cbData);

KELO_API LONG WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);

// Deletes the key with every key below it (an empty path deletes hKey itself).
// Handles still open on deleted keys then fail with ERROR_KEY_DELETED. The roots
// cannot be deleted (ERROR_ACCESS_DENIED).
KELO_API LONG WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);

// The dwIndex-th subkey in the order of case-folded names. *lpcName is the
// buffer's size in characters and receives the name's length without its
// terminator; a buffer too short for name and terminator gives ERROR_MORE_DATA
// and leaves *lpcName alone. Past the last key: ERROR_NO_MORE_ITEMS. Keys have no
// class (an empty one is returned) and no write time (0 is returned).
KELO_API LONG WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcName, LPDWORD lpReserved,
                                   LPWSTR lpClass, LPDWORD lpcClass, PFILETIME lpftLastWriteTime);

// The dwIndex-th value in the order of case-folded names. The name follows the
// rules of RegEnumKeyExW, the data those of RegQueryValueExW (a short data buffer
// gives ERROR_MORE_DATA with the name returned).
KELO_API LONG WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                                   LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);

// Closes a handle. When the registry has unsaved changes they are written to the
// phone's storage; a failed write keeps them unsaved for the next save and does
// not fail the close.
KELO_API LONG WINAPI RegCloseKey(HKEY hKey);

// Writes every unsaved change of the registry to the phone's storage before it
// returns; ERROR_REGISTRY_IO_FAILED when that fails.
KELO_API LONG WINAPI RegFlushKey(HKEY hKey);

// Counts and sizes of a key: lengths of names in characters without terminator,
// data in bytes. Class, security descriptor size and write time are empty or 0.
KELO_API LONG WINAPI RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcClass, LPDWORD lpReserved,
                                      LPDWORD lpcSubKeys, LPDWORD lpcMaxSubKeyLen, LPDWORD lpcMaxClassLen,
                                      LPDWORD lpcValues, LPDWORD lpcMaxValueNameLen, LPDWORD lpcMaxValueLen,
                                      LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime);

#define RegOpenKeyEx RegOpenKeyExW
#define RegCreateKeyEx RegCreateKeyExW
#define RegQueryValueEx RegQueryValueExW
#define RegSetValueEx RegSetValueExW
#define RegDeleteValue RegDeleteValueW
#define RegDeleteKey RegDeleteKeyW
#define RegEnumKeyEx RegEnumKeyExW
#define RegEnumValue RegEnumValueW
#define RegQueryInfoKey RegQueryInfoKeyW
