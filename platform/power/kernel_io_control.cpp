// KernelIoControl: the firmware's controls of the OEM hardware settings and the
// camera availability query, over the phone's hardware.
#include <cstdio>
#include <cstring>
#include <string>

#include "debug/debug_log.h"
#include "kernel/api_support.h"
#include "pkfuncs.h"
#include "power/device_services.h"

using namespace kelo;

namespace {

// CTL_CODE puts the device type in the upper 16 bits and shifts the function left by two; the
// buffered method and any access add zeros. So 0x824 becomes 0x2090, and the whole code
// 0x01012090.
constexpr DWORD kOemSwitchRead = CTL_CODE(FILE_DEVICE_HAL, 0x824, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr DWORD kOemSwitchWrite = CTL_CODE(FILE_DEVICE_HAL, 0x825, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr DWORD kOemLevelRead = CTL_CODE(FILE_DEVICE_HAL, 0x820, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr DWORD kOemLevelWrite = CTL_CODE(FILE_DEVICE_HAL, 0x821, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr DWORD kCameraQuery = CTL_CODE(FILE_DEVICE_HAL, 0x80F, METHOD_BUFFERED, FILE_ANY_ACCESS);
// Callers pass the finished number, so a changed macro or function number must stop the build
// here.
static_assert(kOemSwitchRead == 0x01012090 && kOemSwitchWrite == 0x01012094);
static_assert(kOemLevelRead == 0x01012080 && kOemLevelWrite == 0x01012084);
static_assert(kCameraQuery == 0x0101203C);

// What the camera asks the availability query with.
constexpr DWORD kCameraQueryArgument = 3;

BOOL fail(DWORD error) {
  api::setLastError(error);
  return FALSE;
}

// Nothing is written unless a whole DWORD fits. The byte count is optional and is set only on
// success.
BOOL output(DWORD value, LPVOID out, DWORD outSize, LPDWORD returned) {
  if (!out || outSize < sizeof(DWORD)) return fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(out, &value, sizeof value);
  if (returned) *returned = sizeof value;
  return TRUE;
}

// Sets no error itself, so the caller chooses one; value keeps its old content when the input is
// null or too short.
bool input(LPVOID in, DWORD inSize, DWORD& value) {
  if (!in || inSize < sizeof(DWORD)) return false;
  std::memcpy(&value, in, sizeof value);
  return true;
}

// The setting is read before the output buffer is checked, so if both would fail the caller sees
// ERROR_GEN_FAILURE.
BOOL readSetting(hw::OemSettings& settings, hw::OemSetting setting, LPVOID out, DWORD outSize, LPDWORD returned) {
  DWORD value = 0;
  if (settings.read(setting, value) != hw::OemSettings::Result::Done) return fail(ERROR_GEN_FAILURE);
  return output(value, out, outSize, returned);
}

// A short input and a value out of range give the same error, but the short input never reaches
// the settings.
BOOL writeSetting(hw::OemSettings& settings, hw::OemSetting setting, LPVOID in, DWORD inSize) {
  DWORD value = 0;
  if (!input(in, inSize, value)) return fail(ERROR_INVALID_PARAMETER);
  switch (settings.write(setting, value)) {
    case hw::OemSettings::Result::Done:
      return TRUE;
    case hw::OemSettings::Result::OutOfRange:
      return fail(ERROR_INVALID_PARAMETER);
    case hw::OemSettings::Result::Failed:
      break;
  }
  return fail(ERROR_GEN_FAILURE);
}

}  // namespace

KELO_API BOOL WINAPI KernelIoControl(DWORD dwIoControlCode, LPVOID lpInBuf, DWORD nInBufSize, LPVOID lpOutBuf,
                                     DWORD nOutBufSize, LPDWORD lpBytesReturned) {
  // Cleared before the first check, so every failure reports zero bytes; the write controls leave
  // it at zero on success too.
  if (lpBytesReturned) *lpBytesReturned = 0;
  Phone* phone = currentPhone();
  if (!phone) return fail(ERROR_INVALID_HANDLE);
  hw::PhoneHardware& hardware = DeviceServices::of(*phone).hardware();
  hw::OemSettings& settings = hardware.oemSettings();
  switch (dwIoControlCode) {
    case kOemSwitchRead:
      return readSetting(settings, hw::OemSetting::Switch, lpOutBuf, nOutBufSize, lpBytesReturned);
    case kOemSwitchWrite:
      return writeSetting(settings, hw::OemSetting::Switch, lpInBuf, nInBufSize);
    case kOemLevelRead:
      return readSetting(settings, hw::OemSetting::Level, lpOutBuf, nOutBufSize, lpBytesReturned);
    case kOemLevelWrite:
      return writeSetting(settings, hw::OemSetting::Level, lpInBuf, nInBufSize);
    case kCameraQuery: {
      DWORD argument = 0;
      if (!input(lpInBuf, nInBufSize, argument) || argument != kCameraQueryArgument)
        return fail(ERROR_INVALID_PARAMETER);
      // Checked here as well as in output, so that a call with no room for the answer fails before
      // the camera module is asked.
      if (!lpOutBuf || nOutBufSize < sizeof(DWORD)) return fail(ERROR_INSUFFICIENT_BUFFER);
      const auto answer = hardware.cameraModule().query();
      if (!answer) return fail(ERROR_GEN_FAILURE);
      return output(*answer, lpOutBuf, nOutBufSize, lpBytesReturned);
    }
    default:
      break;
  }
  // The text needs 11 characters: the prefix, eight digits and the terminator.
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", dwIoControlCode);
  phone->debug().write(std::string("KernelIoControl: code ") + code + " is not supported");
  return fail(ERROR_NOT_SUPPORTED);
}
