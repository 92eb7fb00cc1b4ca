// Automation types: BSTR strings and VARIANT values.
#pragma once

#include "unknwn.h"

typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
// A length-prefixed string: the 32-bit byte count sits just before the characters,
// which are also terminated.
typedef OLECHAR* BSTR;
typedef unsigned short VARTYPE;
typedef short VARIANT_BOOL;
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

enum VARENUM {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_UNKNOWN = 13,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
};

typedef struct tagVARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    ULONGLONG ullVal;
    LONG lVal;
    ULONG ulVal;
    BYTE bVal;
    SHORT iVal;
    USHORT uiVal;
    CHAR cVal;
    INT intVal;
    UINT uintVal;
    FLOAT fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    HRESULT scode;
    BSTR bstrVal;
    IUnknown* punkVal;
  };
} VARIANT, *LPVARIANT, VARIANTARG;

#define DISP_E_BADVARTYPE ((HRESULT)0x80020008L)
#define DISP_E_ARRAYISLOCKED ((HRESULT)0x8002000DL)

// A copy of the text (null for a null text or when memory runs out).
KELO_API BSTR WINAPI SysAllocString(const OLECHAR* text);
// `length` characters of `text` (zeros when text is null) and a terminator.
KELO_API BSTR WINAPI SysAllocStringLen(const OLECHAR* text, UINT length);
KELO_API void WINAPI SysFreeString(BSTR text);
// Characters, not counting the terminator; 0 for null.
KELO_API UINT WINAPI SysStringLen(BSTR text);
KELO_API UINT WINAPI SysStringByteLen(BSTR text);

KELO_API void WINAPI VariantInit(VARIANTARG* value);
// Frees what the value owns (a BSTR, a reference) and leaves it VT_EMPTY.
KELO_API HRESULT WINAPI VariantClear(VARIANTARG* value);
// Clears `destination`, then copies `source` into it: a BSTR is duplicated, an
// interface gets a reference. DISP_E_BADVARTYPE for a type this platform does
// not know (destination then VT_EMPTY); E_OUTOFMEMORY when a string cannot be
// copied.
KELO_API HRESULT WINAPI VariantCopy(VARIANTARG* destination, const VARIANTARG* source);
