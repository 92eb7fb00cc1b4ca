// --log FILE: copies the phone's debug output into a host file while the phone
// runs. It reads the debug log's ring on a host thread of its own (no platform
// thread, so it never holds up the virtual clock); lines that left the ring
// before they were read are counted in the file, and the device folder's
// debuglog.txt keeps them all.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kelo {
class DebugLog;
}

namespace kelo::sim {

class LogCopy {
 public:
  // Opens the file for appending; null (and the reason in error) when it cannot.
  static std::unique_ptr<LogCopy> start(DebugLog& log, const std::filesystem::path& file, std::string& error);
  // Copies what is left and closes the file.
  ~LogCopy();
  LogCopy(const LogCopy&) = delete;
  LogCopy& operator=(const LogCopy&) = delete;

  // Copies what the ring holds now (the thread does this every 100 ms).
  void flush();

 private:
  LogCopy(DebugLog& log, std::FILE* file);
  void loop();

  DebugLog& log_;
  std::FILE* file_;
  std::mutex mutex_;  // file_, copied_, stopping_
  std::condition_variable wake_;
  uint64_t copied_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kelo::sim
