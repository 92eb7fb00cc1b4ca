// "\Windows\pimg.exe", the Pictures application: a top-level window of class
// "PICTURESAPP" that stays until it is closed. Every command line it is given
// is recorded; a start while it runs hands its command line to the running
// instance and ends.
#include <windows.h>

#include <string>

#include "numbered_records.h"
#include "single_instance.h"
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

}  // namespace

int picturesMain(const std::u16string& commandLine) {
  int exitCode = 0;
  const InstanceRules rules{u"pimg.exe", kInstanceMutex, kWindowClass, nullptr, kForwardCommandLine};
  const auto held = claimInstance(rules, commandLine, exitCode);
  if (!held) return exitCode;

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
  runMessageLoop();
  UnregisterClassW(kWindowClass, module);
  return 0;
}

}  // namespace kelo::programs
