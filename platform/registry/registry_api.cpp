// The registry functions of winreg.h: argument checks and handle translation over
// the phone's Registry.
#include "winreg.h"

#include <cstring>
#include <new>
#include <optional>

#include "debug/debug_log.h"
#include "kernel/handle_table.h"
#include "kernel/kernel.h"
#include "kernel/thread_context.h"
#include "phone/phone.h"
#include "registry/registry.h"

namespace kelo {

namespace {

// What an open registry handle stands for. It holds the key, not the registry's
// lock or tree, so it may outlive the registry while the phone is torn down.
class RegistryKeyObject final : public KernelObject {
 public:
  RegistryKeyObject(const Registry& owner, Registry::KeyRef openKey) : registry(&owner), key(std::move(openKey)) {}
  // Only compared with the calling phone's registry and not dereferenced, so it does no harm once
  // that registry is gone.
  const Registry* const registry;
  const Registry::KeyRef key;
};

std::optional<RegistryRoot> predefinedRoot(HKEY hKey) {
  // Looks at the handle as 64 bits. 0xFFFFFFFF80000002 has the high half 0xFFFFFFFF and the low
  // half 0x80000002, which gives LocalMachine; with a high half of 1 the same low half is no root,
  // and the handle is left to the handle table.
  const auto value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(hKey));
  // Also the sign-extended form that a cast through a 32-bit LONG gives.
  const uint64_t high = value >> 32;
  if (high != 0 && high != 0xFFFFFFFFu) return std::nullopt;
  switch (static_cast<uint32_t>(value)) {
    case 0x80000000u:
      return RegistryRoot::ClassesRoot;
    case 0x80000001u:
      return RegistryRoot::CurrentUser;
    case 0x80000002u:
      return RegistryRoot::LocalMachine;
    default:
      return std::nullopt;
  }
}

// What resolve() finds for one call. The pointers are borrowed from the phone, while `key` shares
// ownership, so the key object lasts for the call even if another thread closes the handle.
struct Target {
  Phone* phone = nullptr;
  Registry* registry = nullptr;
  Registry::KeyRef key;
};

// The key behind a handle of the calling thread's phone.
LONG resolve(HKEY hKey, Target& target) {
  target.phone = currentPhone();
  if (!target.phone) return ERROR_INVALID_HANDLE;
  target.registry = &target.phone->registry();
  // Predefined roots come first, as they are fixed numbers without an entry in the handle table.
  if (const auto root = predefinedRoot(hKey)) {
    target.key = target.registry->root(*root);
    return ERROR_SUCCESS;
  }
  // getAs gives nothing when the handle does not stand for a registry key. A key that was deleted
  // still resolves here; the Registry call made with it then reports ERROR_KEY_DELETED.
  const auto object = target.phone->kernel().handles().getAs<RegistryKeyObject>(hKey);
  if (!object || object->registry != target.registry) return ERROR_INVALID_HANDLE;
  target.key = object->key;
  return ERROR_SUCCESS;
}

// Each call makes a new entry in the handle table, even for a key that is open already, so each
// result needs its own RegCloseKey.
HKEY newHandle(const Target& target, Registry::KeyRef key) {
  return static_cast<HKEY>(
      target.phone->kernel().handles().insert(std::make_shared<RegistryKeyObject>(*target.registry, std::move(key))));
}

// Saves the registry, putting the reason of a failure into the debug output.
bool saveLogged(Phone& phone, Registry& registry, const char* caller) {
  // save() returns true at once when nothing has changed, so calling this on every close costs
  // little.
  if (registry.save()) return true;
  phone.debug().write(std::string(caller) + ": the registry could not be saved: " + registry.lastSaveError());
  return false;
}

// Turns a null name into the empty one, which means the key itself as a path and the default value
// as a value name.
std::u16string_view nameOf(LPCWSTR name) {
  return name ? std::u16string_view(name) : std::u16string_view();
}

// No exception leaves the API: running out of memory is reported as such.
template <class Body>
LONG guarded(Body&& body) noexcept {
  // Only std::bad_alloc is turned into an error code. An exception of another type would meet the
  // noexcept and end the process, so the bodies passed in must not let one out.
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

// The data rules shared by RegQueryValueExW and RegEnumValueW.
LONG copyData(const RegistryValue& value, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  // The type is reported before the size is looked at, so the caller learns it even when the
  // answer is ERROR_MORE_DATA.
  if (lpType) *lpType = value.type;
  if (!lpcbData) return ERROR_SUCCESS;
  const auto size = static_cast<DWORD>(value.data.size());
  // Without a buffer this is a question for the size, and it succeeds.
  if (!lpData) {
    *lpcbData = size;
    return ERROR_SUCCESS;
  }
  // Nothing is copied in part. For 4 bytes of data and room for 2, the buffer stays as it is, the
  // size becomes 4 and the caller can try again with enough room.
  if (*lpcbData < size) {
    *lpcbData = size;
    return ERROR_MORE_DATA;
  }
  // An empty vector may have a null data(), which memcpy must not be given even for zero bytes.
  if (size > 0) std::memcpy(lpData, value.data.data(), size);
  *lpcbData = size;
  return ERROR_SUCCESS;
}

// A name into a buffer of *chars characters, terminator included.
LONG copyName(const std::u16string& name, LPWSTR buffer, LPDWORD chars) {
  // The count includes the terminator on the way in but not on the way out: `SOFTWARE` needs room
  // for 9 and reports 8. When the room is too small, both the buffer and the count stay unchanged.
  if (*chars < name.size() + 1) return ERROR_MORE_DATA;
  std::memcpy(buffer, name.data(), name.size() * sizeof(WCHAR));
  buffer[name.size()] = 0;
  *chars = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Keys have no class name: an empty one, when the caller asks for it.
LONG emptyClass(LPWSTR lpClass, LPDWORD lpcClass) {
  // Without a length pointer the room in lpClass is unknown, so the buffer is not touched.
  if (!lpcClass) return ERROR_SUCCESS;
  if (lpClass) {
    if (*lpcClass < 1) return ERROR_MORE_DATA;
    lpClass[0] = 0;
  }
  *lpcClass = 0;
  return ERROR_SUCCESS;
}

// The registry keeps no write times, so callers that ask for one get zero.
void noWriteTime(PFILETIME time) {
  if (time) *time = FILETIME{0, 0};
}

}  // namespace

}  // namespace kelo

using kelo::guarded;
using kelo::nameOf;
using kelo::resolve;
using kelo::Target;

// The result is cleared before anything can fail, so after an error the caller holds null and not
// an old handle. A null or empty subkey opens the same key again under a new handle. The options
// and access rights are accepted and ignored.
KELO_API LONG WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  return guarded([&] {
    Target target;
    if (LONG status = resolve(hKey, target); status != ERROR_SUCCESS) return status;
    kelo::Registry::KeyRef key;
    if (LONG status = target.registry->openKey(target.key, nameOf(lpSubKey), key); status != ERROR_SUCCESS) {
      return status;
    }
    *phkResult = kelo::newHandle(target, std::move(key));
    // The cast matters: all returns of a lambda without a declared return type must have the same
    // type, and `status` is a LONG.
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

KELO_API LONG WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD dwOptions, REGSAM,
                                     LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  // Unlike RegOpenKeyExW, creating requires a subkey string, though an empty one is accepted and
  // opens the key itself.
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  // Refuses every option bit except REG_OPTION_VOLATILE, so a caller is told when it asks for
  // something that would not be done.
  if ((dwOptions & ~static_cast<DWORD>(REG_OPTION_VOLATILE)) != 0) return ERROR_INVALID_PARAMETER;
  return guarded([&] {
    Target target;
    if (LONG status = resolve(hKey, target); status != ERROR_SUCCESS) return status;
    // Applies only to keys this call creates. Opening a persistent key with the volatile option
    // leaves it persistent, and the disposition tells the caller which case it was.
    const auto lifetime =
        (dwOptions & REG_OPTION_VOLATILE) ? kelo::KeyLifetime::Volatile : kelo::KeyLifetime::Persistent;
    kelo::Registry::KeyRef key;
    kelo::Registry::Disposition disposition;
    if (LONG status = target.registry->createKey(target.key, lpSubKey, lifetime, key, &disposition);
        status != ERROR_SUCCESS) {
      return status;
    }
    *phkResult = kelo::newHandle(target, std::move(key));
    if (lpdwDisposition) {
      *lpdwDisposition =
          disposition == kelo::Registry::Disposition::Created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

KELO_API LONG WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                                      LPDWORD lpcbData) {
  // A buffer without a size cannot be filled within bounds, so it is refused before the handle is
  // looked up.
  if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  return guarded([&] {
    Target target;
    if (LONG status = resolve(hKey, target); status != ERROR_SUCCESS) return status;
    // The value is copied out under the registry's lock and goes into the caller's memory after
    // the lock is released.
    kelo::RegistryValue value;
    if (LONG status = target.registry->queryValue(target.key, nameOf(lpValueName), value); status != ERROR_SUCCESS) {
      return status;
    }
    return kelo::copyData(value, lpType, lpData, lpcbData);
  });
}

KELO_API LONG WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                                    DWORD cbData) {
  if (!lpData && cbData > 0) return ERROR_INVALID_PARAMETER;
  return guarded([&] {
    Target target;
    if (LONG status = resolve(hKey, target); status != ERROR_SUCCESS) return status;
    // Changes the tree in memory only; the hive file is written by a later RegCloseKey or
    // RegFlushKey. Null data with a count of 0 gets this far and stores an empty value.
    return target.registry->setValue(target.key, nameOf(lpValueName), dwType, lpData, cbData);
  });
}

KELO_API LONG WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  return guarded([&] {
    Target target;
    if (LONG status = resolve(hKey, target); status != ERROR_SUCCESS) return status;
    return target.registry->deleteValue(target.key, nameOf(lpValueName));
  });
}

KELO_API LONG WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  // A null name is refused here and not passed through nameOf(), which would make it the empty
  // path and so delete the key behind hKey itself.
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  return guarded([&] {
    Target target;
    if (LONG status = resolve(hKey, target); status != ERROR_SUCCESS) return status;
    return target.registry->deleteKey(target.key, lpSubKey);
  });
}

KELO_API LONG WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcName, LPDWORD, LPWSTR lpClass,
                                   LPDWORD lpcClass, PFILETIME lpftLastWriteTime) {
  // Both are needed because copyName() reads the count and writes the buffer without testing
  // either for null.
  if (!lpName || !lpcName) return ERROR_INVALID_PARAMETER;
  return guarded([&] {
    Target target;
    if (LONG status = resolve(hKey, target); status != ERROR_SUCCESS) return status;
    std::u16string name;
    if (LONG status = target.registry->enumKey(target.key, dwIndex, name); status != ERROR_SUCCESS) return status;
    // The name is written before the class is handled, so a class buffer without room gives
    // ERROR_MORE_DATA with the name already filled in.
    if (LONG status = kelo::copyName(name, lpName, lpcName); status != ERROR_SUCCESS) return status;
    kelo::noWriteTime(lpftLastWriteTime);
    return kelo::emptyClass(lpClass, lpcClass);
  });
}

KELO_API LONG WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                                   LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (!lpValueName || !lpcchValueName || lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  return guarded([&] {
    Target target;
    if (LONG status = resolve(hKey, target); status != ERROR_SUCCESS) return status;
    std::u16string name;
    kelo::RegistryValue value;
    if (LONG status = target.registry->enumValue(target.key, dwIndex, name, value); status != ERROR_SUCCESS) {
      return status;
    }
    // The name goes first, and if it does not fit, type and data are left alone. If only the data
    // does not fit, the name count has already been replaced by the length without terminator:
    // room for 9 has become 8 for `SOFTWARE`, so a caller has to set it again before repeating the
    // call.
    if (LONG status = kelo::copyName(name, lpValueName, lpcchValueName); status != ERROR_SUCCESS) return status;
    return kelo::copyData(value, lpType, lpData, lpcbData);
  });
}

KELO_API LONG WINAPI RegCloseKey(HKEY hKey) {
  return guarded([&] {
    kelo::Phone* phone = kelo::currentPhone();
    if (!phone) return static_cast<LONG>(ERROR_INVALID_HANDLE);
    kelo::Registry& registry = phone->registry();
    // Predefined roots have nothing to close, so for them the call only saves. Other handles must
    // be registry keys of this phone, which is checked before close() so that a handle of another
    // kind is not closed through this function.
    if (!kelo::predefinedRoot(hKey)) {
      kelo::HandleTable& handles = phone->kernel().handles();
      const auto object = handles.getAs<kelo::RegistryKeyObject>(hKey);
      if (!object || object->registry != &registry || !handles.close(hKey)) {
        return static_cast<LONG>(ERROR_INVALID_HANDLE);
      }
    }
    // A failed save keeps the changes unsaved; the next close, flush or shutdown
    // tries again. The handle is closed either way.
    kelo::saveLogged(*phone, registry, "RegCloseKey");
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

// The handle only has to be valid: the whole registry is saved, not just the key behind it. In
// contrast to RegCloseKey, a failed save is returned to the caller as well as logged.
KELO_API LONG WINAPI RegFlushKey(HKEY hKey) {
  return guarded([&] {
    Target target;
    if (LONG status = resolve(hKey, target); status != ERROR_SUCCESS) return status;
    const bool saved = kelo::saveLogged(*target.phone, *target.registry, "RegFlushKey");
    return static_cast<LONG>(saved ? ERROR_SUCCESS : ERROR_REGISTRY_IO_FAILED);
  });
}

KELO_API LONG WINAPI RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcClass, LPDWORD lpReserved,
                                      LPDWORD lpcSubKeys, LPDWORD lpcMaxSubKeyLen, LPDWORD lpcMaxClassLen,
                                      LPDWORD lpcValues, LPDWORD lpcMaxValueNameLen, LPDWORD lpcMaxValueLen,
                                      LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime) {
  if (lpReserved) return ERROR_INVALID_PARAMETER;
  return guarded([&] {
    Target target;
    if (LONG status = resolve(hKey, target); status != ERROR_SUCCESS) return status;
    kelo::Registry::KeyInfo info;
    // The figures are gathered in one call under the registry's lock, so they belong to the same
    // moment. An error here leaves all of the caller's variables untouched.
    if (LONG status = target.registry->queryInfo(target.key, info); status != ERROR_SUCCESS) return status;
    if (LONG status = kelo::emptyClass(lpClass, lpcClass); status != ERROR_SUCCESS) return status;
    // Every figure is optional, and a null pointer means that the caller does not want it.
    auto put = [](LPDWORD out, size_t value) {
      if (out) *out = static_cast<DWORD>(value);
    };
    put(lpcSubKeys, info.subkeys);
    // The name lengths leave out the terminator, so a buffer for RegEnumKeyExW or RegEnumValueW
    // needs one character more: a longest name of 8 calls for room for 9.
    put(lpcMaxSubKeyLen, info.longestSubkeyName);
    put(lpcMaxClassLen, 0);
    put(lpcValues, info.values);
    put(lpcMaxValueNameLen, info.longestValueName);
    put(lpcMaxValueLen, info.largestValueData);
    put(lpcbSecurityDescriptor, 0);
    kelo::noWriteTime(lpftLastWriteTime);
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}
