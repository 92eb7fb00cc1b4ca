// pm.h: the power manager's calls, over the calling thread's phone.
#include <algorithm>
#include <cstring>

#include "debug/debug_log.h"
#include "kernel/api_support.h"
#include "kernel/msg_queue.h"
#include "pm.h"
#include "power/device_services.h"
#include "strings/unicode.h"

using namespace kelo;

namespace {

// The device services of the calling thread's phone; null, with
// ERROR_INVALID_HANDLE, on a thread that belongs to no phone.
DeviceServices* callerServices() {
  Phone* phone = currentPhone();
  if (!phone) {
    api::setLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return &DeviceServices::of(*phone);
}

// Returns the error it records, for calls whose result is the error code itself; calls that return
// a handle or a count ignore the result.
DWORD fail(DWORD error) {
  api::setLastError(error);
  return error;
}

}  // namespace

KELO_API HANDLE WINAPI SetPowerRequirement(LPCVOID pvDevice, CEDEVICE_POWER_STATE DeviceState, ULONG DeviceFlags,
                                           LPCVOID pvSystemState, ULONG StateFlags) {
  DeviceServices* services = callerServices();
  if (!services) return nullptr;
  const auto* name = static_cast<const char16_t*>(pvDevice);
  const size_t length = name ? wideLength(name) : 0;
  // A null name has length 0 and is refused like an empty one. The flags must equal POWER_NAME
  // exactly, so further bits are refused too. The state is passed on by a plain cast, so
  // hw::DevicePower has to number its states as D0 to D4 do.
  if (length == 0 || length >= MAX_PATH || DeviceFlags != POWER_NAME || DeviceState < D0 || DeviceState > D4) {
    fail(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Refused rather than widened to a requirement that would hold in every system state.
  if (pvSystemState || StateFlags) {
    currentPhone()->debug().write("SetPowerRequirement: a requirement for one system state is not supported");
    fail(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  return services->power().setRequirement(std::u16string(name, length), static_cast<hw::DevicePower>(DeviceState));
}

KELO_API DWORD WINAPI ReleasePowerRequirement(HANDLE hPowerReq) {
  DeviceServices* services = callerServices();
  if (!services) return ERROR_INVALID_HANDLE;
  const DWORD error = services->power().releaseRequirement(hPowerReq);
  // The last error is touched only on failure; success leaves it as it was.
  return error == ERROR_SUCCESS ? error : fail(error);
}

KELO_API DWORD WINAPI GetSystemPowerState(LPWSTR pBuffer, DWORD dwBufChars, PDWORD pdwFlags) {
  DeviceServices* services = callerServices();
  if (!services) return ERROR_INVALID_HANDLE;
  // A null buffer is accepted only with a size of 0, which asks for the flags alone.
  if (!pBuffer && dwBufChars) return fail(ERROR_INVALID_PARAMETER);
  const PowerManager::SystemState state = services->power().systemState();
  // Written before the size check, so a caller whose buffer is too small still learns the flags.
  if (pdwFlags) *pdwFlags = state.flags;
  if (!pBuffer) return ERROR_SUCCESS;
  if (state.name.size() + 1 > dwBufChars) {
    pBuffer[0] = 0;
    return fail(ERROR_INSUFFICIENT_BUFFER);
  }
  // The name is a view, so the terminator is added by hand and counted in the size check: "on"
  // needs dwBufChars of at least 3.
  std::copy(state.name.begin(), state.name.end(), pBuffer);
  pBuffer[state.name.size()] = 0;
  return ERROR_SUCCESS;
}

KELO_API HANDLE WINAPI RequestPowerNotifications(HANDLE hMsgQ, DWORD Flags) {
  DeviceServices* services = callerServices();
  if (!services) return nullptr;
  // Without a flag no message could ever match the request in broadcast.
  if (Flags == 0) {
    fail(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Kernel& kernel = currentPhone()->kernel();
  const auto queue = kernel.objectAs<MsgQueueEnd>(hMsgQ);
  if (!queue) {
    fail(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The manager gets a writing end of its own on the same queue, instead of writing through the
  // end behind the caller's handle.
  return services->power().requestNotifications(MsgQueueEnd::open(kernel, *queue, MsgQueueEnd::Access::Write),
                                                 Flags);
}

KELO_API DWORD WINAPI StopPowerNotifications(HANDLE h) {
  DeviceServices* services = callerServices();
  if (!services) return ERROR_INVALID_HANDLE;
  const DWORD error = services->power().stopNotifications(h);
  return error == ERROR_SUCCESS ? error : fail(error);
}

KELO_API DWORD WINAPI GetSystemPowerStatusEx2(PSYSTEM_POWER_STATUS_EX2 pSystemPowerStatusEx2, DWORD dwLen, BOOL) {
  DeviceServices* services = callerServices();
  if (!services) return 0;
  if (!pSystemPowerStatusEx2) {
    fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const SYSTEM_POWER_STATUS_EX2 status = powerStatus(services->hardware().powerSupply().read());
  // A smaller dwLen gets only the leading fields, and a larger one leaves the bytes past the
  // structure untouched. The result is the number of bytes copied. The unnamed last parameter has
  // no effect: the supply is read on each call.
  const DWORD copied = std::min<DWORD>(dwLen, sizeof status);
  std::memcpy(pSystemPowerStatusEx2, &status, copied);
  return copied;
}

KELO_API void WINAPI SystemIdleTimerReset(void) {
  if (DeviceServices* services = callerServices()) services->power().resetIdleTimer();
}
