// One phone as kelo-phone runs it: booted from a device folder, with the phone
// image installed and the standard folders made, the camera's visits it starts,
// and the storage card's host folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hardware/audio/microphone_choice.h"
#include "hardware/camera/source_choice.h"
#include "kernel/clock.h"
#include "kernel/kernel.h"
#include "outcome.h"
#include "phone/phone.h"
#include "phone_gps.h"
#include "screen_recorder.h"
#include "script.h"

namespace kelo {
class ProcessObject;
}

namespace kelo::sim {

struct DeviceOptions {
  std::filesystem::path deviceDir;
  // The build's phone image; empty installs nothing (a device set up before
  // keeps what it has).
  std::filesystem::path imageDir;
  // The host folder that "card insert" mounts; empty takes a folder beside the
  // device folder ("<device folder>-card"), never inside it.
  std::filesystem::path cardDir;
  std::u16string model = u"Gannet";
  ClockMode clock = ClockMode::Virtual;
  bool resetRegistry = false;
  bool debugToStderr = false;
  // The receiver on "COM1:"; boot fails when it cannot be loaded or opened.
  GpsSource gps;
  // What the camera sees and the microphone hears; boot fails when the file,
  // webcam or host microphone cannot be opened.
  hw::CameraSourceChoice camera;
  hw::MicrophoneChoice mic = hw::MicrophoneChoice::Tone;
};

// How one visit of the camera ended: the entry's result and the record's szFile.
struct VisitEnd {
  uint32_t processId = 0;
  uint32_t result = 0;
  std::u16string file;
};

class Device {
 public:
  struct BootResult {
    std::unique_ptr<Device> device;
    std::string error;  // set when device is null
    std::vector<std::string> notes;  // for the user, from a boot that went on (Phone::BootResult)
  };
  // Boots the phone. The first boot of a folder installs the image; every boot
  // makes the standard folders that are missing, sets up the hardware and its
  // drivers, and registers the phone's standard programs and
  // "\Windows\Camera.exe" with the shell.
  static BootResult boot(const DeviceOptions& options);

  // Shuts the phone down (see shutdown()).
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  Phone& phone() { return *phone_; }
  const std::filesystem::path& cardDir() const { return cardDir_; }
  // The device folder, absolute.
  const std::filesystem::path& deviceDir() const { return deviceDir_; }
  PhoneGps& gps() { return *gps_; }

  // The phone's sound output: on to the front end's (setOutput) and into a
  // screen recording while one runs.
  SoundTee& sound() { return *sound_; }

  // How the user sees the panel: counter-clockwise quarter turns (the window
  // tells; headless, as the model is held).
  int shownTurns() const { return shownTurns_.load(); }
  void setShownTurns(int turns) { shownTurns_.store(turns); }

  // A screen recording of the panel as shown and the phone's sounds into a
  // host file; one at a time. stopRecording says which file it closed.
  Outcome startRecording(const std::filesystem::path& file);
  Outcome stopRecording(std::filesystem::path& file);
  bool recording();

  // Makes the calling host thread a platform thread of the simulator's process
  // "\Windows\kelophone.exe". Destroy the attachment on the same thread, before
  // shutdown().
  Kernel::Attachment attachThread();

  // Told on the visit's own thread when the camera's entry has returned (in
  // every Camera.exe, whoever started it, and in the callers started here).
  void setVisitListener(std::function<void(const VisitEnd&)> listener);

  // Starts "\Windows\Camera.exe" without a command line, through the shell.
  Outcome launchCameraHost();
  // Starts a registered phone program by its phone path with the command line,
  // through the shell as any program would.
  Outcome startProgram(const std::u16string& program, const std::u16string& commandLine);
  // Starts a caller process "\Windows\kelocaller.exe" whose thread fills a
  // capture record from the request and calls KELOCameraCapture of the
  // installed Snapcore.dll.
  Outcome launchCaller(const CaptureRequest& request);

  // Whether a visit started here is still running.
  bool visitRunning();
  // Waits, on the phone's clock, until every visit started here has ended or
  // the time is over; true when they all ended. The calling thread must be
  // attached (attachThread()).
  bool waitForVisits(uint32_t timeoutMs);

  // Stops the phone: the GPS receiver is unplugged, its threads end and the
  // registry is saved. Call it with no
  // thread of the phone attached; calling it again does nothing.
  void shutdown();

  static constexpr const char16_t* kSimulatorProcessPath = u"\\Windows\\kelophone.exe";
  static constexpr const char16_t* kCallerProcessPath = u"\\Windows\\kelocaller.exe";

 private:
  Device() = default;
  Outcome startVisit(std::u16string exePath, std::u16string commandLine, std::function<uint32_t()> body);
  void visitEnded(const VisitEnd& end);
  std::vector<std::shared_ptr<ProcessObject>> visitProcesses();

  std::unique_ptr<Phone> phone_;
  std::filesystem::path cardDir_;
  std::filesystem::path deviceDir_;
  std::unique_ptr<PhoneGps> gps_;
  std::shared_ptr<SoundTee> sound_;
  std::atomic<int> shownTurns_{0};
  std::mutex recordingMutex_;
  std::unique_ptr<ScreenRecorder> recorder_;
  uint32_t simulatorProcess_ = 0;

  std::mutex mutex_;
  std::function<void(const VisitEnd&)> listener_;
  std::vector<void*> visits_;  // process handles of the visits started here
};

}  // namespace kelo::sim
