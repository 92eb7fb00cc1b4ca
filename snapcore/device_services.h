// What the camera takes over on the phone while it runs, and gives back: the
// backlight, the two backlight-driver controls, the OEM hardware settings, the
// display rotation, the Pictures screensaver, and the power-state watchers.
// Everything runs on the application thread except the two power threads.
#pragma once

#include <windows.h>

class CApp;

// The D0 requirement on "BKL1:": held while on, released when off.
void HoldBacklight(BOOL on);

// The driver's "active" and "preview" controls. A value equal to the last one
// sent successfully is not sent again.
BOOL SetBacklightActive(DWORD value);
BOOL SetBacklightPreview(DWORD value);

HRESULT ReadRotationAngle(DWORD* angle);
LONG WriteRotationAngle(DWORD angle);
// Sets the display orientation that matches `degrees` (90, 180, 270, else 0) and
// writes the angle used; returns the registry result.
LONG ApplyRotationAngle(int degrees);

BOOL GetDisplayOrientation(DWORD* orientation);
HRESULT SetDisplayOrientation(DWORD orientation);

HRESULT ReadHallSensor(DWORD* status);

// Puts the OEM switch and level into camera mode (both 0), saving their values
// into `savedSwitch` and `savedLevel`; RestoreHalSettings writes them back. The
// pair 2, 3 means nothing was saved.
HRESULT SuspendHalSettings(DWORD* savedSwitch, DWORD* savedLevel);
HRESULT RestoreHalSettings(DWORD savedSwitch, DWORD savedLevel);

// The hardware's answer (0: the camera may not be used); returns the call's result.
BOOL QueryCameraAvailable(DWORD* answer);

void SuspendPicturesScreensaver();
void RestorePicturesScreensaver();

BOOL IsWelcomeRunning();
BOOL IsShellStartScreen();

// Resets the shell's idle timer when the shell offers the call.
void ResetShellIdleTimer();

DWORD WINAPI PowerPollThread(LPVOID app);
DWORD WINAPI PowerNotifyThread(LPVOID app);

// The registry locations and driver codes.
inline constexpr DWORD kBacklightActiveCode = 0xA2016014;
inline constexpr DWORD kBacklightPreviewCode = 0xA2016018;
inline constexpr DWORD kOemSwitchRead = 0x01012090;
inline constexpr DWORD kOemSwitchWrite = 0x01012094;
inline constexpr DWORD kOemLevelRead = 0x01012080;
inline constexpr DWORD kOemLevelWrite = 0x01012084;
inline constexpr DWORD kCameraAvailableQuery = 0x0101203C;
