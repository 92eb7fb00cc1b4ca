/*
 * Carries out script commands by turning each one into calls on the device, its input and the
 * phone's own services. The three entry points store the script's name and base directory, then
 * pass commands one at a time to execute, which lets the phone's other threads settle before it
 * dispatches on the command's type. Failures travel back as an Outcome whose text names the
 * command; run and runStream add the script name and line and print it, while runOne hands it to
 * its caller. Waiting goes through sleep on the phone's clock, in short steps between which the
 * stop flag is looked at.
 */
#include "script_runner.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <thread>
#include <type_traits>
#include <variant>

#include "debug/debug_log.h"
#include "display/display.h"
#include "display/png_image.h"
#include "files/file_system.h"
#include "hardware/gps/nmea_replay.h"
#include "hardware/host_file.h"
#include "kernel/kernel.h"
#include "registry/registry.h"
#include "screen_text.h"
#include "strings/unicode.h"

namespace kelo::sim {

namespace fs = std::filesystem;
using namespace command;

// Lines and errors share one mutex, which is held while the sink runs, so texts from two threads
// come out one after the other. A sink must not write to the same ScriptOutput: the mutex is not
// recursive.
void ScriptOutput::line(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (lines_) lines_(text);
}

void ScriptOutput::error(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (errors_) errors_(text);
}

std::string visitEndLine(const VisitEnd& end) {
  // "0x", eight hex digits and the terminator take 11 bytes. A result of 5 prints as 0x00000005.
  char result[16];
  std::snprintf(result, sizeof result, "0x%08X", end.result);
  return std::string("visit-end result=") + result + " file=" + toUtf8(end.file);
}

// The log cursor starts at the debug log's mark of this moment, so a "wait-until log" can match a
// line written before the wait began, but not one from before the runner was built.
ScriptRunner::ScriptRunner(Device& device, PhoneInput& input, ScriptOutput& output)
    : device_(device), input_(input), output_(output), logCursor_(device.phone().debug().mark()) {}

void ScriptRunner::reportFailure(int line, const std::string& message) {
  output_.error(name_ + ":" + std::to_string(line) + ": " + message);
}

int ScriptRunner::run(const ParsedScript& script, const std::string& name, const fs::path& baseDir) {
  name_ = name;
  baseDir_ = baseDir;
  // Parse errors are all reported before any command has touched the phone, so a script with a
  // typo on its last line leaves no half-done state behind.
  if (!script.errors.empty()) {
    for (const auto& error : script.errors) reportFailure(error.line, error.message);
    output_.error(name_ + ": nothing was run");
    return kScriptFailed;
  }
  for (const auto& command : script.commands) {
    // The flag is looked at before a command, not after it: a stop that comes during the last
    // command goes unreported, unless that command is itself a wait and fails on it.
    if (stopRequested()) {
      reportFailure(command.line, "the script was stopped");
      return kScriptFailed;
    }
    Next next = Next::Continue;
    if (Outcome outcome = execute(command, next); !outcome) {
      reportFailure(command.line, outcome.message());
      return kScriptFailed;
    }
    if (next == Next::Quit) break;
  }
  return kScriptDone;
}

// Reads, parses and executes in turn, so commands ahead of a faulty line have already taken effect
// when it is reported. The stop flag is looked at once a line with a command has arrived; a
// getline that is blocked on its input does not notice it.
int ScriptRunner::runStream(std::istream& in, const std::string& name, const fs::path& baseDir) {
  name_ = name;
  baseDir_ = baseDir;
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    // A UTF-8 byte order mark can stand only at the very start; left in, it would become part of
    // the first word.
    if (line == 1 && text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    // getline removes the '\n' alone, so a file with CRLF line ends leaves a '\r' here. The empty
    // test comes first because back() on an empty string is undefined.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    ParsedLine parsed = parseLine(text, line);
    if (parsed.error) {
      reportFailure(line, parsed.error->message);
      return kScriptFailed;
    }
    // A line that yields neither an error nor a command is passed over, but it still counts, so
    // later messages keep the right line number.
    if (!parsed.command) continue;
    if (stopRequested()) {
      reportFailure(line, "the script was stopped");
      return kScriptFailed;
    }
    Next next = Next::Continue;
    if (Outcome outcome = execute(*parsed.command, next); !outcome) {
      reportFailure(line, outcome.message());
      return kScriptFailed;
    }
    if (next == Next::Quit) break;
  }
  return kScriptDone;
}

// Prints no failure itself and does not look at the stop flag before the command. Nothing in the
// class clears that flag, so once a stop is requested, later waits with time left to run fail too.
Outcome ScriptRunner::runOne(const ScriptCommand& command, const std::string& name, const fs::path& baseDir,
                             bool& quit) {
  name_ = name;
  baseDir_ = baseDir;
  Next next = Next::Continue;
  Outcome outcome = execute(command, next);
  quit = next == Next::Quit;
  return outcome;
}

fs::path ScriptRunner::hostFile(const fs::path& file) const {
  // With the base directory "tests", "shots/a.png" becomes "tests/shots/a.png"; an absolute path
  // is taken as it is.
  return file.is_absolute() ? file : baseDir_ / file;
}

// Settling first means that the command acts on a phone that has finished its work for this
// moment. The visitor picks its branch at compile time, and next keeps the caller's value except
// on quit.
Outcome ScriptRunner::execute(const ScriptCommand& command, Next& next) {
  settle();
  return std::visit(
      [&](const auto& c) -> Outcome {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, Launch>) {
          Outcome outcome = c.caller ? device_.launchCaller(*c.caller) : device_.launchCameraHost();
          if (!outcome) return Outcome::failed("launch camera: " + outcome.message());
          return outcome;
        } else if constexpr (std::is_same_v<T, Key>) {
          return input_.key(c.key, c.action);
        } else if constexpr (std::is_same_v<T, Tap>) {
          return input_.tap(c.x, c.y);
        } else if constexpr (std::is_same_v<T, Type>) {
          return input_.type(c.text);
        } else if constexpr (std::is_same_v<T, Shutter>) {
          return input_.shutter(c.action);
        } else if constexpr (std::is_same_v<T, Focus>) {
          return input_.focus(c.action);
        } else if constexpr (std::is_same_v<T, Message>) {
          int64_t result = 0;
          Outcome outcome = input_.message(c.delivery, c.windowClass, c.message, c.wParam, c.lParam, &result);
          // The result is printed only for a message that was sent and did not fail; with other
          // deliveries the variable is simply ignored.
          if (outcome && c.delivery == Delivery::Send) output_.line("send-result=" + std::to_string(result));
          return outcome;
        } else if constexpr (std::is_same_v<T, Card>) {
          return input_.card(c.action);
        } else if constexpr (std::is_same_v<T, Free>) {
          return input_.freeSpace(c.volume, c.bytes);
        } else if constexpr (std::is_same_v<T, Fail>) {
          return input_.failWrites(c.volume, c.afterBytes);
        } else if constexpr (std::is_same_v<T, Memory>) {
          return input_.programMemory(c.bytes);
        } else if constexpr (std::is_same_v<T, Power>) {
          return input_.power(c.action);
        } else if constexpr (std::is_same_v<T, Ac>) {
          return input_.acLine(c.line);
        } else if constexpr (std::is_same_v<T, Start>) {
          return device_.startProgram(c.program, c.commandLine);
        } else if constexpr (std::is_same_v<T, Hold>) {
          // The pen stays down while the phone's clock runs on, so the program sees the time pass
          // between the down and the up at the same point.
          if (Outcome down = input_.stylus(StylusAction::Down, c.x, c.y); !down) return down;
          if (Outcome waited = waitFor(c.milliseconds); !waited) return waited;
          return input_.stylus(StylusAction::Up, c.x, c.y);
        } else if constexpr (std::is_same_v<T, Wait>) {
          return waitFor(c.milliseconds);
        } else if constexpr (std::is_same_v<T, WaitUntil>) {
          return waitUntil(c);
        } else if constexpr (std::is_same_v<T, Screenshot>) {
          return screenshot(c);
        } else if constexpr (std::is_same_v<T, Reg>) {
          return registry(c);
        } else if constexpr (std::is_same_v<T, Gps>) {
          return gps(c);
        } else if constexpr (std::is_same_v<T, TapText>) {
          return tapText(c);
        } else if constexpr (std::is_same_v<T, ExpectText>) {
          return expectText(c);
        } else if constexpr (std::is_same_v<T, Texts>) {
          return printTexts();
        } else if constexpr (std::is_same_v<T, Record>) {
          if (c.start) {
            Outcome started = device_.startRecording(hostFile(c.file));
            return started ? started : Outcome::failed("record start: " + started.message());
          }
          fs::path file;
          Outcome stopped = device_.stopRecording(file);
          if (!stopped) return Outcome::failed("record stop: " + stopped.message());
          output_.line("record=" + file.string());
          return stopped;
        } else {
          // Every other command type has its branch above. A type newly added to the variant lands
          // here and stops the build until it gets one too.
          static_assert(std::is_same_v<T, Quit>);
          next = Next::Quit;
          return Outcome::done();
        }
      },
      command.command);
}

bool ScriptRunner::sleep(Duration duration) {
  // TimedOut is the good result here: the full duration went by. Any other status means that the
  // thread did not wait as asked.
  if (device_.phone().kernel().scheduler().sleepFor(duration) != WaitStatus::TimedOut) return false;
  // Other threads may be due at the very moment this one wakes, so they get their turn before the
  // caller looks at the phone.
  settle();
  return true;
}

void ScriptRunner::settle() const {
  Scheduler& scheduler = device_.phone().kernel().scheduler();
  // On any other clock mode, or on a thread the scheduler has no state for, there is nothing to
  // settle and the call returns at once.
  if (scheduler.clock().mode() != ClockMode::Virtual || !scheduler.callerState()) return;
  // This thread is one of the runnable ones.
  for (;;) {
    {
      // The lock lives in its own block so that it is released before the yield; held any longer,
      // it would keep out threads that need it to reach their next wait.
      auto lock = scheduler.lock();
      if (scheduler.runnableCount(lock) <= 1) return;
    }
    // A phone thread that never waits would keep the count above one for good; a stop request
    // still gets the runner out of this loop.
    if (stopRequested()) return;
    std::this_thread::yield();
  }
}

Outcome ScriptRunner::waitFor(uint32_t milliseconds) {
  // In slices, so that a stop request (the window closing) ends a long wait.
  constexpr uint32_t kSlice = 100;
  Clock& clock = device_.phone().kernel().clock();
  // The end is fixed once and the remainder worked out from the clock each time, so oversleeping
  // in one slice does not add up. A wait of 250 ms sleeps 100, 100 and 50; a wait of 0 returns
  // without sleeping.
  const Duration end = clock.sinceBoot() + millisecondsToDuration(milliseconds);
  for (Duration now = clock.sinceBoot(); now < end; now = clock.sinceBoot()) {
    if (stopRequested()) return Outcome::failed("wait: the script was stopped");
    if (!sleep(std::min(end - now, millisecondsToDuration(kSlice))))
      return Outcome::failed("wait: this thread cannot wait on the phone's clock");
  }
  return Outcome::done();
}

// Polls one condition until it holds, the time is up or a stop is requested. The text conditions
// carry a query, the others a plain subject, and the description built here opens each failure
// message.
Outcome ScriptRunner::waitUntil(const WaitUntil& wait) {
  const char* kind = wait.condition == Condition::Window ? "window"
                     : wait.condition == Condition::Gone ? "gone"
                     : wait.condition == Condition::File ? "file"
                     : wait.condition == Condition::Log  ? "log"
                     : wait.condition == Condition::Text ? "text"
                                                         : "no-text";
  const bool textual = wait.condition == Condition::Text || wait.condition == Condition::NoText;
  const std::string what =
      std::string("wait-until ") + kind + " " + (textual ? describeQuery(wait.text) : wait.subject);
  // The screen is read again only when the panel has changed.
  const Panel& panel = device_.phone().display().panel();
  uint64_t readAt = 0;
  // A separate flag is needed because the panel's change count may itself be 0 before the first
  // reading, which readAt alone could not tell from "already read".
  bool read = false;
  std::vector<ScreenText> screen;
  auto current = [&]() -> const std::vector<ScreenText>& {
    if (!read || panel.changeCount() != readAt) {
      // The count is taken before the screen is read: a change that arrives during the reading
      // then makes the counts differ, and the next look reads again.
      readAt = panel.changeCount();
      screen = readScreen(panel);
      read = true;
    }
    return screen;
  };
  const std::u16string subject = toUtf16(wait.subject);
  DebugLog& debug = device_.phone().debug();

  // One look at the condition.
  auto holds = [&]() -> bool {
    switch (wait.condition) {
      case Condition::Window:
        return input_.windowExists(subject);
      case Condition::Gone:
        return !input_.windowExists(subject);
      case Condition::File:
        return static_cast<bool>(device_.phone().files().attributes(subject));
      case Condition::Log: {
        // Marked before the lines are fetched. With nothing dropped, a line logged between the two
        // calls only makes the list longer; marked afterwards, that line would be counted as one
        // that had dropped out.
        const uint64_t before = debug.mark();
        const auto lines = debug.linesSince(logCursor_);
        // Lines that dropped out of the ring are skipped over.
        const uint64_t first = before - logCursor_ > lines.size() ? before - lines.size() : logCursor_;
        for (size_t i = 0; i < lines.size(); ++i) {
          if (lines[i].find(wait.subject) != std::string::npos) {
            // Moving just past the match lets two equal log lines satisfy two waits in a row.
            // Lines ahead of the match are passed for good.
            logCursor_ = first + i + 1;
            return true;
          }
        }
        // Without a match the cursor stays put, so the same lines are searched again at the next
        // look and remain open to a later wait for something else.
        return false;
      }
      case Condition::Text:
        return !findTexts(current(), wait.text).empty();
      case Condition::NoText:
        return findTexts(current(), wait.text).empty();
    }
    return false;
  };

  Clock& clock = device_.phone().kernel().clock();
  const Duration deadline = clock.sinceBoot() + millisecondsToDuration(wait.timeoutMs);
  for (;;) {
    // The condition comes before the stop flag and the deadline, so a timeout of 0 still gets one
    // look, and a condition that comes true during the last sleep counts as met.
    if (holds()) return Outcome::done();
    if (stopRequested()) return Outcome::failed(what + ": the script was stopped");
    const Duration now = clock.sinceBoot();
    if (now >= deadline) {
      std::string message = what + ": timed out after " + std::to_string(wait.timeoutMs) + " ms";
      if (wait.condition == Condition::Text) message += "; " + explainMissing(current(), wait.text);
      if (wait.condition == Condition::NoText) {
        message += "; still shown as ";
        const auto found = findTexts(current(), wait.text);
        for (size_t i = 0; i < found.size(); ++i) message += (i ? "; " : "") + describeText(found[i]);
      }
      return Outcome::failed(message);
    }
    // The last sleep is cut to what is left: with 4 ms to go it takes 4, not the full poll
    // interval.
    if (!sleep(std::min(deadline - now, millisecondsToDuration(kPollMs))))
      return Outcome::failed(what + ": this thread cannot wait on the phone's clock");
  }
}

// Looks once, without waiting, and taps only when exactly one place matches; a script that has to
// wait for the text puts a wait-until before it. The failure texts are built from the same reading
// that was searched, so they describe what the decision rested on.
Outcome ScriptRunner::tapText(const TapText& tap) {
  const std::vector<ScreenText> screen = readScreen(device_.phone().display().panel());
  const std::vector<FoundText> found = findTexts(screen, tap.text);
  const std::string what = "tap-text " + describeQuery(tap.text);
  if (found.empty()) return Outcome::failed(what + ": not shown; " + explainMissing(screen, tap.text));
  if (found.size() > 1) {
    std::string message = what + ": shown " + std::to_string(found.size()) + " times (say where: in, row): ";
    for (size_t i = 0; i < found.size(); ++i) message += (i ? "; " : "") + describeText(found[i]);
    return Outcome::failed(message);
  }
  const RECT& box = found.front().text.box;
  // The middle of the text's box, kept on the panel. A box from 10 to 50 is tapped at 30; one that
  // hangs off the left edge, from -40 to 20, has its middle at -10 and is tapped at column 0.
  const int x = std::clamp<int>((box.left + box.right) / 2, 0, kPanelWidth - 1);
  const int y = std::clamp<int>((box.top + box.bottom) / 2, 0, kPanelHeight - 1);
  return input_.tap(x, y);
}

// A single look in either direction: a missing text fails when it should be shown, and any match
// fails when it should not, with every place listed.
Outcome ScriptRunner::expectText(const ExpectText& expect) {
  const std::vector<ScreenText> screen = readScreen(device_.phone().display().panel());
  const std::vector<FoundText> found = findTexts(screen, expect.text);
  const std::string what = std::string(expect.shown ? "expect-text " : "expect-no-text ") + describeQuery(expect.text);
  if (expect.shown && found.empty()) return Outcome::failed(what + ": not shown; " + explainMissing(screen, expect.text));
  if (!expect.shown && !found.empty()) {
    std::string message = what + ": shown as ";
    for (size_t i = 0; i < found.size(); ++i) message += (i ? "; " : "") + describeText(found[i]);
    return Outcome::failed(message);
  }
  return Outcome::done();
}

Outcome ScriptRunner::printTexts() {
  // A screen without text prints nothing and still counts as success.
  for (const FoundText& text : rowsOf(readScreen(device_.phone().display().panel())))
    output_.line(std::string(text.text.paragraph ? "paragraph " : "text ") + describeText(text));
  return Outcome::done();
}

Outcome ScriptRunner::screenshot(const Screenshot& shot) {
  const fs::path file = hostFile(shot.file);
  std::string error;
  if (!writePng(file, device_.phone().display().panel().composeRgb(), &error))
    return Outcome::failed("screenshot " + file.string() + ": " + error);
  // Printed only once the picture has been written, and with the resolved path, so whoever reads
  // the output can open the file.
  output_.line("screenshot=" + file.string());
  return Outcome::done();
}

Outcome ScriptRunner::gps(const Gps& gps) {
  PhoneGps& receiver = device_.gps();
  // Puts the command's name in front of a receiver's failure and lets a success through unchanged.
  auto fed = [](const char* what, Outcome outcome) {
    return outcome ? outcome : Outcome::failed(std::string(what) + ": " + outcome.message());
  };
  switch (gps.action) {
    case GpsAction::Feed:
    case GpsAction::FeedPaced:
      return fed(gps.action == GpsAction::Feed ? "gps feed" : "gps feed-paced",
                 receiver.feed(std::as_bytes(std::span(gps.bytes)), gps.action == GpsAction::FeedPaced));
    case GpsAction::File: {
      const fs::path file = hostFile(gps.file);
      const hw::HostFileRead read = hw::readHostFile(file, hw::NmeaReplay::kLogLimit, "the NMEA log");
      if (!read.ok()) return Outcome::failed("gps file: " + read.error);
      // Comments are taken out before feeding, so the receiver gets the log's remaining bytes
      // alone; if none remain, the command fails and the receiver is left as it was.
      const std::vector<std::byte> stream = hw::NmeaReplay::stripComments(std::as_bytes(std::span(read.bytes)));
      if (stream.empty()) return Outcome::failed("gps file: " + file.string() + " holds nothing but comments");
      // A log file is fed with the paced flag set, as feed-paced does for bytes written in the
      // script.
      return fed("gps file", receiver.feed(stream, true));
    }
    case GpsAction::None:
      return fed("gps none", receiver.unplug());
    case GpsAction::Default:
      return fed("gps default", receiver.plugDefault());
    case GpsAction::Fix:
      return fed("gps fix", receiver.plugFix(gps.latitude, gps.longitude, gps.altitude));
    case GpsAction::NoFix:
      return fed("gps nofix", receiver.plugNoFix());
  }
  return Outcome::failed("gps: unknown action");
}

Outcome ScriptRunner::registry(const Reg& reg) {
  const fs::path file = hostFile(reg.file);
  Registry& registry = device_.phone().registry();
  if (reg.action == RegAction::Import) {
    std::error_code ec;
    // The error code overload does not throw: a missing path, a directory or an unreadable one all
    // give false and end in the same message.
    if (!fs::is_regular_file(file, ec)) return Outcome::failed("reg import: " + file.string() + " is not a file");
    if (auto failure = registry.importFile(file))
      return Outcome::failed("reg import: " + file.string() + ":" + std::to_string(failure->line) + ": " +
                             failure->message + " (nothing was imported)");
    return Outcome::done();
  }
  // Stays empty when the command names no key, and exportFile then gets no subtree to keep to.
  std::optional<Registry::Subtree> subtree;
  if (reg.key) {
    subtree = Registry::parseKeyName(*reg.key);
    if (!subtree) return Outcome::failed("reg export: " + *reg.key + " is not a key name");
    // Checked before the export, so that a well-formed name of a key that is not there fails with
    // its own message and no file is written for it.
    if (!registry.keyExists(subtree->root, subtree->path))
      return Outcome::failed("reg export: the key " + *reg.key + " does not exist");
  }
  if (auto failure = registry.exportFile(file, subtree))
    return Outcome::failed("reg export: " + file.string() + ": " + failure->message);
  return Outcome::done();
}

}  // namespace kelo::sim
