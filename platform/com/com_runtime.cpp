// The COM runtime's thread state. Classes are created through the class registry,
// which holds no classes yet, so every creation reports the class as unregistered.
#include <cstdio>

#include "debug/debug_log.h"
#include "kernel/thread_context.h"
#include "objbase.h"
#include "phone/phone.h"

namespace {

struct ComThreadState {
  int initCount = 0;
  DWORD model = COINIT_MULTITHREADED;
};

ComThreadState& comState() {
  thread_local ComThreadState state;
  return state;
}

}  // namespace

KELO_API HRESULT WINAPI CoInitializeEx(LPVOID, DWORD coInit) {
  ComThreadState& state = comState();
  const DWORD model = coInit & COINIT_APARTMENTTHREADED;
  if (state.initCount > 0 && state.model != model) return RPC_E_CHANGED_MODE;
  state.model = model;
  return state.initCount++ == 0 ? S_OK : S_FALSE;
}

KELO_API void WINAPI CoUninitialize() {
  ComThreadState& state = comState();
  if (state.initCount > 0) --state.initCount;
}

KELO_API HRESULT WINAPI CoCreateInstance(REFCLSID clsid, LPUNKNOWN, DWORD, REFIID, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (comState().initCount == 0) return CO_E_NOTINITIALIZED;
  if (kelo::Phone* phone = kelo::currentPhone()) {
    char line[96];
    std::snprintf(line, sizeof line, "CoCreateInstance: class {%08X-%04X-%04X-...} is not registered", clsid.Data1,
                  clsid.Data2, clsid.Data3);
    phone->debug().write(std::string_view(line));
  }
  return REGDB_E_CLASSNOTREG;
}
