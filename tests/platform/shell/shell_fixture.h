// A phone on the virtual clock with its shell, the test's thread attached.
#pragma once

#include <gtest/gtest.h>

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
  explicit ShellTest(TempPhoneOptions options = {}) : phone_(options) { threadContext().lastError = 0; }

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
