// A serial device that tests and the simulator's scripts write bytes into. It
// sends on the phone's clock: bytes written with write() are in the port's
// buffer at once, bytes written with writePaced() arrive one after another at
// the line rate (a byte every 10 bit times at 8N1). What the phone writes to the
// port is kept for the test to read.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "hardware/gps/serial_receiver.h"

namespace kelo::hw {

// Thread-safe.
class VirtualSerialDevice final : public SerialReceiver {
 public:
  // baudRate: the rate of writePaced(), or kFollowPort for the rate the port is
  // set to.
  explicit VirtualSerialDevice(uint32_t baudRate = kFollowPort) : baudRate_(baudRate) {}

  // Both return false, and the bytes are lost as on an unplugged line, when the
  // device is plugged into no port. A port that is not open drops what arrives.
  bool write(std::span<const std::byte> bytes);
  bool write(std::string_view text);
  // Queued behind the paced bytes still being sent.
  bool writePaced(std::span<const std::byte> bytes);
  bool writePaced(std::string_view text);

  // The device is pulled out: the port hears it hang up, and the device is
  // plugged into nothing after. False when it was plugged into no port.
  bool hangUp();

  bool connected() const;
  // Paced bytes the port has not drawn yet.
  size_t pacedPending() const;
  // Everything the phone has written to the port, oldest first.
  std::vector<std::byte> fromPhone() const;

  void connect(std::shared_ptr<SerialSink> sink) override;
  uint32_t baudRate() const override { return baudRate_; }
  size_t transmit(std::span<std::byte> out) override;
  void fromPort(std::span<const std::byte> bytes) override;

 private:
  const uint32_t baudRate_;
  mutable std::mutex mutex_;
  std::shared_ptr<SerialSink> sink_;
  std::deque<std::byte> paced_;
  std::vector<std::byte> fromPhone_;
};

}  // namespace kelo::hw
