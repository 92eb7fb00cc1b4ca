// The phone's GPS receiver as kelo-phone plugs it in: on "COM1:", where the
// camera looks when the phone names no GPS intermediate driver port. It is the
// bundled walking track, a log replayed on the phone's clock, a host serial
// device, or nothing; scripts can swap it for a virtual port they write into.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hardware/gps/serial_receiver.h"
#include "hardware/gps/virtual_serial_device.h"
#include "gps_fix.h"
#include "outcome.h"

namespace kelo {
class Phone;
}

namespace kelo::sim {

// What --gps chose.
struct GpsSource {
  enum class Kind { Default, None, Replay, Tty, Fix, NoFix, Track };
  Kind kind = Kind::Default;
  std::filesystem::path path;  // Replay: the log; Tty: the host device; Track: the GPX or KML file
  double latitude = 0, longitude = 0, altitude = 0;  // Fix
  double speed = 1;                                  // Track: times as fast as recorded
};

// "none", "default", "replay:FILE", "tty:PATH", "fix:LAT,LON[,ALT]", "nofix",
// "gpx:FILE[,SPEED]" or "kml:FILE[,SPEED]"; an error message otherwise.
struct ParsedGpsSource {
  GpsSource source;
  std::optional<std::string> error;
};
ParsedGpsSource parseGpsSource(std::string_view text);


// Thread-safe.
class PhoneGps {
 public:
  static constexpr const char16_t* kPort = u"COM1:";

  struct Made {
    std::unique_ptr<PhoneGps> gps;
    std::string error;  // set when gps is null
  };
  // Loads or opens the receiver and plugs it in (nothing for Kind::None).
  static Made plugIn(Phone& phone, const GpsSource& source);

  // Unplugs whatever is plugged in.
  ~PhoneGps();
  PhoneGps(const PhoneGps&) = delete;
  PhoneGps& operator=(const PhoneGps&) = delete;

  // Writes into the script's virtual port, which takes the place of a replay
  // (the bundled track or a log) on first use. Fails while nothing is plugged
  // in and when the receiver is a host device: those are no virtual port.
  Outcome feed(std::span<const std::byte> bytes, bool paced);
  // Unplugs the receiver, as a device taken away: the camera's port no longer
  // opens, and a handle open on it fails its reads once it has read what it holds.
  Outcome unplug();
  // Plugs in the default receiver (a walk round a loop) in place of what is there.
  Outcome plugDefault();
  // Plugs in a receiver at one place, or one that searches and finds no fix.
  Outcome plugFix(double latitude, double longitude, double altitude);
  Outcome plugNoFix();
  // Unplugs, for the phone's shutdown; later calls fail.
  void detach();

  // The receiver switched off and on again, as a user does: on plugs in again
  // what --gps chose (a log from its start, a host device opened again).
  Outcome switchOff() { return unplug(); }
  Outcome switchOn();
  // Whether a receiver of any kind is plugged in.
  bool pluggedIn() const;

  // The script's virtual port while it is plugged in, else null.
  std::shared_ptr<hw::VirtualSerialDevice> virtualPort() const;

 private:
  enum class Current { None, Replay, Host, Virtual };
  explicit PhoneGps(Phone& phone) : phone_(phone) {}
  // With mutex_ held.
  void unplugLocked();
  Outcome plugLocked(std::shared_ptr<hw::SerialReceiver> receiver, Current current);
  Outcome plugSource(const GpsSource& source);

  Phone& phone_;
  GpsSource source_;
  mutable std::mutex mutex_;
  bool detached_ = false;
  Current current_ = Current::None;
  std::string hostPath_;  // the host device while Current::Host
  std::shared_ptr<hw::VirtualSerialDevice> virtual_;
};

}  // namespace kelo::sim
