// The COM runtime: per-thread initialisation and object creation.
#pragma once

#include "unknwn.h"

typedef enum tagCOINIT {
  COINIT_MULTITHREADED = 0x0,
  COINIT_APARTMENTTHREADED = 0x2,
} COINIT;

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_REMOTE_SERVER 0x10
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

// S_OK for the first call on a thread, S_FALSE for each further one; every
// successful call is balanced by CoUninitialize. COINIT_APARTMENTTHREADED on a
// thread already initialised multithreaded fails with RPC_E_CHANGED_MODE.
KELO_API HRESULT WINAPI CoInitializeEx(LPVOID reserved, DWORD coInit);
KELO_API void WINAPI CoUninitialize();
// Creates an object of a registered class. REGDB_E_CLASSNOTREG for a class
// nobody registered; CO_E_NOTINITIALIZED on a thread without CoInitializeEx.
KELO_API HRESULT WINAPI CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* object);

#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106L)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0L)
