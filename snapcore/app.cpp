// The camera's entry, its start-up, message loop and teardown.
#include "app.h"

#include <aygshell.h>
#include <objbase.h>

#include <new>

#include "cam.h"
#include "device_services.h"
#include "globals.h"
#include "helpers.h"
#include "ui.h"

HWND settingsSheet = nullptr;
HWND stillSettingsPage = nullptr;
HWND videoSettingsPage = nullptr;

namespace {

// String ids in the resource library: the window's title, and the folder name that FillResultPath
// appends on the storage card.
constexpr UINT kTextTitle = 2211;
constexpr UINT kTextCardPictures = 2104;
constexpr DWORD kThreadWaitMs = 5000;

// One supported phone: the OEM text it reports, and the two values that DetectDeviceModel copies
// to the globals.
struct DeviceModel {
  const WCHAR* oemInfo;
  int variant;
  LayoutTable layout;
};
constexpr DeviceModel kDeviceModels[] = {
    {u"Kelo Heron", 0, LayoutTable::A}, {u"Gannet", 1, LayoutTable::B},   {u"Q9 Gannet", 1, LayoutTable::B},
    {u"Petrel", 1, LayoutTable::B},     {u"Merlin 7", 1, LayoutTable::B}, {u"KELO Kite", 1, LayoutTable::B},
    {u"Kelo Wren", 2, LayoutTable::A},  {u"Kelo Tern", 3, LayoutTable::A},
};

// Sets deviceVariant and layoutTable from the phone's model; false when the model
// is not one the camera supports.
bool DetectDeviceModel() {
  WCHAR oemInfo[MAX_PATH] = {};
  if (!SystemParametersInfoW(SPI_GETOEMINFO, MAX_PATH, oemInfo, 0)) return false;
  // Ends the text even if it filled the buffer, so the comparisons below stay inside it.
  oemInfo[MAX_PATH - 1] = 0;
  for (const DeviceModel& model : kDeviceModels) {
    // Case is ignored, but the whole text must match: "Q9 Gannet" is not found by the row "Gannet"
    // and has its own.
    if (_wcsicmp(oemInfo, model.oemInfo) == 0) {
      deviceVariant = model.variant;
      layoutTable = model.layout;
      return true;
    }
  }
  return false;
}

// The length is compared first, so the pointer never goes before the start of the name. Case
// counts: ".JPG" does not match ".jpg".
bool EndsWith(const WCHAR* name, size_t length, const WCHAR* extension) {
  const size_t extensionLength = wcslen(extension);
  return length >= extensionLength && wcscmp(name + length - extensionLength, extension) == 0;
}

// Launch mode 2: a default file name is kept only when it is a plain name with a
// known extension, which also decides between still and video.
void CheckDefaultFileName() {
  const WCHAR* name = launchRecord.pszDefaultFileName;
  if (!name) return;
  const size_t length = wcslen(name);
  // Five characters is the least a usable name can have, one and ".jpg". The limit also keeps the
  // index length - 4 below valid.
  if (length < 5 || HasForbiddenChar(name)) {
    launchRecord.pszDefaultFileName = nullptr;
    return;
  }
  bool still = false;
  bool video = false;
  // The dot's place tells the length of the extension. In "a.jpg" (5 characters) it is at 5 - 4 =
  // 1; in "a.jpeg" (6) it is at 6 - 5 = 1, while index 2 holds a "j".
  if (name[length - 4] == u'.') {
    video = EndsWith(name, length, u".3gp") || EndsWith(name, length, u".mp4");
    still = EndsWith(name, length, u".jpg") || EndsWith(name, length, u".bmp");
  } else if (length > 5 && name[length - 5] == u'.') {
    video = EndsWith(name, length, u".mpeg");
    still = EndsWith(name, length, u".jpeg");
  }
  if (still) {
    launchRecord.Mode = CAMERACAPTURE_MODE_STILL;
  } else if (video) {
    // A video name keeps the caller's choice between the two video modes; from another mode it
    // changes to video with audio.
    if (launchRecord.Mode != CAMERACAPTURE_MODE_VIDEOONLY && launchRecord.Mode != CAMERACAPTURE_MODE_VIDEOWITHAUDIO)
      launchRecord.Mode = CAMERACAPTURE_MODE_VIDEOWITHAUDIO;
  } else {
    launchRecord.pszDefaultFileName = nullptr;
  }
}

// Takes the handle by reference and clears it, so a second call does nothing. The wait is bounded
// by kThreadWaitMs, and closing the handle does not itself end a thread.
void WaitAndClose(HANDLE& thread) {
  if (!thread) return;
  WaitForSingleObject(thread, kThreadWaitMs);
  CloseHandle(thread);
  thread = nullptr;
}

void CloseAndClear(HANDLE& handle) {
  if (!handle) return;
  CloseHandle(handle);
  handle = nullptr;
}

}  // namespace

// Both names are needed before the window exists. The title is a first value, which Init replaces
// with the text from the resource library.
CApp::CApp() {
  appInstance = this;
  wcscpy(title, u"Kelo Camera");
  wcscpy(className, u"ClsKeloCamera");
}

CApp::~CApp() {
  if (appInstance == this) appInstance = nullptr;
}

HRESULT CApp::LoadResources() {
  WCHAR folder[MAX_PATH];
  if (FAILED(GetModuleFolder(module, folder, MAX_PATH))) return E_FAIL;
  resources = LoadLibraryW(u"KeloCameraRs.dll");
  if (!resources) resources = LoadLibraryW(u"KeloCameraRs.dll");
  return resources ? S_OK : E_FAIL;
}

HRESULT CApp::CreateAppWindow() {
  // Only one process at a time looks for an older instance and creates its window.
  HANDLE gate = CreateEventW(nullptr, FALSE, TRUE, u"CameraDllWindow");
  if (!gate) return E_FAIL;
  // The event starts signalled and resets itself when a wait succeeds, so it works as a lock: the
  // first process passes, and the next waits until SetEvent below. For that reason the steps after
  // this line note failures in result instead of returning early.
  WaitForSingleObject(gate, INFINITE);

  HRESULT result = S_OK;
  // The older camera is told to finish with IDOK, then looked for by its class alone. check
  // reaches 10 only if ten looks, 500 ms apart, all found a window: about 5 seconds, after which
  // this start fails.
  if (HWND older = FindWindowW(className, title)) {
    SendMessageW(older, WM_COMMAND, IDOK, 0);
    int check = 0;
    for (; check < 10 && FindWindowW(u"ClsKeloCamera", nullptr); ++check) Sleep(500);
    if (check == 10) result = E_FAIL;
  }

  if (SUCCEEDED(result)) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = CameraWndProc;
    windowClass.hInstance = module;
    windowClass.hIcon = LoadIconW(module, MAKEINTRESOURCE(102));
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = className;
    // A class name can be registered only once in a process, so both ways out of KELOCameraCapture
    // after Init unregister it for the next visit.
    if (!RegisterClassW(&windowClass)) result = E_FAIL;
  }
  if (SUCCEEDED(result)) {
    screenWidth = GetSystemMetrics(SM_CXSCREEN);
    screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // The caller's window becomes the owner. Windows destroys an owned window together with its
    // owner, which Shutdown relies on.
    hwnd = CreateWindowExW(0, className, title, WS_POPUP | WS_VISIBLE, 0, 0, screenWidth, screenHeight,
                           launchRecord.hwndOwner, nullptr, module, nullptr);
    if (!hwnd) result = E_FAIL;
  }
  SetEvent(gate);
  CloseHandle(gate);
  return result;
}

// Creates the events before the threads. The five named events and the focus thread are required;
// a missing power or poll thread does not fail the start. All the events reset themselves, so one
// signal releases one wait. What was created before a failure is left to StopWorkerThreads.
HRESULT CApp::StartThreadsAndEvents() {
  powerStopEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (powerStopEvent) powerThread = CreateThread(nullptr, 0, PowerNotifyThread, this, 0, nullptr);

  focusPressedEvent = CreateEventW(nullptr, FALSE, FALSE, u"CameraAPFocusButtonTrigger");
  focusReleasedEvent = CreateEventW(nullptr, FALSE, FALSE, u"CameraAPFocusButtonReleased");
  focusCompleteEvent = CreateEventW(nullptr, FALSE, FALSE, u"CameraAPFocusDone");
  batteryLowEvent = CreateEventW(nullptr, FALSE, FALSE, u"CameraBatteryLow");
  exitEvent = CreateEventW(nullptr, FALSE, FALSE, u"CameraAPExit");
  if (!focusPressedEvent || !focusReleasedEvent || !focusCompleteEvent || !batteryLowEvent || !exitEvent)
    return E_FAIL;
  // A press signalled before this visit means nothing now.
  WaitForSingleObject(focusPressedEvent, 0);

  // Starts suspended; Init resumes it once the engine and the interface have been set up or the
  // start has failed.
  focusThread = CreateThread(nullptr, 0, FocusButtonThread, this, CREATE_SUSPENDED, nullptr);
  if (!focusThread) return E_FAIL;
  pollRunning = 1;
  pollThread = CreateThread(nullptr, 0, PowerPollThread, this, 0, nullptr);
  return S_OK;
}

// The steps run in a lambda so that a failure can leave at any point and still pass through the
// common tail, which resumes the focus thread and resets the cursor and the flags. Nothing created
// is released here, apart from the window when it cannot come to the front: the caller must follow
// a failure with ReleaseAfterFailedInit.
HRESULT CApp::Init(HINSTANCE moduleInstance) {
  appReady = 0;
  HRESULT result = S_OK;
  [&] {
    // The angle, orientation and hall state found at the start are kept for RestoreDevice; the
    // camera itself runs with angle and orientation 0.
    if (FAILED(ReadRotationAngle(&startAngle))) return void(result = E_FAIL);
    if (startAngle != 0) WriteRotationAngle(0);
    if (!GetDisplayOrientation(&startOrientation)) return void(result = E_FAIL);
    if (startOrientation != 0 && FAILED(SetDisplayOrientation(DMDO_0))) return void(result = E_FAIL);
    ReadHallSensor(&startHallState);
    SetBacklightActive(1);
    SetBacklightPreview(1);
    if (IsWelcomeRunning() || IsShellStartScreen()) return void(result = E_FAIL);

    module = moduleInstance;
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    if (FAILED(LoadResources())) return void(result = E_FAIL);
    appStarting = 1;
    WCHAR text[kTextBufferLength];
    LoadText(resources, kTextTitle, text);
    // wcsncpy writes no terminator when it cuts the text, so the last place is set by hand. This
    // must precede CreateAppWindow, which looks for an older camera by this title.
    wcsncpy(title, text, 31);
    title[31] = 0;

    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return void(result = E_FAIL);
    comInitialized_ = true;
    if (FAILED(CreateAppWindow())) return void(result = E_FAIL);

    // On Windows Mobile the lowest bit set in the handle also brings forward the windows that this
    // one owns.
    if (!SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<ULONG_PTR>(hwnd) | 1))) {
      DestroyWindow(hwnd);
      hwnd = nullptr;
      result = E_FAIL;
      return;
    }
    if (FAILED(StartThreadsAndEvents())) return void(result = E_FAIL);

    menuBar = CreateAppMenuBar(resources, hwnd);
    if (!menuBar) return void(result = E_FAIL);
    const LPARAM passToWindow = MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, SHMBOF_NODEFAULT | SHMBOF_NOTIFY);
    SendMessageW(menuBar, SHCMBM_OVERRIDEKEY, VK_TSOFT1, passToWindow);
    SendMessageW(menuBar, SHCMBM_OVERRIDEKEY, VK_TSOFT2, passToWindow);
    // Without size the menu bar is not seen, but it still exists and passes the two soft keys to
    // the camera's window.
    MoveWindow(menuBar, 0, 0, 0, 0, FALSE);

    cam = new (std::nothrow) CCam;
    if (!cam) return void(result = E_FAIL);
    result = cam->Init(module, resources, hwnd);
    if (FAILED(result)) return;
    mmsBudgetKb = static_cast<LONG>(cam->OutgoingMessageSize);

    ui = new (std::nothrow) CUI;
    if (!ui) return void(result = E_OUTOFMEMORY);
    result = ui->Init(cam, module, resources, hwnd);
    if (FAILED(result)) return;

    ReadBacklightTimeout();
    HoldBacklight(TRUE);
    SetTimer(hwnd, kTimerIdle, 5000, nullptr);
    result = S_OK;
  }();
  // Also done after a failed start: a thread still suspended could not react to exitEvent, and
  // StopWorkerThreads would wait its full 5 seconds.
  if (focusThread) ResumeThread(focusThread);
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  appStarting = 0;
  if (hwnd) SHFullScreen(hwnd, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON | SHFS_HIDESTARTICON);
  appReady = 1;
  return result;
}

int CApp::Run() {
  HACCEL accelerators = LoadAcceleratorsW(module, MAKEINTRESOURCE(104));
  MSG message;
  // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (accelerators && TranslateAcceleratorW(hwnd, accelerators, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

// Works after a partial start and when called twice, since null handles are skipped and closed
// ones become null. Each thread gets its signal before the wait for it: an event for the power and
// focus threads, the pollRunning flag for the poll thread.
void CApp::StopWorkerThreads() {
  if (powerStopEvent) {
    SetEvent(powerStopEvent);
    WaitAndClose(powerThread);
    CloseAndClear(powerStopEvent);
  }
  if (pollThread) {
    pollRunning = 0;
    WaitAndClose(pollThread);
  }
  CloseAndClear(focusPressedEvent);
  CloseAndClear(focusReleasedEvent);
  CloseAndClear(focusCompleteEvent);
  CloseAndClear(batteryLowEvent);
  if (exitEvent) {
    if (focusThread) {
      SetEvent(exitEvent);
      WaitAndClose(focusThread);
    }
    CloseAndClear(exitEvent);
  }
}

// Gives the caller the file itself in modes 1 and 2, and in mode 0 the folder, ending in a
// backslash. It reads cam and the resource library, so it has to run before either is released.
void CApp::FillResultPath() {
  WCHAR* result = launchRecord.szFile;
  if (launchMode == 1 || launchMode == 2) {
    wcsncpy(result, cam->fileName, MAX_PATH - 1);
    result[MAX_PATH - 1] = 0;
    return;
  }
  const int place = cam->Mode == 1 ? cam->SaveToVideo : cam->SaveToCamera;
  WCHAR text[kTextBufferLength];
  if (place == 0) {
    _snwprintf(result, MAX_PATH, u"\\%s\\", cam->cardFolder);
    // _snwprintf leaves out the terminator when the text fills the buffer. The counts given to
    // wcsncat are the room left without the terminator: after 14 characters, 260 - 1 - 14 = 245.
    result[MAX_PATH - 1] = 0;
    wcsncat(result, LoadText(resources, kTextCardPictures, text), MAX_PATH - 1 - wcslen(result));
  } else {
    result[0] = 0;
    SHGetSpecialFolderPath(nullptr, result, CSIDL_MYPICTURES, TRUE);
  }
  wcsncat(result, u"\\", MAX_PATH - 1 - wcslen(result));
}

void CApp::RestoreDevice() {
  RestorePicturesScreensaver();
  RestoreHalSettings(savedHalSwitch, savedHalLevel);
  SetBacklightPreview(0);
  SetBacklightActive(0);

  // The phone may have been turned while the camera ran: the hall sensor then
  // decides the orientation to go back to.
  DWORD hall = static_cast<DWORD>(-1);
  ReadHallSensor(&hall);
  // Both readings must be real ones, -1 standing for none. A phone that started with hall state 0
  // and now reads 1 goes back to angle 270 and DMDO_270, not to what it had at the start.
  if (hall != static_cast<DWORD>(-1) && startHallState != static_cast<DWORD>(-1) && hall != startHallState) {
    startAngle = hall == 1 ? 270 : 0;
    startOrientation = hall == 1 ? DMDO_270 : DMDO_0;
  }
  // Zero needs no write, because Init already brought both values to zero.
  if (startAngle != 0) WriteRotationAngle(startAngle);
  if (startOrientation != 0) SetDisplayOrientation(startOrientation);
}

// The engine goes after the interface, then the menu bar and the resource library.
void CApp::ReleaseEngineAndLibrary() {
  delete cam;
  cam = nullptr;
  if (menuBar) {
    DestroyWindow(menuBar);
    menuBar = nullptr;
  }
  if (resources) {
    FreeLibrary(resources);
    resources = nullptr;
  }
}

// The normal end, which runs once however often it is called. The order matters: timers and
// threads stop first, the result and the settings are taken while cam is alive, then ui goes
// before the cam it was given, and the window goes last.
void CApp::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  if (hwnd) {
    KillTimer(hwnd, kTimerIdle);
    KillTimer(hwnd, kTimerRecording);
  }
  HoldBacklight(FALSE);
  StopWorkerThreads();

  if (ui) {
    // Only exit code -1 fills in a path and saves the settings; with other codes this step leaves
    // szFile as it was.
    if (ui->exitCode == -1 && cam) {
      FillResultPath();
      cam->SaveSettings();
    }
    delete ui;
    ui = nullptr;
  }
  ReleaseEngineAndLibrary();
  RestoreDevice();

  // Destroying the owner takes the camera's window with it. The field is cleared first, and the
  // caller gets that null back when the record is copied at the end.
  if ((launchMode == 0 || launchMode == 1) && launchRecord.hwndOwner) {
    HWND owner = launchRecord.hwndOwner;
    launchRecord.hwndOwner = nullptr;
    DestroyWindow(owner);
  } else if (hwnd) {
    HWND window = hwnd;
    // Cleared before DestroyWindow, which runs the window's handlers before it returns; they no
    // longer find the handle here.
    hwnd = nullptr;
    DestroyWindow(window);
  }
  hwnd = nullptr;
  EndCom();
}

// Balances the one successful CoInitializeEx; the flag makes further calls do nothing.
void CApp::EndCom() {
  if (!comInitialized_) return;
  comInitialized_ = false;
  CoUninitialize();
}

// The counterpart of Shutdown for a start that failed at any step, so each part may be missing. It
// saves no settings, builds no path and leaves the caller's window alone. Setting shutDown_ makes
// a later Shutdown do nothing.
void CApp::ReleaseAfterFailedInit() {
  pollRunning = 0;
  StopWorkerThreads();
  if (hwnd) {
    HWND window = hwnd;
    hwnd = nullptr;
    DestroyWindow(window);
  }
  EndCom();
  UnregisterClassW(className, moduleHandle);
  delete ui;
  ui = nullptr;
  ReleaseEngineAndLibrary();
  HoldBacklight(FALSE);
  // What the start changed goes back as at a normal end: the screensaver and
  // hardware settings an activation may have suspended, both backlight
  // controls, and the display's angle and orientation.
  RestoreDevice();
  shutDown_ = true;
}

bool CApp::TeardownPending() const { return !shutDown_; }

KELO_EXPORT HRESULT KELOCameraCapture(SHCAMERACAPTURE* record, int mode) {
  CApp app;
  if (!DetectDeviceModel()) {
    appInstance = nullptr;
    return E_FAIL;
  }
  DWORD available = 1;
  // Refuses only when the query succeeds and reports 0; if the query itself fails, the start goes
  // on.
  if (QueryCameraAvailable(&available) && available == 0) {
    appInstance = nullptr;
    return E_FAIL;
  }
  launchMode = mode;
  if (!record || mode < 0 || mode > 2) {
    appInstance = nullptr;
    return E_INVALIDARG;
  }
  if (mode != 0) {
    // In modes 1 and 2 szFile brings a text in and later carries the path out, so up to 30
    // characters are saved before it is emptied.
    wcsncpy(launchText, record->szFile, 30);
    launchText[30] = 0;
  }
  record->szFile[0] = 0;
  // The visit works on a copy. After a failed start the caller's record is unchanged except for
  // the emptied szFile.
  launchRecord = *record;
  if (launchMode == 2) CheckDefaultFileName();

  if (FAILED(app.Init(moduleHandle))) {
    app.ReleaseAfterFailedInit();
    appInstance = nullptr;
    return E_FAIL;
  }
  app.Run();
  // The window may have been destroyed from outside, without the close handler.
  if (app.TeardownPending()) app.Shutdown();
  UnregisterClassW(app.className, moduleHandle);

  *record = launchRecord;
  // An empty path means that there is no result, and the call then returns 5. SUCCEEDED() is true
  // for 5 as well, so a caller has to compare with 0 to know that a path was filled in.
  if (launchRecord.szFile[0] == 0) exitRequested = 1;
  const HRESULT result = exitRequested ? 5 : 0;
  appInstance = nullptr;
  return result;
}
