/*
 * Turns a recorded log into an endless byte stream for a serial port. fromFile reads the file
 * within kLogLimit and hands it to fromBytes, which drops the comment lines before building the
 * replay; defaultTrack passes its bytes on unstripped. The stream never changes after
 * construction, so mutex_ guards just the position and the sent count. connect rewinds both and
 * then announces the bytes, which the port draws with transmit.
 */
#include "hardware/gps/nmea_replay.h"

#include <algorithm>

#include "hardware/host_file.h"

namespace kelo::hw {

// The default track's bytes, generated at build time from tracks/.
std::span<const std::byte> defaultTrackData();

std::vector<std::byte> NmeaReplay::stripComments(std::span<const std::byte> log) {
  std::vector<std::byte> kept;
  kept.reserve(log.size());
  size_t lineStart = 0;
  while (lineStart < log.size()) {
    // A line feed belongs to the line it ends, so a dropped comment takes its own with it, and a
    // last line without one runs to the end of the log. For "#a\nB", next is 3 and only B is kept.
    const auto lineEnd = std::find(log.begin() + static_cast<std::ptrdiff_t>(lineStart), log.end(), std::byte{'\n'});
    const size_t next = lineEnd == log.end() ? log.size() : static_cast<size_t>(lineEnd - log.begin()) + 1;
    if (log[lineStart] != std::byte{'#'}) kept.insert(kept.end(), log.begin() + static_cast<std::ptrdiff_t>(lineStart),
                                                      log.begin() + static_cast<std::ptrdiff_t>(next));
    lineStart = next;
  }
  return kept;
}

NmeaReplay::Loaded NmeaReplay::fromFile(const std::filesystem::path& log, uint32_t baudRate) {
  const HostFileRead read = readHostFile(log, kLogLimit, "the NMEA log");
  if (!read.ok()) return Loaded{nullptr, read.error};
  return fromBytes(std::as_bytes(std::span<const char>(read.bytes)), log.string(), baudRate);
}

NmeaReplay::Loaded NmeaReplay::fromBytes(std::span<const std::byte> log, const std::string& name, uint32_t baudRate) {
  Loaded loaded;
  if (baudRate == kFollowPort) {
    loaded.error = "a replay needs a baud rate of its own";
    return loaded;
  }
  std::vector<std::byte> stream = stripComments(log);
  if (stream.empty()) {
    loaded.error = "the NMEA log " + name + " holds no receiver output";
    return loaded;
  }
  loaded.replay = std::make_shared<NmeaReplay>(std::move(stream), baudRate);
  return loaded;
}

std::span<const std::byte> NmeaReplay::defaultTrackBytes() { return defaultTrackData(); }

std::shared_ptr<NmeaReplay> NmeaReplay::defaultTrack() {
  const auto bytes = defaultTrackData();
  return std::make_shared<NmeaReplay>(std::vector<std::byte>(bytes.begin(), bytes.end()));
}

// fromBytes refuses kFollowPort, but here it becomes kBaudRate, so baudRate() names a real rate
// either way.
NmeaReplay::NmeaReplay(std::vector<std::byte> stream, uint32_t baudRate)
    : stream_(std::move(stream)), baudRate_(baudRate == kFollowPort ? kBaudRate : baudRate) {}

uint64_t NmeaReplay::bytesSent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

void NmeaReplay::connect(std::shared_ptr<SerialSink> sink) {
  {
    std::lock_guard lock(mutex_);
    position_ = 0;
    sent_ = 0;
  }
  if (sink && !stream_.empty()) sink->transmitReady();
}

size_t NmeaReplay::transmit(std::span<std::byte> out) {
  std::lock_guard lock(mutex_);
  // With an empty stream the loop below would make no progress and take a remainder by zero.
  if (stream_.empty()) return 0;
  size_t filled = 0;
  while (filled < out.size()) {
    // A copy stops at the end of the stream and the remainder wraps position_. With 5 bytes,
    // position_ 3 and room for 4, it copies 2, wraps to 0, copies 2 more and leaves position_ at
    // 2.
    const size_t count = std::min(out.size() - filled, stream_.size() - position_);
    std::copy_n(stream_.begin() + static_cast<std::ptrdiff_t>(position_), count, out.begin() + static_cast<std::ptrdiff_t>(filled));
    filled += count;
    position_ = (position_ + count) % stream_.size();
  }
  sent_ += filled;
  return filled;
}

}  // namespace kelo::hw
