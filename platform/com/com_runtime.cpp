// The COM runtime: per-thread initialisation, object creation through the
// phone's class registry and its in-process servers, and GUID text.
#include <cstdio>
#include <string>

#include "com/class_registry.h"
#include "com/com_object.h"
#include "debug/debug_log.h"
#include "kernel/thread_context.h"
#include "libloaderapi.h"
#include "objbase.h"
#include "phone/phone.h"
#include "winbase.h"
#include "winreg.h"

namespace {

struct ComThreadState {
  // Successful CoInitializeEx calls not yet matched by CoUninitialize. At zero, CoGetClassObject
  // and CoCreateInstance answer CO_E_NOTINITIALIZED.
  int initCount = 0;
  // Compared with a new request only while initCount is above zero; after the last CoUninitialize
  // the thread may choose another model.
  DWORD model = COINIT_MULTITHREADED;
};

// Each thread gets its own state, uninitialised at first, so the count and model need no lock.
ComThreadState& comState() {
  thread_local ComThreadState state;
  return state;
}

// A caller must ask for at least one of these contexts. CLSCTX_LOCAL_SERVER alone ends as
// REGDB_E_CLASSNOTREG in classObject.
constexpr DWORD kInprocContexts = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
// Two braces, 32 digits and 4 hyphens make 38 characters; the terminator is the 39th.
constexpr int kGuidChars = 39;  // "{8-4-4-4-12}" and the terminator

// Writes nothing on a thread without a phone. Narrowing each character is lossless here because
// guidText yields plain ASCII.
void logFailure(const char* call, const std::u16string& clsid, HRESULT result) {
  kelo::Phone* phone = kelo::currentPhone();
  if (!phone) return;
  std::string narrow(clsid.begin(), clsid.end());
  char line[160];
  std::snprintf(line, sizeof line, "%s: class %s: 0x%08X", call, narrow.c_str(), static_cast<unsigned>(result));
  phone->debug().write(std::string_view(line));
}

std::u16string guidText(REFGUID guid) {
  OLECHAR text[kGuidChars];
  StringFromGUID2(guid, text, kGuidChars);
  return std::u16string(text);
}

// The class object of a built-in class: an IClassFactory over its factory
// function. Built-in classes cannot be aggregated.
class FunctionClassFactory final : public kelo::SingleInterfaceObject<IClassFactory, IID_IClassFactory> {
 public:
  explicit FunctionClassFactory(kelo::ClassFactoryFunction factory) : factory_(std::move(factory)) {}

  // Clears *object before anything can fail and again after a failed factory call, so a caller
  // cannot pick up a stale or half-made pointer.
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    const HRESULT result = factory_(iid, object);
    if (FAILED(result)) *object = nullptr;
    return result;
  }
  // A lock would keep a server module loaded; a built-in class has no such module, so there is
  // nothing to count.
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  ~FunctionClassFactory() override = default;

  kelo::ClassFactoryFunction factory_;
};

// The phone path of the class's in-process server, or empty when the class has
// none registered.
std::u16string serverPath(REFCLSID clsid) {
  const std::u16string key = u"CLSID\\" + guidText(clsid) + u"\\InprocServer32";
  HKEY server = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &server) != ERROR_SUCCESS) return {};
  WCHAR path[MAX_PATH] = {};
  DWORD type = REG_NONE;
  // With MAX_PATH at 260 and two-byte characters, 518 of the 520 bytes are offered. The last
  // character keeps the zero from the initialiser and ends the text.
  DWORD size = sizeof path - sizeof(WCHAR);  // room kept for a terminator the data may lack
  const LONG status = RegQueryValueExW(server, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(path), &size);
  RegCloseKey(server);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  return std::u16string(path);
}

// The class object from the class's in-process server. The module stays loaded
// for COM until CoFreeUnusedLibraries finds it unused.
HRESULT serverClassObject(kelo::Phone& phone, REFCLSID clsid, REFIID iid, void** object) {
  const std::u16string path = serverPath(clsid);
  if (path.empty()) return REGDB_E_CLASSNOTREG;
  // Takes a module reference on each call, even when the module is loaded already; every path
  // below must either hand it on or free it.
  HMODULE module = LoadLibraryW(path.c_str());
  if (!module) {
    const DWORD error = GetLastError();
    // Separates a module that is not there from one that is there but will not load, since the two
    // give the caller different results.
    const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_MOD_NOT_FOUND;
    return missing ? CO_E_DLLNOTFOUND : CO_E_ERRORINDLL;
  }
  const FARPROC address = GetProcAddress(module, "DllGetClassObject");
  if (!address) {
    FreeLibrary(module);
    return CO_E_ERRORINDLL;
  }
  // The reference taken here holds the module during the call; afterwards COM
  // keeps one reference for the module, however often it was loaded.
  const auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(reinterpret_cast<void (*)()>(address));
  const HRESULT result = getClassObject(clsid, iid, object);
  if (FAILED(result)) *object = nullptr;
  // The first load hands its reference to the registry, even when the class object was refused. A
  // later load finds the module kept, so its extra reference is dropped and the count stays at
  // one.
  if (!kelo::classRegistry(phone).keepServer(module)) FreeLibrary(module);
  return result;
}

// Built-in classes are looked up first, so one of them takes precedence over a server registered
// under the same CLSID. Neither CoGetClassObject nor CoCreateInstance repeats this search; both
// come here after their own checks.
HRESULT classObject(REFCLSID clsid, DWORD context, REFIID iid, void** object) {
  kelo::Phone* phone = kelo::currentPhone();
  if (!phone || (context & kInprocContexts) == 0) return REGDB_E_CLASSNOTREG;
  if (auto factory = kelo::classRegistry(*phone).find(clsid)) {
    auto* classObject = new FunctionClassFactory(std::move(*factory));
    // The factory starts with one reference, and QueryInterface adds the caller's. The Release
    // below drops the first, which leaves the object to the caller, or deletes it when the
    // interface is not supported.
    const HRESULT result = classObject->QueryInterface(iid, object);
    classObject->Release();
    return result;
  }
  return serverClassObject(*phone, clsid, iid, object);
}

int hexDigit(OLECHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// Reads `digits` hex digits at text[at]; false when one is not a hex digit.
bool readHex(LPCOLESTR text, int at, int digits, unsigned long long& value) {
  value = 0;
  for (int i = 0; i < digits; ++i) {
    const int digit = hexDigit(text[at + i]);
    if (digit < 0) return false;
    // Each digit shifts the earlier ones up by four bits: "1F" gives 1, then 1 * 16 + 15 = 31.
    // Sixteen digits would fill the value; callers read at most eight.
    value = value << 4 | static_cast<unsigned>(digit);
  }
  return true;
}

}  // namespace

KELO_API HRESULT WINAPI CoInitializeEx(LPVOID, DWORD coInit) {
  ComThreadState& state = comState();
  // Only the apartment bit takes part in the comparison, so calls that differ in other COINIT
  // flags count as the same model.
  const DWORD model = coInit & COINIT_APARTMENTTHREADED;
  // A refused call leaves the count alone, so it must not be balanced with CoUninitialize.
  if (state.initCount > 0 && state.model != model) return RPC_E_CHANGED_MODE;
  state.model = model;
  // The first call on the thread gives S_OK and nested ones S_FALSE; both succeed and both need a
  // CoUninitialize.
  return state.initCount++ == 0 ? S_OK : S_FALSE;
}

KELO_API void WINAPI CoUninitialize() {
  ComThreadState& state = comState();
  // Surplus calls are ignored, which keeps the count from going negative and spoiling a later
  // CoInitializeEx.
  if (state.initCount > 0) --state.initCount;
}

KELO_API HRESULT WINAPI CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID serverInfo, REFIID iid,
                                         LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (comState().initCount == 0) return CO_E_NOTINITIALIZED;
  if (serverInfo) return E_INVALIDARG;
  const HRESULT result = classObject(clsid, context, iid, object);
  if (FAILED(result)) logFailure("CoGetClassObject", guidText(clsid), result);
  return result;
}

KELO_API HRESULT WINAPI CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (comState().initCount == 0) return CO_E_NOTINITIALIZED;
  // An aggregated object hands out only its inner IUnknown.
  if (outer && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  IClassFactory* factory = nullptr;
  // Calls classObject directly instead of CoGetClassObject, so that a failure is logged once,
  // under this function's name.
  HRESULT result = classObject(clsid, context, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (SUCCEEDED(result)) {
    result = factory->CreateInstance(outer, iid, object);
    // The factory was needed for this one object; the object lives on by its own reference.
    factory->Release();
    if (FAILED(result)) *object = nullptr;
  }
  if (FAILED(result)) logFailure("CoCreateInstance", guidText(clsid), result);
  return result;
}

KELO_API void WINAPI CoFreeUnusedLibraries() {
  kelo::Phone* phone = kelo::currentPhone();
  if (!phone) return;
  kelo::ClassRegistry& registry = kelo::classRegistry(*phone);
  // The whole list is taken out before the first module is asked, so the registry is not locked
  // while DllCanUnloadNow runs. Each module is then either freed or put back.
  for (HMODULE module : registry.takeServers()) {
    const FARPROC address = GetProcAddress(module, "DllCanUnloadNow");
    const auto canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(reinterpret_cast<void (*)()>(address));
    // A module without the export cannot say that it is idle, so it stays loaded.
    if (canUnloadNow && canUnloadNow() == S_OK) {
      FreeLibrary(module);
    } else if (!registry.keepServer(module)) {
      FreeLibrary(module);  // loaded again for COM meanwhile; one reference is enough
    }
  }
}

// Returns the characters written with the terminator, 39, or 0 with the buffer untouched when it
// is missing or too small.
KELO_API int WINAPI StringFromGUID2(REFGUID guid, LPOLESTR text, int capacity) {
  if (!text || capacity < kGuidChars) return 0;
  char narrow[kGuidChars + 1];
  std::snprintf(narrow, sizeof narrow, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2],
                guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  for (int i = 0; i < kGuidChars; ++i) text[i] = static_cast<OLECHAR>(narrow[i]);
  return kGuidChars;
}

KELO_API HRESULT WINAPI CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
  if (!text || !clsid) return E_INVALIDARG;
  // Each character is checked before the next is read, so a short text stops at
  // its terminator.
  const char16_t* pattern = u"{________-____-____-____-____________}";
  // The last turn, i = 38, compares the pattern's terminator with the text's, so anything after
  // the closing brace is refused.
  for (int i = 0; i < kGuidChars; ++i) {
    const bool ok = pattern[i] == u'_' ? hexDigit(text[i]) >= 0 : text[i] == pattern[i];
    if (!ok) return CO_E_CLASSSTRING;
  }
  // Filled apart from *clsid, which therefore keeps its value when the text is refused. The
  // readHex results can be ignored because the loop above has checked every digit.
  GUID guid{};
  unsigned long long value = 0;
  readHex(text, 1, 8, value);
  guid.Data1 = static_cast<DWORD>(value);
  readHex(text, 10, 4, value);
  guid.Data2 = static_cast<WORD>(value);
  readHex(text, 15, 4, value);
  guid.Data3 = static_cast<WORD>(value);
  // Where each byte's two digits start. The step from 22 to 25 passes the hyphen at 24.
  constexpr int kBytes[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    readHex(text, kBytes[i], 2, value);
    guid.Data4[i] = static_cast<BYTE>(value);
  }
  *clsid = guid;
  return S_OK;
}

KELO_API HRESULT WINAPI IIDFromString(LPCOLESTR text, IID* iid) { return CLSIDFromString(text, iid); }
