// The phone's debug output (NKDbgPrintfW and friends): every line goes into an
// in-memory ring that tests read, is appended to the log file, and is copied to
// stderr when asked. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kelo {

class DebugLog {
 public:
  // The file is opened (for appending) at the first line, and is not created by
  // a phone that prints nothing. A file that cannot be opened leaves the ring
  // and stderr working.
  DebugLog(std::filesystem::path logFile, bool toStderr);
  ~DebugLog();
  DebugLog(const DebugLog&) = delete;
  DebugLog& operator=(const DebugLog&) = delete;

  // The number of lines the ring keeps; older lines drop out of it (never out of
  // the file).
  static constexpr size_t kCapacity = 4096;

  // Splits the text into lines at "\n" (a "\r" before it is dropped); text after
  // the last line break is a line of its own, and empty text writes nothing.
  void write(std::u16string_view text);
  void write(std::string_view utf8);

  // The lines in the ring, oldest first, in UTF-8.
  std::vector<std::string> snapshot() const;
  // Whether a line in the ring contains the text.
  bool contains(std::string_view text) const;
  bool contains(std::u16string_view text) const;
  // Empties the ring (the file keeps its lines).
  void clear();

  // Counts every line ever written; with linesSince a test reads what one step
  // printed: take mark() before it and linesSince(mark) after.
  uint64_t mark() const;
  std::vector<std::string> linesSince(uint64_t mark) const;

  void setStderr(bool toStderr);
  const std::filesystem::path& file() const { return logFile_; }

  // Where text of a thread without a phone goes: the same line splitting, to
  // stderr only.
  static void writeToStderr(std::u16string_view text);

 private:
  void append(std::vector<std::string> lines);

  const std::filesystem::path logFile_;
  mutable std::mutex mutex_;
  bool toStderr_;
  std::deque<std::string> ring_;
  uint64_t written_ = 0;  // lines ever written; the ring holds the last ring_.size()
  std::FILE* file_ = nullptr;
};

}  // namespace kelo
