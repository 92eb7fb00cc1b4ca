// A phone with the built deliverables installed, the test's thread attached
// and COM started, and what the tests of both extensions share.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "objbase.h"
#include "phone/phone.h"
#include "registry/registry.h"
#include "shell/shell_state.h"
#include "support/temp_phone.h"
#include "windows.h"

namespace kelo::test {

// A test's own object of one interface that counts its references, so that a
// test sees what an extension holds and lets go. It starts with one, the test's.
template <class Interface, const IID& kInterfaceId>
class CountedObject : public Interface {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == kInterfaceId) {
      *object = this;
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override { return --references_; }
  ULONG references() const { return references_; }

 protected:
  ~CountedObject() = default;

 private:
  ULONG references_ = 1;
};

class ShellExtTest : public ::testing::Test {
 protected:
  ShellExtTest() : phone_(TempPhoneOptions{.installImage = true}) {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    // The programs the extensions start, so that their starts are recorded.
    for (const char16_t* path : {u"\\Windows\\Camera.exe", u"\\Windows\\pimg.exe"})
      programs().add(path, [](const std::u16string&) { return 0; });
  }
  ~ShellExtTest() override { CoUninitialize(); }

  Phone& phone() { return phone_.phone(); }
  ProgramTable& programs() { return ShellState::of(phone()).programs(); }
  std::filesystem::path windowsFolder() { return phone_.root() / "Windows"; }

  // Installs the test's label library in \Windows under `name` (nothing for an
  // empty name after removing it).
  void installLabelLibrary(const char* name) {
    std::filesystem::copy_file(std::filesystem::path(KELO_SHELLEXT_TEST_MODULE_DIR) / "KeloLabel.dll",
                               windowsFolder() / name, std::filesystem::copy_options::overwrite_existing);
  }
  void removeFile(const char* name) { std::filesystem::remove(windowsFolder() / name); }

  // The command lines each program was started with, in order.
  std::vector<std::u16string> startsOf(std::u16string_view program) {
    std::vector<std::u16string> lines;
    for (const auto& start : programs().starts())
      if (start.path == program) lines.push_back(start.commandLine);
    return lines;
  }

  // An export of one key and what is below it ("" when the key is missing).
  std::string exported(const char* key) {
    const auto subtree = Registry::parseKeyName(key);
    EXPECT_TRUE(subtree.has_value()) << key;
    if (!subtree) return "";
    return phone().registry().exportText(*subtree).value_or("");
  }

  template <class Function>
  Function moduleExport(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
  }

  // Runs the messages waiting for the test's thread.
  static void pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }

  TempPhone phone_;
};

}  // namespace kelo::test
