// Small registry helpers for the camera's tests, over the phone's registry API.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace kelo::test {

// These helpers write and read single registry values for the tests, opening and closing the key
// within each call. The writers go through createKey, which also makes a missing key and hands its
// caller a handle to close, or null on failure. The readers go through readRaw, which creates
// nothing and looks only under HKEY_LOCAL_MACHINE.
inline HKEY createKey(const WCHAR* path, HKEY root = HKEY_LOCAL_MACHINE) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, 0, nullptr, &key, &disposition) !=
      ERROR_SUCCESS)
    return nullptr;
  return key;
}

inline void setDword(const WCHAR* path, const WCHAR* name, DWORD value) {
  HKEY key = createKey(path);
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(key);
}

inline void setString(const WCHAR* path, const WCHAR* name, const std::u16string& value) {
  HKEY key = createKey(path);
  // The size is in bytes and includes the terminating zero: two characters give (2 + 1) * 2 = 6.
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(key);
}

// The raw bytes of a value, or nothing (and `exists` false) when it is missing.
inline std::vector<BYTE> readRaw(const WCHAR* path, const WCHAR* name, bool* exists = nullptr, DWORD* type = nullptr) {
  std::vector<BYTE> data;
  HKEY key = nullptr;
  if (exists) *exists = false;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, 0, &key) != ERROR_SUCCESS) return data;
  DWORD size = 0;
  // The first query only asks for the size, the second fetches the bytes. An empty value therefore
  // returns no data but still sets `exists`.
  if (RegQueryValueExW(key, name, nullptr, type, nullptr, &size) == ERROR_SUCCESS) {
    data.resize(size);
    RegQueryValueExW(key, name, nullptr, type, data.data(), &size);
    if (exists) *exists = true;
  }
  RegCloseKey(key);
  return data;
}

inline bool hasValue(const WCHAR* path, const WCHAR* name) {
  bool exists = false;
  readRaw(path, name, &exists);
  return exists;
}

inline DWORD getDword(const WCHAR* path, const WCHAR* name) {
  std::vector<BYTE> data = readRaw(path, name);
  // This marker comes back when the value is missing or is not exactly four bytes long.
  DWORD value = 0xDEADBEEF;
  if (data.size() == sizeof(value)) std::copy(data.begin(), data.end(), reinterpret_cast<BYTE*>(&value));
  return value;
}

}  // namespace kelo::test
