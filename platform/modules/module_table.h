// Loaded modules (LoadLibraryW) of one phone.
//
// A module is a host shared library installed in the device folder under its
// phone name ("\Windows\Snapcore.dll"). Each phone opens its own installed copy,
// so two phones never share a module's state. A module loaded again gets the same
// handle and one more reference; the last FreeLibrary (or the phone's shutdown)
// unloads it. Module handles are generation-checked and carry the phone's serial,
// so a stale handle or one of another phone is refused rather than taken for a
// different module.
//
// Thread-safe. Loading, freeing and the DllMain calls they make are serialised
// by a loader lock that the loading thread may take again (DllMain can call
// LoadLibraryW or GetModuleFileNameW); lookups never wait for a DllMain.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "windef.h"

namespace kelo {

class Phone;
class ResourceSet;

class ModuleTable {
 public:
  explicit ModuleTable(Phone& phone);
  ~ModuleTable();  // unloads what is left, as unloadAll does
  ModuleTable(const ModuleTable&) = delete;
  ModuleTable& operator=(const ModuleTable&) = delete;

  struct LoadResult {
    HINSTANCE module = nullptr;
    DWORD error = 0;  // ERROR_* when module is null
  };

  // LoadLibraryW. A bare name ("Snapcore.dll", "snapcore") is first matched
  // against the modules already loaded, then searched in the folders of
  // searchFolders(); a name with a backslash is a path from the root. A last
  // name without an extension gets ".dll" (a final "." means none).
  //
  // Each simulated process gets its own instance of a module, with its own
  // globals, as on the phone: a module that another process already holds is
  // loaded again from a private copy of its file.
  LoadResult load(std::u16string_view name);
  // A module every process of the phone shares (the shell's own library).
  LoadResult loadShared(std::u16string_view name);

  // FreeLibrary: drops one reference, unloading at the last. ERROR_INVALID_HANDLE
  // for a handle that is not a loaded module of this phone.
  DWORD free(HINSTANCE module);

  // GetModuleHandleW: a loaded module by bare name or by phone path; no new
  // reference. Null when none matches.
  HINSTANCE find(std::u16string_view name) const;

  // GetProcAddress: an export of the module itself (never one of the libraries
  // it links against). ERROR_INVALID_HANDLE or ERROR_PROC_NOT_FOUND on failure.
  void* symbol(HINSTANCE module, const char* name, DWORD& error) const;

  // The module's phone path, as stored ("\Windows\Snapcore.dll").
  std::optional<std::u16string> phonePath(HINSTANCE module) const;

  // The module's resources (empty for a module without any); null for an unknown
  // handle. The set stays valid while the caller holds it, even past an unload.
  std::shared_ptr<const ResourceSet> resources(HINSTANCE module) const;

  // An executable of the phone that is host code rather than a loaded file (the
  // simulated programs) gets a module handle too, so that its instance handle
  // and GetModuleFileNameW work as for a file. free() releases it.
  HINSTANCE registerExecutable(std::u16string phonePath);

  // The module handle of the calling thread's process's executable (registered
  // at the first call), or null when the thread is no platform thread of this
  // phone. GetModuleHandleW(NULL) and GetModuleFileNameW(NULL) use it.
  HINSTANCE callingExecutable();

  // Unloads every module, last loaded first, with DLL_PROCESS_DETACH to those
  // that were attached. Called at phone shutdown.
  void unloadAll();

  // Number of loaded modules (for leak checks in tests).
  size_t loadedCount() const;

  // The folders a bare name is searched in: the calling process's executable's
  // folder (when it is known), then "\Windows".
  std::vector<std::u16string> searchFolders() const;

 private:
  struct Module;
  using DllEntry = BOOL (*)(HANDLE, DWORD, LPVOID);

  std::optional<std::u16string> callingExecutablePath() const;
  std::shared_ptr<Module> lookup(HINSTANCE module) const;
  std::shared_ptr<Module> findLoaded(std::u16string_view name) const;
  LoadResult loadFor(std::u16string_view name, uint32_t process);
  LoadResult openAndAttach(const std::u16string& phone, const std::string& host, uint32_t process);
  // The process a module loaded now belongs to (0 for a thread of no process).
  static uint32_t callingProcess();
  void insert(const std::shared_ptr<Module>& module);
  void remove(const std::shared_ptr<Module>& module);
  bool callEntry(const Module& module, DWORD reason, LPVOID reserved);
  void unload(const std::shared_ptr<Module>& module, LPVOID reserved);

  Phone& phone_;
  const uint32_t serial_;  // distinguishes this phone's handles from another's

  std::recursive_mutex loaderMutex_;  // load, free and every DllMain call
  mutable std::mutex mutex_;          // the slots; never held while calling out
  struct Slot {
    uint32_t generation = 1;
    std::shared_ptr<Module> module;
  };
  std::vector<Slot> slots_;
  std::vector<uint32_t> freeSlots_;
  std::vector<std::shared_ptr<Module>> loadOrder_;
};

}  // namespace kelo
