// GetProcAddress, GetModuleHandleW, GetModuleFileNameW and executables without a
// file.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>

#include "module_fixture.h"
#include "modules/module_table.h"
#include "phone/phone.h"
#include "strings/unicode.h"
#include "windows.h"

namespace kelo::test {
namespace {

// These tests ask the loader what it knows about modules already in memory and check both the
// answer and the calling thread's last error, read here straight from the thread context. Most
// share a fixture that holds one reference to KeloTest.dll. Checks on the error code clear it
// first where a code left by an earlier call could pass for the new one. The tests further down
// leave the fixture: they pass a process handle as a module, and load the same file in two
// processes to compare the instances.
DWORD lastError() { return threadContext().lastError; }

class ModuleQueryTest : public ModuleTest {
 protected:
  // The base class is built first, so the phone exists and this thread belongs to it when the load
  // runs. A failed load leaves null, which tests that use the module assert on.
  ModuleQueryTest() : module_(LoadLibraryW(u"KeloTest.dll")) {}
  ~ModuleQueryTest() override {
    // Null means the load failed or the test gave the reference back itself. The phone is still
    // alive here, since the base is destroyed after this body.
    if (module_) FreeLibrary(module_);
  }
  HMODULE module_;
};

TEST_F(ModuleQueryTest, GetProcAddressSeesOnlyTheModulesOwnExports) {
  ASSERT_NE(module_, nullptr);
  EXPECT_NE(GetProcAddress(module_, "KeloTestInstance"), nullptr);
  EXPECT_EQ(GetProcAddressW(module_, u"KeloTestInstance"), GetProcAddress(module_, "KeloTestInstance"));
  // Linked against, but not exported by the module.
  for (const char* name : {"NKDbgPrintfW", "malloc", "Missing", "keloTestInstance"}) {
    SCOPED_TRACE(name);
    // Cleared for each name, or the code from the previous round would satisfy the check. The last
    // name differs from the real export only in its first letter's case, so the lookup must be
    // case-sensitive.
    threadContext().lastError = 0;
    EXPECT_EQ(GetProcAddress(module_, name), nullptr);
    EXPECT_EQ(lastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  }
  // An address this small is an export ordinal by Win32 convention, so it must not be read as a
  // string.
  EXPECT_EQ(GetProcAddress(module_, reinterpret_cast<LPCSTR>(1)), nullptr);
  EXPECT_EQ(lastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(GetProcAddress(module_, nullptr), nullptr);
  // A null module is reported as a bad handle, not as a missing name.
  EXPECT_EQ(GetProcAddress(nullptr, "KeloTestInstance"), nullptr);
  EXPECT_EQ(lastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(ModuleQueryTest, GetModuleHandleFindsLoadedModulesWithoutAReference) {
  ASSERT_NE(module_, nullptr);
  // A bare name gets its extension added and case is ignored; the full path on the next line finds
  // the same module.
  EXPECT_EQ(GetModuleHandleW(u"kelotest"), module_);
  EXPECT_EQ(GetModuleHandleW(u"\\windows\\KELOTEST.DLL"), module_);
  EXPECT_EQ(GetModuleHandleW(u"KeloPlain.dll"), nullptr);
  EXPECT_EQ(lastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_TRUE(DisableThreadLibraryCalls(module_));
  // The fixture's load is the only reference, so one call unloads the module. Had the lookups
  // above taken references, the next lookup would still find it.
  EXPECT_TRUE(FreeLibrary(module_));
  EXPECT_EQ(GetModuleHandleW(u"KeloTest.dll"), nullptr);
  EXPECT_FALSE(DisableThreadLibraryCalls(module_));
  // Keeps the destructor from freeing a handle that is already gone.
  module_ = nullptr;
}

TEST_F(ModuleQueryTest, GetModuleFileNameCutsAndTerminates) {
  ASSERT_NE(module_, nullptr);
  const std::string path = "\\Windows\\KeloTest.dll";  // 21 characters
  struct Case {
    DWORD size;
    DWORD result;
    std::string stored;
    DWORD error;
  };
  // The size counts the terminator, so 22 is the smallest that holds all 21 characters. With 21,
  // the call stores 20 characters and a terminator, returns the size it was given and sets the
  // error.
  const Case cases[] = {
      {MAX_PATH, 21, path, 0},
      {22, 21, path, 0},
      {21, 21, path.substr(0, 20), ERROR_INSUFFICIENT_BUFFER},
      {5, 5, "\\Win", ERROR_INSUFFICIENT_BUFFER},
      {1, 1, "", ERROR_INSUFFICIENT_BUFFER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // One element more than the largest size, so the check of the element just past the end stays
    // inside the array even for MAX_PATH.
    std::array<WCHAR, MAX_PATH + 1> buffer;
    buffer.fill(u'#');
    threadContext().lastError = 0;
    EXPECT_EQ(GetModuleFileNameW(module_, buffer.data(), c.size), c.result);
    EXPECT_EQ(toUtf8(buffer.data()), c.stored);
    EXPECT_EQ(buffer[c.size], u'#');
    EXPECT_EQ(lastError(), c.error);
  }
  WCHAR one = u'#';
  // With size 0 there is no room even for a terminator, so nothing is written and the result is 0
  // instead of a cut length.
  EXPECT_EQ(GetModuleFileNameW(module_, &one, 0), 0u);
  EXPECT_EQ(one, u'#');
  EXPECT_EQ(lastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST_F(ModuleQueryTest, AnExecutableWithoutAFileHasAModuleHandle) {
  HINSTANCE program = phone().modules().registerExecutable(u"\\Windows\\Camera.exe");
  ASSERT_NE(program, nullptr);
  EXPECT_NE(program, module_);
  WCHAR path[MAX_PATH];
  EXPECT_EQ(GetModuleFileNameW(program, path, MAX_PATH), 19u);
  EXPECT_EQ(toUtf8(path), "\\Windows\\Camera.exe");
  EXPECT_EQ(GetModuleHandleW(u"camera.exe"), program);
  // The handle is valid but has nothing to export, so the error is about the name and not the
  // handle.
  EXPECT_EQ(GetProcAddress(program, "WinMain"), nullptr);
  EXPECT_EQ(lastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  // Giving up the handle also forgets the path, which is why the next query returns 0.
  EXPECT_TRUE(FreeLibrary(program));
  EXPECT_EQ(GetModuleFileNameW(program, path, MAX_PATH), 0u);
}

TEST_F(ModuleQueryTest, NullNamesTheCallingProcesssExecutable) {
  WCHAR path[MAX_PATH];
  EXPECT_EQ(GetModuleFileNameW(nullptr, path, MAX_PATH), 21u);
  EXPECT_EQ(toUtf8(path), "\\Windows\\kelotest.exe");
  HMODULE executable = GetModuleHandleW(nullptr);
  ASSERT_NE(executable, nullptr);
  EXPECT_NE(executable, module_);
  EXPECT_EQ(GetModuleHandleW(nullptr), executable);
  EXPECT_EQ(GetModuleFileNameW(executable, path, MAX_PATH), 21u);
  // The program and the test DLL differ only in extension, so the lookup must compare it.
  EXPECT_EQ(GetModuleHandleW(u"kelotest.exe"), executable);

  // A host thread that is no platform thread has no process.
  std::thread([] {
    WCHAR unused[MAX_PATH];
    EXPECT_EQ(GetModuleHandleW(nullptr), nullptr);
    EXPECT_EQ(GetModuleFileNameW(nullptr, unused, MAX_PATH), 0u);
  }).join();
}

}  // namespace
}  // namespace kelo::test

namespace kelo::test {
namespace {

TEST(ProcessFileNameTest, AProcessHandleNamesItsExecutable) {
  TempPhone phone;
  auto started = phone.phone().kernel().createProcess(u"\\Windows\\Welcome.exe", u"");
  HANDLE process = OpenProcess(0, FALSE, started.id);
  ASSERT_NE(process, nullptr);
  WCHAR path[MAX_PATH];
  // A process handle is accepted in place of a module handle; 20 is the length of the path given
  // to createProcess.
  EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(process), path, MAX_PATH), 20u);
  EXPECT_EQ(std::u16string(path), u"\\Windows\\Welcome.exe");
  CloseHandle(process);
  CloseHandle(started.handle);
  EXPECT_EQ(OpenProcess(0, FALSE, 9999), nullptr) << "no such process";
}

}  // namespace
}  // namespace kelo::test

namespace kelo::test {
namespace {

// Each process has its own instance of a module: its own handle and its own
// globals, even when the file is the same.
TEST_F(ModuleTest, EachProcessGetsItsOwnInstance) {
  HMODULE here = LoadLibraryW(u"KeloTest.dll");
  ASSERT_NE(here, nullptr);
  void* hereSymbol = reinterpret_cast<void*>(GetProcAddress(here, "KeloTestInstance"));
  HMODULE there = nullptr;
  void* thereSymbol = nullptr;
  HMODULE thereAgain = nullptr;
  auto process = phone().kernel().createProcess(u"\\Windows\\other.exe", u"");
  uint32_t error = 0;
  // The lambda writes to locals of this test by reference from another thread, so they may be read
  // only after the wait below.
  auto thread = phone().kernel().startThread({[&] {
                                                there = LoadLibraryW(u"KeloTest.dll");
                                                thereAgain = GetModuleHandleW(u"KeloTest.dll");
                                                thereSymbol = reinterpret_cast<void*>(
                                                    GetProcAddress(there, "KeloTestInstance"));
                                                FreeLibrary(there);
                                                return uint32_t{0};
                                              },
                                              process.id, false},
                                             error);
  ASSERT_NE(thread, nullptr);
  // Waiting on the process lets its thread finish first; the limit keeps a hang from blocking the
  // whole run.
  EXPECT_EQ(WaitForSingleObject(process.handle, 10000), WAIT_OBJECT_0);
  CloseHandle(process.handle);
  ASSERT_NE(there, nullptr);
  EXPECT_NE(there, here);
  EXPECT_EQ(thereAgain, there);
  // This process still holds its module, so the two addresses cannot match merely because memory
  // was reused.
  EXPECT_NE(thereSymbol, hereSymbol) << "a separate copy of the code and its data";
  // The other process's load and free leave this process's lookup unchanged.
  EXPECT_EQ(GetModuleHandleW(u"KeloTest.dll"), here);
  FreeLibrary(here);
}

}  // namespace
}  // namespace kelo::test
