// FindFirstDevice / FindNextDevice over the phone's driver list.
#include "dshow/device_list.h"

#include <algorithm>

#include "dshow/filter_base.h"
#include "kernel/kernel.h"
#include "kernel/thread_context.h"
#include "phone/phone.h"
#include "power/phone_directory.h"

namespace kelo::dshow {

namespace {

struct Device {
  DeviceRecord record;
  HANDLE handle = nullptr;
};

// The mutex guards devices, which are kept in the order of registration. Searches return their
// matches in that same order.
class DeviceList {
 public:
  std::mutex mutex;
  std::vector<Device> devices;
};

PhoneDirectory<DeviceList>& directory() {
  static PhoneDirectory<DeviceList> lists;
  return lists;
}

// Returns the list unlocked, so callers take list.mutex before they touch devices. The callback
// supplies an empty list for a phone.
DeviceList& listOf(Phone& phone) {
  return directory().of(phone, [](Phone&) { return std::make_unique<DeviceList>(); });
}

// Only a to z are folded; all other characters, accented letters included, must be equal as they
// stand.
char16_t fold(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; }

bool sameText(const std::u16string& a, const std::u16string& b) {
  // The sizes are compared first because std::equal is given no end for b and would otherwise read
  // past a shorter one.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
           return fold(x) == fold(y);
         });
}

// A name pattern: exact (without case), or a prefix followed by '*'.
bool nameMatches(const std::u16string& name, const std::u16string& pattern) {
  // The star has a meaning only as the last character. "CAM*" leaves the prefix "CAM" and matches
  // "cam1:", "*" alone matches every name, and an empty pattern matches only an empty name.
  if (!pattern.empty() && pattern.back() == u'*') {
    const std::u16string prefix = pattern.substr(0, pattern.size() - 1);
    return name.size() >= prefix.size() && sameText(name.substr(0, prefix.size()), prefix);
  }
  return sameText(name, pattern);
}

DEVMGR_DEVICE_INFORMATION informationOf(const Device& device) {
  DEVMGR_DEVICE_INFORMATION info{};
  info.dwSize = sizeof(info);
  info.hDevice = device.handle;
  info.hParentDevice = nullptr;
  copyName(device.record.legacyName, info.szLegacyName, sizeof(info.szLegacyName) / sizeof(WCHAR));
  copyName(device.record.deviceKey, info.szDeviceKey, DEVKEY_LEN);
  copyName(device.record.deviceName, info.szDeviceName, DEVNAME_LEN);
  copyName(device.record.busName, info.szBusName, BUSNAMELEN);
  return info;
}

// Sets the calling thread's last error and passes value through, so a failing call can be left in
// one return statement.
template <class T>
T fail(DWORD error, T value) {
  threadContext().lastError = error;
  return value;
}

}  // namespace

bool registerDevice(Phone& phone, DeviceRecord record) {
  if (record.legacyName.empty() || record.legacyName.size() > 5) return false;
  DeviceList& list = listOf(phone);
  // Held across both the duplicate check and the insertion, so two threads cannot add the same
  // legacy name at once.
  std::lock_guard lock(list.mutex);
  for (const Device& device : list.devices)
    if (sameText(device.record.legacyName, record.legacyName)) return false;
  Device device;
  device.record = std::move(record);
  // The device manager's own identifier of the driver, not a kernel handle: its
  // low bits are set, which no handle of the handle table has, so CloseHandle and
  // the other handle calls refuse it and it never counts as an open handle.
  device.handle = reinterpret_cast<HANDLE>((uintptr_t(list.devices.size() + 1) << 4) | 0x3);
  // The handle was computed from the size before this insertion, so the first driver has 0x13 and
  // the second 0x23. Values stay distinct because entries are only added, never removed.
  list.devices.push_back(std::move(device));
  return true;
}

// The lock lets threads share one search handle without getting the same match twice. next_ starts
// at 1, since FindFirstDevice has already returned match 0. After the last match info is left
// untouched.
bool DeviceSearch::next(DEVMGR_DEVICE_INFORMATION& info) {
  std::lock_guard lock(mutex_);
  if (next_ >= matches_.size()) return false;
  info = matches_[next_++];
  return true;
}

}  // namespace kelo::dshow

using kelo::dshow::DeviceSearch;

KELO_API HANDLE WINAPI FindFirstDevice(DeviceSearchType type, LPCVOID param, PDEVMGR_DEVICE_INFORMATION info) {
  using namespace kelo::dshow;
  kelo::Phone* phone = kelo::currentPhone();
  if (!phone) return fail(ERROR_INVALID_HANDLE, INVALID_HANDLE_VALUE);
  // The caller must fill in dwSize before the call; it is compared with the exact structure size.
  if (!param || !info || info->dwSize != sizeof(DEVMGR_DEVICE_INFORMATION))
    return fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);

  // Matches are copied out under the lock, so the search is a snapshot: a driver registered later
  // does not show up in it.
  std::vector<DEVMGR_DEVICE_INFORMATION> matches;
  {
    DeviceList& list = listOf(*phone);
    std::lock_guard lock(list.mutex);
    for (const Device& device : list.devices) {
      bool match = false;
      // The type decides how param is read: as a GUID for a class search, as a null-terminated
      // string for the name searches.
      switch (type) {
        case DeviceSearchByGuid:
          match = device.record.deviceClass == *static_cast<const GUID*>(param);
          break;
        case DeviceSearchByLegacyName:
          match = nameMatches(device.record.legacyName, static_cast<LPCWSTR>(param));
          break;
        case DeviceSearchByDeviceName:
          match = nameMatches(device.record.deviceName, static_cast<LPCWSTR>(param));
          break;
        case DeviceSearchByBusName:
          match = nameMatches(device.record.busName, static_cast<LPCWSTR>(param));
          break;
        case DeviceSearchByParent:
          // Drivers here have no parents: no driver is the child of another.
          break;
        default:
          return fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
      }
      if (match) matches.push_back(informationOf(device));
    }
  }
  // This check has to come before front(), and it also ensures that a DeviceSearch always holds at
  // least one match.
  if (matches.empty()) return fail(ERROR_NO_MORE_ITEMS, INVALID_HANDLE_VALUE);
  *info = matches.front();
  return phone->kernel().handles().insert(std::make_shared<DeviceSearch>(std::move(matches)));
}

KELO_API BOOL WINAPI FindNextDevice(HANDLE search, PDEVMGR_DEVICE_INFORMATION info) {
  using namespace kelo::dshow;
  kelo::Phone* phone = kelo::currentPhone();
  if (!phone) return fail(ERROR_INVALID_HANDLE, FALSE);
  // The lookup is by type, so a handle that does not belong to a device search is refused with
  // ERROR_INVALID_HANDLE.
  auto object = phone->kernel().handles().getAs<DeviceSearch>(search);
  if (!object) return fail(ERROR_INVALID_HANDLE, FALSE);
  if (!info || info->dwSize != sizeof(DEVMGR_DEVICE_INFORMATION)) return fail(ERROR_INVALID_PARAMETER, FALSE);
  if (!object->next(*info)) return fail(ERROR_NO_MORE_ITEMS, FALSE);
  return TRUE;
}
