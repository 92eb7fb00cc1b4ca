#include "phone_gps.h"

#include <windows.h>

#include <utility>

#include "hardware/gps/host_serial_device.h"
#include "hardware/gps/nmea_replay.h"
#include "serial/serial_ports.h"

namespace kelo::sim {

ParsedGpsSource parseGpsSource(std::string_view text) {
  ParsedGpsSource parsed;
  auto withPath = [&](std::string_view prefix, GpsSource::Kind kind, const char* what) {
    const std::string_view path = text.substr(prefix.size());
    if (path.empty()) parsed.error = "--gps " + std::string(prefix) + " needs " + what;
    parsed.source = GpsSource{kind, std::filesystem::path(std::string(path))};
  };
  if (text == "default") {
    parsed.source.kind = GpsSource::Kind::Default;
  } else if (text == "none") {
    parsed.source.kind = GpsSource::Kind::None;
  } else if (text.starts_with("replay:")) {
    withPath("replay:", GpsSource::Kind::Replay, "a log file");
  } else if (text.starts_with("tty:")) {
    withPath("tty:", GpsSource::Kind::Tty, "a device path");
  } else {
    parsed.error = "--gps is none, default, replay:FILE or tty:PATH, not '" + std::string(text) + "'";
  }
  return parsed;
}

PhoneGps::Made PhoneGps::plugIn(Phone& phone, const GpsSource& source) {
  Made made;
  std::unique_ptr<PhoneGps> gps(new PhoneGps(phone));
  gps->source_ = source;
  std::shared_ptr<hw::SerialReceiver> receiver;
  Current current = Current::Replay;
  switch (source.kind) {
    case GpsSource::Kind::None:
      made.gps = std::move(gps);
      return made;
    case GpsSource::Kind::Default:
      receiver = hw::NmeaReplay::defaultTrack();
      break;
    case GpsSource::Kind::Replay: {
      auto loaded = hw::NmeaReplay::fromFile(source.path);
      if (!loaded.replay) {
        made.error = "--gps replay:" + source.path.string() + ": " + loaded.error;
        return made;
      }
      receiver = std::move(loaded.replay);
      break;
    }
    case GpsSource::Kind::Tty: {
      auto opened = hw::HostSerialDevice::open(source.path);
      if (!opened.device) {
        made.error = "--gps tty:" + source.path.string() + ": " + opened.error;
        return made;
      }
      receiver = std::move(opened.device);
      current = Current::Host;
      gps->hostPath_ = source.path.string();
      break;
    }
  }
  std::lock_guard lock(gps->mutex_);
  if (Outcome plugged = gps->plugLocked(std::move(receiver), current); !plugged) {
    made.error = plugged.message();
    return made;
  }
  made.gps = std::move(gps);
  return made;
}

PhoneGps::~PhoneGps() {
  detach();
}

void PhoneGps::unplugLocked() {
  if (current_ != Current::None) detachReceiver(phone_, kPort);
  current_ = Current::None;
  virtual_.reset();
  hostPath_.clear();
}

Outcome PhoneGps::plugLocked(std::shared_ptr<hw::SerialReceiver> receiver, Current current) {
  const DWORD error = attachReceiver(phone_, kPort, std::move(receiver));
  if (error != ERROR_SUCCESS)
    return Outcome::failed("cannot plug the GPS receiver into COM1: (error " + std::to_string(error) + ")");
  current_ = current;
  return Outcome::done();
}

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
  unplugLocked();
  return Outcome::done();
}

Outcome PhoneGps::plugDefault() {
  std::lock_guard lock(mutex_);
  if (detached_) return Outcome::failed("the phone is shutting down");
  unplugLocked();
  return plugLocked(hw::NmeaReplay::defaultTrack(), Current::Replay);
}

Outcome PhoneGps::switchOn() {
  std::shared_ptr<hw::SerialReceiver> receiver;
  Current current = Current::Replay;
  switch (source_.kind) {
    case GpsSource::Kind::None:
      return Outcome::failed("the phone has no GPS receiver (--gps none)");
    case GpsSource::Kind::Default:
      receiver = hw::NmeaReplay::defaultTrack();
      break;
    case GpsSource::Kind::Replay: {
      auto loaded = hw::NmeaReplay::fromFile(source_.path);
      if (!loaded.replay) return Outcome::failed(source_.path.string() + ": " + loaded.error);
      receiver = std::move(loaded.replay);
      break;
    }
    case GpsSource::Kind::Tty: {
      auto opened = hw::HostSerialDevice::open(source_.path);
      if (!opened.device) return Outcome::failed(source_.path.string() + ": " + opened.error);
      receiver = std::move(opened.device);
      current = Current::Host;
      break;
    }
  }
  std::lock_guard lock(mutex_);
  if (detached_) return Outcome::failed("the phone is shutting down");
  unplugLocked();
  if (current == Current::Host) hostPath_ = source_.path.string();
  return plugLocked(std::move(receiver), current);
}

bool PhoneGps::pluggedIn() const {
  std::lock_guard lock(mutex_);
  return current_ != Current::None;
}

void PhoneGps::detach() {
  std::lock_guard lock(mutex_);
  if (detached_) return;
  unplugLocked();
  detached_ = true;
}

std::shared_ptr<hw::VirtualSerialDevice> PhoneGps::virtualPort() const {
  std::lock_guard lock(mutex_);
  return virtual_;
}

}  // namespace kelo::sim
