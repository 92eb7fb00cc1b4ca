// Many threads of one phone using the registry at once: no lost update, no torn
// read, and every save of the hive loadable. Run under the thread sanitizer too.
#include <atomic>
#include <thread>

#include "registry_fixture.h"

namespace kelo::test {
namespace {

using RegistryThreadsTest = RegistryPhoneTest;

// Several workers each write a rising number into a key of their own while creating, listing and
// deleting keys under one shared parent, with a flush now and then. The main thread joins them,
// checks the failure count, then saves, reboots and reads the numbers back, so the values compared
// come after a save and a restart. Each worker sets its phone before its first registry call and
// clears it after its last.
TEST_F(RegistryThreadsTest, ConcurrentUseKeepsEveryThreadsWrites) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 50;
  Phone* phone = &phone_.phone();
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop goes on changing it; what is captured by reference outlives the
    // workers, which are joined below.
    threads.emplace_back([&, t] {
      threadContext().phone = phone;
      const std::u16string own = u"Threads\\T" + std::u16string(1, static_cast<char16_t>(u'0' + t));
      for (int round = 0; round < kRounds; ++round) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, own.c_str(), 0, nullptr, 0, 0, nullptr, &key, nullptr) !=
            ERROR_SUCCESS) {
          ++failures;
          continue;
        }
        const DWORD value = static_cast<DWORD>(round);
        if (RegSetValueExW(key, u"Round", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4) != ERROR_SUCCESS) {
          ++failures;
        }
        // Churn in a shared key: create, enumerate and delete alongside the others.
        HKEY shared = nullptr;
        const std::u16string scratch = u"Threads\\Shared\\S" + std::u16string(1, static_cast<char16_t>(u'0' + t));
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, scratch.c_str(), 0, nullptr, 0, 0, nullptr, &shared, nullptr) ==
            ERROR_SUCCESS) {
          RegCloseKey(shared);
        }
        HKEY parent = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Threads\\Shared", 0, 0, &parent) == ERROR_SUCCESS) {
          WCHAR name[16];
          for (DWORD index = 0;; ++index) {
            // The call overwrites length with the length of the name it found, so the room is
            // stated again for each index.
            DWORD length = 16;
            if (RegEnumKeyExW(parent, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
              break;
            }
          }
          RegCloseKey(parent);
        }
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, scratch.c_str());
        // Rounds 0, 10, 20, 30 and 40 flush, while other threads may be changing their keys.
        if (round % 10 == 0 && RegFlushKey(key) != ERROR_SUCCESS) ++failures;
        RegCloseKey(key);
      }
      threadContext().phone = nullptr;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);

  ASSERT_TRUE(registry().save());
  reboot();
  for (int t = 0; t < kThreads; ++t) {
    const std::u16string own = u"Threads\\T" + std::u16string(1, static_cast<char16_t>(u'0' + t));
    // Rounds run from 0 to 49, so each thread's last write leaves 49.
    EXPECT_EQ(registry().getDword(RegistryRoot::LocalMachine, own, u"Round"), static_cast<uint32_t>(kRounds - 1));
    EXPECT_FALSE(registry().keyExists(RegistryRoot::LocalMachine, u"Threads\\Shared\\S0"));
  }
}

}  // namespace
}  // namespace kelo::test
