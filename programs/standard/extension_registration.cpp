// The Pictures application's extensions registered as the phone's installer
// registers them: each server's own DllRegisterServer, called in a process of
// its own, at the first boot and at any boot that finds a class missing.
#include <windows.h>

#include <objbase.h>

#include "debug/debug_log.h"
#include "kernel/kernel.h"
#include "phone/phone.h"
#include "standard_programs.h"
#include "strings/unicode.h"

namespace kelo::programs {

namespace {

struct Server {
  const char16_t* module;
  const char16_t* classId;
};
constexpr Server kServers[] = {
    {u"\\Windows\\Albumhook.dll", u"{AC96DDA4-BC1A-4803-A98B-480C92FF4C33}"},
    {u"\\Windows\\Snapverb.dll", u"{947B6FA2-D6F9-4dbf-BCE5-742644B08B29}"},
};

bool registered(const Server& server) {
  const std::u16string key = u"CLSID\\" + std::u16string(server.classId) + u"\\InprocServer32";
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, 0, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

void registerServer(const Server& server) {
  HMODULE module = LoadLibraryW(server.module);
  if (!module) {
    NKDbgPrintfW(u"Setup: %s is not registered: it does not load (error %u)\r\n", server.module, GetLastError());
    return;
  }
  using RegisterEntry = HRESULT (*)();
  auto entry = reinterpret_cast<RegisterEntry>(reinterpret_cast<void*>(GetProcAddress(module, "DllRegisterServer")));
  if (!entry) {
    NKDbgPrintfW(u"Setup: %s is not registered: it has no DllRegisterServer\r\n", server.module);
  } else if (const HRESULT result = entry(); FAILED(result)) {
    NKDbgPrintfW(u"Setup: %s is not registered: DllRegisterServer failed with 0x%08X\r\n", server.module,
                 static_cast<unsigned>(result));
  }
  FreeLibrary(module);
}

}  // namespace

void registerShellExtensions(Phone& phone) {
  Kernel& kernel = phone.kernel();
  const auto process = kernel.createProcess(kSetupPath, u"");
  if (!process.handle) {
    phone.debug().write("Setup: cannot make the process " + toUtf8(kSetupPath));
    return;
  }
  kernel.handles().close(process.handle);
  // The calling thread does the work as the process's only thread, so the boot
  // goes on once the servers are registered.
  Kernel::Attachment attachment = kernel.attachCurrentThread(process.id);
  if (!attachment) {
    phone.debug().write("Setup: the servers are not registered: the calling thread cannot join the phone");
    kernel.endUnstartedProcess(process.id, 1);
    return;
  }
  for (const Server& server : kServers)
    if (!registered(server)) registerServer(server);
}

}  // namespace kelo::programs
