// A phone on the virtual clock with a virtual serial device plugged into COM1:,
// the test's thread attached, and the helpers the serial tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <source_location>
#include <string>

#include "hardware/gps/virtual_serial_device.h"
#include "kernel/kernel.h"
#include "kernel/thread.h"
#include "serial/serial_ports.h"
#include "support/temp_phone.h"
#include "windows.h"

namespace kelo::test {

class SerialTest : public ::testing::Test {
 protected:
  static constexpr const char16_t* kPort = u"COM1:";

  explicit SerialTest(TempPhoneOptions options = {}) : phone_(options) {
    EXPECT_EQ(attachReceiver(phone(), kPort, device_), static_cast<DWORD>(ERROR_SUCCESS));
  }
  ~SerialTest() override { detachReceiver(phone(), kPort); }

  Phone& phone() { return phone_.phone(); }
  hw::VirtualSerialDevice& device() { return *device_; }

  // The phone's time since boot, in 100 ns ticks.
  int64_t now() { return phone().kernel().clock().sinceBoot().count(); }

  HANDLE openPort(const char16_t* name = kPort, DWORD access = GENERIC_READ | GENERIC_WRITE,
                  std::source_location where = std::source_location::current()) {
    HANDLE port = CreateFileW(name, access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(port, INVALID_HANDLE_VALUE) << "at line " << where.line() << ", error " << GetLastError();
    return port;
  }

  // The set-up of the camera's GPS reader: 4800 8N1, EV_RXCHAR, reads that
  // return at once with what has arrived.
  static bool configureLikeGpsReader(HANDLE port) {
    if (!SetupComm(port, 4096, 1024)) return false;
    if (!PurgeComm(port, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR)) return false;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port, &dcb)) return false;
    dcb.fBinary = TRUE;
    dcb.fParity = TRUE;
    dcb.BaudRate = CBR_4800;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    if (!SetCommState(port, &dcb)) return false;
    if (!SetCommMask(port, EV_RXCHAR)) return false;
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    return SetCommTimeouts(port, &timeouts) != FALSE;
  }

  static bool setTimeouts(HANDLE port, DWORD interval, DWORD multiplier, DWORD constant) {
    COMMTIMEOUTS timeouts{interval, multiplier, constant, 0, 0};
    return SetCommTimeouts(port, &timeouts) != FALSE;
  }

  // The bytes waiting in the port (ClearCommError's cbInQue).
  static DWORD queued(HANDLE port) {
    COMSTAT status{};
    EXPECT_TRUE(ClearCommError(port, nullptr, &status));
    return status.cbInQue;
  }

  // Reads up to `size` bytes with the port's time-outs.
  static std::string readText(HANDLE port, size_t size) {
    std::string text(size, '\0');
    DWORD done = 0;
    EXPECT_TRUE(ReadFile(port, text.data(), static_cast<DWORD>(size), &done, nullptr)) << GetLastError();
    text.resize(done);
    return text;
  }

  // A platform thread of the test's process running body; its handle, which
  // the caller passes to join().
  HANDLE spawn(std::function<void()> body, std::source_location where = std::source_location::current()) {
    uint32_t error = 0;
    auto thread = phone().kernel().startThread({[body = std::move(body)] {
                                                  body();
                                                  return uint32_t{0};
                                                }},
                                               error);
    EXPECT_NE(thread, nullptr) << "at line " << where.line() << ", error " << error;
    return thread ? phone().kernel().handles().insert(thread) : nullptr;
  }
  // Waits for the thread on the phone's clock, as a host join would stop time.
  static void join(HANDLE thread, std::source_location where = std::source_location::current()) {
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0) << "at line " << where.line();
    CloseHandle(thread);
  }

  TempPhone phone_;
  std::shared_ptr<hw::VirtualSerialDevice> device_ = std::make_shared<hw::VirtualSerialDevice>();
};

}  // namespace kelo::test
