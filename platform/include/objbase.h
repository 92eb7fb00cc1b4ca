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
typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef CLSID* LPCLSID;

// Makes objects of one class. CreateInstance with a non-null outer fails with
// CLASS_E_NOAGGREGATION unless the class can be aggregated; LockServer keeps the
// server's module loaded while the count is above zero.
struct IClassFactory : public IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};
typedef IClassFactory* LPCLASSFACTORY;
inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The exports an in-process server provides.
typedef HRESULT (*LPFNGETCLASSOBJECT)(REFCLSID clsid, REFIID iid, LPVOID* object);
typedef HRESULT (*LPFNCANUNLOADNOW)();

// Creates an object of a class: the platform's own classes first, then the
// in-process server named by the default value of
// HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32. Only in-process contexts are
// served. *object is null on every failure: E_POINTER for a null object,
// CO_E_NOTINITIALIZED on a thread without CoInitializeEx, REGDB_E_CLASSNOTREG for
// an unknown class, CO_E_DLLNOTFOUND when the server's module is missing,
// CO_E_ERRORINDLL when it cannot be loaded or lacks DllGetClassObject, and the
// class factory's own result otherwise (E_NOINTERFACE, CLASS_E_NOAGGREGATION).
KELO_API HRESULT WINAPI CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* object);
// The class object (normally IClassFactory) of a class, found as CoCreateInstance
// finds it. serverInfo must be null (no remote servers).
KELO_API HRESULT WINAPI CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID serverInfo, REFIID iid, LPVOID* object);
// Asks each in-process server module loaded by COM on this phone whether it can
// be unloaded (DllCanUnloadNow) and frees those that answer S_OK.
KELO_API void WINAPI CoFreeUnusedLibraries();

// The task allocator: memory that one side allocates and the other frees
// (strings and records handed out through interfaces). Null frees nothing.
KELO_API LPVOID WINAPI CoTaskMemAlloc(SIZE_T bytes);
KELO_API void WINAPI CoTaskMemFree(LPVOID memory);

// Writes the GUID as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper case) with its
// terminator. Returns the characters written including the terminator (39), or 0
// when the buffer is null or shorter than that.
KELO_API int WINAPI StringFromGUID2(REFGUID guid, LPOLESTR text, int capacity);
// Reads a GUID in the form StringFromGUID2 writes (hex digits of either case).
// CO_E_CLASSSTRING for any other text, E_INVALIDARG for a null argument; *clsid is
// untouched on failure.
KELO_API HRESULT WINAPI CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
KELO_API HRESULT WINAPI IIDFromString(LPCOLESTR text, IID* iid);

#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106L)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0L)
#define CO_E_CLASSSTRING ((HRESULT)0x800401F3L)
#define CO_E_DLLNOTFOUND ((HRESULT)0x800401F8L)
#define CO_E_ERRORINDLL ((HRESULT)0x800401F9L)
