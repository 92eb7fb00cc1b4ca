/*
 * Reads the text of a --gps option, builds a serial receiver from it and keeps that receiver on
 * the phone's COM1: port. parseGpsSource gives a GpsSource, makeReceiver turns it into a
 * synthesizer, a log replay or a host device, and plugSource swaps the result in for what was
 * there. The receiver is built before the old one is unplugged, so a source that cannot be loaded
 * leaves the port as it was. One mutex guards the kind of receiver, the host path, the virtual
 * port and the detached flag. After detach, plugging, feeding and unplugging fail.
 */
#include "phone_gps.h"

#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "hardware/gps/host_serial_device.h"
#include "hardware/gps/nmea_replay.h"
#include "hardware/gps/nmea_synth.h"
#include "gps_fix.h"
#include "gps_track.h"
#include "kernel/kernel.h"
#include "phone/phone.h"
#include "serial/serial_ports.h"

namespace kelo::sim {

namespace {

// Keeps empty fields: "1,2," gives "1", "2" and "", and an empty text gives one empty field. The
// views point into the caller's text, which has to outlive them.
std::vector<std::string_view> commaFields(std::string_view text) {
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    const size_t comma = text.find(',', start);
    fields.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) return fields;
    start = comma + 1;
  }
}

struct MadeReceiver {
  std::shared_ptr<hw::SerialReceiver> receiver;
  bool host = false;
  std::string error;
};

// Gives back either a receiver or an error text. The clock function holds the phone by reference,
// so it must not be called once the phone is gone.
MadeReceiver makeReceiver(Phone& phone, const GpsSource& source) {
  MadeReceiver made;
  auto utcNow = [&phone] { return phone.kernel().clock().utcNow(); };
  switch (source.kind) {
    case GpsSource::Kind::None:
      made.error = "the phone has no GPS receiver";
      break;
    case GpsSource::Kind::Default:
      made.receiver = std::make_shared<hw::NmeaSynth>(utcNow, hw::walkingLoop());
      break;
    case GpsSource::Kind::Fix:
      made.receiver =
          std::make_shared<hw::NmeaSynth>(utcNow, hw::standingAt(source.latitude, source.longitude, source.altitude));
      break;
    case GpsSource::Kind::NoFix:
      made.receiver = std::make_shared<hw::NmeaSynth>(utcNow, hw::searching());
      break;
    case GpsSource::Kind::Track: {
      auto loaded = loadTrackRoute(source.path, source.speed);
      if (!loaded.route) {
        made.error = loaded.error;
        break;
      }
      made.receiver = std::make_shared<hw::NmeaSynth>(utcNow, std::move(loaded.route));
      break;
    }
    case GpsSource::Kind::Replay: {
      auto loaded = hw::NmeaReplay::fromFile(source.path);
      if (!loaded.replay) {
        made.error = "--gps replay:" + source.path.string() + ": " + loaded.error;
        break;
      }
      made.receiver = std::move(loaded.replay);
      break;
    }
    case GpsSource::Kind::Tty: {
      auto opened = hw::HostSerialDevice::open(source.path);
      if (!opened.device) {
        made.error = "--gps tty:" + source.path.string() + ": " + opened.error;
        break;
      }
      made.receiver = std::move(opened.device);
      // Tells plugSource to book this one as Current::Host. The receivers of the other kinds are
      // booked as Current::Replay, which feed may replace.
      made.host = true;
      break;
    }
  }
  return made;
}

}  // namespace

// The source can be partly filled in even when there is an error, so a caller has to look at the
// error first.
ParsedGpsSource parseGpsSource(std::string_view text) {
  ParsedGpsSource parsed;
  // Takes everything after the prefix as the path, commas included: "replay:a,b.txt" names the
  // file "a,b.txt".
  auto withPath = [&](std::string_view prefix, GpsSource::Kind kind, const char* what) {
    const std::string_view path = text.substr(prefix.size());
    if (path.empty()) parsed.error = "--gps " + std::string(prefix) + " needs " + what;
    parsed.source = GpsSource{kind, std::filesystem::path(std::string(path))};
  };
  if (text == "default") {
    parsed.source.kind = GpsSource::Kind::Default;
  } else if (text == "none") {
    parsed.source.kind = GpsSource::Kind::None;
  } else if (text == "nofix") {
    parsed.source.kind = GpsSource::Kind::NoFix;
  } else if (text.starts_with("replay:")) {
    withPath("replay:", GpsSource::Kind::Replay, "a log file");
  } else if (text.starts_with("tty:")) {
    withPath("tty:", GpsSource::Kind::Tty, "a device path");
  } else if (text.starts_with("fix:")) {
    parsed.source.kind = GpsSource::Kind::Fix;
    parsed.error = parseFixArguments("--gps fix:", commaFields(text.substr(4)), parsed.source.latitude,
                                     parsed.source.longitude, parsed.source.altitude);
  } else if (text.starts_with("gpx:") || text.starts_with("kml:")) {
    // "gpx:walk.gpx,2" splits into the prefix "gpx:", the file "walk.gpx" and the speed 2. In
    // "gpx:a,b.gpx" the part after the comma is no number, so the whole rest stays the file name
    // and the speed stays 1.
    const std::string prefix(text.substr(0, 4));
    std::string_view rest = text.substr(4);
    parsed.source.kind = GpsSource::Kind::Track;
    // A speed after the last comma, when it reads as a number (a file name may hold commas).
    const size_t comma = rest.rfind(',');
    if (comma != std::string_view::npos) {
      if (const auto speed = parseDecimal(rest.substr(comma + 1))) {
        if (*speed <= 0 || *speed > 10000) {
          parsed.error = "--gps " + prefix + ": the speed '" + std::string(rest.substr(comma + 1)) +
                         "' is not above 0 and at most 10000 (times as fast as recorded)";
          return parsed;
        }
        parsed.source.speed = *speed;
        rest = rest.substr(0, comma);
      }
    }
    // Checked after the speed has been cut off, so "gpx:,2" is also told that it needs a file.
    if (rest.empty()) parsed.error = "--gps " + prefix + " needs a file";
    parsed.source.path = std::filesystem::path(std::string(rest));
  } else {
    parsed.error = "--gps is none, default, nofix, fix:LAT,LON[,ALT], gpx:FILE[,SPEED], kml:FILE[,SPEED], "
                   "replay:FILE or tty:PATH, not '" +
                   std::string(text) + "'";
  }
  return parsed;
}

// Kind::None succeeds with nothing plugged in, so a script can still plug a receiver in later.
// When plugging fails, the half-made object is destroyed here and the caller gets only the error.
PhoneGps::Made PhoneGps::plugIn(Phone& phone, const GpsSource& source) {
  Made made;
  std::unique_ptr<PhoneGps> gps(new PhoneGps(phone));
  gps->source_ = source;
  if (source.kind == GpsSource::Kind::None) {
    made.gps = std::move(gps);
    return made;
  }
  if (Outcome plugged = gps->plugSource(source); !plugged) {
    made.error = plugged.message();
    return made;
  }
  made.gps = std::move(gps);
  return made;
}

// Loading a log or opening a device is done before the mutex is taken, so other callers do not
// wait for it. The detached flag is read afterwards, under the mutex, because the phone may have
// begun to shut down meanwhile. source_ is left alone: switchOn goes back to what --gps chose even
// after a script plugged in something else.
Outcome PhoneGps::plugSource(const GpsSource& source) {
  MadeReceiver made = makeReceiver(phone_, source);
  if (!made.receiver) return Outcome::failed(made.error);
  std::lock_guard lock(mutex_);
  if (detached_) return Outcome::failed("the phone is shutting down");
  unplugLocked();
  // Has to follow unplugLocked, which clears the path.
  if (made.host) hostPath_ = source.path.string();
  return plugLocked(std::move(made.receiver), made.host ? Current::Host : Current::Replay);
}

PhoneGps::~PhoneGps() {
  detach();
}

// A second call finds Current::None and detaches nothing.
void PhoneGps::unplugLocked() {
  if (current_ != Current::None) detachReceiver(phone_, kPort);
  current_ = Current::None;
  virtual_.reset();
  hostPath_.clear();
}

// Expects the port to be empty already. current_ changes only once the attach has succeeded, so
// after a failure it still says None.
Outcome PhoneGps::plugLocked(std::shared_ptr<hw::SerialReceiver> receiver, Current current) {
  const DWORD error = attachReceiver(phone_, kPort, std::move(receiver));
  if (error != ERROR_SUCCESS)
    return Outcome::failed("cannot plug the GPS receiver into COM1: (error " + std::to_string(error) + ")");
  current_ = current;
  return Outcome::done();
}

// The first feed drops the replay or synthesizer and plugs in a virtual port; later feeds find
// Current::Virtual and write straight into that port.
Outcome PhoneGps::feed(std::span<const std::byte> bytes, bool paced) {
  std::lock_guard lock(mutex_);
  if (detached_) return Outcome::failed("the phone is shutting down");
  if (current_ == Current::None)
    return Outcome::failed("no GPS receiver is plugged in, so there is no virtual port to feed (gps default plugs one in)");
  if (current_ == Current::Host)
    return Outcome::failed("the GPS is the host device " + hostPath_ + ", not the virtual port");
  if (current_ == Current::Replay) {
    unplugLocked();
    // Paced bytes follow the rate the camera sets on the port.
    auto port = std::make_shared<hw::VirtualSerialDevice>();
    // The port is shared with the phone first and kept in virtual_ only when that worked, so
    // virtual_ is set just while current_ is Virtual.
    if (Outcome plugged = plugLocked(port, Current::Virtual); !plugged) return plugged;
    virtual_ = std::move(port);
  }
  const bool sent = paced ? virtual_->writePaced(bytes) : virtual_->write(bytes);
  if (!sent) return Outcome::failed("the virtual port is not plugged in");
  return Outcome::done();
}

Outcome PhoneGps::unplug() {
  std::lock_guard lock(mutex_);
  if (detached_) return Outcome::failed("the phone is shutting down");
  // Taken away, not swapped: the camera's open port finds its device gone.
  if (current_ != Current::None) detachReceiver(phone_, kPort, SerialPort::Unplugged::Removed);
  // Set before unplugLocked so that it only clears the remaining fields and does not detach a
  // second time.
  current_ = Current::None;
  unplugLocked();
  return Outcome::done();
}

Outcome PhoneGps::plugDefault() { return plugSource(GpsSource{}); }

Outcome PhoneGps::plugFix(double latitude, double longitude, double altitude) {
  GpsSource source;
  source.kind = GpsSource::Kind::Fix;
  source.latitude = latitude;
  source.longitude = longitude;
  source.altitude = altitude;
  return plugSource(source);
}

Outcome PhoneGps::plugNoFix() { return plugSource(GpsSource{GpsSource::Kind::NoFix, {}}); }

// source_ is written once, in plugIn, before anyone else has the object, so it is read here
// without the mutex.
Outcome PhoneGps::switchOn() {
  if (source_.kind == GpsSource::Kind::None) return Outcome::failed("the phone has no GPS receiver (--gps none)");
  return plugSource(source_);
}

bool PhoneGps::pluggedIn() const {
  std::lock_guard lock(mutex_);
  return current_ != Current::None;
}

// The phone has to be alive for the first call, which detaches from it. The destructor calls this
// again, and by then the flag makes it return at once.
void PhoneGps::detach() {
  std::lock_guard lock(mutex_);
  if (detached_) return;
  unplugLocked();
  detached_ = true;
}

// The caller's pointer keeps the device alive after a swap, but bytes written to it then no longer
// reach the phone's port.
std::shared_ptr<hw::VirtualSerialDevice> PhoneGps::virtualPort() const {
  std::lock_guard lock(mutex_);
  return virtual_;
}

}  // namespace kelo::sim
