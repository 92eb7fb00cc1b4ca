// A GPS receiver made up as it goes: every second of the phone's clock it sends
// RMC, GGA, GSA and GSV sentences (NMEA 0183 version 2.3) at 4800 baud with the
// phone's UTC date and time, along a route. Each second fills exactly one
// second of the line (480 bytes, the rest blank lines), so its times keep pace
// with the phone's and never repeat, however long it runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hardware/gps/serial_receiver.h"

namespace kelo::hw {

struct GpsPosition {
  double latitude = 0;   // degrees, north positive
  double longitude = 0;  // degrees, east positive
  double altitude = 0;   // metres above the mean sea level
  double speedKnots = 0;
  double course = 0;  // degrees from true north
};

// Where the receiver is, seconds after it was plugged in; none: it has no fix.
using GpsRoute = std::function<std::optional<GpsPosition>(double seconds)>;

// A walk round a loop of 30 m radius in three minutes, at the place the bundled
// track walks, for ever.
GpsRoute walkingLoop();
// Standing at one place.
GpsRoute standingAt(double latitude, double longitude, double altitude);
// Searching: no fix, ever.
GpsRoute searching();

// The second's sentences, without the padding: for tests and tools.
std::string nmeaSecond(int64_t utcFiletime, const std::optional<GpsPosition>& where);

// Thread-safe.
class NmeaSynth final : public SerialReceiver {
 public:
  static constexpr uint32_t kBaudRate = 4800;
  static constexpr size_t kBytesPerSecond = kBaudRate / kBitsPerByte;

  // utcNow: the phone's UTC time as a FILETIME (100 ns units since 1601).
  NmeaSynth(std::function<int64_t()> utcNow, GpsRoute route);

  // Plugging in starts the route and the times from the phone's time now.
  void connect(std::shared_ptr<SerialSink> sink) override;
  uint32_t baudRate() const override { return kBaudRate; }
  size_t transmit(std::span<std::byte> out) override;

 private:
  void makeSecondLocked();

  const std::function<int64_t()> utcNow_;
  const GpsRoute route_;
  std::mutex mutex_;
  int64_t startUtc_ = 0;
  int64_t second_ = 0;  // the next second to make
  std::vector<std::byte> pending_;
  size_t position_ = 0;
};

}  // namespace kelo::hw
