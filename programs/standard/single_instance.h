// What the window programs that run as one instance share: the first start
// holds the program's named mutex while it runs; a later start hands its
// command line to the running instance's window and ends.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

namespace kelo::programs {

struct InstanceRules {
  const char16_t* program;      // for the debug output, e.g. u"pimg.exe"
  const char16_t* mutexName;    // held by the running instance
  const char16_t* windowClass;  // of the running instance's window
  const char16_t* windowTitle;  // or null for any title
  // The command line goes to the running instance's window as WM_COPYDATA
  // (wParam 0) with this in dwData, the text with its terminator in lpData.
  ULONG_PTR forwardTag;
};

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

// The first start gets the lock to hold while it runs. A later one waits up to
// 5 s for the running instance's window and hands it the command line (or, with
// no window, logs the command line as dropped); it gets null and the exit code
// to end with, as does a start that cannot make the mutex.
std::unique_ptr<InstanceLock> claimInstance(const InstanceRules& rules, const std::u16string& commandLine,
                                            int& exitCode);

// The command line a later start handed over, when lParam of a WM_COPYDATA is
// one with the tag; the text ends at the first terminator or with the data.
std::optional<std::u16string> handedCommandLine(ULONG_PTR forwardTag, LPARAM lParam);

// Dispatches the thread's messages until WM_QUIT.
void runMessageLoop();

}  // namespace kelo::programs
