// A phone on the virtual clock with its device services, the test's thread
// attached, and platform threads started from lambdas.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <source_location>

#include "debug/debug_log.h"
#include "kernel/thread.h"
#include "kernel/thread_context.h"
#include "power/device_services.h"
#include "support/temp_phone.h"
#include "windows.h"

namespace kelo::test {

class PowerTest : public ::testing::Test {
 protected:
  PowerTest() { threadContext().lastError = 0; }

  Phone& phone() { return phone_.phone(); }
  DeviceServices& services() { return DeviceServices::of(phone()); }
  hw::PhoneHardware& hardware() { return services().hardware(); }
  static DWORD lastError() { return GetLastError(); }
  bool logged(const char* text) { return phone().debug().contains(text); }

  // A platform thread of the test's process running body; its handle, which
  // the caller waits for and closes.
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
  void join(HANDLE thread, std::source_location where = std::source_location::current()) {
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0) << "at line " << where.line();
    CloseHandle(thread);
  }

  TempPhone phone_;
};

}  // namespace kelo::test
