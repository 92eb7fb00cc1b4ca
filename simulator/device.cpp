/*
 * Builds a simulated phone from its options and keeps track of the camera visits made on it.
 * boot() starts the phone, then adds folders, GPS, camera, microphone, sound and programs in that
 * order, and hands the Device out only when all of it worked. A visit is a phone process whose
 * handle stays in visits_ until shutdown(), which lets visitRunning() and waitForVisits() ask
 * about it after it has started. mutex_ guards the visits, the listener and the simulator's
 * process id, and recordingMutex_ guards the recorder.
 */
#include "device.h"

#include <windows.h>

#include <aygshell.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "camera_host.h"
#include "audio/audio_service.h"
#include "files/file_system.h"
#include "hardware/phone_models.h"
#include "kernel/scheduler.h"
#include "kernel/thread.h"
#include "power/device_services.h"
#include "shell/shell_state.h"
#include "standard_programs.h"
#include "strings/unicode.h"

namespace kelo::sim {

namespace fs = std::filesystem;

namespace {

// The folders every phone has, parents first.
constexpr const char16_t* kStandardFolders[] = {u"\\Windows", u"\\My Documents", u"\\My Documents\\My Pictures"};

// "/phones/desk" and "/phones/desk/" both give "/phones/desk-card". The trailing slash leaves an
// empty filename, which would otherwise make the card folder "-card" inside the device folder.
fs::path defaultCardDir(const fs::path& deviceDir) {
  fs::path device = fs::absolute(deviceDir).lexically_normal();
  if (device.filename().empty()) device = device.parent_path();
  return device.parent_path() / (device.filename().string() + "-card");
}

}  // namespace

Device::BootResult Device::boot(const DeviceOptions& options) {
  BootResult result;
  PhoneConfig config;
  config.root = options.deviceDir;
  config.clock = options.clock;
  config.model = options.model;
  config.resetRegistry = options.resetRegistry;
  config.debugToStderr = options.debugToStderr;
  config.imageDir = options.imageDir;
  auto booted = Phone::boot(config);
  if (!booted.phone) {
    result.error = booted.error;
    return result;
  }
  result.notes = std::move(booted.notes);
  // From here on an early return destroys this Device, and its destructor shuts the phone down
  // again.
  std::unique_ptr<Device> device(new Device());
  device->phone_ = std::move(booted.phone);
  device->deviceDir_ = fs::absolute(options.deviceDir).lexically_normal();
  if (device->deviceDir_.filename().empty()) device->deviceDir_ = device->deviceDir_.parent_path();
  device->cardDir_ = options.cardDir.empty() ? defaultCardDir(options.deviceDir) : fs::absolute(options.cardDir);

  FileSystem& files = device->phone_->files();
  for (const char16_t* folder : kStandardFolders) {
    const DWORD error = files.createDirectory(folder);
    // An existing folder is fine, since the device folder may come from an earlier run.
    if (error != ERROR_SUCCESS && error != ERROR_ALREADY_EXISTS) {
      result.error = "cannot make the folder " + toUtf8(folder) + " on the phone (error " + std::to_string(error) + ")";
      return result;
    }
  }
  auto gps = PhoneGps::plugIn(*device->phone_, options.gps);
  if (!gps.gps) {
    result.error = gps.error;
    return result;
  }
  device->gps_ = std::move(gps.gps);
  // The hardware, its drivers and the phone's programs exist before any
  // program looks for them.
  hw::PhoneHardware& hardware = DeviceServices::of(*device->phone_).hardware();
  // A synthetic source needs no opening: the camera keeps the source it already has.
  if (options.camera.kind != hw::CameraSourceChoice::Kind::Synthetic) {
    auto camera = hw::openCameraSource(options.camera);
    if (!camera.source) {
      result.error = "--camera: " + camera.error;
      return result;
    }
    hardware.camera().setSource(std::move(camera.source));
  }
  // An empty string means success here, so the text itself is the test.
  if (std::string error = hw::applyMicrophoneChoice(options.mic, hardware.microphone()); !error.empty()) {
    result.error = "--mic: " + error;
    return result;
  }
  // The Device keeps its own reference beside the one given to the audio service, because
  // startRecording() and stopRecording() switch the recorder in this object.
  device->sound_ = std::make_shared<SoundTee>(*device);
  AudioService::of(*device->phone_).setOutput(device->sound_);
  device->shownTurns_ = hw::modelHardware(options.model).heldLandscape ? 1 : 0;
  programs::registerStandardPrograms(*device->phone_);
  // This needs a caller that is no thread of the phone, so boot() itself must be called from an
  // ordinary host thread.
  programs::registerShellExtensions(*device->phone_);
  // The program's entry keeps this raw pointer. The Device lives on the heap and only its
  // unique_ptr moves, so the address stays right when the result is returned.
  Device* self = device.get();
  ShellState::of(*device->phone_).programs().add(programs::kCameraHostPath, [self](const std::u16string& commandLine) {
    return static_cast<int>(programs::cameraHostMain(commandLine, [self](const programs::VisitResult& visit) {
      self->visitEnded(VisitEnd{GetCurrentProcessId(), static_cast<uint32_t>(visit.result), visit.file});
    }));
  });
  result.device = std::move(device);
  return result;
}

Device::~Device() {
  shutdown();
}

Kernel::Attachment Device::attachThread() {
  Kernel& kernel = phone_->kernel();
  // Held over the check and the creation, so that two threads attaching at once do not make two
  // simulator processes.
  std::lock_guard lock(mutex_);
  // The process ends with its last thread; a later attachment gets a new one.
  if (simulatorProcess_ == 0 || !kernel.findProcess(simulatorProcess_)) {
    const auto process = kernel.createProcess(kSimulatorProcessPath, u"");
    // Only the id is needed; the attached threads keep the process going, not this handle.
    kernel.handles().close(process.handle);
    simulatorProcess_ = process.id;
  }
  return kernel.attachCurrentThread(simulatorProcess_);
}

void Device::setVisitListener(std::function<void(const VisitEnd&)> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

void Device::visitEnded(const VisitEnd& end) {
  std::function<void(const VisitEnd&)> listener;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock and called after it is released, so the listener may call back into
    // methods that take mutex_, such as visitRunning() or setVisitListener(), without a deadlock.
    listener = listener_;
  }
  if (listener) listener(end);
}

Outcome Device::startVisit(std::u16string exePath, std::u16string commandLine, std::function<uint32_t()> body) {
  Kernel& kernel = phone_->kernel();
  // Taken now because exePath is moved into createProcess on the next line, and both error texts
  // still need the name.
  const std::string name = toUtf8(exePath);
  const auto process = kernel.createProcess(std::move(exePath), std::move(commandLine));
  if (!process.handle) return Outcome::failed("cannot make the process " + name);
  uint32_t error = 0;
  Kernel::ThreadStart start;
  start.body = std::move(body);
  start.processId = process.id;
  if (!kernel.startThread(std::move(start), error)) {
    // Without a thread this is no visit, so the handle is given back here instead of being stored.
    kernel.handles().close(process.handle);
    return Outcome::failed("cannot start " + name + " (error " + std::to_string(error) + ")");
  }
  std::lock_guard lock(mutex_);
  // visits_ owns the handle from here on; shutdown() closes it. Ended visits stay in the list as
  // well.
  visits_.push_back(process.handle);
  return Outcome::done();
}

Outcome Device::launchCameraHost() {
  // Through the shell, as any program of the phone would start it, so that the
  // start is recorded with the others.
  const auto started = ShellState::of(*phone_).programs().start(programs::kCameraHostPath, u"");
  if (started.error != ERROR_SUCCESS)
    return Outcome::failed("cannot start " + toUtf8(programs::kCameraHostPath) + " (error " +
                           std::to_string(started.error) + ")");
  // The start gives back two handles: the thread's is not needed, the process's is kept as the
  // visit.
  phone_->kernel().handles().close(started.started.thread);
  std::lock_guard lock(mutex_);
  visits_.push_back(started.started.process);
  return Outcome::done();
}

Outcome Device::startProgram(const std::u16string& program, const std::u16string& commandLine) {
  const auto started = ShellState::of(*phone_).programs().start(program, commandLine);
  if (started.error != ERROR_SUCCESS)
    return Outcome::failed("start " + toUtf8(program) + ": " +
                           (started.error == ERROR_FILE_NOT_FOUND
                                ? std::string("the phone has no such program")
                                : "cannot start (error " + std::to_string(started.error) + ")"));
  // Both handles are closed, so this program is no visit: visitRunning() and waitForVisits() take
  // no notice of it.
  phone_->kernel().handles().close(started.started.thread);
  phone_->kernel().handles().close(started.started.process);
  return Outcome::done();
}

Outcome Device::launchCaller(const CaptureRequest& request) {
  const std::u16string commandLine = u"mode " + toUtf16(std::to_string(request.launchMode));
  // The request is captured by value because the body runs on a phone thread that may outlast this
  // call. The pointers put into the record below point into that copy, which lives until the body
  // returns.
  return startVisit(kCallerProcessPath, commandLine, [this, request] {
    SHCAMERACAPTURE record = {};
    record.cbSize = sizeof(record);
    // At most MAX_PATH - 1 characters are copied, 259 of a 300-character text; the record was
    // zeroed, so a terminator always follows them.
    const size_t length = std::min(request.text.size(), size_t{MAX_PATH - 1});
    std::copy_n(request.text.begin(), length, record.szFile);
    record.pszInitialDir = request.initialDir ? request.initialDir->c_str() : nullptr;
    record.pszDefaultFileName = request.defaultName ? request.defaultName->c_str() : nullptr;
    record.StillQuality = static_cast<CAMERACAPTURE_STILLQUALITY>(request.stillQuality);
    // A caller that names no type takes whatever the camera records.
    record.VideoTypes = CAMERACAPTURE_VIDEOTYPE_ALL;
    record.nResolutionWidth = request.width;
    record.nResolutionHeight = request.height;
    record.nVideoTimeLimit = request.videoTimeLimit;
    record.Mode = static_cast<CAMERACAPTURE_MODE>(request.captureMode);
    const HRESULT result = programs::callCameraCapture(record, request.launchMode);
    // The call may have filled the whole buffer, and the next line reads it as a terminated
    // string.
    record.szFile[MAX_PATH - 1] = 0;
    visitEnded(VisitEnd{GetCurrentProcessId(), static_cast<uint32_t>(result), record.szFile});
    // The result goes out twice: to the listener through visitEnded() and as the value of the
    // thread's body.
    return static_cast<uint32_t>(result);
  });
}

std::vector<std::shared_ptr<ProcessObject>> Device::visitProcesses() {
  std::vector<void*> visits;
  {
    std::lock_guard lock(mutex_);
    // Only the list is copied under mutex_; the handles are looked up after its release, so the
    // kernel's handle table is not entered with it held.
    visits = visits_;
  }
  std::vector<std::shared_ptr<ProcessObject>> processes;
  for (void* handle : visits)
    if (auto process = phone_->kernel().handles().getAs<ProcessObject>(handle)) processes.push_back(std::move(process));
  return processes;
}

bool Device::visitRunning() {
  const auto processes = visitProcesses();
  // The ended flags are read under the scheduler's lock, as in waitForVisits(). With no visits the
  // answer is false.
  auto lock = phone_->kernel().scheduler().lock();
  return std::any_of(processes.begin(), processes.end(), [](const auto& process) { return !process->ended; });
}

bool Device::waitForVisits(uint32_t timeoutMs) {
  // The list is taken once, so a visit started during the wait is not waited for. With no visits
  // the condition holds from the beginning, as all_of over nothing is true.
  const auto processes = visitProcesses();
  Scheduler& scheduler = phone_->kernel().scheduler();
  auto lock = scheduler.lock();
  const WaitStatus status = scheduler.waitUntil(
      lock,
      [&] {
        return std::all_of(processes.begin(), processes.end(), [](const auto& process) { return process->ended; });
      },
      scheduler.deadlineAfterMilliseconds(timeoutMs));
  return status == WaitStatus::Satisfied;
}

Outcome Device::startRecording(const fs::path& file) {
  std::lock_guard lock(recordingMutex_);
  if (recorder_) return Outcome::failed("a recording into " + recorder_->file().string() + " runs already");
  std::string error;
  // The picture's turn is read once, at the start, and given to the recorder.
  recorder_ = ScreenRecorder::start(*this, file, shownTurns(), error);
  if (!recorder_) return Outcome::failed(error);
  // The tee gets a plain pointer, while recorder_ keeps ownership; stopRecording() therefore has
  // to clear it before the recorder goes.
  sound_->setRecorder(recorder_.get());
  return Outcome::done();
}

Outcome Device::stopRecording(fs::path& file) {
  std::unique_ptr<ScreenRecorder> recorder;
  {
    std::lock_guard lock(recordingMutex_);
    if (!recorder_) return Outcome::failed("no recording runs");
    // The sound is cut off first, so that the tee no longer points to the recorder when it is
    // finished and destroyed.
    sound_->setRecorder(nullptr);
    recorder = std::move(recorder_);
  }
  file = recorder->file();
  // Runs after the lock is released, so recording() need not wait while the file is finished. The
  // recorder is destroyed on return whether stop() succeeds or fails, and file is set in both
  // cases.
  return recorder->stop();
}

bool Device::recording() {
  std::lock_guard lock(recordingMutex_);
  return recorder_ != nullptr;
}

void Device::shutdown() {
  // There is nothing to undo without a phone. The parts below may be missing too when boot() gave
  // up early, which is why gps_ is checked before use.
  if (!phone_) return;
  // A recording ends with the phone still running: its last picture and its end.
  if (recording()) {
    fs::path file;
    (void)stopRecording(file);
  }
  {
    std::lock_guard lock(mutex_);
    for (void* handle : visits_) phone_->kernel().handles().close(handle);
    visits_.clear();
  }
  // A receiver's thread (a host device's) must not outlive the phone's ports.
  if (gps_) gps_->detach();
  phone_->shutdown();
}

}  // namespace kelo::sim
