// Shared pieces of the kernel tests: a phone on the virtual clock whose test
// thread is attached, and threads started from lambdas.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <source_location>
#include <string>
#include <vector>

#include "debug/debug_log.h"
#include "support/temp_phone.h"
#include "windows.h"

namespace kelo::test {

// Starts a platform thread (CreateThread) running body; null on failure.
HANDLE spawn(std::function<DWORD()> body, DWORD flags = 0, DWORD* threadId = nullptr);

// Waits (on the phone's clock) for a thread handle and closes it; returns its
// exit code. Failures name the caller's line.
DWORD joinThread(HANDLE thread, std::source_location where = std::source_location::current());

// Milliseconds on the phone's clock since the fixture started.
class KernelTest : public ::testing::Test {
 protected:
  explicit KernelTest(TempPhoneOptions options = {}) : phone_(options), start_(GetTickCount()) {}
  DWORD elapsed() const { return GetTickCount() - start_; }
  Kernel& kernel() { return phone_.kernel(); }
  // Whether the phone's debug output has a line containing the text.
  bool logged(const char* text) { return phone_.phone().debug().contains(text); }

  TempPhone phone_;
  DWORD start_;
};

// A list that several threads append to.
template <class T>
class Recorder {
 public:
  void add(T value) {
    std::lock_guard lock(mutex_);
    values_.push_back(std::move(value));
  }
  std::vector<T> values() const {
    std::lock_guard lock(mutex_);
    return values_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<T> values_;
};

}  // namespace kelo::test
