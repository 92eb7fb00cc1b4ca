// The shell of one phone: its programs, what each window asked of the shell
// (full screen, input panel, done button), the idle timer, and the menu bars.
// One per phone, made at the first ShellState::of; until the Phone holds it, the
// boot of a phone (simulator, tests) makes it, and every shell call does.
// Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "aygshell.h"
#include "shell/menu_bar.h"
#include "shell/program_table.h"

namespace kelo {

class Phone;

class ShellState {
 public:
  static ShellState& of(Phone& phone);
  static ShellState* find(Phone* phone);

  // Loads "aygshell.dll" for good when the phone has it, as the phone's shell
  // does, so GetModuleHandleW finds it in every process; from then on every
  // mount and unmount of the storage card is posted to the top-level windows as
  // WM_DEVICECHANGE (DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE; lParam 0).
  explicit ShellState(Phone& phone);
  ShellState(const ShellState&) = delete;
  ShellState& operator=(const ShellState&) = delete;

  ProgramTable& programs() { return programs_; }
  MenuBars& menuBars() { return menuBars_; }

  // What a window asked of the shell. Every bar is shown until the window asks
  // to hide it.
  struct WindowRequests {
    bool taskbarHidden = false;
    bool sipButtonHidden = false;
    bool startIconHidden = false;
    uint32_t fullScreenCalls = 0;
    std::optional<SIPSTATE> sip;
    std::optional<DWORD> doneButton;  // SHDB_* as last asked
  };
  std::optional<WindowRequests> requests(HWND window) const;
  // The SHFS_* flags, already checked. Each of these first drops what windows
  // that are gone had asked.
  void applyFullScreen(HWND window, DWORD flags);
  void setSipPreference(HWND window, SIPSTATE state);
  void setDoneButton(HWND window, DWORD state);

  void resetIdleTimer(DWORD flags);
  uint64_t idleTimerResets() const { return idleResets_.load(std::memory_order_relaxed); }
  DWORD lastIdleTimerFlags() const { return lastIdleFlags_.load(std::memory_order_relaxed); }

 private:
  // With mutex_ held.
  void dropGoneWindows();

  Phone& phone_;
  ProgramTable programs_;
  MenuBars menuBars_;
  mutable std::mutex mutex_;
  std::map<HWND, WindowRequests> windows_;
  std::atomic<uint64_t> idleResets_{0};
  std::atomic<DWORD> lastIdleFlags_{0};
};

}  // namespace kelo
