/*
 * Boots a simulated phone in a temporary folder, runs scripts on one host thread attached to it
 * and hands back what they printed. Work passes through a queue: the calling thread pushes a
 * function, the phone thread pops and runs it, and the caller blocks until it is done. The
 * session's output callbacks append to a mutex-guarded capture that only grows, so a run notes its
 * sizes beforehand and returns what was added since. Finishing has a fixed order: end the visits
 * on the phone thread, join that thread, then shut the session down.
 */
#include "script_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "registry/registry.h"
#include "script.h"
#include "script_runner.h"

namespace kelo::sim::test {

namespace fs = std::filesystem;

// Owned by the ScriptedPhone through a shared_ptr. The session's callbacks hold only a weak_ptr,
// so a line that arrives once the capture is gone is dropped rather than written to freed memory.
struct ScriptedPhone::Capture {
  mutable std::mutex mutex;
  std::vector<std::string> lines;
  std::vector<std::string> errors;
};

namespace {

bool anyContains(const std::vector<std::string>& lines, std::string_view text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

}  // namespace

bool ScriptRun::printed(std::string_view text) const {
  return anyContains(lines, text);
}
bool ScriptRun::reported(std::string_view text) const {
  return anyContains(errors, text);
}

std::string ScriptRun::errorText() const {
  std::string text;
  for (const auto& error : errors) text += error + "\n";
  return text;
}

ScriptedPhone::ScriptedPhone(ScriptedPhoneOptions options)
    : root_(dir_.path() / "device"),
      hostDir_(dir_.path() / "host"),
      cardDir_(dir_.path() / "card"),
      capture_(std::make_shared<Capture>()) {
  fs::create_directories(hostDir_);
  DeviceOptions deviceOptions;
  deviceOptions.deviceDir = root_;
  deviceOptions.cardDir = cardDir_;
  deviceOptions.model = options.model;
  deviceOptions.clock = options.clock;
  deviceOptions.gps = options.gps;
  if (options.installImage) deviceOptions.imageDir = KELO_PHONE_IMAGE_DIR;
  auto booted = Device::boot(deviceOptions);
  if (!booted.device) throw std::runtime_error("the scripted phone did not boot: " + booted.error);
  if (options.installCaptureModule) {
    std::error_code ec;
    fs::copy_file(fs::path(KELO_SIM_TEST_MODULE_DIR) / "Snapcore.dll", root_ / "Windows" / "Snapcore.dll",
                  fs::copy_options::overwrite_existing, ec);
    if (ec) throw std::runtime_error("cannot install the test capture module: " + ec.message());
  }
  std::weak_ptr<Capture> capture = capture_;
  session_ = std::make_unique<Session>(
      std::move(booted.device),
      [capture](const std::string& line) {
        if (auto c = capture.lock()) {
          std::lock_guard lock(c->mutex);
          c->lines.push_back(line);
        }
      },
      [capture](const std::string& line) {
        if (auto c = capture.lock()) {
          std::lock_guard lock(c->mutex);
          c->errors.push_back(line);
        }
      });
  // Started last. The steps above can throw, and a constructor that throws never reaches the
  // destructor that joins the thread; destroying a joinable std::thread ends the process. The
  // thread also reaches the device through session_, which must exist by then.
  phoneThread_ = std::thread([this] { phoneThreadMain(); });
}

void ScriptedPhone::phoneThreadMain() {
  Kernel::Attachment attachment = device().attachThread();
  if (!attachment) ADD_FAILURE() << "cannot attach the harness's thread to the scripted phone";
  std::unique_lock lock(workMutex_);
  for (;;) {
    // A host wait: while the thread sits here, it counts as running and the
    // virtual clock stands still.
    workChanged_.wait(lock, [&] { return stopping_ || !work_.empty(); });
    // The wait ended with an empty queue, so stopping_ is set. Work queued before the stop is
    // still taken first.
    if (work_.empty()) return;
    auto work = std::move(work_.front());
    work_.pop_front();
    lock.unlock();
    if (attachment) work();
    lock.lock();
  }
}

// Must not be called from the phone thread itself, which would then wait for work only it can run.
// An exception leaving work would escape the thread function and end the process.
void ScriptedPhone::onPhoneThread(const std::function<void()>& work) {
  std::mutex doneMutex;
  std::condition_variable doneChanged;
  bool done = false;
  {
    std::lock_guard lock(workMutex_);
    if (stopping_) {
      ADD_FAILURE() << "the scripted phone has finished; nothing runs on it any more";
      return;
    }
    // Capturing the locals by reference works because this function does not return before done is
    // set.
    work_.push_back([&] {
      work();
      // Notifying under the lock keeps the caller from waking, returning and destroying
      // doneChanged while notify_all is still using it.
      std::lock_guard doneLock(doneMutex);
      done = true;
      doneChanged.notify_all();
    });
  }
  workChanged_.notify_all();
  std::unique_lock doneLock(doneMutex);
  doneChanged.wait(doneLock, [&] { return done; });
}

void ScriptedPhone::stopPhoneThread() {
  {
    std::lock_guard lock(workMutex_);
    stopping_ = true;
  }
  workChanged_.notify_all();
  if (phoneThread_.joinable()) phoneThread_.join();
}

ScriptedPhone::~ScriptedPhone() {
  if (!finished_) finish();
}

ScriptRun ScriptedPhone::collect(size_t firstLine, size_t firstError, int status) const {
  ScriptRun run;
  run.status = status;
  std::lock_guard lock(capture_->mutex);
  run.lines.assign(capture_->lines.begin() + static_cast<std::ptrdiff_t>(firstLine), capture_->lines.end());
  run.errors.assign(capture_->errors.begin() + static_cast<std::ptrdiff_t>(firstError), capture_->errors.end());
  return run;
}

ScriptRun ScriptedPhone::run(std::string_view script, const std::string& name) {
  size_t firstLine, firstError;
  {
    std::lock_guard lock(capture_->mutex);
    firstLine = capture_->lines.size();
    firstError = capture_->errors.size();
  }
  int status = -1;
  const ParsedScript parsed = parseScript(script);
  onPhoneThread([&] {
    ScriptRunner runner(device(), session_->input(), session_->output());
    status = runner.run(parsed, name, hostDir_);
  });
  return collect(firstLine, firstError, status);
}

// A repeated call skips the shutdown and still returns kScriptDone, with only what was added since
// its own marks.
ScriptRun ScriptedPhone::finish() {
  size_t firstLine, firstError;
  {
    std::lock_guard lock(capture_->mutex);
    firstLine = capture_->lines.size();
    firstError = capture_->errors.size();
  }
  if (!finished_) {
    finished_ = true;
    // Needs the phone thread, so it comes before stopPhoneThread(), after which onPhoneThread()
    // only records a test failure.
    onPhoneThread([&] { session_->endVisits(); });
    stopPhoneThread();
    session_->shutdown();
  }
  return collect(firstLine, firstError, kScriptDone);
}

std::vector<std::string> ScriptedPhone::allLines() const {
  std::lock_guard lock(capture_->mutex);
  return capture_->lines;
}

ScriptResult runScript(std::string_view script, ScriptedPhoneOptions options) {
  ScriptResult result;
  result.phone = std::make_unique<ScriptedPhone>(options);
  result.run = result.phone->run(script);
  // Only the output of the end is merged; the status stays that of the script.
  const ScriptRun end = result.phone->finish();
  result.run.lines.insert(result.run.lines.end(), end.lines.begin(), end.lines.end());
  result.run.errors.insert(result.run.errors.end(), end.errors.begin(), end.errors.end());
  return result;
}

bool setCameraSettings(ScriptedPhone& phone,
                       std::initializer_list<std::pair<std::u16string_view, uint32_t>> settings) {
  Registry& registry = phone.phone().registry();
  // Stops at the first value that cannot be set; the earlier ones stay written.
  return std::all_of(settings.begin(), settings.end(), [&](const auto& setting) {
    return registry.setDword(RegistryRoot::LocalMachine, u"SOFTWARE\\KELO\\CAMERA", setting.first, setting.second);
  });
}

}  // namespace kelo::sim::test
