/*
 * Keeps one shell object per phone and records what each window last asked of the task bar, input
 * panel and done button. Callers get the object through a directory keyed by phone; building it
 * loads the shell module and hooks storage card changes to a window broadcast. The setters take
 * mutex_, purge entries of windows that are gone, then update the window's entry, while readers
 * get a copy. The idle timer values are atomics outside that lock.
 */
#include "shell/shell_state.h"

#include "debug/debug_log.h"
#include "files/file_system.h"
#include "modules/module_table.h"
#include "phone/phone.h"
#include "power/phone_directory.h"
#include "user/window_manager.h"
#include "winerror.h"
#include "winuser.h"

namespace kelo {

namespace {

// A function-local static is built at the first call, even when several threads arrive at once,
// and is shared by `of` and `find`.
PhoneDirectory<ShellState>& directory() {
  static PhoneDirectory<ShellState> instance;
  return instance;
}

}  // namespace

ShellState& ShellState::of(Phone& phone) {
  return directory().of(phone, [](Phone& owner) { return std::make_unique<ShellState>(owner); });
}

// Hands over no factory, so a lookup does not build a shell.
ShellState* ShellState::find(Phone* phone) { return directory().find(phone); }

ShellState::ShellState(Phone& phone) : phone_(phone), programs_(phone) {
  // A phone without the module is a normal case and stays silent. Other load errors are logged,
  // and construction goes on.
  const auto loaded = phone.modules().loadShared(u"\\Windows\\aygshell.dll");
  if (!loaded.module && loaded.error != ERROR_MOD_NOT_FOUND)
    phone.debug().write("shell: aygshell.dll could not be loaded, error " + std::to_string(loaded.error));
  // The listener goes with the file system, that is with the phone. Posted, not
  // sent: the thread that moves the card may be one the windows wait for.
  phone.files().addVolumeListener([&phone](const VolumeChange& change) {
    // The listener captures the phone and not `this`, so it does not touch the ShellState. A
    // change of any kind but Arrived is announced as a removal.
    const WPARAM event = change.kind == VolumeChange::Kind::Arrived ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE;
    user::WindowManager::of(phone).postToWindow(HWND_BROADCAST, WM_DEVICECHANGE, event, 0);
  });
}

// Returns a copy, so the caller holds nothing that a later setter could change. It does not purge,
// so a destroyed window's entry can still be seen until the next setter runs.
std::optional<ShellState::WindowRequests> ShellState::requests(HWND window) const {
  std::lock_guard lock(mutex_);
  const auto found = windows_.find(window);
  if (found == windows_.end()) return std::nullopt;
  return found->second;
}

// Takes the window manager's lock while mutex_ is held. Code holding the window manager's lock
// must therefore not call a method that takes mutex_, or two threads could deadlock.
void ShellState::dropGoneWindows() {
  user::WindowManager& manager = user::WindowManager::of(phone_);
  auto lock = manager.lock();
  std::erase_if(windows_, [&](const auto& entry) { return !manager.window(lock, entry.first); });
}

// Merges the flags into earlier requests: hiding the task bar in one call and the input panel
// button in the next leaves both hidden.
void ShellState::applyFullScreen(HWND window, DWORD flags) {
  std::lock_guard lock(mutex_);
  dropGoneWindows();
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
  dropGoneWindows();
  windows_[window].sip = state;
}

// Replaces the earlier state whole, where applyFullScreen merges.
void ShellState::setDoneButton(HWND window, DWORD state) {
  std::lock_guard lock(mutex_);
  dropGoneWindows();
  windows_[window].doneButton = state;
}

// The flags and the count are separate atomics, so a reader may briefly see the new flags with the
// old count.
void ShellState::resetIdleTimer(DWORD flags) {
  lastIdleFlags_.store(flags, std::memory_order_relaxed);
  idleResets_.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace kelo
