// The far end of a serial line: a device (a GPS receiver, a test's virtual
// device) plugged into one of the phone's serial ports, and the port side of
// the wire that the platform gives it.
//
// A receiver sends in one of two ways:
//   - on the phone's clock: it says transmitReady() and the port draws its bytes
//     with transmit() as fast as the line rate allows, so the arrival of every
//     byte is fixed by the phone's time (virtual time in tests);
//   - on the host's clock: a host thread hands bytes to receive() as they come
//     (a real device); their timing is the host's, so use it on the real clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace kelo::hw {

// The port side, implemented by the platform. Thread-safe; a receiver calls it
// with no lock of its own held, because the port calls back into the receiver
// under the port's lock.
class SerialSink {
 public:
  virtual ~SerialSink() = default;
  // Bytes that reach the port's receive buffer now.
  virtual void receive(std::span<const std::byte> bytes) = 0;
  // The receiver has bytes for transmit(): the port starts drawing them now,
  // or right after the bytes it is still sending.
  virtual void transmitReady() = 0;
  // The device has gone (a pseudo-terminal whose other side closed, a receiver
  // pulled out): it sends nothing more, and the port's open session, once it
  // has read what came before, fails its reads.
  virtual void hangUp() {}
};

class SerialReceiver {
 public:
  // baudRate(): send at the rate the port is set to (SetCommState).
  static constexpr uint32_t kFollowPort = 0;
  // The bits a byte takes at 8N1: start, eight data bits, stop.
  static constexpr uint32_t kBitsPerByte = 10;

  virtual ~SerialReceiver() = default;

  // Plugs the receiver into a port (the sink) or, with null, out of it. The
  // platform calls it with no lock held; once connect(nullptr) returns the
  // receiver makes no more calls to the old sink.
  virtual void connect(std::shared_ptr<SerialSink> sink) = 0;

  // The line rate of transmit() in baud, framed 8N1, or kFollowPort.
  virtual uint32_t baudRate() const { return kFollowPort; }

  // The next bytes to send on the phone's clock, in order, at most out.size();
  // 0 when there are none now. The port calls it with its lock held: it must
  // be quick and must not call the sink.
  virtual size_t transmit(std::span<std::byte> out) {
    (void)out;
    return 0;
  }

  // Bytes the phone wrote to the port. Called with no lock of the port held.
  virtual void fromPort(std::span<const std::byte> bytes) { (void)bytes; }
};

}  // namespace kelo::hw
