/*
 * Keeps, for each phone, a list of class ids with their factories and a list of module handles
 * without duplicates. classRegistry finds or makes the phone's registry, and the free functions
 * pass their calls on to it. One mutex guards both lists.
 */
#include "com/class_registry.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "power/phone_directory.h"

namespace kelo {

// An id has at most one entry: registering it again swaps the factory in place, or fails under
// Replace::No and keeps the old one.
bool ClassRegistry::registerClass(REFCLSID clsid, ClassFactoryFunction factory, Replace replace) {
  std::lock_guard lock(mutex_);
  for (Entry& entry : classes_) {
    if (entry.clsid != clsid) continue;
    if (replace == Replace::No) return false;
    entry.factory = std::move(factory);
    return true;
  }
  classes_.push_back({clsid, std::move(factory)});
  return true;
}

bool ClassRegistry::unregisterClass(REFCLSID clsid) {
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(classes_.begin(), classes_.end(), [&](const Entry& e) { return e.clsid == clsid; });
  if (it == classes_.end()) return false;
  classes_.erase(it);
  return true;
}

// Returns a copy, so the caller can run the factory with the lock released, even if the class is
// unregistered meanwhile.
std::optional<ClassFactoryFunction> ClassRegistry::find(REFCLSID clsid) const {
  std::lock_guard lock(mutex_);
  for (const Entry& entry : classes_)
    if (entry.clsid == clsid) return entry.factory;
  return std::nullopt;
}

bool ClassRegistry::keepServer(HMODULE module) {
  std::lock_guard lock(mutex_);
  if (std::find(servers_.begin(), servers_.end(), module) != servers_.end()) return false;
  servers_.push_back(module);
  return true;
}

std::vector<HMODULE> ClassRegistry::takeServers() {
  std::lock_guard lock(mutex_);
  // Empties the list in the same locked step, so no two callers get the same entry.
  return std::exchange(servers_, {});
}

size_t ClassRegistry::serverCount() const {
  std::lock_guard lock(mutex_);
  return servers_.size();
}

namespace {

PhoneDirectory<ClassRegistry>& directory() {
  static PhoneDirectory<ClassRegistry> registries;
  return registries;
}

}  // namespace

ClassRegistry& classRegistry(Phone& phone) {
  return directory().of(phone, [](Phone&) { return std::make_unique<ClassRegistry>(); });
}

bool registerClass(Phone& phone, REFCLSID clsid, ClassFactoryFunction factory) {
  return classRegistry(phone).registerClass(clsid, std::move(factory));
}

bool unregisterClass(Phone& phone, REFCLSID clsid) { return classRegistry(phone).unregisterClass(clsid); }

}  // namespace kelo
