// Runs automation scripts (script.h) against a running phone, one command after
// the other, on the calling thread, which must be attached to the phone
// (Device::attachThread): waits run on the phone's clock, so "wait 10000" takes
// no wall time on the virtual clock.
//
// The first failing command, or a wait-until that times out, stops the script
// with a message naming the script and the line; the runner then returns
// kScriptFailed. Shutting the phone down afterwards is the caller's part.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <mutex>
#include <string>
#include <string_view>

#include "device.h"
#include "outcome.h"
#include "phone_input.h"
#include "script.h"

namespace kelo::sim {

inline constexpr int kScriptDone = 0;
inline constexpr int kScriptFailed = 1;

// Where the runner's lines go: results ("visit-end ...") and errors. Either
// function may be empty. Thread-safe: visits end on threads of their own.
class ScriptOutput {
 public:
  using Sink = std::function<void(const std::string&)>;
  ScriptOutput(Sink lines, Sink errors) : lines_(std::move(lines)), errors_(std::move(errors)) {}

  void line(const std::string& text);
  void error(const std::string& text);

 private:
  std::mutex mutex_;
  Sink lines_;
  Sink errors_;
};

// The line printed when a visit's entry has returned.
std::string visitEndLine(const VisitEnd& end);

class ScriptRunner {
 public:
  ScriptRunner(Device& device, PhoneInput& input, ScriptOutput& output);

  // A script parsed beforehand; nothing runs when it has errors (each is
  // reported). name is how messages call the script; host files of the script
  // are relative to baseDir.
  int run(const ParsedScript& script, const std::string& name, const std::filesystem::path& baseDir);
  // A stream read and run line by line (stdin): a faulty line stops it when it
  // is reached.
  int runStream(std::istream& in, const std::string& name, const std::filesystem::path& baseDir);
  // One command on its own (the console's): its outcome; quit is set by "quit".
  Outcome runOne(const ScriptCommand& command, const std::string& name, const std::filesystem::path& baseDir,
                 bool& quit);

  // From any thread: the script stops at the end of its current command, and
  // waits end early. The stop is reported as a failure of that line.
  void requestStop() { stop_.store(true); }
  bool stopRequested() const { return stop_.load(); }

  // Time between two looks at a wait-until condition, in the phone's milliseconds.
  static constexpr uint32_t kPollMs = 10;

 private:
  enum class Next { Continue, Quit };
  // Runs one command; a failure carries the message for the user.
  Outcome execute(const ScriptCommand& command, Next& next);
  // False when the thread cannot wait on the phone's clock (not attached, or
  // the phone is stopping).
  bool sleep(Duration duration);
  // On the virtual clock: returns once the phone's other threads that can run
  // at this moment have run (each waits or has ended), so that a command sees
  // and does the same at a moment of the phone's time on every run, however the
  // host schedules the threads.
  void settle() const;
  Outcome waitFor(uint32_t milliseconds);
  Outcome waitUntil(const command::WaitUntil& wait);
  Outcome screenshot(const command::Screenshot& shot);
  Outcome tapText(const command::TapText& tap);
  Outcome expectText(const command::ExpectText& expect);
  Outcome printTexts();
  Outcome registry(const command::Reg& reg);
  Outcome gps(const command::Gps& gps);
  std::filesystem::path hostFile(const std::filesystem::path& file) const;
  void reportFailure(int line, const std::string& message);

  Device& device_;
  PhoneInput& input_;
  ScriptOutput& output_;
  std::atomic<bool> stop_{false};
  std::string name_;
  std::filesystem::path baseDir_;
  // "wait-until log" looks at the lines after the one it matched last.
  uint64_t logCursor_ = 0;
};

}  // namespace kelo::sim
