// CApp, the application object of one camera visit: the window, the worker
// threads, the named events, the engine and the user interface.
#pragma once

#include <windows.h>
#include <aygshell.h>

#include <atomic>

class CCam;
class CUI;

// Private messages of the application window.
inline constexpr UINT kMsgTakeForeground = 1001;
inline constexpr UINT kMsgLeave = 1002;
inline constexpr UINT kMsgCloseUnlessActive = 1023;
inline constexpr UINT kMsgShot = 1040;
inline constexpr UINT kMsgIdle = 1131;
inline constexpr UINT kMsgPicturesSaved = 1133;
inline constexpr UINT kMsgShutter = 1134;
inline constexpr UINT kMsgVideoSaved = 1135;
inline constexpr UINT kMsgIgnored = 1136;
inline constexpr UINT kMsgPowerEvent = 1137;
inline constexpr UINT kMsgAbort = 1144;
inline constexpr UINT kMsgGpsStatus = 1145;
inline constexpr UINT WM_SAVING = 1146;

// Timers of the application window.
inline constexpr UINT_PTR kTimerIdle = 1;       // 5000 ms
inline constexpr UINT_PTR kTimerRecording = 2;  // 1000 ms
inline constexpr UINT_PTR kTimerSaving = 3;     // 500 ms
inline constexpr UINT_PTR kTimerGps = 4;        // 1000 ms

// The settings sheet's windows while it is open (set by the sheet).
extern HWND settingsSheet;
extern HWND stillSettingsPage;
extern HWND videoSettingsPage;

class CApp {
 public:
  CApp();
  ~CApp();
  CApp(const CApp&) = delete;
  CApp& operator=(const CApp&) = delete;

  // Start-up; a negative result ends the visit before the message loop.
  HRESULT Init(HINSTANCE moduleInstance);
  // The message loop; returns WM_QUIT's wParam.
  int Run();
  // Teardown, from WM_CLOSE or from the entry when the loop ended without it.
  void Shutdown();
  // Releases what a failed Init created, in reverse order, so no thread outlives
  // the entry.
  void ReleaseAfterFailedInit();
  // True until Shutdown (or the release after a failed Init) has run.
  bool TeardownPending() const;

  // Hands each message to the handler of its group.
  LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnLifecycleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnActivate(HWND window, WPARAM wParam, LPARAM lParam);
  LRESULT OnPaint(HWND window);
  LRESULT OnKeyMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnTapMessage(LPARAM lParam);
  LRESULT OnShutterButton(HWND window, WPARAM wParam);
  LRESULT OnDeviceMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnShotMessage(HWND window, WPARAM wParam, LPARAM lParam);
  LRESULT OnEngineMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  HRESULT ApplyActivation(HWND window, WPARAM activation);
  int SetStandby(BOOL enter);
  LRESULT OnPowerEvent(HWND window);
  int OnTimer(UINT id);
  void ReadBacklightTimeout();

  HINSTANCE module = nullptr;
  HINSTANCE resources = nullptr;
  HWND hwnd = nullptr;
  HWND menuBar = nullptr;
  WCHAR title[32];
  WCHAR className[32];
  CUI* ui = nullptr;
  CCam* cam = nullptr;
  DWORD savedHalSwitch = 2;
  DWORD savedHalLevel = 3;
  HANDLE powerStopEvent = nullptr;
  HANDLE powerThread = nullptr;
  HANDLE pollThread = nullptr;
  DWORD startAngle = 0;
  DWORD startOrientation = 0;
  DWORD startHallState = static_cast<DWORD>(-1);
  BOOL standby = FALSE;
  DWORD backlightTicks = 12;  // 60 s until the first time-out is read
  HANDLE focusThread = nullptr;
  HANDLE focusPressedEvent = nullptr;
  HANDLE focusReleasedEvent = nullptr;
  HANDLE focusCompleteEvent = nullptr;
  HANDLE batteryLowEvent = nullptr;
  HANDLE exitEvent = nullptr;
  std::atomic<BOOL> ignoreDeviceChange{FALSE};
  BOOL inRotationRestore = FALSE;
  // A WM_CLOSE came while a clip was being finalised: the window closes once the
  // recording has ended (1135, or the next idle tick after the stop).
  BOOL closeDeferred = FALSE;

 private:
  HRESULT LoadResources();
  HRESULT CreateAppWindow();
  HRESULT StartThreadsAndEvents();
  void FillResultPath();
  void StopWorkerThreads();
  void RestoreDevice();
  void ReleaseEngineAndLibrary();
  void EndCom();
  void CloseIfDeferred();
  bool shutDown_ = false;
  bool comInitialized_ = false;
};

// The screens are drawn turned by 90 degrees, so the arrow keys are turned as
// well, by device variant; on variant 1 the two soft keys also swap places.
WPARAM RemapArrow(WPARAM vk);
WPARAM SwapSoftKeys(WPARAM vk);

LRESULT CALLBACK CameraWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
DWORD WINAPI FocusButtonThread(LPVOID app);
void DrawStandbyText(HINSTANCE resources, HWND window, HDC dc);

// The entry: runs a whole visit on the calling thread.
KELO_EXPORT HRESULT KELOCameraCapture(SHCAMERACAPTURE* record, int mode);
