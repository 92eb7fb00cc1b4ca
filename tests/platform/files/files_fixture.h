// A phone in a temporary device folder, attached to the test's thread, with
// helpers to look at the host side of the files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <source_location>
#include <string>
#include <string_view>

#include "files/file_system.h"
#include "kernel/handle_table.h"
#include "kernel/kernel.h"
#include "kernel/thread_context.h"
#include "support/temp_phone.h"
#include "windows.h"

namespace kelo::test {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  FilesTest() {
    attach();
    threadContext().lastError = 0;
  }
  ~FilesTest() override {
    if (attachedHere_) threadContext().phone = nullptr;
  }

  Phone& phone() { return device_.phone(); }
  // Shuts the phone down and boots it again from the same folder, the test's
  // thread attached to the new phone.
  void reboot() {
    if (attachedHere_) threadContext().phone = nullptr;
    device_.reboot();
    attach();
  }
  FileSystem& files() { return device_.phone().files(); }
  const fs::path& root() const { return device_.root(); }
  static DWORD lastError() { return threadContext().lastError; }

  // CloseHandle comes down to this: the handle table drops its reference.
  bool closeHandle(HANDLE handle) { return phone().kernel().handles().close(handle); }
  size_t openHandles() { return phone().kernel().handles().openCount(); }

  HANDLE open(const char16_t* path, DWORD access, DWORD share = 0, DWORD disposition = OPEN_EXISTING) {
    return CreateFileW(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  static void writeHost(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  static std::string readHost(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The names in a host folder (not recursive).
  static std::set<std::string> hostNames(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
  }

  // The device root's host entries, less the files the phone itself keeps there
  // (debug output, registry, attributes).
  std::set<std::string> rootEntries() const {
    std::set<std::string> names = hostNames(root());
    names.erase("debuglog.txt");
    names.erase("registry.reg");
    names.erase(".kelo-attributes");
    return names;
  }

  // Writes through the API, asserting success at the caller's line.
  void writeAll(HANDLE file, std::string_view data,
                const std::source_location where = std::source_location::current()) {
    DWORD written = 0;
    const BOOL ok = WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
    EXPECT_TRUE(ok && written == data.size()) << "WriteFile failed with " << lastError() << " at line " << where.line();
  }
  std::string readAll(HANDLE file, size_t most = 4096) {
    std::string data(most, '\0');
    DWORD read = 0;
    if (!ReadFile(file, data.data(), static_cast<DWORD>(most), &read, nullptr)) return "<read failed>";
    data.resize(read);
    return data;
  }
  // Creates a phone file with this content (and its folders on the host).
  void makeFile(const char16_t* path, std::string_view content,
                const std::source_location where = std::source_location::current()) {
    HANDLE file = open(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "cannot create the file, error " << lastError() << " at line "
                                          << where.line();
    writeAll(file, content, where);
    closeHandle(file);
  }

 private:
  // A TempPhone that attaches its thread needs nothing more; otherwise the
  // thread is given the phone here, which is all the files area asks of it.
  void attach() {
    attachedHere_ = threadContext().phone != &device_.phone();
    if (attachedHere_) threadContext().phone = &device_.phone();
  }

  TempPhone device_;
  bool attachedHere_ = false;
};

}  // namespace kelo::test
