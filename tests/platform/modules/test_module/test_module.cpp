// A tiny phone module for the loader tests. Its DllMain prints each call with the
// module's own path (which it asks for while the loader is busy with it); the
// compile definitions make variants that refuse to attach, have no DllMain, or
// load another module from DllMain.
#include <windows.h>

namespace {

HINSTANCE instance = nullptr;
int counter = 0;
#if defined(KELO_TEST_NESTED_LOAD)
HMODULE nested = nullptr;
#endif

}  // namespace

#if !defined(KELO_TEST_NO_ENTRY)
KELO_EXPORT BOOL DllMain(HANDLE module, DWORD reason, LPVOID reserved) {
  WCHAR path[MAX_PATH] = {};
  GetModuleFileNameW(static_cast<HMODULE>(module), path, MAX_PATH);
  NKDbgPrintfW(u"%s: DllMain %u reserved %d\r\n", path, reason, reserved != nullptr);
#if defined(KELO_TEST_REFUSE_ATTACH)
  if (reason == DLL_PROCESS_ATTACH) return FALSE;
#endif
#if defined(KELO_TEST_NESTED_LOAD)
  if (reason == DLL_PROCESS_ATTACH) nested = LoadLibraryW(u"KeloPlain.dll");
  if (reason == DLL_PROCESS_DETACH && nested) FreeLibrary(nested);
#endif
  if (reason == DLL_PROCESS_ATTACH) instance = static_cast<HINSTANCE>(module);
  return TRUE;
}
#endif

KELO_EXPORT HINSTANCE KeloTestInstance() { return instance; }

// Counts calls; a module's state is its own, so every phone's copy counts alone.
KELO_EXPORT int KeloTestNextCount() { return ++counter; }
