// The phone's debug output (NKDbgPrintfW and friends).
#pragma once

#include <filesystem>

namespace kelo {

class DebugLog {
 public:
  DebugLog(std::filesystem::path logFile, bool toStderr);

 private:
  std::filesystem::path logFile_;
  bool toStderr_;
};

}  // namespace kelo
