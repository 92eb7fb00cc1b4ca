// The device manager: finding loaded drivers by their device class.
#pragma once

#include "windef.h"

typedef enum _DeviceSearchType {
  DeviceSearchByLegacyName,
  DeviceSearchByDeviceName,
  DeviceSearchByBusName,
  DeviceSearchByGuid,
  DeviceSearchByParent,
} DeviceSearchType;

#define DEVKEY_LEN 260
#define DEVNAME_LEN 260
#define BUSNAMELEN 260

typedef struct _DEVMGR_DEVICE_INFORMATION {
  DWORD dwSize;  // sizeof the record, filled in by the caller
  HANDLE hDevice;
  HANDLE hParentDevice;
  WCHAR szLegacyName[6];  // "CAM1:"
  WCHAR szDeviceKey[DEVKEY_LEN];
  WCHAR szDeviceName[DEVNAME_LEN];
  WCHAR szBusName[BUSNAMELEN];
} DEVMGR_DEVICE_INFORMATION, *PDEVMGR_DEVICE_INFORMATION;

// The first loaded driver that matches (param: a const GUID* of the device class
// for DeviceSearchByGuid, a name otherwise); INVALID_HANDLE_VALUE with
// ERROR_NO_MORE_ITEMS when none does, ERROR_INVALID_PARAMETER for a record whose
// dwSize is wrong. The search handle is closed with FindClose.
KELO_API HANDLE WINAPI FindFirstDevice(DeviceSearchType type, LPCVOID param, PDEVMGR_DEVICE_INFORMATION info);
KELO_API BOOL WINAPI FindNextDevice(HANDLE search, PDEVMGR_DEVICE_INFORMATION info);
