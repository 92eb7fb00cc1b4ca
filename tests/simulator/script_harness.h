// Runs automation scripts against a phone in a temporary folder, as
// `kelo-phone --headless --script` does, and keeps the phone for assertions.
//
//   ScriptedPhone phone({.installImage = true});
//   auto run = phone.run("launch camera\nwait-until window ClsKeloCamera\n");
//   EXPECT_EQ(run.status, kelo::sim::kScriptDone) << run.errorText();
//   ... assertions on phone.phone() (files, registry, debug output, panel) ...
//   phone.finish();  // what kelo-phone does after a script: visits leave, shutdown
//
// Scripts run on one host thread of the harness that stays attached to the phone
// (in the simulator's process) from boot to finish(), so the test's thread may
// belong to another phone or to none. Between two runs that thread waits outside
// the platform, which keeps the virtual clock still: the phone is where the last
// script left it when the test looks. Host files named by a script are relative
// to hostDir().
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "kernel/clock.h"
#include "phone/phone.h"
#include "session.h"
#include "support/temp_phone.h"

namespace kelo::sim::test {

struct ScriptedPhoneOptions {
  // Copy the build's phone image (the camera and its resources) into \Windows.
  bool installImage = false;
  // Install the tests' stand-in Snapcore.dll (see capture_module), over the
  // image's when both are asked for.
  bool installCaptureModule = false;
  std::u16string model = u"Gannet";
  ClockMode clock = ClockMode::Virtual;
  GpsSource gps{};  // as kelo-phone: the bundled track
};

struct ScriptRun {
  int status = -1;
  std::vector<std::string> lines;   // what kelo-phone prints on standard output
  std::vector<std::string> errors;  // ... and on standard error

  bool printed(std::string_view text) const;   // a line contains the text
  bool reported(std::string_view text) const;  // an error contains the text
  std::string errorText() const;               // the errors, for failure messages
};

class ScriptedPhone {
 public:
  explicit ScriptedPhone(ScriptedPhoneOptions options = {});
  // Finishes (see finish()) when the test has not.
  ~ScriptedPhone();
  ScriptedPhone(const ScriptedPhone&) = delete;
  ScriptedPhone& operator=(const ScriptedPhone&) = delete;

  // Runs a script; the phone keeps running afterwards, so later scripts go on
  // where it stopped. The run's lines include those its visits printed before
  // it returned. name is how error messages call the script.
  ScriptRun run(std::string_view script, const std::string& name = "script");

  // Asks the visits still running to leave and shuts the phone down, as
  // kelo-phone does after a script; what they print goes into the result. The
  // phone object stays for assertions (files, registry as saved, debug output).
  ScriptRun finish();

  Phone& phone() { return session_->phone(); }
  Device& device() { return session_->device(); }
  Session& session() { return *session_; }
  const std::filesystem::path& root() const { return root_; }
  // The folder a script's host files are relative to.
  const std::filesystem::path& hostDir() const { return hostDir_; }
  const std::filesystem::path& cardDir() const { return cardDir_; }

  // Everything printed since the phone booted.
  std::vector<std::string> allLines() const;

  // Runs work on the harness's phone thread and waits for it: the platform API
  // of this phone can be called there.
  void onPhoneThread(const std::function<void()>& work);

 private:
  struct Capture;
  ScriptRun collect(size_t firstLine, size_t firstError, int status) const;
  void phoneThreadMain();
  void stopPhoneThread();

  kelo::test::TempDir dir_;
  std::filesystem::path root_;
  std::filesystem::path hostDir_;
  std::filesystem::path cardDir_;
  std::shared_ptr<Capture> capture_;
  std::unique_ptr<Session> session_;
  bool finished_ = false;

  std::mutex workMutex_;
  std::condition_variable workChanged_;
  std::deque<std::function<void()>> work_;
  bool stopping_ = false;
  std::thread phoneThread_;  // attached to the phone until stopPhoneThread()
};

// Boots a phone, runs the script and finishes: the whole of
// `kelo-phone --headless --script`. status, lines and errors cover all of it.
struct ScriptResult {
  ScriptRun run;
  std::unique_ptr<ScriptedPhone> phone;
};
ScriptResult runScript(std::string_view script, ScriptedPhoneOptions options = {});

// Sets the camera's saved settings (DWORD values under its registry key), as a
// user's earlier visits would have left them; false when one cannot be set.
bool setCameraSettings(ScriptedPhone& phone,
                       std::initializer_list<std::pair<std::u16string_view, uint32_t>> settings);

}  // namespace kelo::sim::test
