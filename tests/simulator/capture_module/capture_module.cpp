// A stand-in Snapcore.dll for the simulator's tests: its KELOCameraCapture
// prints the record it was given, plays a short visit on the phone's clock and
// hands back a result, so that launches can be checked without the camera.
//
// The caller's szFile chooses the visit:
//   "focus"   waits for the focus button's three events, in order, printing each;
//   "window"  shows a red full-screen window of the camera's class and prints the
//             input it gets, until it is asked to leave (1002 with wParam 1001)
//             or closed; "window-stubborn" ignores 1002; "window-menubar" also
//             has a menu bar that hands it both soft keys as WM_HOTKEY;
//   anything else: waits 2000 ms, then (launch modes 1 and 2) writes the picture
//   "\My Documents\My Pictures\<default name or IMG001.jpg>" and returns it.
#include <windows.h>

#include <aygshell.h>

namespace {

constexpr const WCHAR* kPictures = u"\\My Documents\\My Pictures\\";
constexpr const WCHAR* kClassName = u"ClsKeloCamera";
// A message the window answers with kAnswer, for "send".
constexpr UINT kQuestion = 0x8001;
constexpr LRESULT kAnswer = 42;

HINSTANCE instance = nullptr;
bool stubborn = false;
bool menuBar = false;

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_HOTKEY:
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case 1134:
      NKDbgPrintfW(u"test-window: message 0x%04X wParam 0x%X lParam 0x%08X\r\n", message, static_cast<UINT>(wParam),
                   static_cast<UINT>(lParam));
      return 0;
    case 1002:
      NKDbgPrintfW(u"test-window: asked to leave, wParam %u\r\n", static_cast<UINT>(wParam));
      if (wParam == 1001 && !stubborn) DestroyWindow(window);
      return 0;
    case kQuestion:
      return kAnswer;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
      RECT all = {0, 0, 240, 320};
      FillRect(dc, &all, red);
      DeleteObject(red);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_DESTROY:
      NKDbgPrintfW(u"test-window: destroyed\r\n");
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

HRESULT windowVisit() {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kClassName;
  if (!RegisterClassW(&windowClass)) return E_FAIL;
  HWND window = CreateWindowExW(0, kClassName, u"Stand-in", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                                instance, nullptr);
  if (!window) return E_FAIL;
  if (menuBar) {
    SHMENUBARINFO info = {};
    info.cbSize = sizeof(info);
    info.hwndParent = window;
    info.dwFlags = SHCMBF_HMENU;
    info.nToolBarId = 104;
    info.hInstRes = instance;
    if (!SHCreateMenuBar(&info)) return E_FAIL;
    for (WPARAM key : {VK_TSOFT1, VK_TSOFT2})
      SendMessageW(info.hwndMB, SHCMBM_OVERRIDEKEY, key,
                   MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, SHMBOF_NODEFAULT | SHMBOF_NOTIFY));
  }
  SetForegroundWindow(window);
  SetFocus(window);
  NKDbgPrintfW(u"test-window: shown\r\n");
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  UnregisterClassW(kClassName, instance);
  return S_OK;
}

void focusVisit() {
  const WCHAR* names[] = {u"CameraAPFocusButtonTrigger", u"CameraAPFocusButtonReleased", u"CameraAPFocusDone"};
  HANDLE events[3];
  for (int i = 0; i < 3; ++i) events[i] = CreateEventW(nullptr, FALSE, FALSE, names[i]);
  NKDbgPrintfW(u"test-capture: waiting for the focus button\r\n");
  for (int i = 0; i < 3; ++i) {
    const DWORD status = WaitForSingleObject(events[i], 60000);
    NKDbgPrintfW(u"test-capture: %s %s\r\n", names[i], status == WAIT_OBJECT_0 ? u"signalled" : u"not signalled");
  }
  for (HANDLE event : events) CloseHandle(event);
}

}  // namespace

KELO_EXPORT BOOL DllMain(HANDLE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) instance = static_cast<HINSTANCE>(module);
  return TRUE;
}

KELO_EXPORT HRESULT KELOCameraCapture(SHCAMERACAPTURE* record, int mode) {
  if (!record || mode < 0 || mode > 2) return E_INVALIDARG;
  NKDbgPrintfW(
      u"test-capture: mode=%d cbSize=%u file=%s dir=%s name=%s quality=%d types=%u size=%ux%u limit=%u capture=%d\r\n",
      mode, record->cbSize, record->szFile, record->pszInitialDir ? record->pszInitialDir : u"(null)",
      record->pszDefaultFileName ? record->pszDefaultFileName : u"(null)", record->StillQuality, record->VideoTypes,
      record->nResolutionWidth, record->nResolutionHeight, record->nVideoTimeLimit, record->Mode);

  if (wcsncmp(record->szFile, u"window", 6) == 0) {
    stubborn = wcscmp(record->szFile, u"window-stubborn") == 0;
    menuBar = wcscmp(record->szFile, u"window-menubar") == 0;
    record->szFile[0] = 0;
    return windowVisit() == S_OK ? 5 : E_FAIL;
  }
  if (wcscmp(record->szFile, u"focus") == 0) {
    focusVisit();
    record->szFile[0] = 0;
    return 5;
  }
  Sleep(2000);
  if (mode == 0) {
    wcscpy(record->szFile, kPictures);
    return S_OK;
  }
  wcscpy(record->szFile, kPictures);
  wcscat(record->szFile, record->pszDefaultFileName ? record->pszDefaultFileName : u"IMG001.jpg");
  HANDLE file = CreateFileW(record->szFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return E_FAIL;
  DWORD written = 0;
  WriteFile(file, "JPEG", 4, &written, nullptr);
  CloseHandle(file);
  return S_OK;
}
