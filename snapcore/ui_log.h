// The debug line every failing step of the user interface core writes.
#pragma once

#include <windows.h>

// "Error in file '.\ui' line <step>, return value <hr>".
inline void LogUiError(int line, HRESULT result) {
  NKDbgPrintfW(u"Error in file '%s' line %d, return value 0x%08x\r\n", u".\\ui", line, static_cast<unsigned>(result));
}

// Logs and returns a failed result; a success passes through.
inline HRESULT LoggedUi(int line, HRESULT result) {
  if (FAILED(result)) LogUiError(line, result);
  return result;
}
