// LoadLibraryW and FreeLibrary: finding the file, DllMain, references, phones.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "module_fixture.h"
#include "debug/debug_log.h"
#include "kernel/kernel.h"
#include "modules/module_table.h"
#include "phone/phone.h"
#include "strings/unicode.h"
#include "windows.h"

namespace kelo::test {
namespace {

namespace fs = std::filesystem;

// Reads the slot of the calling thread, so it tells only about calls made on that same thread.
DWORD lastError() { return threadContext().lastError; }

using LoadLibraryTest = ModuleTest;

TEST_F(LoadLibraryTest, AttachesAfterTheLoadAndDetachesBeforeTheUnload) {
  HMODULE module = LoadLibraryW(u"KeloTest.dll");
  ASSERT_NE(module, nullptr);
  // The path in the line comes from GetModuleFileNameW called inside DllMain, so the module must
  // already be known by its handle while it is still attaching.
  EXPECT_EQ(entryCalls(), std::vector<std::string>{"\\Windows\\KeloTest.dll: DllMain 1 reserved 0"});
  auto instance = exportAs<HINSTANCE (*)()>(GetProcAddress(module, "KeloTestInstance"));
  ASSERT_NE(instance, nullptr);
  // The module stored this value in DllMain on attach, so equality shows that DllMain received the
  // very handle LoadLibraryW returned.
  EXPECT_EQ(instance(), module);

  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(entryCalls(), (std::vector<std::string>{"\\Windows\\KeloTest.dll: DllMain 1 reserved 0",
                                                    "\\Windows\\KeloTest.dll: DllMain 0 reserved 0"}));
  EXPECT_EQ(phone().modules().loadedCount(), 0u);
}

TEST_F(LoadLibraryTest, NamesResolveWithoutRegardToCase) {
  HMODULE module = LoadLibraryW(u"KeloTest.dll");
  ASSERT_NE(module, nullptr);
  const WCHAR* names[] = {
      u"kelotest.DLL", u"KELOTEST", u"\\Windows\\KeloTest.dll", u"\\WINDOWS\\kelotest.dll",
      u"Windows\\KeloTest.dll", u"\\Windows\\\\.\\KeloTest.dll", u"KeloTest.dll.",
  };
  // Every spelling must yield the same handle, and each successful load adds a reference that has
  // to be freed below.
  for (const WCHAR* name : names) {
    SCOPED_TRACE(toUtf8(name));
    EXPECT_EQ(LoadLibraryW(name), module);
  }
  WCHAR path[MAX_PATH];
  // The length leaves out the terminator: 9 characters for "\Windows\" and 12 for "KeloTest.dll"
  // make 21.
  EXPECT_EQ(GetModuleFileNameW(module, path, MAX_PATH), 21u);
  EXPECT_EQ(toUtf8(path), "\\Windows\\KeloTest.dll");
  // The bound is inclusive on purpose: seven names plus the first load make eight references, so i
  // runs from 0 to 7.
  for (size_t i = 0; i <= std::size(names); ++i) EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(phone().modules().loadedCount(), 0u);
}

TEST_F(LoadLibraryTest, RefusesWhatIsNotAModuleInsideTheRoot) {
  // This file is found but is no module, which separates ERROR_BAD_EXE_FORMAT from
  // ERROR_MOD_NOT_FOUND in the table below.
  std::ofstream(phone_.root() / "Windows" / "notes.dll") << "just text";
  fs::create_directories(phone_.root() / "Windows" / "folder.dll");
  std::error_code ec;
  // A host link in the device folder that points outside it.
  fs::create_symlink(fs::path(KELO_TEST_MODULE_DIR) / "KeloTest.dll", phone_.root() / "Windows" / "Escape.dll", ec);
  // Without the link, the Escape.dll case would pass merely because the file is missing.
  ASSERT_FALSE(ec) << ec.message();
  // Truncated copies of a module: its segments, or its headers too, end beyond
  // the file; the host loader would fault on them.
  const fs::path module = fs::path(KELO_TEST_MODULE_DIR) / "KeloTest.dll";
  // Both pairs must deduce to one type, hence the ul suffix: it matches what fs::file_size returns
  // where uintmax_t is unsigned long.
  for (const auto& [name, size] : {std::pair{"Half.dll", fs::file_size(module) / 2}, std::pair{"Head.dll", 100ul}}) {
    fs::copy_file(module, phone_.root() / "Windows" / name);
    fs::resize_file(phone_.root() / "Windows" / name, size);
  }

  struct Case {
    const WCHAR* name;
    DWORD error;
  };
  // KeloTest.dll does exist in \Windows, so the path cases fail for their form: a ".." is refused
  // even where it would lead back to the file, and so are a forward slash and a drive letter.
  const Case cases[] = {
      {u"Missing.dll", ERROR_MOD_NOT_FOUND},
      {u"", ERROR_MOD_NOT_FOUND},
      {u"KeloTest.", ERROR_MOD_NOT_FOUND},  // a final dot: no ".dll" is added
      {u"\\Windows\\..\\Windows\\KeloTest.dll", ERROR_MOD_NOT_FOUND},
      {u"..\\KeloTest.dll", ERROR_MOD_NOT_FOUND},
      {u"\\Windows/KeloTest.dll", ERROR_MOD_NOT_FOUND},
      {u"C:\\Windows\\KeloTest.dll", ERROR_MOD_NOT_FOUND},
      {u"\\Windows\\folder.dll", ERROR_MOD_NOT_FOUND},
      {u"Escape.dll", ERROR_MOD_NOT_FOUND},
      {u"notes.dll", ERROR_BAD_EXE_FORMAT},
      {u"Half.dll", ERROR_BAD_EXE_FORMAT},
      {u"Head.dll", ERROR_BAD_EXE_FORMAT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toUtf8(c.name));
    // Cleared for each case, since neighbouring cases expect the same code and a stale one would
    // hide a call that sets none.
    threadContext().lastError = 0;
    EXPECT_EQ(LoadLibraryW(c.name), nullptr);
    EXPECT_EQ(lastError(), c.error);
  }
  for (const char* name : {"\\Windows\\Half.dll is damaged", "\\Windows\\Head.dll is damaged"})
    EXPECT_TRUE(phone().debug().contains(std::string_view(name))) << name;
  // Null is a bad parameter, unlike the empty name above, which is simply not found.
  EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
  EXPECT_EQ(lastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(phone().modules().loadedCount(), 0u);
}

TEST_F(LoadLibraryTest, ReferencesKeepTheModuleUntilTheLastFree) {
  HMODULE first = LoadLibraryW(u"KeloTest.dll");
  HMODULE second = LoadLibraryW(u"KeloTest.dll");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_TRUE(FreeLibrary(first));
  // One of the two references is left, so exports still resolve and no detach line has been
  // printed.
  EXPECT_NE(GetProcAddress(first, "KeloTestNextCount"), nullptr);
  EXPECT_EQ(entryCalls().size(), 1u);
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(entryCalls().size(), 2u);

  // The handle is stale now, and stays so after the module comes back.
  EXPECT_FALSE(FreeLibrary(first));
  EXPECT_EQ(lastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GetProcAddress(first, "KeloTestNextCount"), nullptr);
  EXPECT_EQ(lastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  HMODULE again = LoadLibraryW(u"KeloTest.dll");
  ASSERT_NE(again, nullptr);
  // A fresh handle value is what keeps the old one stale: if it were reused, the next
  // FreeLibrary(first) would drop the reference held by again.
  EXPECT_NE(again, first);
  EXPECT_FALSE(FreeLibrary(first));
  EXPECT_TRUE(FreeLibrary(again));
  EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST_F(LoadLibraryTest, AModuleThatRefusesToAttachIsDetachedAndUnloaded) {
  EXPECT_EQ(LoadLibraryW(u"KeloRefuses.dll"), nullptr);
  EXPECT_EQ(lastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
  // DllMain prints before it returns FALSE, and the loader still calls it once more with reason 0
  // before unloading.
  EXPECT_EQ(entryCalls(), (std::vector<std::string>{"\\Windows\\KeloRefuses.dll: DllMain 1 reserved 0",
                                                    "\\Windows\\KeloRefuses.dll: DllMain 0 reserved 0"}));
  EXPECT_EQ(phone().modules().loadedCount(), 0u);
  EXPECT_EQ(GetModuleHandleW(u"KeloRefuses.dll"), nullptr);
}

TEST_F(LoadLibraryTest, AModuleWithoutDllMainLoads) {
  HMODULE module = LoadLibraryW(u"KeloPlain.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_TRUE(entryCalls().empty());
  // Confirms that the empty call list comes from a missing entry point, not from a lost debug
  // line.
  EXPECT_EQ(GetProcAddress(module, "DllMain"), nullptr);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(LoadLibraryTest, DllMainMayLoadAnotherModule) {
  HMODULE module = LoadLibraryW(u"KeloNests.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_NE(GetModuleHandleW(u"KeloPlain.dll"), nullptr);
  EXPECT_EQ(phone().modules().loadedCount(), 2u);
  EXPECT_TRUE(FreeLibrary(module));
  // One free takes the count from 2 to 0, because the outer module releases the nested one in its
  // own detach call.
  EXPECT_EQ(phone().modules().loadedCount(), 0u);
}

TEST_F(LoadLibraryTest, ABareNameSearchesTheExecutablesFolderThenWindows) {
  installTestModule(phone_, "KeloTest.dll", "Program Files", "Elsewhere.dll");
  // A different module under the name KeloTest.dll now sits in \Program Files as well as in
  // \Windows, so the path reported after a load tells which folder was searched first.
  installTestModule(phone_, "KeloPlain.dll", "Program Files", "KeloTest.dll");
  // The test's own process runs "\Windows\kelotest.exe": \Program Files is not searched.
  EXPECT_EQ(LoadLibraryW(u"Elsewhere.dll"), nullptr);

  const auto camera = phone().kernel().createProcess(u"\\Program Files\\Camera.exe", u"");
  // Only the process id is needed from here on, to attach a thread to it.
  phone().kernel().handles().close(camera.handle);
  // The folder searched follows the process of the calling thread, so a second thread joins the
  // camera process while the test thread stays in its own.
  std::thread([&] {
    Kernel::Attachment attached = phone().kernel().attachCurrentThread(camera.id);
    ASSERT_TRUE(attached);
    WCHAR path[MAX_PATH];
    for (const WCHAR* name : {u"Elsewhere.dll", u"KeloTest.dll"}) {
      HMODULE module = LoadLibraryW(name);
      ASSERT_NE(module, nullptr);
      GetModuleFileNameW(module, path, MAX_PATH);
      EXPECT_EQ(toUtf8(path), "\\Program Files\\" + toUtf8(name));
      // Must be freed before the test thread loads KeloTest.dll below: a loaded module is found by
      // its bare name, which would bypass the folder search.
      EXPECT_TRUE(FreeLibrary(module));
    }
  }).join();

  HMODULE module = LoadLibraryW(u"KeloTest.dll");
  ASSERT_NE(module, nullptr);
  WCHAR path[MAX_PATH];
  GetModuleFileNameW(module, path, MAX_PATH);
  EXPECT_EQ(toUtf8(path), "\\Windows\\KeloTest.dll");
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(LoadLibraryTest, ALoadedModuleIsFoundByItsBareNameWhereverItCameFrom) {
  installTestModule(phone_, "KeloTest.dll", "Program Files", "Elsewhere.dll");
  HMODULE module = LoadLibraryW(u"\\Program Files\\Elsewhere.dll");
  ASSERT_NE(module, nullptr);
  // Neither searched folder holds this file, so the bare name can only match the module already
  // loaded.
  EXPECT_EQ(LoadLibraryW(u"elsewhere"), module);
  EXPECT_EQ(GetModuleHandleW(u"Elsewhere.dll"), module);
  EXPECT_EQ(GetModuleHandleW(u"\\program files\\.\\ELSEWHERE.DLL"), module);
  // Two frees match the two LoadLibraryW calls; GetModuleHandleW adds no reference, or the module
  // would still be found afterwards.
  FreeLibrary(module);
  FreeLibrary(module);
  EXPECT_EQ(GetModuleHandleW(u"Elsewhere.dll"), nullptr);
}

TEST_F(LoadLibraryTest, EachPhoneRunsItsOwnCopy) {
  HMODULE mine = LoadLibraryW(u"KeloTest.dll");
  ASSERT_NE(mine, nullptr);
  auto count = exportAs<int (*)()>(GetProcAddress(mine, "KeloTestNextCount"));
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(count(), 2);

  // The second phone lives on a thread of its own, so that the test thread stays
  // with the first.
  std::thread([&] {
    TempPhone other;  // attaches this thread
    installTestModule(other, "KeloTest.dll");
    HMODULE theirs = LoadLibraryW(u"KeloTest.dll");
    ASSERT_NE(theirs, nullptr);
    EXPECT_NE(theirs, mine);
    auto otherCount = exportAs<int (*)()>(GetProcAddress(theirs, "KeloTestNextCount"));
    ASSERT_NE(otherCount, nullptr);
    // Distinct export addresses show two separate images, so the counter starts at 1 here although
    // the first phone has already counted to 2.
    EXPECT_NE(otherCount, count);
    EXPECT_EQ(otherCount(), 1);
    // A handle of the first phone means nothing to the second.
    WCHAR path[MAX_PATH];
    EXPECT_EQ(GetModuleFileNameW(mine, path, MAX_PATH), 0u);
    EXPECT_EQ(threadContext().lastError, static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(FreeLibrary(theirs));
  }).join();
  // Continues from 2, untouched by the call made in the other phone's copy.
  EXPECT_EQ(count(), 3);
  EXPECT_TRUE(FreeLibrary(mine));
}

TEST_F(LoadLibraryTest, ShutdownDetachesWhatIsStillLoaded) {
  ASSERT_NE(LoadLibraryW(u"KeloTest.dll"), nullptr);
  // Has no DllMain and so prints nothing; it is here to be unloaded at shutdown without an entry
  // point.
  ASSERT_NE(LoadLibraryW(u"KeloPlain.dll"), nullptr);
  phone_.reboot();
  std::ifstream file(phone_.root() / "debuglog.txt");
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // A shutdown passes a non-null reserved argument, printed as 1, where FreeLibrary gives 0. The
  // text ends in a bare newline although the module prints a carriage return too.
  EXPECT_NE(text.find("\\Windows\\KeloTest.dll: DllMain 0 reserved 1\n"), std::string::npos) << text;
  EXPECT_EQ(phone().modules().loadedCount(), 0u);
}

TEST_F(LoadLibraryTest, ThreadsLoadAndFreeTogether) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this] {
      PhoneThread attached(phone_);
      for (int i = 0; i < kRounds; ++i) {
        HMODULE module = LoadLibraryW(u"KeloTest.dll");
        ASSERT_NE(module, nullptr);
        ASSERT_NE(GetProcAddress(module, "KeloTestInstance"), nullptr);
        // An ASSERT inside the lambda ends only that thread's work; the other threads and the
        // checks after the join still run.
        ASSERT_TRUE(FreeLibrary(module));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(phone().modules().loadedCount(), 0u);
  const auto calls = entryCalls();
  ASSERT_FALSE(calls.empty());
  // The number of calls varies with timing: overlapping loads share one attach, so 8 threads of 40
  // rounds give at most 320 attach and detach pairs. Only the pairing is fixed.
  EXPECT_EQ(calls.size() % 2, 0u);
  // Strict alternation shows that a new copy never attaches before the previous one has detached.
  for (size_t i = 0; i < calls.size(); ++i)
    EXPECT_EQ(calls[i], i % 2 == 0 ? "\\Windows\\KeloTest.dll: DllMain 1 reserved 0"
                                   : "\\Windows\\KeloTest.dll: DllMain 0 reserved 0");
}

// Uses plain TEST, since the fixture would attach the test thread to a phone, and a new thread,
// whose context names none.
TEST(LoadLibraryWithoutPhone, FailsOnAThreadOfNoPhone) {
  std::thread([] {
    EXPECT_EQ(LoadLibraryW(u"KeloTest.dll"), nullptr);
    EXPECT_EQ(threadContext().lastError, static_cast<DWORD>(ERROR_NOT_READY));
  }).join();
}

}  // namespace
}  // namespace kelo::test
