// Kernel calls for the phone's own programs: the OEM hardware controls.
#pragma once

#include "windef.h"
#include "winioctl.h"

// Sends a control code to the phone's firmware. Each code takes and gives DWORDs:
// a read puts one into lpOutBuf (nOutBufSize at least 4), a write takes one from
// lpInBuf (nInBufSize at least 4). lpBytesReturned, when given, receives the
// bytes written to lpOutBuf. Fails with ERROR_NOT_SUPPORTED for a code the
// firmware does not know, ERROR_INSUFFICIENT_BUFFER or ERROR_INVALID_PARAMETER
// for buffers or values it cannot take, ERROR_GEN_FAILURE when the hardware does
// not answer.
KELO_API BOOL WINAPI KernelIoControl(DWORD dwIoControlCode, LPVOID lpInBuf, DWORD nInBufSize, LPVOID lpOutBuf,
                                     DWORD nOutBufSize, LPDWORD lpBytesReturned);
