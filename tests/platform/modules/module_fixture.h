// A phone whose \Windows holds the test modules; the test thread is one of its
// threads (TempPhone attaches it).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "debug/debug_log.h"
#include "kernel/kernel.h"
#include "kernel/thread_context.h"
#include "support/temp_phone.h"
#include "windows.h"

namespace kelo::test {

// Makes the calling host thread a thread of the phone's test process while it
// lives.
class PhoneThread {
 public:
  explicit PhoneThread(TempPhone& phone) : attachment_(phone.kernel().attachCurrentThread(phone.testProcessId())) {}

 private:
  Kernel::Attachment attachment_;
};

// Copies a built test module into the phone, under the given phone folder and
// name ("\Windows", "KeloTest.dll" by default).
void installTestModule(const TempPhone& phone, const std::string& built, const std::string& folder = "Windows",
                       const std::string& installed = "");

// An export as the function type it has (through void (*)(), which converts to
// any function pointer type without a warning).
template <class Function>
Function exportAs(FARPROC address) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
}

class ModuleTest : public ::testing::Test {
 protected:
  ModuleTest();

  Phone& phone() { return phone_.phone(); }
  DebugLog& log() { return phone().debug(); }
  // The DllMain lines the test modules printed, in order.
  std::vector<std::string> entryCalls();

  TempPhone phone_;
};

}  // namespace kelo::test
