// The phone's programs that are host code (the Pictures application, messaging,
// ...): each registered under its phone path with a C++ entry point, and
// started by CreateProcessW and ShellExecuteExW as a new process of the phone
// whose first thread runs the entry. Every start is recorded, in order, for
// tests and the simulator. Thread-safe.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "windef.h"

namespace kelo {

class Phone;

// A command line's first word (in double quotes when it has spaces) and the
// rest, without the blanks between them.
struct CommandWords {
  std::u16string first;
  std::u16string rest;
};
CommandWords splitCommandLine(std::u16string_view line);

class ProgramTable {
 public:
  // Runs on the program's first thread, in its process; the result is the
  // process's exit code.
  using Entry = std::function<int(const std::u16string& commandLine)>;

  explicit ProgramTable(Phone& phone) : phone_(phone) {}
  ProgramTable(const ProgramTable&) = delete;
  ProgramTable& operator=(const ProgramTable&) = delete;

  // Registers the program, replacing one of the same path (compared without
  // regard to case). False for a path that is not "\"-rooted with a name after
  // its last backslash.
  bool add(std::u16string_view phonePath, Entry entry);
  bool remove(std::u16string_view phonePath);

  // The registered path a program name means: a path as it is (a missing
  // leading backslash added), a bare name in "\Windows"; ".exe" is added to a
  // name without an extension. Nothing when no such program is registered.
  std::optional<std::u16string> resolve(std::u16string_view name) const;

  struct Started {
    uint32_t processId = 0;
    uint32_t threadId = 0;
    HANDLE process = nullptr;  // handles in the phone's table; the caller closes them
    HANDLE thread = nullptr;
  };
  struct StartResult {
    Started started;
    DWORD error = 0;  // ERROR_FILE_NOT_FOUND, or the kernel's when the thread cannot start
  };
  enum class StartMode { Running, Suspended };
  StartResult start(std::u16string_view name, std::u16string commandLine, StartMode mode = StartMode::Running);

  struct StartRecord {
    std::u16string path;  // as registered
    std::u16string commandLine;
    uint32_t processId = 0;
  };
  // The most recent starts (at most kStartHistory), oldest first.
  static constexpr size_t kStartHistory = 4096;
  std::vector<StartRecord> starts() const;

 private:
  struct Program {
    std::u16string path;
    Entry entry;
  };
  static std::u16string key(std::u16string_view path);

  Phone& phone_;
  mutable std::mutex mutex_;
  std::map<std::u16string, Program> programs_;  // by case-folded path
  std::deque<StartRecord> starts_;
};

}  // namespace kelo
