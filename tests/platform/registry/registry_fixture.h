// Shared helpers of the registry tests: a phone attached to the test's thread, and
// value bytes built from text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/thread_context.h"
#include "registry/registry.h"
#include "support/temp_phone.h"
#include "windows.h"

namespace kelo::test {

// The UTF-16LE bytes of a text, with its terminator unless told otherwise.
inline std::vector<uint8_t> utf16Bytes(std::u16string_view text, bool terminator = true) {
  std::vector<uint8_t> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  if (terminator) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

inline std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A phone in a temporary folder whose registry the test's thread reaches through
// the API. TempPhone attaches the thread to its phone; where it has not, the
// fixture names the phone in the thread's context itself and clears it again.
class RegistryPhoneTest : public ::testing::Test {
 protected:
  void SetUp() override { attach(); }
  void TearDown() override {
    if (namedHere_) threadContext().phone = nullptr;
  }

  void attach() {
    if (currentPhone() == &phone_.phone()) return;
    threadContext().phone = &phone_.phone();
    namedHere_ = true;
  }
  void reboot() {
    phone_.reboot();
    attach();
  }
  Registry& registry() { return phone_.phone().registry(); }
  std::filesystem::path hive() const { return phone_.root() / Phone::kHiveName; }

  // Creates (or opens) a key and returns its handle; fails the test otherwise.
  HKEY create(HKEY root, const char16_t* path, DWORD options = REG_OPTION_NON_VOLATILE) {
    HKEY key = nullptr;
    const LONG status = RegCreateKeyExW(root, path, 0, nullptr, options, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    EXPECT_EQ(status, ERROR_SUCCESS);
    return key;
  }

  TempPhone phone_;
  bool namedHere_ = false;
};

}  // namespace kelo::test
