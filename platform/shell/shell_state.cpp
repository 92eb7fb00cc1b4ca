#include "shell/shell_state.h"

#include "debug/debug_log.h"
#include "modules/module_table.h"
#include "phone/phone.h"
#include "power/phone_directory.h"
#include "winerror.h"

namespace kelo {

namespace {

PhoneDirectory<ShellState>& directory() {
  static PhoneDirectory<ShellState> instance;
  return instance;
}

}  // namespace

ShellState& ShellState::of(Phone& phone) {
  return directory().of(phone, [](Phone& owner) { return std::make_unique<ShellState>(owner); });
}

ShellState* ShellState::find(Phone* phone) { return directory().find(phone); }

ShellState::ShellState(Phone& phone) : programs_(phone) {
  const auto loaded = phone.modules().load(u"\\Windows\\aygshell.dll");
  if (!loaded.module && loaded.error != ERROR_MOD_NOT_FOUND)
    phone.debug().write("shell: aygshell.dll could not be loaded, error " + std::to_string(loaded.error));
}

std::optional<ShellState::WindowRequests> ShellState::requests(HWND window) const {
  std::lock_guard lock(mutex_);
  const auto found = windows_.find(window);
  if (found == windows_.end()) return std::nullopt;
  return found->second;
}

void ShellState::applyFullScreen(HWND window, DWORD flags) {
  std::lock_guard lock(mutex_);
  WindowRequests& requests = windows_[window];
  if (flags & SHFS_HIDETASKBAR) requests.taskbarHidden = true;
  if (flags & SHFS_SHOWTASKBAR) requests.taskbarHidden = false;
  if (flags & SHFS_HIDESIPBUTTON) requests.sipButtonHidden = true;
  if (flags & SHFS_SHOWSIPBUTTON) requests.sipButtonHidden = false;
  if (flags & SHFS_HIDESTARTICON) requests.startIconHidden = true;
  if (flags & SHFS_SHOWSTARTICON) requests.startIconHidden = false;
  ++requests.fullScreenCalls;
}

void ShellState::setSipPreference(HWND window, SIPSTATE state) {
  std::lock_guard lock(mutex_);
  windows_[window].sip = state;
}

void ShellState::setDoneButton(HWND window, DWORD state) {
  std::lock_guard lock(mutex_);
  windows_[window].doneButton = state;
}

void ShellState::forget(HWND window) {
  std::lock_guard lock(mutex_);
  windows_.erase(window);
}

void ShellState::resetIdleTimer(DWORD flags) {
  lastIdleFlags_.store(flags, std::memory_order_relaxed);
  idleResets_.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace kelo
