#include "session.h"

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

bool Session::endVisits() {
  if (!device_->visitRunning()) return true;
  if (Outcome asked = input_.askCameraToLeave(); !asked) {
    output_.error("cannot ask the camera to leave: " + asked.message());
  } else if (device_->waitForVisits(kLeaveWaitMs)) {
    return true;
  }
  Outcome closed = input_.message(command::Delivery::Post, kCameraWindowClass, kWmClose, 0, 0);
  if (closed && device_->waitForVisits(kLeaveWaitMs)) return true;
  output_.error("a camera visit is still running; the phone's shutdown stops it");
  return false;
}

}  // namespace kelo::sim
