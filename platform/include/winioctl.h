// Control codes of device drivers (DeviceIoControl) and of the kernel
// (KernelIoControl): a device type, a function number, a transfer method and the
// access the caller needs, packed into 32 bits.
#pragma once

#include "windef.h"

#define CTL_CODE(DeviceType, Function, Method, Access) \
  (((DWORD)(DeviceType) << 16) | ((DWORD)(Access) << 14) | ((DWORD)(Function) << 2) | (DWORD)(Method))
#define DEVICE_TYPE_FROM_CTL_CODE(code) (((DWORD)(code) & 0xFFFF0000u) >> 16)

#define METHOD_BUFFERED 0
#define METHOD_IN_DIRECT 1
#define METHOD_OUT_DIRECT 2
#define METHOD_NEITHER 3

#define FILE_ANY_ACCESS 0
#define FILE_READ_ACCESS 0x0001
#define FILE_WRITE_ACCESS 0x0002

// The kernel's own device type, which the OEM's hardware codes use.
#define FILE_DEVICE_HAL 0x00000101
