#include "helpers.h"

#include <cstdio>

WCHAR textBuffer[kTextBufferLength];

HRESULT GetModuleFolder(HINSTANCE module, WCHAR* buffer, int characters) {
  if (!buffer || characters <= 0) return E_FAIL;
  if (GetModuleFileNameW(module, buffer, static_cast<DWORD>(characters)) == 0) return E_FAIL;
  WCHAR* lastSlash = wcsrchr(buffer, u'\\');
  if (!lastSlash) return E_FAIL;
  // Cuts right after the last backslash, so "\App\cam.exe" becomes "\App\".
  lastSlash[1] = 0;
  return S_OK;
}

WCHAR* LoadText(HINSTANCE resources, UINT id, WCHAR* buffer, int characters) {
  WCHAR* target = buffer ? buffer : textBuffer;
  if (!buffer) characters = kTextBufferLength;
  if (characters < 1) {
    // No room even for the terminator: the caller gets an empty text of its own.
    static WCHAR empty[1];
    empty[0] = 0;
    return empty;
  }
  if (LoadStringW(resources, id, target, characters) == 0) target[0] = 0;
  return target;
}

int RegReadString(HKEY key, const WCHAR* name, WCHAR* out, int characters, const WCHAR* defaultValue) {
  if (!out || characters <= 0) return 0;
  // The registry counts in bytes, and on return size holds the bytes actually stored.
  DWORD size = static_cast<DWORD>(characters) * sizeof(WCHAR);
  if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(out), &size) != ERROR_SUCCESS) {
    out[0] = 0;
    if (defaultValue) wcsncpy(out, defaultValue, static_cast<size_t>(characters));
    // wcsncpy writes no terminator when the default fills the whole buffer, so the last character
    // is forced to zero.
    out[characters - 1] = 0;
    return 0;
  }
  // A stored text without its terminator must not leave the buffer open.
  const DWORD stored = size / sizeof(WCHAR);
  // With characters = 4, a stored "abc" without terminator gets its zero in out[3]; a stored
  // "abcd" fills the buffer and loses its last character to the zero. An empty value (stored = 0)
  // becomes an empty string.
  if (stored == 0 || out[stored - 1] != 0) out[stored < static_cast<DWORD>(characters) ? stored : characters - 1] = 0;
  return 0;
}

namespace {

// Reads a 4-byte value. A shorter stored value is taken zero-extended; a longer
// one, or none, fails.
bool readDword(HKEY key, const WCHAR* name, DWORD& value) {
  // Must start at zero: a shorter value overwrites just the low bytes. The value's type is not
  // queried, so anything of up to four bytes is accepted.
  DWORD data = 0;
  DWORD size = sizeof(data);
  if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS)
    return false;
  value = data;
  return true;
}

}  // namespace

int RegReadInt(HKEY key, const WCHAR* name, DWORD* out, int defaultValue, int min, int max) {
  if (!out) return 0;
  DWORD value = 0;
  if (!readDword(key, name, value)) {
    *out = static_cast<DWORD>(defaultValue);
    return 0;
  }
  const int signedValue = static_cast<int>(value);
  // The default itself is not range-checked. With min 0 and max 100, a stored 0xFFFFFFFF compares
  // as -1 and gives the default.
  if (min != max && (signedValue < min || signedValue > max)) value = static_cast<DWORD>(defaultValue);
  *out = value;
  return 0;
}

int RegReadUInt(HKEY key, const WCHAR* name, DWORD* out, UINT defaultValue, UINT min, UINT max) {
  if (!out) return 0;
  DWORD value = 0;
  if (!readDword(key, name, value)) {
    *out = defaultValue;
    return 0;
  }
  // Unsigned comparison: a stored 0xFFFFFFFF is above any smaller max here, where RegReadInt would
  // see -1.
  if (min != max && (value < min || value > max)) value = defaultValue;
  *out = value;
  return 0;
}

int RegReadFlag(HKEY key, const WCHAR* name, int* out, int defaultValue) {
  if (!out) return 0;
  DWORD value = 0;
  // The range 0 to 1 turns any other stored number, such as 2, into the default.
  RegReadInt(key, name, &value, defaultValue, 0, 1);
  *out = static_cast<int>(value);
  return 0;
}

HRESULT RegWriteString(HKEY key, const WCHAR* name, const WCHAR* value) {
  if (!value) return E_INVALIDARG;
  // The size is in bytes and includes the terminator: "abc" gives (3 + 1) * 2 = 8.
  const DWORD bytes = static_cast<DWORD>((wcslen(value) + 1) * sizeof(WCHAR));
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), bytes) == ERROR_SUCCESS
             ? S_OK
             : E_FAIL;
}

HRESULT RegWriteDword(HKEY key, const WCHAR* name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)) ==
                 ERROR_SUCCESS
             ? S_OK
             : E_FAIL;
}

ULONGLONG GetFreeBytes(const WCHAR* folder) {
  ULARGE_INTEGER available, total, totalFree;
  // Failure gives the largest value rather than zero, so an unreadable volume does not look like a
  // full one.
  if (!GetDiskFreeSpaceExW(folder, &available, &total, &totalFree)) return ~ULONGLONG{0};
  return totalFree.QuadPart;
}

BOOL FileExists(const WCHAR* path) {
  if (!path) return FALSE;
  WIN32_FIND_DATAW data;
  // The path is treated as a search pattern: wildcards match, and a folder counts as found just as
  // a file does.
  HANDLE find = FindFirstFileW(path, &data);
  if (find == INVALID_HANDLE_VALUE) return FALSE;
  FindClose(find);
  return TRUE;
}

BOOL HasForbiddenChar(const WCHAR* text) {
  if (!text) return TRUE;
  // An empty text skips the loop and gives FALSE, so callers must test for emptiness themselves.
  for (; *text; ++text) {
    switch (*text) {
      case u'\\': case u'/': case u':': case u'*': case u'?':
      case u'"': case u'<': case u'>': case u'|':
        return TRUE;
      default:
        break;
    }
  }
  return FALSE;
}

HRESULT UtcToLocalTime(const SYSTEMTIME* utc, SYSTEMTIME* local) {
  if (!utc || !local) return E_POINTER;
  FILETIME utcFile, localFile;
  SystemTimeToFileTime(utc, &utcFile);
  FileTimeToLocalFileTime(&utcFile, &localFile);
  FileTimeToSystemTime(&localFile, local);
  return S_OK;
}

BOOL FindStorageCardFolder(WCHAR* out) {
  constexpr DWORD kCardAttributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(u"\\*", &data);
  if (find == INVALID_HANDLE_VALUE) return FALSE;
  BOOL found = FALSE;
  do {
    // Both bits must be set: an ordinary folder has only the directory bit and is passed over.
    if ((data.dwFileAttributes & kCardAttributes) == kCardAttributes) {
      // The bare folder name is written, without the root's leading backslash.
      wsprintfW(out, u"%s", data.cFileName);
      NKDbgPrintfW(u"Find File Name: %s", data.cFileName);
      found = TRUE;
      break;
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return found;
}

HFONT CreatePointFont(HDC dc, int points) {
  LOGFONTW font;
  if (GetObjectW(GetStockObject(SYSTEM_FONT), sizeof(font), &font) == 0) return nullptr;
  // A negative height asks for character height without internal leading. There are 72 points to
  // the inch, so 9 points at 96 pixels per inch give -12.
  font.lfHeight = -MulDiv(points, GetDeviceCaps(dc, LOGPIXELSY), 72);
  font.lfWeight = FW_MEDIUM;
  // The caller owns the font and must delete it once it is no longer selected.
  return CreateFontIndirectW(&font);
}

namespace {

// Selects a font of the given size and a transparent background for the text
// helpers, and puts back what the DC had when it goes.
class TextState {
 public:
  TextState(HDC dc, int points) : dc_(dc), font_(CreatePointFont(dc, points)) {
    // Without a font the DC keeps its current one, and the text is still drawn.
    if (font_) previousFont_ = SelectObject(dc_, font_);
    previousMode_ = SetBkMode(dc_, TRANSPARENT);
    previousColour_ = GetTextColor(dc_);
  }
  ~TextState() {
    SetBkMode(dc_, previousMode_);
    SetTextColor(dc_, previousColour_);
    if (font_) {
      // The old font goes back first, because a font must not be deleted while it is selected into
      // a DC.
      SelectObject(dc_, previousFont_);
      DeleteObject(font_);
    }
  }
  // A copy would restore the DC and delete the same font twice.
  TextState(const TextState&) = delete;
  TextState& operator=(const TextState&) = delete;

 private:
  HDC dc_;
  HFONT font_;
  HGDIOBJ previousFont_ = nullptr;
  int previousMode_ = 0;
  COLORREF previousColour_ = 0;
};

}  // namespace

HRESULT DrawOutlinedText(HDC dc, RECT* rect, const WCHAR* text, COLORREF outline, COLORREF colour, int points,
                         UINT format, int offset) {
  // The rectangle is read for every pass, so a missing one is refused as well.
  if (!dc || !text || !rect) return E_POINTER;
  TextState state(dc, points);
  // Every text the camera draws is a label, never a mnemonic: '&' is drawn.
  const UINT singleLine = format | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
  // Up-left, up, up-right, right, down-right, down, down-left, left.
  static constexpr int kDirections[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
  SetTextColor(dc, outline);
  for (const auto& direction : kDirections) {
    RECT moved = *rect;
    moved.left += direction[0] * offset;
    moved.right += direction[0] * offset;
    moved.top += direction[1] * offset;
    moved.bottom += direction[1] * offset;
    DrawTextW(dc, text, -1, &moved, singleLine);
  }
  SetTextColor(dc, colour);
  DrawTextW(dc, text, -1, rect, singleLine);
  return S_OK;
}

HRESULT DrawPlainText(HDC dc, RECT* rect, const WCHAR* text, int points, COLORREF colour, UINT format) {
  if (!dc || !rect || !text) return E_POINTER;
  TextState state(dc, points);
  SetTextColor(dc, colour);
  DrawTextW(dc, text, -1, rect, format | DT_NOPREFIX);
  return S_OK;
}

void WriteCameraLog(const char* unit, const char* function, long line, long result) {
  // Append mode keeps earlier lines and creates the file when it is absent.
  FILE* log = _wfopen(u"\\cameralog.txt", u"a+");
  if (!log) return;
  // The result is printed as signed decimal, so E_FAIL shows up as -2147467259.
  std::fprintf(log, "####process: %lX , file:%s, func:%s, line: %ld, hr: %ld ####\r\n", 0x42ul, unit, function, line,
               result);
  std::fclose(log);
}
