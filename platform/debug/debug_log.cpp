#include "debug/debug_log.h"

namespace kelo {

DebugLog::DebugLog(std::filesystem::path logFile, bool toStderr)
    : logFile_(std::move(logFile)), toStderr_(toStderr) {}

}  // namespace kelo
