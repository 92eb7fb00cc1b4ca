// The COM classes of one phone: those the platform's own components register
// with a factory function, and the in-process server modules COM has loaded.
//
// Thread-safe. No lock is held while a factory, a module's DllGetClassObject or
// DllCanUnloadNow runs, so these may create COM objects themselves.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "objbase.h"

namespace kelo {

class Phone;

// Makes an object of a built-in class and returns the interface asked for in
// *object (null on failure), as IClassFactory::CreateInstance without an outer.
using ClassFactoryFunction = std::function<HRESULT(REFIID iid, void** object)>;

class ClassRegistry {
 public:
  ClassRegistry() = default;
  ClassRegistry(const ClassRegistry&) = delete;
  ClassRegistry& operator=(const ClassRegistry&) = delete;

  enum class Replace { No, Yes };
  // False when the class is registered already and replace is No.
  bool registerClass(REFCLSID clsid, ClassFactoryFunction factory, Replace replace = Replace::No);
  // False when the class was not registered.
  bool unregisterClass(REFCLSID clsid);
  // The factory of a built-in class (a copy, callable without the lock).
  std::optional<ClassFactoryFunction> find(REFCLSID clsid) const;

  // Keeps one reference to a server module loaded for COM. Returns false when the
  // module was kept already; the caller then drops the reference it holds extra.
  bool keepServer(HMODULE module);
  // Takes the kept server modules out of the list, for CoFreeUnusedLibraries to
  // ask; the ones that stay are handed back with keepServer.
  std::vector<HMODULE> takeServers();
  size_t serverCount() const;

 private:
  struct Entry {
    CLSID clsid;
    ClassFactoryFunction factory;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> classes_;
  std::vector<HMODULE> servers_;
};

// The class registry of a phone, made at the first look-up.
ClassRegistry& classRegistry(Phone& phone);

// Registers a built-in class of the phone; false when it is registered already.
bool registerClass(Phone& phone, REFCLSID clsid, ClassFactoryFunction factory);
bool unregisterClass(Phone& phone, REFCLSID clsid);

}  // namespace kelo
