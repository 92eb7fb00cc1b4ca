/*
 * Lets a program run once: the first start claims a named mutex, and a later one passes its
 * command line to the running window by WM_COPYDATA and ends. The window's procedure unpacks that
 * message with handedCommandLine, using the same tag as the sender.
 */
#include "single_instance.h"

namespace kelo::programs {

namespace {

// How long a second start waits for the first one's window.
constexpr DWORD kWindowWaitMs = 5000;
constexpr DWORD kWindowPollMs = 50;

// Looks before the time check, so there is a last look at 5000 ms. The wait covers a first
// instance that holds the mutex but has not yet created its window.
HWND waitForRunningWindow(const InstanceRules& rules) {
  for (DWORD waited = 0;; waited += kWindowPollMs) {
    if (HWND window = FindWindowW(rules.windowClass, rules.windowTitle)) return window;
    if (waited >= kWindowWaitMs) return nullptr;
    Sleep(kWindowPollMs);
  }
}

}  // namespace

std::unique_ptr<InstanceLock> claimInstance(const InstanceRules& rules, const std::u16string& commandLine,
                                            int& exitCode) {
  // Has meaning only when null is returned: 1 for failure, 0 once the command line was sent.
  exitCode = 1;
  HANDLE instance = CreateMutexW(nullptr, TRUE, rules.mutexName);
  if (!instance) return nullptr;
  // GetLastError has to be read before another API call can change it.
  if (GetLastError() != ERROR_ALREADY_EXISTS) return std::make_unique<InstanceLock>(instance);
  CloseHandle(instance);
  HWND running = waitForRunningWindow(rules);
  if (!running) {
    NKDbgPrintfW(u"%s: the running instance has no window; \"%s\" is dropped\r\n", rules.program, commandLine.c_str());
    return nullptr;
  }
  COPYDATASTRUCT data{};
  data.dwData = rules.forwardTag;
  // Counts bytes with the terminator: "a.jpg" gives 6 units, 12 bytes.
  data.cbData = static_cast<DWORD>((commandLine.size() + 1) * sizeof(WCHAR));
  data.lpData = const_cast<char16_t*>(commandLine.c_str());
  // SendMessageW returns after the receiver has handled the message, so the pointer to the string
  // stays good.
  SendMessageW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
  exitCode = 0;
  return nullptr;
}

// No value means the message is not for us; an empty string means it is, but without text. The
// text is copied because the sender's data lasts only for the message.
std::optional<std::u16string> handedCommandLine(ULONG_PTR forwardTag, LPARAM lParam) {
  const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
  if (!data || data->dwData != forwardTag) return std::nullopt;
  if (!data->lpData) return std::u16string();
  const std::u16string_view text(static_cast<const char16_t*>(data->lpData), data->cbData / sizeof(WCHAR));
  // Without a terminator, find gives npos and the whole text is taken.
  return std::u16string(text.substr(0, text.find(u'\0')));
}

void runMessageLoop() {
  MSG msg;
  // Ends on WM_QUIT (0) and also on an error (-1), which a plain truth test would take for a
  // message.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace kelo::programs
