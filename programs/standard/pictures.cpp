// "\Windows\pimg.exe", the Pictures application: a top-level window of class
// "PICTURESAPP" that stays until it is closed. Every command line it is given
// is recorded; a start while it runs hands its command line to the running
// instance and ends.
#include <windows.h>

#include <string>

#include "numbered_records.h"
#include "standard_programs.h"
#include "strings/unicode.h"

namespace kelo::programs {

namespace {

constexpr char16_t kWindowClass[] = u"PICTURESAPP";
// Held by the running instance, so that a second start waits for its window
// rather than making another.
constexpr char16_t kInstanceMutex[] = u"PicturesApplicationInstance";
// Sent to the running instance: lParam is the new command line (const WCHAR*),
// valid while the message is handled.
constexpr UINT kForwardCommandLine = WM_APP + 0x101;
// How long a second start waits for the first one's window.
constexpr DWORD kWindowWaitMs = 5000;
constexpr DWORD kWindowPollMs = 50;

void recordRequest(std::u16string_view commandLine, const char* instance) {
  writeNumberedRecord(kPicturesRequests,
                      std::string("instance: ") + instance + "\ncommand line: " + toUtf8(commandLine) + "\n");
}

LRESULT CALLBACK picturesProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kForwardCommandLine:
      recordRequest(reinterpret_cast<const WCHAR*>(lParam), "running");
      SetForegroundWindow(window);
      return TRUE;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

// The instance mutex, given back and closed however the program ends, so that
// a later start does not wait for an instance that is gone.
class InstanceLock {
 public:
  explicit InstanceLock(HANDLE mutex) : mutex_(mutex) {}
  ~InstanceLock() {
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

 private:
  HANDLE mutex_;
};

HWND waitForRunningWindow() {
  for (DWORD waited = 0;; waited += kWindowPollMs) {
    if (HWND window = FindWindowW(kWindowClass, nullptr)) return window;
    if (waited >= kWindowWaitMs) return nullptr;
    Sleep(kWindowPollMs);
  }
}

}  // namespace

int picturesMain(const std::u16string& commandLine) {
  HANDLE instance = CreateMutexW(nullptr, TRUE, kInstanceMutex);
  if (!instance) return 1;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(instance);
    HWND running = waitForRunningWindow();
    if (!running) {
      NKDbgPrintfW(u"pimg.exe: the running instance has no window; \"%s\" is dropped\r\n", commandLine.c_str());
      return 1;
    }
    SendMessageW(running, kForwardCommandLine, 0, reinterpret_cast<LPARAM>(commandLine.c_str()));
    return 0;
  }
  InstanceLock held(instance);

  HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = picturesProc;
  wc.hInstance = module;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = kWindowClass;
  RegisterClassW(&wc);
  // Recorded before the window can be found, so it comes before any request
  // that a later start hands over.
  recordRequest(commandLine, "new");
  HWND window = CreateWindowExW(0, kWindowClass, u"Pictures", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, module,
                                nullptr);
  if (!window) return 1;
  SetForegroundWindow(window);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  UnregisterClassW(kWindowClass, module);
  return 0;
}

}  // namespace kelo::programs
