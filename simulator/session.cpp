/*
 * Ends a simulator run in order: the camera is asked to leave, the other programs are closed, and
 * the destructor shuts the phone down. Waits are counted in phone time through the phone's
 * scheduler, so they follow the phone's clock. What does not end in its time is reported on the
 * error lines and left to the shutdown.
 */
#include "session.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "kernel/kernel.h"
#include "kernel/scheduler.h"
#include "strings/unicode.h"

namespace kelo::sim {

namespace {
constexpr uint32_t kWmClose = 0x0010;
}

Session::Session(std::unique_ptr<Device> device, ScriptOutput::Sink lines, ScriptOutput::Sink errors)
    : device_(std::move(device)), output_(std::move(lines), std::move(errors)), input_(*device_) {
  device_->setVisitListener([this](const VisitEnd& end) { output_.line(visitEndLine(end)); });
}

Session::~Session() {
  // The listener points here; the phone's threads end before this goes.
  device_->shutdown();
}

// Both tests are needed: the first covers visits started here, the second a camera window that
// belongs to another program's visit.
bool Session::cameraGone() {
  return !device_->visitRunning() && !input_.windowExists(kCameraWindowClass);
}

// Looks first and sleeps afterwards, so a timeout of 0 still gives one look, and 5000 ms gives up
// to 501. A sleep that ends with anything but TimedOut was cut short; one last look then decides.
bool Session::waitForCameraGone(uint32_t timeoutMs) {
  constexpr uint32_t kPollMs = 10;
  Scheduler& scheduler = device_->phone().kernel().scheduler();
  for (uint32_t waited = 0;; waited += kPollMs) {
    if (cameraGone()) return true;
    if (waited >= timeoutMs) return false;
    if (scheduler.sleepFor(millisecondsToDuration(kPollMs)) != WaitStatus::TimedOut) return cameraGone();
  }
}

bool Session::endVisits() {
  const bool gone = endCameraVisits();
  closePrograms();
  return gone;
}

bool Session::endCameraVisits() {
  // The camera's window may belong to a visit that another program started.
  if (cameraGone()) return true;
  if (Outcome asked = input_.askCameraToLeave(); !asked) {
    output_.error("cannot ask the camera to leave: " + asked.message());
  } else if (waitForCameraGone(kLeaveWaitMs)) {
    return true;
  }
  // Reached both when the first request could not be sent and when it brought no end in time.
  // WM_CLOSE then gets a full wait of its own.
  Outcome closed = input_.message(command::Delivery::Post, kCameraWindowClass, kWmClose, 0, 0);
  if (closed && waitForCameraGone(kLeaveWaitMs)) return true;
  output_.error("a camera visit is still running; the phone's shutdown stops it");
  return false;
}

void Session::closePrograms() {
  Kernel& kernel = device_->phone().kernel();
  const DWORD own = GetCurrentProcessId();
  std::vector<ProcessInfo> running = kernel.processes();
  // The newest first: a program another started (Pictures, started by the
  // camera) goes before its starter.
  std::sort(running.begin(), running.end(), [](const ProcessInfo& a, const ProcessInfo& b) { return a.id > b.id; });
  Scheduler& scheduler = kernel.scheduler();
  for (const ProcessInfo& process : running) {
    if (process.id == Kernel::kSystemProcessId || process.id == own) continue;
    struct Search {
      DWORD process;
      std::vector<HWND> windows;
    } search{process.id, {}};
    // The callback must convert to a plain function pointer, so it captures nothing and gets the
    // search through LPARAM.
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
          auto* found = reinterpret_cast<Search*>(data);
          DWORD owner = 0;
          GetWindowThreadProcessId(window, &owner);
          if (owner == found->process) found->windows.push_back(window);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    for (HWND window : search.windows) PostMessageW(window, kWmClose, 0, 0);
    constexpr uint32_t kPollMs = 10;
    bool ended = false;
    // Each program has its own 5000 ms, counted from its WM_CLOSE.
    for (uint32_t waited = 0; waited <= kLeaveWaitMs; waited += kPollMs) {
      if (!kernel.findProcess(process.id)) {
        ended = true;
        break;
      }
      if (scheduler.sleepFor(millisecondsToDuration(kPollMs)) != WaitStatus::TimedOut) break;
    }
    if (!ended)
      output_.error("the program " + toUtf8(process.exePath) + " is still running; the phone's shutdown stops it");
  }
}

}  // namespace kelo::sim
