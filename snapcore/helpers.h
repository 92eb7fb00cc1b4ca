// Small free functions every part of the camera uses: registry reads with defaults
// and ranges, resource texts, the module's folder, free space, file tests and time
// conversion. Registry helpers take an opened key and never open or close one.
#pragma once

#include <windows.h>

// The shared buffer LoadText fills when the caller gives none; valid until the
// next such call.
inline constexpr int kTextBufferLength = 300;
extern WCHAR textBuffer[kTextBufferLength];

// The module's folder with its trailing backslash. E_FAIL when the file name
// cannot be read or holds no backslash.
HRESULT GetModuleFolder(HINSTANCE module, WCHAR* buffer, int characters);

// Text `id` of the resource library into `buffer`, which holds `characters`
// characters (a longer text is cut to fit, terminator included), or, when
// buffer is null, into textBuffer; an empty string when the text does not exist.
WCHAR* LoadText(HINSTANCE resources, UINT id, WCHAR* buffer, int characters);

// The same into an array, which gives its own size, or into textBuffer.
template <size_t N>
WCHAR* LoadText(HINSTANCE resources, UINT id, WCHAR (&buffer)[N]) {
  return LoadText(resources, id, buffer, static_cast<int>(N));
}
inline WCHAR* LoadText(HINSTANCE resources, UINT id, decltype(nullptr)) {
  return LoadText(resources, id, nullptr, kTextBufferLength);
}

// Registry readers never fail: `out` always ends up with the stored value or the
// default. They return 0.
int RegReadString(HKEY key, const WCHAR* name, WCHAR* out, int characters, const WCHAR* defaultValue);
// min == max means no range check; otherwise a value outside [min, max] gives the
// default (signed comparison).
int RegReadInt(HKEY key, const WCHAR* name, DWORD* out, int defaultValue, int min, int max);
int RegReadUInt(HKEY key, const WCHAR* name, DWORD* out, UINT defaultValue, UINT min, UINT max);
// 0 or 1, else the default.
int RegReadFlag(HKEY key, const WCHAR* name, int* out, int defaultValue);

// REG_SZ with the terminator. E_INVALIDARG for a null value, E_FAIL when the
// write fails.
HRESULT RegWriteString(HKEY key, const WCHAR* name, const WCHAR* value);
HRESULT RegWriteDword(HKEY key, const WCHAR* name, DWORD value);

// Free bytes on the folder's volume (all of them, not only the caller's share);
// all bits set when they cannot be read.
ULONGLONG GetFreeBytes(const WCHAR* folder);

// TRUE when FindFirstFileW finds the path.
BOOL FileExists(const WCHAR* path);

// TRUE for null or for a text holding any of \ / : * ? " < > |.
BOOL HasForbiddenChar(const WCHAR* text);

HRESULT UtcToLocalTime(const SYSTEMTIME* utc, SYSTEMTIME* local);

// The first folder of the root that is a storage card (directory and temporary
// attributes). `out` (MAX_PATH characters) is untouched when there is none.
BOOL FindStorageCardFolder(WCHAR* out);

// A font derived from the system font: `points` high at the DC's resolution,
// medium weight. Null when it cannot be created.
HFONT CreatePointFont(HDC dc, int points);

// Single-line text, vertically centred, with an outline: drawn eight times in the
// outline colour moved by `offset` in every direction, then once in `colour`.
// The DC's font, text colour and background mode are restored. E_POINTER for a
// missing DC, rectangle or text.
HRESULT DrawOutlinedText(HDC dc, RECT* rect, const WCHAR* text, COLORREF outline, COLORREF colour, int points,
                         UINT format, int offset);

// Text in one colour with the format as given; DC state restored as above.
// Both helpers draw '&' as itself (DT_NOPREFIX): a text is never a mnemonic.
HRESULT DrawPlainText(HDC dc, RECT* rect, const WCHAR* text, int points, COLORREF colour, UINT format);

// Appends one trace line to "\cameralog.txt" (opened, written and closed; a file
// that cannot be opened skips the line).
void WriteCameraLog(const char* unit, const char* function, long line, long result);

// The application's menu bar (menu resource 104 of the resource library) on
// `parent`; null when it cannot be made.
HWND CreateAppMenuBar(HINSTANCE resources, HWND parent);
