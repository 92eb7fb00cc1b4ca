/*
 * Keeps the phone's programs as callable entries under their paths and starts them as processes. A
 * start turns the given name into a registered path, takes a copy of the entry, makes the process
 * and its first thread suspended, records the start and only then lets the thread run. The mutex
 * guards the programs and the start history, and is released before the kernel is called.
 */
#include "shell/program_table.h"

#include <algorithm>
#include <exception>

#include "debug/debug_log.h"
#include "kernel/kernel.h"
#include "kernel/thread.h"
#include "phone/phone.h"
#include "strings/unicode.h"
#include "winerror.h"

namespace kelo {

namespace {

constexpr std::u16string_view kProgramFolder = u"\\Windows\\";

std::u16string_view lastName(std::u16string_view path) {
  const size_t slash = path.rfind(u'\\');
  return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

CommandWords splitCommandLine(std::u16string_view line) {
  CommandWords words;
  const size_t start = line.find_first_not_of(u' ');
  if (start == std::u16string_view::npos) return words;
  size_t end;
  if (line[start] == u'"') {
    end = line.find(u'"', start + 1);
    // A missing closing quote passes npos as the length, which takes the rest of the line. For
    // "\My App\a.exe" -x with its quotes, the closing one is at 14, so 13 characters are taken
    // from 1 and the rest is -x.
    words.first = std::u16string(line.substr(start + 1, end == std::u16string_view::npos ? end : end - start - 1));
    end = end == std::u16string_view::npos ? line.size() : end + 1;
  } else {
    end = std::min(line.find(u' ', start), line.size());
    words.first = std::u16string(line.substr(start, end - start));
  }
  const size_t rest = line.find_first_not_of(u' ', end);
  if (rest != std::u16string_view::npos) words.rest = std::u16string(line.substr(rest));
  return words;
}

std::u16string ProgramTable::key(std::u16string_view path) {
  std::u16string folded(path);
  for (char16_t& c : folded) c = toLowerWide(c);
  return folded;
}

bool ProgramTable::add(std::u16string_view phonePath, Entry entry) {
  if (phonePath.size() < 2 || phonePath.front() != u'\\' || lastName(phonePath).empty() || !entry) return false;
  std::lock_guard lock(mutex_);
  // Adding a path again, in any case, replaces the earlier entry and its spelling.
  programs_[key(phonePath)] = Program{std::u16string(phonePath), std::move(entry)};
  return true;
}

bool ProgramTable::remove(std::u16string_view phonePath) {
  std::lock_guard lock(mutex_);
  return programs_.erase(key(phonePath)) != 0;
}

std::optional<std::u16string> ProgramTable::resolve(std::u16string_view name) const {
  if (name.empty()) return std::nullopt;
  std::u16string path;
  // A bare name is looked for in the Windows folder and a relative path starts at the root: calc
  // becomes \Windows\calc.exe, Games\chess becomes \Games\chess.exe.
  if (name.find(u'\\') == std::u16string_view::npos) path = std::u16string(kProgramFolder) + std::u16string(name);
  else if (name.front() != u'\\') path = u"\\" + std::u16string(name);
  else path = std::u16string(name);
  // Only the last name is searched for a dot, so one in a folder name does not stop the extension
  // from being added.
  if (lastName(path).find(u'.') == std::u16string_view::npos) path += u".exe";
  std::lock_guard lock(mutex_);
  const auto found = programs_.find(key(path));
  if (found == programs_.end()) return std::nullopt;
  return found->second.path;
}

ProgramTable::StartResult ProgramTable::start(std::u16string_view name, std::u16string commandLine, StartMode mode) {
  const auto path = resolve(name);
  Entry entry;
  {
    // resolve has released the mutex, so the program may have been removed meanwhile; entry then
    // stays empty and the start fails as for an unknown name.
    std::lock_guard lock(mutex_);
    if (path) {
      const auto found = programs_.find(key(*path));
      if (found != programs_.end()) entry = found->second.entry;
    }
  }
  if (!entry) return {{}, ERROR_FILE_NOT_FOUND};

  Kernel& kernel = phone_.kernel();
  const Kernel::StartedProcess process = kernel.createProcess(*path, commandLine);
  Kernel::ThreadStart start;
  start.processId = process.id;
  // Started suspended so that the start is recorded before the program can
  // start another one.
  start.suspended = true;
  // The body owns copies of all it needs, so removing the program from the table does not affect
  // one already started. A standard exception is logged and becomes exit code 1.
  start.body = [entry = std::move(entry), commandLine, program = *path]() -> uint32_t {
    try {
      return static_cast<uint32_t>(entry(commandLine));
    } catch (const std::exception& failure) {
      if (Phone* phone = currentPhone())
        phone->debug().write("program " + toUtf8(program) + " ended with an exception: " + failure.what());
      return 1;
    }
  };
  uint32_t error = 0;
  const auto thread = kernel.startThread(std::move(start), error);
  if (!thread) {
    // The process exists already, so it is ended with the thread's error and its handle closed
    // before the failure is returned.
    kernel.endUnstartedProcess(process.id, error);
    kernel.handles().close(process.handle);
    phone_.debug().write("CreateProcessW: the first thread of " + toUtf8(*path) + " did not start, error " +
                         std::to_string(error));
    return {{}, error};
  }
  {
    std::lock_guard lock(mutex_);
    starts_.push_back({*path, commandLine, process.id});
    if (starts_.size() > kStartHistory) starts_.pop_front();
  }
  // In Suspended mode the thread stays suspended, and the caller must resume it through the
  // returned handle.
  if (mode == StartMode::Running) {
    auto lock = kernel.scheduler().lock();
    kernel.scheduler().resume(lock, thread->scheduling());
  }
  return {{process.id, thread->id(), process.handle, kernel.handles().insert(thread)}, ERROR_SUCCESS};
}

std::vector<ProgramTable::StartRecord> ProgramTable::starts() const {
  std::lock_guard lock(mutex_);
  return {starts_.begin(), starts_.end()};
}

}  // namespace kelo
