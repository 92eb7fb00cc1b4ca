/*
 * Joins a device with its script output and phone input, prints a line as each visit ends, and
 * gets camera visits to finish. endVisits() first asks the camera to leave, then posts a close
 * message, polling after either step until no visit runs and the window is gone.
 */
#include "session.h"

#include "kernel/kernel.h"
#include "kernel/scheduler.h"

namespace kelo::sim {

namespace {
constexpr uint32_t kWmClose = 0x0010;
}

// input_ takes the member device_, which must be initialized first; the parameter is empty after
// the move.
Session::Session(std::unique_ptr<Device> device, ScriptOutput::Sink lines, ScriptOutput::Sink errors)
    : device_(std::move(device)), output_(std::move(lines), std::move(errors)), input_(*device_) {
  device_->setVisitListener([this](const VisitEnd& end) { output_.line(visitEndLine(end)); });
}

Session::~Session() {
  // The listener points here; the phone's threads end before this goes.
  device_->shutdown();
}

bool Session::cameraGone() {
  return !device_->visitRunning() && !input_.windowExists(kCameraWindowClass);
}

bool Session::waitForCameraGone(uint32_t timeoutMs) {
  constexpr uint32_t kPollMs = 10;
  Scheduler& scheduler = device_->phone().kernel().scheduler();
  for (uint32_t waited = 0;; waited += kPollMs) {
    if (cameraGone()) return true;
    if (waited >= timeoutMs) return false;
    // A sleep cut short cannot pace the polling, so one last look decides.
    if (scheduler.sleepFor(millisecondsToDuration(kPollMs)) != WaitStatus::TimedOut) return cameraGone();
  }
}

bool Session::endVisits() {
  // The camera's window may belong to a visit that another program started.
  if (cameraGone()) return true;
  // A refused request skips the wait and goes straight to the close message.
  if (Outcome asked = input_.askCameraToLeave(); !asked) {
    output_.error("cannot ask the camera to leave: " + asked.message());
  } else if (waitForCameraGone(kLeaveWaitMs)) {
    return true;
  }
  Outcome closed = input_.message(command::Delivery::Post, kCameraWindowClass, kWmClose, 0, 0);
  if (closed && waitForCameraGone(kLeaveWaitMs)) return true;
  output_.error("a camera visit is still running; the phone's shutdown stops it");
  return false;
}

}  // namespace kelo::sim
