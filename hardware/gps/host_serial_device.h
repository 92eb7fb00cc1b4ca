// A real receiver: a host serial device or pseudo-terminal, opened raw at 4800
// baud 8N1 with termios. While it is plugged into a phone's port a host thread
// reads it and hands every byte to the port as it comes, and what the phone
// writes to the port is written to the device.
//
// Its timing is the host's: bytes arrive when the host reads them, whatever the
// phone's clock says. On the virtual clock the phone's time may jump past them
// (the reading thread is no platform thread), so use it on the real clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "hardware/gps/serial_receiver.h"

namespace kelo::hw {

// Thread-safe.
class HostSerialDevice final : public SerialReceiver {
 public:
  static constexpr uint32_t kBaudRate = 4800;

  struct Opened {
    std::shared_ptr<HostSerialDevice> device;
    std::string error;  // set when device is null
  };
  // Opens a terminal device (anything else is refused) without making it the
  // process's controlling terminal.
  static Opened open(const std::filesystem::path& device);

  // Unplugs (joining the reading thread) and closes the device.
  ~HostSerialDevice() override;
  HostSerialDevice(const HostSerialDevice&) = delete;
  HostSerialDevice& operator=(const HostSerialDevice&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Why the reading stopped (the device hung up or failed), or empty. The port
  // hears of it as a hang-up.
  std::string failure() const;

  // Plugging in drops what the device sent before and starts the reading
  // thread; unplugging stops it before returning.
  void connect(std::shared_ptr<SerialSink> sink) override;
  // Queued and written by the reading thread, so the caller never waits on the
  // device; bytes written while unplugged are dropped.
  void fromPort(std::span<const std::byte> bytes) override;

  struct Token {};
  HostSerialDevice(Token, std::filesystem::path path, int fd, int wakeRead, int wakeWrite);

 private:
  void run(std::shared_ptr<SerialSink> sink);
  void stop();
  void wake() const;

  const std::filesystem::path path_;
  const int fd_;
  const int wakeRead_;   // the reading thread's poll wakes on this pipe
  const int wakeWrite_;

  std::mutex connectMutex_;  // serialises connect()
  std::thread reader_;

  mutable std::mutex mutex_;  // what follows
  bool stopping_ = false;
  bool plugged_ = false;
  std::vector<std::byte> toDevice_;
  std::string failure_;
};

}  // namespace kelo::hw
