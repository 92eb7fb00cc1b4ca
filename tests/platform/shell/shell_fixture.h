// A phone on the virtual clock with its shell, the test's thread attached.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "debug/debug_log.h"
#include "kernel/thread_context.h"
#include "shell/shell_state.h"
#include "support/temp_phone.h"
#include "windows.h"

namespace kelo::test {

class ShellTest : public ::testing::Test {
 protected:
  explicit ShellTest(TempPhoneOptions options = {}) : phone_(options) {
    threadContext().lastError = 0;
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = kWindowClass;
    RegisterClassW(&wc);
  }

  static constexpr const char16_t* kWindowClass = u"ShellTestWindow";
  // A visible top-level window of the test's thread, in front.
  HWND createWindow(int width = 240, int height = 320) {
    HWND window = CreateWindowExW(0, kWindowClass, u"", WS_VISIBLE, 0, 0, width, height, nullptr, nullptr, nullptr,
                                  nullptr);
    EXPECT_NE(window, nullptr);
    SetForegroundWindow(window);
    return window;
  }

  // The messages posted to the test's thread so far, of the given kinds; the
  // others are dispatched.
  std::vector<MSG> posted(std::vector<UINT> kinds) {
    std::vector<MSG> found;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (std::find(kinds.begin(), kinds.end(), msg.message) != kinds.end()) found.push_back(msg);
      else DispatchMessageW(&msg);
    }
    return found;
  }

  Phone& phone() { return phone_.phone(); }
  ShellState& shell() { return ShellState::of(phone()); }
  ProgramTable& programs() { return shell().programs(); }
  static DWORD lastError() { return GetLastError(); }
  bool logged(const char* text) { return phone().debug().contains(text); }

  // Waits for a process (on the phone's clock), closes the handle and returns
  // its exit code.
  DWORD finish(HANDLE process) {
    EXPECT_EQ(WaitForSingleObject(process, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(process, &code));
    CloseHandle(process);
    return code;
  }

  TempPhone phone_;
};

// What programs saw, written from their threads.
class Seen {
 public:
  void add(std::u16string text) {
    std::lock_guard lock(mutex_);
    values_.push_back(std::move(text));
  }
  std::vector<std::u16string> values() const {
    std::lock_guard lock(mutex_);
    return values_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::u16string> values_;
};

}  // namespace kelo::test
