// LoadStringW, the FindResource family, GetUserDefaultUILanguage and the locale over the
// resources of the calling thread's phone's modules.
#include <cstring>
#include <optional>
#include <string>

#include "kernel/thread_context.h"
#include "libloaderapi.h"
#include "winbase_memory.h"
#include "modules/module_table.h"
#include "modules/resource_format.h"
#include "modules/resource_set.h"
#include "modules/resources.h"
#include "phone/phone.h"
#include "winerror.h"

namespace {

namespace format = kelo::resource_format;

void setLastError(DWORD error) { kelo::threadContext().lastError = error; }

// Sets the last error itself on failure, so callers just return their own failure value. A module
// without resources yields an empty set, not null, and so fails later as "not found" rather than
// as a bad handle.
std::shared_ptr<const kelo::ResourceSet> moduleResources(HMODULE module) {
  kelo::Phone* phone = kelo::currentPhone();
  if (!phone) {
    setLastError(ERROR_NOT_READY);
    return nullptr;
  }
  auto set = phone->modules().resources(module);
  if (!set) setLastError(ERROR_INVALID_HANDLE);
  return set;
}

// A resource name or type: MAKEINTRESOURCE(n) or "#n". Named ones do not exist in
// our modules.
std::optional<uint16_t> resourceNumber(LPCWSTR name) {
  // This test has to come first: a number packed into the pointer must not be dereferenced as text
  // below.
  if (IS_INTRESOURCE(name)) return static_cast<uint16_t>(reinterpret_cast<ULONG_PTR>(name));
  if (name[0] != u'#' || name[1] == 0) return std::nullopt;
  uint32_t value = 0;
  for (const WCHAR* p = name + 1; *p; ++p) {
    if (*p < u'0' || *p > u'9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(*p - u'0');
    // Checked after each digit, so value enters a round at no more than 65535 and cannot wrap.
    // "#12" gives 12; "#65536" is refused at its last digit.
    if (value > 0xFFFF) return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

HRSRC find(HMODULE module, LPCWSTR name, LPCWSTR type, LANGID language) {
  const auto set = moduleResources(module);
  if (!set) return nullptr;
  // MAKEINTRESOURCE(0) is a null pointer and is refused here, while the text "#0" goes on to the
  // look-up.
  if (!name || !type) {
    setLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const auto typeNumber = resourceNumber(type);
  if (!typeNumber || !set->hasType(*typeNumber)) {
    setLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  const auto id = resourceNumber(name);
  const kelo::ResourceSet::Entry* entry = id ? set->find(*typeNumber, *id, language) : nullptr;
  if (!entry) {
    setLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // The entry lives as long as the module: the module holds the set.
  return reinterpret_cast<HRSRC>(const_cast<kelo::ResourceSet::Entry*>(entry));
}

// An HRSRC is the address of an Entry, so it is checked against this module's set before the cast;
// one found in another module is refused.
const kelo::ResourceSet::Entry* entryOf(const kelo::ResourceSet& set, HRSRC resource) {
  if (!resource || !set.owns(resource)) {
    setLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<const kelo::ResourceSet::Entry*>(resource);
}

}  // namespace

LANGID WINAPI GetUserDefaultUILanguage(void) { return kelo::userInterfaceLanguage(); }

int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
  if (!lpBuffer || cchBufferMax < 0) {
    setLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const auto set = moduleResources(hInstance);
  const kelo::ResourceSet::Entry* entry = nullptr;
  // Without the range check the cast would wrap, and 0x10007 would load string 7.
  if (set && uID <= 0xFFFF)
    entry = set->find(format::kString, static_cast<uint16_t>(uID), kelo::userInterfaceLanguage());
  // An empty string counts as missing. When set is null, the error from moduleResources is kept.
  if (!entry || entry->text.empty()) {
    if (set) setLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    if (cchBufferMax > 0) lpBuffer[0] = 0;
    return 0;
  }
  const std::u16string& text = entry->text;
  // With a size of 0, lpBuffer receives a pointer to the set's own text instead of a copy. The
  // caller must not write through it, and it lasts only as long as the set.
  if (cchBufferMax == 0) {
    const WCHAR* pointer = text.c_str();
    std::memcpy(lpBuffer, &pointer, sizeof pointer);
    return static_cast<int>(text.size());
  }
  // The size is at least 1 here, leaving room for the terminator. Five characters into a buffer of
  // 4 copy 3, end at index 3 and return 3.
  const size_t copied = text.size() < static_cast<size_t>(cchBufferMax - 1) ? text.size()
                                                                             : static_cast<size_t>(cchBufferMax - 1);
  text.copy(lpBuffer, copied);
  lpBuffer[copied] = 0;
  return static_cast<int>(copied);
}

HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) {
  return find(hModule, lpName, lpType, kelo::userInterfaceLanguage());
}

// Type comes before name here, the reverse of FindResourceW.
HRSRC WINAPI FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage) {
  return find(hModule, lpName, lpType, wLanguage == 0 ? kelo::userInterfaceLanguage() : wLanguage);
}

HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo) {
  const auto set = moduleResources(hModule);
  if (!set) return nullptr;
  const kelo::ResourceSet::Entry* entry = entryOf(*set, hResInfo);
  if (!entry) return nullptr;
  // Points straight into the set's data, so nothing is allocated and writes would change what
  // later callers read.
  return const_cast<uint8_t*>(set->bytes(*entry).data());
}

LPVOID WINAPI LockResource(HGLOBAL hResData) { return hResData; }

DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo) {
  const auto set = moduleResources(hModule);
  if (!set) return 0;
  const kelo::ResourceSet::Entry* entry = entryOf(*set, hResInfo);
  // An empty resource also gives 0; only a failure sets the last error.
  return entry ? entry->size : 0;
}

LCID WINAPI GetSystemDefaultLCID(void) { return MAKELCID(kelo::userInterfaceLanguage(), SORT_DEFAULT); }
LCID WINAPI GetUserDefaultLCID(void) { return MAKELCID(kelo::userInterfaceLanguage(), SORT_DEFAULT); }
