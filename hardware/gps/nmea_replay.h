// A GPS receiver that replays a log of NMEA 0183 output on the phone's clock, at
// 4800 baud (480 bytes a second), from the start again when it reaches the end.
//
// Logs are the capture format of the usual regression suites: lines whose first
// byte is '#' are comments, not receiver output, and are dropped; every other
// byte is sent as it is, line ends, NUL bytes and broken sentences included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "hardware/gps/serial_receiver.h"

namespace kelo::hw {

// Thread-safe.
class NmeaReplay final : public SerialReceiver {
 public:
  static constexpr uint32_t kBaudRate = 4800;

  // The largest log read: an hour of receiver output at 4800 baud is 17 MB.
  static constexpr size_t kLogLimit = size_t{64} << 20;

  struct Loaded {
    std::shared_ptr<NmeaReplay> replay;
    std::string error;  // set when replay is null
  };
  // A log file; it fails, with a message naming the file, when it is no
  // regular file (a folder, a FIFO, a device), is larger than kLogLimit, cannot
  // be read or holds nothing but comments.
  static Loaded fromFile(const std::filesystem::path& log, uint32_t baudRate = kBaudRate);
  // The same for a log's bytes; `name` names it in the message.
  static Loaded fromBytes(std::span<const std::byte> log, const std::string& name, uint32_t baudRate = kBaudRate);
  // The track the simulator uses by default: a few minutes of walking with a
  // valid fix, one second of sentences (RMC, GGA, GSA, GSV) filling exactly one
  // second of the line at 4800 baud, so the fix times keep pace with the phone.
  // It starts at 2026-06-01 09:00:00 UTC, the virtual clock's default boot time.
  static std::shared_ptr<NmeaReplay> defaultTrack();
  // The bytes of the default track, as sent.
  static std::span<const std::byte> defaultTrackBytes();

  // The log's bytes with its comment lines dropped.
  static std::vector<std::byte> stripComments(std::span<const std::byte> log);

  // stream: the bytes to send, comments already dropped; empty sends nothing.
  explicit NmeaReplay(std::vector<std::byte> stream, uint32_t baudRate = kBaudRate);

  // The bytes sent in one pass.
  std::span<const std::byte> stream() const { return stream_; }
  // Bytes sent since the receiver was last plugged in.
  uint64_t bytesSent() const;

  // Plugging in starts the log from its beginning.
  void connect(std::shared_ptr<SerialSink> sink) override;
  uint32_t baudRate() const override { return baudRate_; }
  size_t transmit(std::span<std::byte> out) override;

 private:
  const std::vector<std::byte> stream_;
  const uint32_t baudRate_;
  mutable std::mutex mutex_;
  size_t position_ = 0;
  uint64_t sent_ = 0;
};

}  // namespace kelo::hw
