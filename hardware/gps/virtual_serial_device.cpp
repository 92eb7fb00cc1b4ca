/*
 * Carries bytes between a script or test and the port, in both directions. write pushes straight
 * into the sink, while writePaced queues bytes and signals the port, which collects them through
 * transmit; fromPort gathers what the phone sends. mutex_ guards the sink and both buffers, and is
 * released before the sink is called, since the port may call transmit while holding its own lock.
 */
#include "hardware/gps/virtual_serial_device.h"

#include <algorithm>

namespace kelo::hw {

namespace {

std::span<const std::byte> bytesOf(std::string_view text) {
  return std::as_bytes(std::span<const char>(text.data(), text.size()));
}

}  // namespace

bool VirtualSerialDevice::write(std::span<const std::byte> bytes) {
  std::shared_ptr<SerialSink> sink;
  {
    std::lock_guard lock(mutex_);
    // The copy keeps the sink alive for the call below even if another thread unplugs the device
    // meanwhile.
    sink = sink_;
  }
  if (!sink) return false;
  if (!bytes.empty()) sink->receive(bytes);
  return true;
}

bool VirtualSerialDevice::write(std::string_view text) { return write(bytesOf(text)); }

bool VirtualSerialDevice::writePaced(std::span<const std::byte> bytes) {
  std::shared_ptr<SerialSink> sink;
  {
    std::lock_guard lock(mutex_);
    if (!sink_) return false;
    sink = sink_;
    // Queued under the same lock as the check of sink_, so an unplug cannot come between them and
    // leave bytes behind for the next port.
    paced_.insert(paced_.end(), bytes.begin(), bytes.end());
  }
  if (!bytes.empty()) sink->transmitReady();
  return true;
}

bool VirtualSerialDevice::writePaced(std::string_view text) { return writePaced(bytesOf(text)); }

bool VirtualSerialDevice::hangUp() {
  std::shared_ptr<SerialSink> sink;
  {
    std::lock_guard lock(mutex_);
    // Taking the sink out under the lock means that of two simultaneous calls only one hangs up;
    // the other returns false.
    sink = std::move(sink_);
    sink_.reset();
    paced_.clear();
  }
  if (!sink) return false;
  sink->hangUp();
  return true;
}

bool VirtualSerialDevice::connected() const {
  std::lock_guard lock(mutex_);
  return sink_ != nullptr;
}

size_t VirtualSerialDevice::pacedPending() const {
  std::lock_guard lock(mutex_);
  return paced_.size();
}

std::vector<std::byte> VirtualSerialDevice::fromPhone() const {
  std::lock_guard lock(mutex_);
  return fromPhone_;
}

void VirtualSerialDevice::connect(std::shared_ptr<SerialSink> sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
  // Paced bytes that were still queued went nowhere when the line was pulled.
  paced_.clear();
}

size_t VirtualSerialDevice::transmit(std::span<std::byte> out) {
  std::lock_guard lock(mutex_);
  // Hands over what is queued, possibly less than asked for, and 0 once the queue is empty; a
  // later writePaced signals the port again.
  const size_t count = std::min(out.size(), paced_.size());
  std::copy_n(paced_.begin(), count, out.begin());
  paced_.erase(paced_.begin(), paced_.begin() + static_cast<std::ptrdiff_t>(count));
  return count;
}

void VirtualSerialDevice::fromPort(std::span<const std::byte> bytes) {
  std::lock_guard lock(mutex_);
  fromPhone_.insert(fromPhone_.end(), bytes.begin(), bytes.end());
}

}  // namespace kelo::hw
