// A port stand-in for the receivers' tests: it records what a receiver hands
// it and draws transmit() when asked.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <span>
#include <string>

#include "hardware/gps/serial_receiver.h"

namespace kelo::hw::test {

class SinkRecorder final : public SerialSink {
 public:
  void receive(std::span<const std::byte> bytes) override {
    std::lock_guard lock(mutex_);
    received_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  void transmitReady() override {
    std::lock_guard lock(mutex_);
    ++ready_;
  }
  std::string received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  int readyCalls() const {
    std::lock_guard lock(mutex_);
    return ready_;
  }

 private:
  mutable std::mutex mutex_;
  std::string received_;
  int ready_ = 0;
};

// Draws up to `size` bytes from a receiver, as a port does, in chunks.
inline std::string draw(SerialReceiver& receiver, size_t size, size_t chunk = 64) {
  std::string drawn;
  std::string buffer(chunk, '\0');
  while (drawn.size() < size) {
    const size_t want = std::min(chunk, size - drawn.size());
    const size_t got = receiver.transmit(std::as_writable_bytes(std::span<char>(buffer.data(), want)));
    if (got == 0) break;
    drawn.append(buffer, 0, got);
  }
  return drawn;
}

}  // namespace kelo::hw::test
