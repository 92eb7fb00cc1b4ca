// Debug output: the phone's debug channel. Every line goes to the phone's debug
// log (an in-memory ring, the device root's debuglog.txt, and stderr when the
// phone is set up so); a thread that belongs to no phone prints to stderr.
#pragma once

#include "windef.h"

// Formats with the phone's wide printf rules (see winstring.h) and writes the
// text to the debug output. A call's text ends in whole lines: a final part
// without a line break is a line of its own.
KELO_API void WINAPIV NKDbgPrintfW(LPCWSTR format, ...);
KELO_API void WINAPI OutputDebugStringW(LPCWSTR text);

// RETAILMSG(condition, (format, arguments...)) prints in every build when the
// condition holds. DEBUGMSG prints only in a debug build (DEBUG defined, or NDEBUG
// not defined); elsewhere its arguments are checked by the compiler but never
// evaluated.
#define RETAILMSG(cond, printf_exp) ((void)((cond) ? (NKDbgPrintfW printf_exp, 1) : 0))
#if defined(DEBUG) || !defined(NDEBUG)
#define DEBUGMSG(cond, printf_exp) RETAILMSG(cond, printf_exp)
#else
#define DEBUGMSG(cond, printf_exp) ((void)(0 && (cond) && (NKDbgPrintfW printf_exp, 1)))
#endif
