// kelo-phone: boots one phone from a device folder and runs it in a desktop
// window or headless, with the camera or an automation script.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_service.h"
#include "control_console.h"
#include "desk_actions.h"
#include "hardware/host_file.h"
#include "hardware/phone_models.h"
#include "kernel/kernel.h"
#include "kernel/scheduler.h"
#include "kernel/thread.h"
#include "log_copy.h"
#include "options.h"
#include "sdl_audio.h"
#include "session.h"
#include "strings/unicode.h"
#include "window_front_end.h"

namespace {

using namespace kelo;
using namespace kelo::sim;
namespace fs = std::filesystem;

constexpr int kUsageError = 2;
constexpr int kBootFailed = 1;
// The largest script file read.
constexpr size_t kScriptLimit = size_t{16} << 20;

// Set by SIGINT and SIGTERM; the run ends as if the window was closed, and a
// running script stops (both are lock-free stores, safe in a signal handler).
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);
ScriptRunner* runningScript = nullptr;

void onSignal(int) {
  interrupted.store(true);
  if (runningScript) runningScript->requestStop();
}

void printLine(std::FILE* stream, const std::string& text) {
  std::fprintf(stream, "%s\n", text.c_str());
  std::fflush(stream);
}

// A script to run: its text (or the stream to read it from), its name in
// messages and the folder its host files are relative to.
struct ScriptSource {
  std::string name;
  fs::path baseDir;
  bool fromStdin = false;
  std::string text;
};

std::optional<ScriptSource> loadScript(const std::string& argument, bool readStdinNow, std::string& error) {
  ScriptSource source;
  std::error_code ec;
  if (argument == "-") {
    source.name = "stdin";
    source.baseDir = fs::current_path(ec);
    source.fromStdin = true;
    if (readStdinNow) source.text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return source;
  }
  hw::HostFileRead read = hw::readHostFile(argument, kScriptLimit, "the script");
  if (!read.ok()) {
    error = read.error + " (--script - reads standard input)";
    return std::nullopt;
  }
  source.name = argument;
  source.text = std::move(read.bytes);
  source.baseDir = fs::absolute(argument, ec).parent_path();
  return source;
}

int runScript(ScriptRunner& runner, const ScriptSource& source, bool streamStdin) {
  if (source.fromStdin && streamStdin) return runner.runStream(std::cin, source.name, source.baseDir);
  return runner.run(parseScript(source.text), source.name, source.baseDir);
}

// Paces the phone's virtual clock near wall time while nothing but the user
// drives it (a window, or a headless camera without a script).
void pause(Device& device, uint32_t milliseconds) {
  if (device.phone().kernel().clock().mode() == ClockMode::Virtual)
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int runHeadless(Session& session, ScriptRunner& runner, const std::optional<ScriptSource>& script, bool console) {
  if (script) return runScript(runner, *script, true);
  if (Outcome launched = session.device().launchCameraHost(); !launched) {
    session.output().error("kelo-phone: " + launched.message());
    return kScriptFailed;
  }
  if (console) {
    // The phone runs on for its console after the camera has ended.
    session.output().error("kelo-phone: running headless until quit on the console (Ctrl-C stops it)");
    Scheduler& scheduler = session.device().phone().kernel().scheduler();
    while (!interrupted.load()) {
      scheduler.sleepFor(millisecondsToDuration(100));
      pause(session.device(), 100);
    }
    return kScriptDone;
  }
  session.output().error("kelo-phone: running headless until the camera ends (Ctrl-C stops it)");
  while (!interrupted.load() && !session.device().waitForVisits(100)) pause(session.device(), 100);
  return kScriptDone;
}

int runWindow(Session& session, ScriptRunner& runner, WindowFrontEnd& window, const std::optional<ScriptSource>& script,
              uint32_t simulatorProcess) {
  Device& device = session.device();
  if (!script) {
    if (Outcome launched = device.launchCameraHost(); !launched)
      session.output().error("kelo-phone: " + launched.message());
    window.run(device, session.input(), [] { return interrupted.load(); });
    return kScriptDone;
  }

  // The script runs on a platform thread of its own while this one shows the
  // window; the two wait for each other on the phone's clock.
  std::atomic<bool> scriptEnded{false};
  std::atomic<int> status{kScriptDone};
  Kernel& kernel = device.phone().kernel();
  Kernel::ThreadStart start;
  start.processId = simulatorProcess;
  start.body = [&] {
    status.store(runScript(runner, *script, false));
    scriptEnded.store(true);
    return 0u;
  };
  uint32_t error = 0;
  auto thread = kernel.startThread(std::move(start), error);
  if (!thread) {
    session.output().error("kelo-phone: cannot start the script's thread (error " + std::to_string(error) + ")");
    return kScriptFailed;
  }
  HANDLE handle = kernel.handles().insert(thread);
  const auto end = window.run(device, session.input(), [&] { return scriptEnded.load() || interrupted.load(); });
  if (end == WindowFrontEnd::End::Closed || interrupted.load()) runner.requestStop();
  WaitForSingleObject(handle, INFINITE);
  CloseHandle(handle);
  return status.load();
}

}  // namespace

int main(int argc, char** argv) {
  const ParsedOptions parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.error) {
    std::fprintf(stderr, "kelo-phone: %s (kelo-phone --help lists the options)\n", parsed.error->c_str());
    return kUsageError;
  }
  Options options = parsed.options;
  if (options.help) {
    std::fputs(helpText().c_str(), stdout);
    return 0;
  }
  if (options.deviceDir.empty()) {
    const auto dir = defaultDeviceDir();
    if (!dir) {
      std::fprintf(stderr, "kelo-phone: neither XDG_DATA_HOME nor HOME is set; name the device folder with --device\n");
      return kUsageError;
    }
    options.deviceDir = *dir;
  }

  std::string error;
  std::optional<ScriptSource> script;
  std::unique_ptr<WindowFrontEnd> window;
  if (!options.headless) {
    window = WindowFrontEnd::open("kelo-phone - " + options.model,
                                  hw::modelHardware(toUtf16(options.model)).heldLandscape, error);
    if (!window) std::fprintf(stderr, "kelo-phone: %s; running headless\n", error.c_str());
  }
  if (options.script) {
    // In a window the script runs beside the window's loop, where a read of
    // standard input could not be interrupted: it is read whole first.
    script = loadScript(*options.script, window != nullptr, error);
    if (!script) {
      std::fprintf(stderr, "kelo-phone: %s\n", error.c_str());
      return kBootFailed;
    }
  }

  DeviceOptions deviceOptions;
  deviceOptions.deviceDir = options.deviceDir;
  if (const auto image = findPhoneImage()) {
    deviceOptions.imageDir = *image;
  } else {
    std::fprintf(stderr, "kelo-phone: no phone image beside the executable; the device keeps what it has\n");
  }
  deviceOptions.model = toUtf16(options.model);
  deviceOptions.clock = options.clock.value_or(window ? ClockMode::Real : ClockMode::Virtual);
  deviceOptions.resetRegistry = options.resetRegistry;
  deviceOptions.debugToStderr = options.log && *options.log == "-";
  deviceOptions.gps = options.gps;
  deviceOptions.camera = options.camera;
  deviceOptions.mic = options.mic;
  if (deviceOptions.clock == ClockMode::Virtual &&
      (options.camera.kind == hw::CameraSourceChoice::Kind::V4l2 || options.mic == hw::MicrophoneChoice::Host))
    std::fprintf(stderr,
                 "kelo-phone: warning: a host webcam or microphone runs in host time; on the virtual clock "
                 "the phone's time may run ahead of it (use --clock real)\n");
  if (options.gps.kind == GpsSource::Kind::Tty && deviceOptions.clock == ClockMode::Virtual)
    std::fprintf(stderr,
                 "kelo-phone: warning: --gps tty: sends in host time; on the virtual clock the phone's time "
                 "may jump past its sentences (use --clock real)\n");

  auto booted = Device::boot(deviceOptions);
  if (!booted.device) {
    std::fprintf(stderr, "kelo-phone: the phone in %s did not boot: %s\n", options.deviceDir.c_str(),
                 booted.error.c_str());
    if (booted.error.find("registry") != std::string::npos && !options.resetRegistry)
      std::fprintf(stderr, "kelo-phone: --reset-registry moves the unreadable registry aside and starts over\n");
    return kBootFailed;
  }

  for (const std::string& note : booted.notes) std::fprintf(stderr, "kelo-phone: %s\n", note.c_str());

  std::unique_ptr<LogCopy> logCopy;
  if (options.log && *options.log != "-") {
    logCopy = LogCopy::start(booted.device->phone().debug(), *options.log, error);
    if (!logCopy) {
      std::fprintf(stderr, "kelo-phone: --log: %s\n", error.c_str());
      return kBootFailed;
    }
  }

  Session session(
      std::move(booted.device), [](const std::string& line) { printLine(stdout, line); },
      [](const std::string& line) { printLine(stderr, line); });

  // Only a window is heard; headless the phone's sounds are recorded and no
  // audio device is opened. A host without one runs silently.
  std::unique_ptr<SdlSound> sound;
  if (window && !options.mute) {
    sound = SdlSound::open(error);
    if (sound)
      session.device().sound().setOutput(sound->player());
    else
      std::fprintf(stderr, "kelo-phone: warning: %s; running without sound\n", error.c_str());
  }
  // The phone in the window is held as the window shows it, and its rotation
  // sensor says so before the camera looks.
  if (window) {
    DeskActions(session.device(), session.input()).holdLandscape(window->landscape());
    session.device().setShownTurns(window->landscape() ? 1 : 0);
  }
  if (options.record) {
    if (Outcome started = session.device().startRecording(*options.record); !started) {
      std::fprintf(stderr, "kelo-phone: --record: %s\n", started.message().c_str());
      return kBootFailed;
    }
  }
  ScriptRunner runner(session.device(), session.input(), session.output());
  runningScript = &runner;
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);

  std::unique_ptr<ControlConsole> console;
  if (options.control) {
    console = ControlConsole::open(session.device(), session.input(), *options.control,
                                   [] { onSignal(0); }, error);
    if (!console) {
      std::fprintf(stderr, "kelo-phone: --control: %s\n", error.c_str());
      return kBootFailed;
    }
  }

  int status = kScriptDone;
  {
    Kernel::Attachment attachment = session.device().attachThread();
    if (!attachment) {
      std::fprintf(stderr, "kelo-phone: cannot attach to the phone\n");
      return kBootFailed;
    }
    status = window ? runWindow(session, runner, *window, script, attachment.processId())
                    : runHeadless(session, runner, script, console != nullptr);
    console.reset();
    session.endVisits();
    if (session.device().recording()) {
      fs::path file;
      if (Outcome stopped = session.device().stopRecording(file); stopped)
        printLine(stdout, "record=" + file.string());
      else
        std::fprintf(stderr, "kelo-phone: %s\n", stopped.message().c_str());
    }
  }
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  runningScript = nullptr;
  if (sound) {
    session.device().sound().setOutput(nullptr);
    sound.reset();
  }
  window.reset();
  session.shutdown();
  logCopy.reset();
  if (const std::string& lost = session.phone().shutdownError(); !lost.empty()) {
    std::fprintf(stderr, "kelo-phone: %s\n", lost.c_str());
    if (status == kScriptDone) status = kBootFailed;
  }
  return status;
}
