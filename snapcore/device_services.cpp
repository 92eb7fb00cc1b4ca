/*
 * Takes over shared phone state by four routes: a power requirement, control codes sent to a
 * driver or the kernel, registry values and display mode changes. What must be undone later is
 * kept in this file's own variables for the backlight and the screensaver, while the caller keeps
 * the OEM values, so a suspend has to come before its restore. The two power threads turn system
 * power events into kMsgPowerEvent for the window, and one of them also rereads the backlight
 * time-out. One thread ends through pollRunning, the other through powerStopEvent.
 */
#include "device_services.h"

#include <pm.h>
#include <pkfuncs.h>

#include "app.h"
#include "globals.h"
#include "helpers.h"

namespace {

// Non-null exactly while a requirement is held, which makes repeated HoldBacklight calls with the
// same argument harmless.
HANDLE backlightRequirement = nullptr;
// Both remembered values start at 0, so a first request for 0 returns TRUE without opening the
// driver.
DWORD lastActive = 0;
DWORD lastPreview = 0;
// Stays -1 until the screensaver setting has been read; only a saved 1 makes the restore write
// anything.
int savedPicturesValue = -1;

const WCHAR kBacklightDevice[] = u"BKL1:";
const WCHAR kPicturesKey[] = u"Software\\Microsoft\\Pictures";
const WCHAR kScreenSaverValue[] = u"ScreenSaverEnabled";

// Opens the driver for just one control call. `last` belongs to the calling wrapper and changes
// only after a successful send, so a failed value is tried again on the next call.
BOOL sendBacklightControl(DWORD code, DWORD value, DWORD& last) {
  if (value == last) return TRUE;
  HANDLE device = CreateFileW(kBacklightDevice, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return FALSE;
  DWORD returned = 0;
  const BOOL sent = DeviceIoControl(device, code, &value, sizeof(value), nullptr, 0, &returned, nullptr);
  CloseHandle(device);
  if (sent) last = value;
  return sent;
}

bool oemRead(DWORD code, DWORD* value) {
  DWORD returned = 0;
  return KernelIoControl(code, nullptr, 0, value, sizeof(*value), &returned) != FALSE;
}

bool oemWrite(DWORD code, DWORD value) {
  DWORD returned = 0;
  return KernelIoControl(code, &value, sizeof(value), nullptr, 0, &returned) != FALSE;
}

// The two test calls every orientation change starts with: the query of the
// supported orientations, then the current one.
bool queryOrientation(DWORD* orientation) {
  DEVMODEW mode = {};
  mode.dmSize = sizeof(mode);
  mode.dmFields = DM_DISPLAYQUERYORIENTATION;
  if (ChangeDisplaySettingsExW(nullptr, &mode, nullptr, CDS_TEST, nullptr) != DISP_CHANGE_SUCCESSFUL) return false;
  // The structure is cleared because the second test call asks for a different field and must not
  // inherit the answer to the first.
  mode = {};
  mode.dmSize = sizeof(mode);
  mode.dmFields = DM_DISPLAYORIENTATION;
  if (ChangeDisplaySettingsExW(nullptr, &mode, nullptr, CDS_TEST, nullptr) != DISP_CHANGE_SUCCESSFUL) return false;
  *orientation = mode.dmDisplayOrientation;
  return true;
}

// The executable of the process that owns a window, compared without case.
bool windowBelongsTo(HWND window, const WCHAR* executable) {
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  HANDLE process = OpenProcess(0, FALSE, processId);
  if (!process) return false;
  WCHAR path[MAX_PATH];
  // Windows CE accepts a process handle here in place of a module handle and returns the full path
  // of the executable, so callers compare with a full path such as \Windows\Welcome.exe.
  const DWORD length = GetModuleFileNameW(reinterpret_cast<HMODULE>(process), path, MAX_PATH);
  CloseHandle(process);
  return length != 0 && _wcsicmp(path, executable) == 0;
}

}  // namespace

void HoldBacklight(BOOL on) {
  if (on) {
    if (backlightRequirement) return;
    backlightRequirement = SetPowerRequirement(kBacklightDevice, D0, POWER_NAME, nullptr, 0);
    if (!backlightRequirement) NKDbgPrintfW(u"SetPowerRequirement failed: %X\n", GetLastError());
    return;
  }
  if (!backlightRequirement) return;
  if (ReleasePowerRequirement(backlightRequirement) != ERROR_SUCCESS)
    NKDbgPrintfW(u"ReleasePowerRequirement failed: %X\n", GetLastError());
  // The handle is dropped even when the release fails, so the next request to hold the backlight
  // sets a new requirement.
  backlightRequirement = nullptr;
}

BOOL SetBacklightActive(DWORD value) { return sendBacklightControl(kBacklightActiveCode, value, lastActive); }

BOOL SetBacklightPreview(DWORD value) { return sendBacklightControl(kBacklightPreviewCode, value, lastPreview); }

// Writes `angle` only on success; on E_FAIL the caller's value is unchanged.
HRESULT ReadRotationAngle(DWORD* angle) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"System\\GDI\\Rotation", 0, 0, &key) != ERROR_SUCCESS) return E_FAIL;
  DWORD value = 0;
  DWORD size = sizeof(value);
  const LONG read = RegQueryValueExW(key, u"Angle", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  if (read != ERROR_SUCCESS) return E_FAIL;
  *angle = value;
  return S_OK;
}

LONG WriteRotationAngle(DWORD angle) {
  HKEY key = nullptr;
  LONG result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\GDI\\ROTATION", 0, 0, &key);
  if (result != ERROR_SUCCESS) return result;
  result = RegSetValueExW(key, u"ANGLE", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&angle), sizeof(angle));
  RegCloseKey(key);
  return result;
}

// The display is turned only when the key already holds a readable ANGLE value; otherwise `used`
// stays 0 and 0 is written. For example, 90 selects DMDO_90 and stores 90, while 45 takes the
// default case, selects DMDO_0 and stores 0.
LONG ApplyRotationAngle(int degrees) {
  HKEY key = nullptr;
  LONG result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\GDI\\ROTATION", 0, 0, &key);
  if (result != ERROR_SUCCESS) return result;
  DWORD current = 0;
  DWORD size = sizeof(current);
  DWORD used = 0;
  if (RegQueryValueExW(key, u"ANGLE", nullptr, nullptr, reinterpret_cast<BYTE*>(&current), &size) == ERROR_SUCCESS) {
    used = static_cast<DWORD>(degrees);
    switch (degrees) {
      case 90: SetDisplayOrientation(DMDO_90); break;
      case 180: SetDisplayOrientation(DMDO_180); break;
      case 270: SetDisplayOrientation(DMDO_270); break;
      default:
        SetDisplayOrientation(DMDO_0);
        used = 0;
        break;
    }
  }
  result = RegSetValueExW(key, u"ANGLE", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&used), sizeof(used));
  RegCloseKey(key);
  return result;
}

// On failure the output is set to 0 as well, so only the return value tells a failed query from an
// unrotated display.
BOOL GetDisplayOrientation(DWORD* orientation) {
  DWORD current = 0;
  const bool ok = queryOrientation(&current);
  *orientation = ok ? current : 0;
  return ok;
}

HRESULT SetDisplayOrientation(DWORD orientation) {
  DWORD current = 0;
  // The query serves as a gate: if either test call fails, no change is attempted. The current
  // orientation is not compared with the new one, so asking for the same one still goes to the
  // driver.
  if (!queryOrientation(&current)) return E_FAIL;
  DEVMODEW mode = {};
  mode.dmSize = sizeof(mode);
  mode.dmFields = DM_DISPLAYORIENTATION;
  mode.dmDisplayOrientation = orientation;
  return ChangeDisplaySettingsExW(nullptr, &mode, nullptr, CDS_RESET, nullptr) == DISP_CHANGE_SUCCESSFUL ? S_OK
                                                                                                        : E_FAIL;
}

HRESULT ReadHallSensor(DWORD* status) {
  HKEY key = nullptr;
  // A missing key counts as success and leaves `status` as the caller set it, so the caller has to
  // initialise it.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"HARDWARE\\DEVICEMAP\\KEYBD", 0, 0, &key) != ERROR_SUCCESS) return S_OK;
  RegReadInt(key, u"HallSensorStatus", status, 0, 0, 0);
  RegCloseKey(key);
  return S_OK;
}

// `savedLevel` is an input too: when the switch reads 1 the level is not read, and the caller's
// starting value decides whether the level is written. Starting from 2, 3 with the switch at 1,
// both settings are written to 0 and the saved pair becomes 1, 3. With the switch at 0 and the
// level at 2, only the level is written and the pair becomes 0, 2.
HRESULT SuspendHalSettings(DWORD* savedSwitch, DWORD* savedLevel) {
  if (!oemRead(kOemSwitchRead, savedSwitch)) return E_FAIL;
  if (*savedSwitch == 1) {
    if (!oemWrite(kOemSwitchWrite, 0)) return E_FAIL;
  } else if (!oemRead(kOemLevelRead, savedLevel)) {
    return E_FAIL;
  }
  if (*savedLevel != 0 && !oemWrite(kOemLevelWrite, 0)) return E_FAIL;
  return S_OK;
}

// The switch has priority, and at most one setting is written. The pair 0, 2 writes level 2; the
// pair 2, 3 passes both tests and succeeds without touching the hardware.
HRESULT RestoreHalSettings(DWORD savedSwitch, DWORD savedLevel) {
  if (savedSwitch == 1) return oemWrite(kOemSwitchWrite, 1) ? S_OK : E_FAIL;
  if (savedLevel == 1 || savedLevel == 2) return oemWrite(kOemLevelWrite, savedLevel) ? S_OK : E_FAIL;
  return S_OK;
}

BOOL QueryCameraAvailable(DWORD* answer) {
  DWORD query = 3;
  DWORD returned = 0;
  return KernelIoControl(kCameraAvailableQuery, &query, sizeof(query), answer, sizeof(*answer), &returned);
}

// Needs a restore before it is called again: a second call would read back the 0 written here and
// replace the saved 1.
void SuspendPicturesScreensaver() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kPicturesKey, 0, 0, &key) != ERROR_SUCCESS) return;
  DWORD value = 1;
  RegReadInt(key, kScreenSaverValue, &value, 1, 0, 1);
  savedPicturesValue = static_cast<int>(value);
  if (savedPicturesValue == 1) RegWriteDword(key, kScreenSaverValue, 0);
  RegCloseKey(key);
}

void RestorePicturesScreensaver() {
  if (savedPicturesValue != 1) return;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kPicturesKey, 0, 0, &key) != ERROR_SUCCESS) return;
  DWORD current = 0;
  RegReadInt(key, kScreenSaverValue, &current, 0, 0, 1);
  // Writes only when the value is no longer 1, so a setting that was turned on again in the
  // meantime is left alone.
  if (current != 1) RegWriteDword(key, kScreenSaverValue, 1);
  RegCloseKey(key);
}

BOOL IsWelcomeRunning() {
  HWND welcome = FindWindowW(u"WELCOME", nullptr);
  return welcome && windowBelongsTo(welcome, u"\\Windows\\Welcome.exe");
}

// Recognises the screen by window class, size and owner together, since a class as common as
// "static" proves little alone. The owner test comes last because it has to open a process.
BOOL IsShellStartScreen() {
  HWND front = GetForegroundWindow();
  if (!front) return FALSE;
  WCHAR className[64];
  if (!GetClassNameW(front, className, 64) || _wcsicmp(className, u"static") != 0) return FALSE;
  RECT rect;
  GetWindowRect(front, &rect);
  const LONG width = rect.right - rect.left;
  const LONG height = rect.bottom - rect.top;
  // The window must cover a whole 240 x 320 display, in either orientation.
  if (!((width == 240 && height == 320) || (width == 320 && height == 240))) return FALSE;
  return windowBelongsTo(front, u"\\Windows\\Shell32.exe");
}

void ResetShellIdleTimer() {
  // Finds the library only if this process has already loaded it, and takes no reference to it.
  // The function is looked up at run time, so a shell without it makes this call do nothing.
  HMODULE shell = GetModuleHandleW(u"aygshell.dll");
  if (!shell) return;
  using ResetProc = void (*)(DWORD);
  auto reset = reinterpret_cast<ResetProc>(reinterpret_cast<void*>(GetProcAddress(shell, "SHIdleTimerResetEx")));
  if (reset) reset(1);
}

// Runs on the power notification thread as well, at every power status change.
void CApp::ReadBacklightTimeout() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, u"\\ControlPanel\\Backlight", 0, 0, &key) != ERROR_SUCCESS) return;
  SYSTEM_POWER_STATUS_EX2 status = {};
  GetSystemPowerStatusEx2(&status, sizeof(status), TRUE);
  // An unknown line status selects no value name, which keeps the previous ticks.
  const WCHAR* name = status.ACLineStatus == 1 ? u"ACTimeout" : status.ACLineStatus == 0 ? u"BatteryTimeout" : nullptr;
  // Without a new time-out in seconds the ticks stay as they were: converting
  // them again would shorten the time-out at every power change.
  DWORD seconds = 0;
  DWORD size = sizeof(seconds);
  // A tick is 5 seconds, rounded down: 30 seconds give 30000 / 5000 = 6 ticks, and 12 seconds give
  // 2.
  if (name && RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&seconds), &size) == ERROR_SUCCESS)
    backlightTicks = seconds * 1000 / 5000;
  RegCloseKey(key);
}

// Start-up sets pollRunning before it starts this thread, so a teardown that comes
// before the thread first runs still ends it.
DWORD WINAPI PowerPollThread(LPVOID parameter) {
  auto* app = static_cast<CApp*>(parameter);
  // The flag is read once per pass, so after it is cleared the thread can still sleep through the
  // rest of a pass, about 600 ms at the longest path.
  while (pollRunning) {
    WCHAR name[MAX_PATH];
    DWORD flags = 0;
    if (GetSystemPowerState(name, MAX_PATH, &flags) != ERROR_SUCCESS) {
      Sleep(0);
      continue;
    }
    // The message is posted again on each pass for as long as the unattended state lasts.
    if (flags & POWER_STATE_UNATTENDED) {
      Sleep(100);
      PostMessageW(app->hwnd, kMsgPowerEvent, 0, 0);
    }
    Sleep(500);
  }
  return 1;
}

DWORD WINAPI PowerNotifyThread(LPVOID parameter) {
  auto* app = static_cast<CApp*>(parameter);
  MSGQUEUEOPTIONS options = {};
  options.dwSize = sizeof(options);
  options.dwFlags = MSGQUEUE_NOPRECOMMIT;
  options.dwMaxMessages = 4;
  // Must match the size of the read buffer below, so that a message the queue accepts also fits
  // there.
  options.cbMaxMessage = 536;
  options.bReadAccess = TRUE;
  HANDLE queue = CreateMsgQueue(nullptr, &options);
  if (!queue) return 0;
  HANDLE notifications = RequestPowerNotifications(queue, PBT_RESUME | PBT_POWERSTATUSCHANGE);
  if (!notifications) {
    CloseMsgQueue(queue);
    return 0;
  }
  HANDLE waits[2] = {queue, app->powerStopEvent};
  // The queue comes first in the array, so it wins when both handles are signalled. The stop event
  // gives WAIT_OBJECT_0 + 1, which ends the loop, as does a failed wait.
  while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0) {
    alignas(POWER_BROADCAST) BYTE buffer[536];
    DWORD read = 0;
    DWORD flags = 0;
    // A time-out of 0 drains what is queued without blocking, then control returns to the wait
    // that also watches the stop event.
    while (ReadMsgQueue(queue, buffer, sizeof(buffer), &read, 0, &flags)) {
      const auto* broadcast = reinterpret_cast<const POWER_BROADCAST*>(buffer);
      if (broadcast->Message == PBT_RESUME) {
        // Set before the message is posted, so the flag is already in place when the window
        // handles it.
        app->ignoreDeviceChange = TRUE;
        PostMessageW(app->hwnd, kMsgPowerEvent, 0, 0);
      } else if (broadcast->Message == PBT_POWERSTATUSCHANGE) {
        app->ReadBacklightTimeout();
      }
    }
  }
  // Notifications stop before their queue is closed, because they are delivered into it.
  StopPowerNotifications(notifications);
  CloseMsgQueue(queue);
  return 0;
}
