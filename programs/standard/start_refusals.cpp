// The two programs in front of which the camera refuses to start:
// "\Windows\Welcome.exe", the first-start wizard (a window of class "WELCOME"),
// and "\Windows\Shell32.exe", the shell's start screen (a 240 x 320 window of
// class "static" in front). Each stays until its window is closed.
#include <windows.h>

#include "standard_programs.h"

namespace kelo::programs {

namespace {

LRESULT CALLBACK screenProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Shows a full-screen window of the class (registered in the program's own
// process) in front and runs until it is closed.
int runScreen(const char16_t* className, const char16_t* title) {
  HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = screenProc;
  wc.hInstance = module;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = className;
  if (!RegisterClassW(&wc)) return 1;
  HWND window = CreateWindowExW(0, className, title, WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, module, nullptr);
  if (!window) {
    UnregisterClassW(className, module);
    return 1;
  }
  SetForegroundWindow(window);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  UnregisterClassW(className, module);
  return 0;
}

}  // namespace

int welcomeMain(const std::u16string&) { return runScreen(u"WELCOME", u"Welcome"); }

int startScreenMain(const std::u16string&) { return runScreen(u"static", u"Start"); }

}  // namespace kelo::programs
