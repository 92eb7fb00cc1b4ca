/*
 * Exercises COM object creation on a temporary phone, through classes registered in code and
 * through server DLLs listed in the registry. A creation request tries the built-in classes first,
 * then loads the DLL named under the class's InprocServer32 key and asks it for a class object.
 * Loaded servers stay in the phone's module table until CoFreeUnusedLibraries finds them without
 * objects or locks, so the tests compare module counts before and after. Failed requests must
 * clear the out pointer and leave no object or module behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "com/class_registry.h"
#include "com/com_object.h"
#include "modules/module_table.h"
#include "objbase.h"
#include "support/temp_phone.h"
#include "test_server/test_server.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;

// {5E1C0A20-3B7D-4C2E-9A61-0D4F7B8E2C01}
constexpr CLSID kBuiltInClass = {0x5E1C0A20, 0x3B7D, 0x4C2E, {0x9A, 0x61, 0x0D, 0x4F, 0x7B, 0x8E, 0x2C, 0x01}};
// {5E1C0A21-3B7D-4C2E-9A61-0D4F7B8E2C01}
constexpr CLSID kUnknownClass = {0x5E1C0A21, 0x3B7D, 0x4C2E, {0x9A, 0x61, 0x0D, 0x4F, 0x7B, 0x8E, 0x2C, 0x01}};
// {5E1C0A22-3B7D-4C2E-9A61-0D4F7B8E2C01}: registered, but served by no module.
constexpr CLSID kOrphanClass = {0x5E1C0A22, 0x3B7D, 0x4C2E, {0x9A, 0x61, 0x0D, 0x4F, 0x7B, 0x8E, 0x2C, 0x01}};

// A built-in object that reports its own destruction.
class Tally final : public kelo::SingleInterfaceObject<IKeloCounter, IID_IKeloCounter> {
 public:
  explicit Tally(bool& destroyed) : destroyed_(destroyed) {}
  // Counting starts at 101, while the DLL's counters start at 1, so the first value tells which
  // implementation answered.
  int Next() override { return 100 + ++count_; }

 private:
  // Being private, the destructor cannot be called by a test; the object goes away through
  // Release.
  ~Tally() override { destroyed_ = true; }
  // The flag is written during destruction, so it has to outlive the object.
  bool& destroyed_;
  int count_ = 0;
};

class ClassRegistryTest : public ::testing::Test {
 protected:
  ClassRegistryTest() {
    const fs::path windows = phone_.root() / "Windows";
    fs::create_directories(windows);
    // The DLLs are copied into the phone's own file tree because the registry names them by device
    // paths such as \Windows\KeloCounter.dll.
    for (const char* name : {"KeloCounter.dll", "KeloNoClass.dll"})
      fs::copy_file(fs::path(KELO_COM_TEST_SERVER_DIR) / name, windows / name);
    // A fatal ASSERT returns from its function and so cannot be used in a constructor.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  }
  // This body runs before the members are destroyed, so the phone still exists while COM shuts
  // down.
  ~ClassRegistryTest() override { CoUninitialize(); }

  // Lists the class under HKCR\CLSID with the given server path as the default
  // value of its InprocServer32 key (no value at all for a null path).
  static void registerServer(REFCLSID clsid, const char16_t* path) {
    WCHAR text[40];
    // A GUID in braces has 38 characters; the returned 39 includes the terminator, and the buffer
    // of 40 holds it.
    ASSERT_EQ(StringFromGUID2(clsid, text, 40), 39);
    const std::u16string key = u"CLSID\\" + std::u16string(text) + u"\\InprocServer32";
    HKEY server = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &server, nullptr),
              ERROR_SUCCESS);
    if (path) {
      // The registry wants the size in bytes with the terminator: \Windows\KeloCounter.dll has 24
      // characters, so (24 + 1) * 2 = 50.
      const DWORD bytes = static_cast<DWORD>((std::u16string(path).size() + 1) * sizeof(WCHAR));
      EXPECT_EQ(RegSetValueExW(server, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path), bytes), ERROR_SUCCESS);
    }
    RegCloseKey(server);
  }

  static int serverObjects(HMODULE module) {
    const FARPROC address = GetProcAddress(module, "KeloTestServerObjects");
    // If the export is missing the result is -1, which no expected object count can match.
    return address ? reinterpret_cast<int (*)()>(reinterpret_cast<void (*)()>(address))() : -1;
  }

  kelo::Phone& phone() { return phone_.phone(); }

  kelo::test::TempPhone phone_;
};

TEST_F(ClassRegistryTest, BuiltInClassIsCreatedAndReleased) {
  bool destroyed = false;
  // The new object starts with one reference, held by this function. QueryInterface adds the
  // caller's, and the Release drops the first. If the interface is refused, that same Release
  // takes the count to zero and destroys the object, so both outcomes are covered without a
  // branch.
  ASSERT_TRUE(kelo::registerClass(phone(), kBuiltInClass, [&](REFIID iid, void** object) {
    auto* tally = new Tally(destroyed);
    const HRESULT result = tally->QueryInterface(iid, object);
    tally->Release();
    return result;
  }));
  // A second registration of the same class is refused and must not replace the first, or the
  // creation below would return E_FAIL.
  EXPECT_FALSE(kelo::registerClass(phone(), kBuiltInClass, [](REFIID, void**) { return E_FAIL; }));

  IKeloCounter* counter = nullptr;
  ASSERT_EQ(CoCreateInstance(kBuiltInClass, nullptr, CLSCTX_ALL, IID_IKeloCounter, reinterpret_cast<void**>(&counter)),
            S_OK);
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(counter->Next(), 101);
  EXPECT_EQ(counter->AddRef(), 2u);
  EXPECT_EQ(counter->Release(), 1u);
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(counter->Release(), 0u);
  EXPECT_TRUE(destroyed);

  // A refused interface and an aggregating outer leave nothing alive.
  destroyed = false;
  // The pointer starts out non-null so that a null afterwards proves the call wrote to it.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(kBuiltInClass, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  // The factory did build an object before the interface was refused, and it must be gone again.
  EXPECT_TRUE(destroyed);
  bool outerGone = false;
  auto* outer = new Tally(outerGone);
  object = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(kBuiltInClass, outer, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  outer->Release();

  // Built-in classes come before the registry's servers; unregistered, the class
  // falls back to its server.
  registerServer(kBuiltInClass, u"\\Windows\\KeloCounter.dll");
  ASSERT_EQ(CoCreateInstance(kBuiltInClass, nullptr, CLSCTX_INPROC_SERVER, IID_IKeloCounter,
                             reinterpret_cast<void**>(&counter)),
            S_OK);
  // Both a built-in class and a server are registered now; 101 instead of 1 shows that the
  // built-in one answered.
  EXPECT_EQ(counter->Next(), 101);
  counter->Release();
  EXPECT_TRUE(kelo::unregisterClass(phone(), kBuiltInClass));
  EXPECT_FALSE(kelo::unregisterClass(phone(), kBuiltInClass));
  // The pointer still holds the address released above, so the null check after this call also
  // shows that a failure overwrites it.
  EXPECT_EQ(CoCreateInstance(kBuiltInClass, nullptr, CLSCTX_INPROC_SERVER, IID_IKeloCounter,
                             reinterpret_cast<void**>(&counter)),
            CLASS_E_CLASSNOTAVAILABLE);  // the server serves only its own class
  EXPECT_EQ(counter, nullptr);
}

TEST_F(ClassRegistryTest, InprocServerObjectsKeepTheirModuleUntilFreed) {
  registerServer(CLSID_KeloCounter, u"\\Windows\\KeloCounter.dll");
  const size_t modulesBefore = phone().modules().loadedCount();

  IKeloCounter* first = nullptr;
  IKeloCounter* second = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_KeloCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IKeloCounter,
                             reinterpret_cast<void**>(&first)),
            S_OK);
  ASSERT_EQ(CoCreateInstance(CLSID_KeloCounter, nullptr, CLSCTX_ALL, IID_IKeloCounter,
                             reinterpret_cast<void**>(&second)),
            S_OK);
  EXPECT_EQ(first->Next(), 1);
  EXPECT_EQ(first->Next(), 2);
  // Each object counts for itself, although both come from the same module.
  EXPECT_EQ(second->Next(), 1);

  HMODULE module = GetModuleHandleW(u"\\Windows\\KeloCounter.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(phone().modules().loadedCount(), modulesBefore + 1);
  // The export is called through the module handle, so this is possible only while the DLL is
  // loaded. The last such call comes before the libraries are freed.
  EXPECT_EQ(serverObjects(module), 2);
  EXPECT_EQ(kelo::classRegistry(phone()).serverCount(), 1u);  // loaded twice, kept once

  first->Release();
  // One live object is enough to keep the whole module, and its handle stays the same.
  CoFreeUnusedLibraries();  // the second object still lives
  EXPECT_EQ(GetModuleHandleW(u"\\Windows\\KeloCounter.dll"), module);
  second->Release();
  EXPECT_EQ(serverObjects(module), 0);
  CoFreeUnusedLibraries();
  EXPECT_EQ(GetModuleHandleW(u"\\Windows\\KeloCounter.dll"), nullptr);
  EXPECT_EQ(phone().modules().loadedCount(), modulesBefore);
  EXPECT_EQ(kelo::classRegistry(phone()).serverCount(), 0u);
}

TEST_F(ClassRegistryTest, LockedClassObjectKeepsItsServer) {
  registerServer(CLSID_KeloCounter, u"\\Windows\\KeloCounter.dll");
  IClassFactory* factory = nullptr;
  // The third argument is reserved for a remote server and has to be null.
  EXPECT_EQ(CoGetClassObject(CLSID_KeloCounter, CLSCTX_INPROC_SERVER, reinterpret_cast<void*>(1), IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            E_INVALIDARG);
  ASSERT_EQ(CoGetClassObject(CLSID_KeloCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  ASSERT_NE(factory, nullptr);
  // The lock counts for the server and not for this factory pointer, so it outlasts the factory's
  // release.
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  IKeloCounter* counter = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKeloCounter, reinterpret_cast<void**>(&counter)), S_OK);
  EXPECT_EQ(counter->Next(), 1);
  counter->Release();
  factory->Release();

  // The counter and the factory are both released by now, so the lock alone keeps the module
  // loaded.
  CoFreeUnusedLibraries();  // locked
  ASSERT_NE(GetModuleHandleW(u"\\Windows\\KeloCounter.dll"), nullptr);
  ASSERT_EQ(CoGetClassObject(CLSID_KeloCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  // The unlock goes through a newly fetched factory, which works because the lock is kept by the
  // server.
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory->Release();
  CoFreeUnusedLibraries();
  EXPECT_EQ(GetModuleHandleW(u"\\Windows\\KeloCounter.dll"), nullptr);
}

struct FailureCase {
  const char* name;
  CLSID clsid;
  const char16_t* serverPath;  // registered for the class; null: the key has no default value
  DWORD context;
  bool aggregate;
  IID iid;
  HRESULT expected;
};

class CreationFailureTest : public ClassRegistryTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CreationFailureTest, FailsWithNothingOutAndNoModuleLeft) {
  const FailureCase& c = GetParam();
  // The unknown class stays without any key, while a null path creates the key without a value.
  // Both end in REGDB_E_CLASSNOTREG, but by different routes.
  if (c.clsid != kUnknownClass) registerServer(c.clsid, c.serverPath);
  const size_t modulesBefore = phone().modules().loadedCount();
  bool outerGone = false;
  auto* outer = c.aggregate ? new Tally(outerGone) : nullptr;

  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(c.clsid, outer, c.context, c.iid, &object), c.expected);
  EXPECT_EQ(object, nullptr);
  if (outer) {
    // A count of zero shows that the failed creation kept no reference to the outer object.
    EXPECT_EQ(outer->Release(), 0u);
  }

  // Some cases fail only after their DLL was loaded, such as the one with an unsupported
  // interface. Unused servers are freed first so that the count shows real leaks.
  CoFreeUnusedLibraries();
  EXPECT_EQ(phone().modules().loadedCount(), modulesBefore);
}

constexpr IID kUnsupportedInterface = {0x5E1C0A30, 0x3B7D, 0x4C2E, {0x9A, 0x61, 0x0D, 0x4F, 0x7B, 0x8E, 0x2C, 0x01}};

// The cases stop at successive stages: no usable registration, a file that cannot be loaded, a DLL
// without the export, a DLL that does not serve the class, and a class that refuses the interface
// or the outer object. Each name becomes part of a test name, so it must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreationFailureTest,
    ::testing::Values(
        FailureCase{"UnknownClass", kUnknownClass, nullptr, CLSCTX_INPROC_SERVER, false, IID_IUnknown,
                    REGDB_E_CLASSNOTREG},
        FailureCase{"NoServerPath", kOrphanClass, nullptr, CLSCTX_INPROC_SERVER, false, IID_IUnknown,
                    REGDB_E_CLASSNOTREG},
        FailureCase{"UnsupportedInterface", CLSID_KeloCounter, u"\\Windows\\KeloCounter.dll", CLSCTX_INPROC_SERVER,
                    false, kUnsupportedInterface, E_NOINTERFACE},
        FailureCase{"Aggregation", CLSID_KeloCounter, u"\\Windows\\KeloCounter.dll", CLSCTX_INPROC_SERVER, true,
                    IID_IUnknown, CLASS_E_NOAGGREGATION},
        FailureCase{"AggregationAskingAnotherInterface", CLSID_KeloCounter, u"\\Windows\\KeloCounter.dll",
                    CLSCTX_INPROC_SERVER, true, IID_IKeloCounter, CLASS_E_NOAGGREGATION},
        FailureCase{"OutOfProcessContextOnly", CLSID_KeloCounter, u"\\Windows\\KeloCounter.dll", CLSCTX_LOCAL_SERVER,
                    false, IID_IUnknown, REGDB_E_CLASSNOTREG},
        FailureCase{"ServerWithoutClassObjectExport", kOrphanClass, u"\\Windows\\KeloNoClass.dll",
                    CLSCTX_INPROC_SERVER, false, IID_IUnknown, CO_E_ERRORINDLL},
        FailureCase{"ServerOfAnotherClass", kOrphanClass, u"\\Windows\\KeloCounter.dll", CLSCTX_INPROC_SERVER, false,
                    IID_IUnknown, CLASS_E_CLASSNOTAVAILABLE},
        FailureCase{"MissingServerFile", kOrphanClass, u"\\Windows\\KeloAbsent.dll", CLSCTX_INPROC_SERVER, false,
                    IID_IUnknown, CO_E_DLLNOTFOUND},
        FailureCase{"ServerPathLeavingTheDevice", kOrphanClass, u"\\..\\..\\..\\..\\etc\\passwd", CLSCTX_INPROC_SERVER,
                    false, IID_IUnknown, CO_E_DLLNOTFOUND}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

}  // namespace

namespace {

// Threads creating objects of a server while others free unused servers: every
// creation succeeds and the module is gone once all objects are.
TEST_F(ClassRegistryTest, ThreadsShareServersSafely) {
  registerServer(CLSID_KeloCounter, u"\\Windows\\KeloCounter.dll");
  const size_t modulesBefore = phone().modules().loadedCount();
  constexpr int kThreads = 4;
  // Each thread writes to its own slot, and the slots are read after the waits, so the counters
  // need no lock.
  struct Work {
    int failures = 0;
  } work[kThreads];
  // The lambda captures nothing, which lets it convert to the plain function pointer that
  // CreateThread takes; its slot arrives as the parameter.
  auto run = [](LPVOID parameter) -> DWORD {
    auto* result = static_cast<Work*>(parameter);
    if (CoInitializeEx(nullptr, COINIT_MULTITHREADED) != S_OK) return 1;
    // With 4 threads this makes 100 creations. Each thread frees unused servers at i = 0, 5, 10,
    // 15 and 20, so a server may be unloaded while another thread is asking for it.
    for (int i = 0; i < 25; ++i) {
      IKeloCounter* counter = nullptr;
      if (CoCreateInstance(CLSID_KeloCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IKeloCounter,
                           reinterpret_cast<void**>(&counter)) != S_OK ||
          counter->Next() != 1) {
        // This counts a failed creation or a first value other than 1. The || skips Next() when
        // creation failed, so a null counter is not used.
        ++result->failures;
      }
      if (counter) counter->Release();
      if (i % 5 == 0) CoFreeUnusedLibraries();
    }
    CoUninitialize();
    return 0;
  };
  HANDLE threads[kThreads];
  for (int i = 0; i < kThreads; ++i) {
    threads[i] = CreateThread(nullptr, 0, run, &work[i], 0, nullptr);
    ASSERT_NE(threads[i], nullptr);
  }
  for (HANDLE thread : threads) {
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    // 99 is a value the thread function never returns, so an exit code that was not filled in
    // cannot pass for success.
    DWORD code = 99;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 0u);
    CloseHandle(thread);
  }
  for (const Work& w : work) EXPECT_EQ(w.failures, 0);
  // The threads free for the last time at i = 20 but go on creating until i = 24, so the module
  // may still be loaded here.
  CoFreeUnusedLibraries();
  EXPECT_EQ(phone().modules().loadedCount(), modulesBefore);
}

}  // namespace
