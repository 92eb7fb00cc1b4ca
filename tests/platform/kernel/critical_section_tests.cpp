// Critical sections: recursion, ownership, blocking on the phone's clock, and
// threads that belong to no phone.
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "kernel_fixture.h"

namespace kelo::test {
namespace {

class CriticalSectionTest : public KernelTest {
 protected:
  CriticalSectionTest() { InitializeCriticalSection(&section_); }
  ~CriticalSectionTest() override { DeleteCriticalSection(&section_); }
  CRITICAL_SECTION section_{};
};

TEST_F(CriticalSectionTest, IsRecursiveForItsOwner) {
  EnterCriticalSection(&section_);
  EXPECT_TRUE(TryEnterCriticalSection(&section_));
  auto tryFromAnotherThread = [&] {
    HANDLE other = spawn([&] {
      const BOOL got = TryEnterCriticalSection(&section_);
      if (got) LeaveCriticalSection(&section_);
      return static_cast<DWORD>(got);
    });
    return joinThread(other);
  };
  EXPECT_EQ(tryFromAnotherThread(), static_cast<DWORD>(FALSE));
  LeaveCriticalSection(&section_);
  EXPECT_EQ(tryFromAnotherThread(), static_cast<DWORD>(FALSE));  // still entered once
  LeaveCriticalSection(&section_);
  EXPECT_EQ(tryFromAnotherThread(), static_cast<DWORD>(TRUE));
}

TEST_F(CriticalSectionTest, BlockingOnItIsAPlatformWait) {
  EnterCriticalSection(&section_);
  DWORD enteredAt = 0;
  HANDLE other = spawn([&] {
    EnterCriticalSection(&section_);
    enteredAt = elapsed();
    LeaveCriticalSection(&section_);
    return DWORD{0};
  });
  // Returns only because the blocked thread does not count as runnable.
  Sleep(3000);
  LeaveCriticalSection(&section_);
  joinThread(other);
  EXPECT_EQ(enteredAt, 3000u);
}

TEST_F(CriticalSectionTest, KeepsACounterExactUnderContention) {
  long counter = 0;
  std::vector<HANDLE> threads;
  for (int i = 0; i < 4; ++i) threads.push_back(spawn([&] {
    for (int n = 0; n < 5000; ++n) {
      EnterCriticalSection(&section_);
      ++counter;
      if (n % 1000 == 0) Sleep(1);  // held across a platform wait now and then
      LeaveCriticalSection(&section_);
    }
    return DWORD{0};
  }));
  // Host threads without a phone take the same lock.
  std::vector<std::thread> hosts;
  for (int i = 0; i < 2; ++i) hosts.emplace_back([&] {
    for (int n = 0; n < 5000; ++n) {
      EnterCriticalSection(&section_);
      ++counter;
      LeaveCriticalSection(&section_);
    }
  });
  // Platform threads first, with a platform wait: a host join here would count as
  // runnable and hold time still while a thread sleeps inside the section.
  for (HANDLE thread : threads) joinThread(thread);
  for (auto& host : hosts) host.join();
  EXPECT_EQ(counter, 30000);
}

TEST_F(CriticalSectionTest, LeavingOneYouDoNotOwnIsIgnoredAndLogged) {
  EnterCriticalSection(&section_);
  HANDLE other = spawn([&] {
    LeaveCriticalSection(&section_);
    return static_cast<DWORD>(TryEnterCriticalSection(&section_));
  });
  EXPECT_EQ(joinThread(other), static_cast<DWORD>(FALSE));
  EXPECT_TRUE(logged("does not own"));
  LeaveCriticalSection(&section_);
}

TEST_F(CriticalSectionTest, AnUninitialisedSectionStillLocksAndIsReported) {
  CRITICAL_SECTION zeroed;
  std::memset(&zeroed, 0, sizeof(zeroed));
  EnterCriticalSection(&zeroed);
  HANDLE other = spawn([&] { return static_cast<DWORD>(TryEnterCriticalSection(&zeroed)); });
  EXPECT_EQ(joinThread(other), static_cast<DWORD>(FALSE));
  LeaveCriticalSection(&zeroed);
  EXPECT_TRUE(logged("not initialised"));
  DeleteCriticalSection(&zeroed);
  EXPECT_EQ(zeroed.LockObject, nullptr);
}

TEST_F(CriticalSectionTest, ATerminatedThreadStillWaitsItsTurn) {
  EnterCriticalSection(&section_);
  std::atomic<bool> inside{false};
  std::atomic<bool> done{false};
  HANDLE other = spawn([&] {
    EnterCriticalSection(&section_);
    inside = true;
    LeaveCriticalSection(&section_);
    done = true;
    return DWORD{0};
  });
  Sleep(10);
  TerminateThread(other, 1);
  // It must not get in while this thread holds the section, and its blocked
  // Enter must not hold time still.
  Sleep(10);
  EXPECT_FALSE(inside);
  LeaveCriticalSection(&section_);
  EXPECT_EQ(joinThread(other), 1u);
  // The handle was signalled at termination; the host thread is still on its way,
  // and must be out of the section before the fixture deletes it.
  while (!done) Sleep(0);
  EXPECT_TRUE(inside);
  EXPECT_EQ(elapsed(), 20u);
}

}  // namespace
}  // namespace kelo::test
