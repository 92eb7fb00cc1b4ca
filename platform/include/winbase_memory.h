// Local memory (LocalAlloc, LocalFree) and the phone's locale.
#pragma once

#include "windef.h"

#define LMEM_FIXED 0x0000u
#define LMEM_ZEROINIT 0x0040u
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

// Fixed blocks only: the handle is the block's address. Other flags than
// LMEM_FIXED and LMEM_ZEROINIT fail with ERROR_INVALID_PARAMETER; a block that
// cannot be had fails with ERROR_NOT_ENOUGH_MEMORY. Zero bytes give a valid block.
KELO_API HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes);
// NULL on success (also for a NULL block), else the block itself with
// ERROR_INVALID_HANDLE when it did not come from LocalAlloc.
KELO_API HLOCAL WINAPI LocalFree(HLOCAL hMem);
// The block's size in bytes; 0 with ERROR_INVALID_HANDLE for a block LocalAlloc
// did not give.
KELO_API SIZE_T WINAPI LocalSize(HLOCAL hMem);

#define MAKELCID(lang, sort) ((LCID)((((DWORD)(WORD)(sort)) << 16) | (DWORD)(WORD)(lang)))
#define SORT_DEFAULT 0x0
#define LANGIDFROMLCID(lcid) ((WORD)(lcid))

// The phone's locale: its user-interface language with the default sort order.
KELO_API LCID WINAPI GetSystemDefaultLCID(void);
KELO_API LCID WINAPI GetUserDefaultLCID(void);
