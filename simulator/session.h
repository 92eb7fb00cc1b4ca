// One run of kelo-phone: the booted device, the input it takes and where its
// lines go, and the clean end of a run (visits asked to leave, then the phone
// shut down). The command line tool and the tests' script helper both use it.
#pragma once

#include <memory>

#include "device.h"
#include "phone_input.h"
#include "script_runner.h"

namespace kelo::sim {

class Session {
 public:
  // Prints every visit's end (visitEndLine) as a line of the output.
  Session(std::unique_ptr<Device> device, ScriptOutput::Sink lines, ScriptOutput::Sink errors);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Device& device() { return *device_; }
  Phone& phone() { return device_->phone(); }
  PhoneInput& input() { return input_; }
  ScriptOutput& output() { return output_; }

  // How long a camera visit gets to leave when asked, in phone time, before it
  // is asked again with WM_CLOSE, and after that.
  static constexpr uint32_t kLeaveWaitMs = 5000;

  // Asks a camera that still runs to leave (message 1002 with wParam 1001 to
  // its window, then WM_CLOSE) and waits for each request a bounded time, until
  // its window is gone and the visits started here have ended. On a thread
  // attached to the phone. False when a visit is still running: the phone's
  // shutdown then stops it.
  bool endVisits();

  // Asks every program that still runs (but the simulator itself) to close, the
  // newest first: WM_CLOSE to its top-level windows, then a bounded wait in
  // phone time for its end, so that the phone's shutdown finds no thread
  // running. A program that stays is named on the error lines. Called by
  // endVisits.
  void closePrograms();

  // Shuts the phone down; no thread may be attached to it any more.
  void shutdown() { device_->shutdown(); }

 private:
  bool endCameraVisits();
  bool cameraGone();
  bool waitForCameraGone(uint32_t timeoutMs);

  std::unique_ptr<Device> device_;
  ScriptOutput output_;
  PhoneInput input_;
};

}  // namespace kelo::sim
