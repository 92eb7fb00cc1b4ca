// The stream driver of a serial port: CreateFileW on the port's name opens a
// session of the port, ReadFile and WriteFile reach it, and the communication
// calls find it behind the handle.
#pragma once

#include <cstdint>
#include <memory>

#include "files/stream_device.h"
#include "serial/serial_port.h"

namespace kelo {

// One open of a port: the session and the port it belongs to.
class SerialOpen final : public StreamDeviceOpen {
 public:
  SerialOpen(std::shared_ptr<SerialPort> port, uint64_t session) : port_(std::move(port)), session_(session) {}
  // Also ends a session that never got its handle. Closing twice does nothing more.
  ~SerialOpen() override { port_->close(session_); }
  SerialOpen(const SerialOpen&) = delete;
  SerialOpen& operator=(const SerialOpen&) = delete;

  const std::shared_ptr<SerialPort>& port() const { return port_; }
  uint64_t session() const { return session_; }

  DWORD read(std::span<std::byte> buffer, size_t& done) override { return port_->read(session_, buffer, done); }
  DWORD write(std::span<const std::byte> buffer, size_t& done) override {
    return port_->write(session_, buffer, done);
  }
  void close() override { port_->close(session_); }

 private:
  const std::shared_ptr<SerialPort> port_;
  const uint64_t session_;
};

class SerialDriver final : public StreamDriver {
 public:
  explicit SerialDriver(std::shared_ptr<SerialPort> port) : port_(std::move(port)) {}

  const std::shared_ptr<SerialPort>& port() const { return port_; }
  // The share mode does not matter: a port has one open at a time.
  FileResult<std::unique_ptr<StreamDeviceOpen>> open(DWORD access, DWORD shareMode) override;

 private:
  const std::shared_ptr<SerialPort> port_;
};

}  // namespace kelo
