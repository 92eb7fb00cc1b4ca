/*
 * Copies a debug log to a host file in batches. A thread started by the constructor calls flush()
 * about every 100 ms. The destructor joins that thread before the last flush() and the fclose(),
 * so it no longer uses the file by then.
 */
#include "log_copy.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "debug/debug_log.h"

namespace kelo::sim {

std::unique_ptr<LogCopy> LogCopy::start(DebugLog& log, const std::filesystem::path& file, std::string& error) {
  std::FILE* handle = std::fopen(file.c_str(), "a");
  if (!handle) {
    error = "cannot open " + file.string() + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<LogCopy>(new LogCopy(log, handle));
}

LogCopy::LogCopy(DebugLog& log, std::FILE* file) : log_(log), file_(file), copied_(log.mark()) {
  thread_ = std::thread([this] { loop(); });
}

LogCopy::~LogCopy() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  flush();
  std::fclose(file_);
}

void LogCopy::loop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    wake_.wait_for(lock, std::chrono::milliseconds(100));
    // flush() locks mutex_ itself and std::mutex is not recursive, so keeping it locked here would
    // deadlock.
    lock.unlock();
    flush();
    lock.lock();
  }
}

void LogCopy::flush() {
  std::lock_guard lock(mutex_);
  const uint64_t before = log_.mark();
  const auto lines = log_.linesSince(copied_);
  // A line can arrive between the two reads: with copied_ 10, a mark of 15 and 6 lines this gives
  // 16, so the sixth is not copied again.
  const uint64_t written = std::max(before, copied_ + lines.size());
  if (written - copied_ > lines.size())
    std::fprintf(file_, "(%llu lines of the debug output were missed here; debuglog.txt has them)\n",
                 static_cast<unsigned long long>(written - copied_ - lines.size()));
  for (const auto& line : lines) std::fprintf(file_, "%s\n", line.c_str());
  copied_ = written;
  std::fflush(file_);
}

}  // namespace kelo::sim
