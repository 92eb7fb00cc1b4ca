// PlaySoundW over the phone's AudioService.
#include "audio/audio_service.h"
#include "kernel/api_support.h"
#include "mmsystem.h"

using namespace kelo;

KELO_API BOOL WINAPI PlaySoundW(LPCWSTR pszSound, HMODULE hmod, DWORD fdwSound) {
  (void)hmod;  // only resources would need the module, and they are not played
  Phone* phone = currentPhone();
  if (!phone) {
    api::setLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const DWORD error = AudioService::of(*phone).play(pszSound, fdwSound);
  if (error != ERROR_SUCCESS) {
    api::setLastError(error);
    return FALSE;
  }
  return TRUE;
}
