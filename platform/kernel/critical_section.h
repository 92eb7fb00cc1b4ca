// The lock object behind a CRITICAL_SECTION: recursive, with an uncontended fast
// path that never takes the kernel lock. A contended Enter on a platform thread of
// the phone that initialised it blocks through the scheduler, so it counts as a
// platform wait for the virtual clock (also for a terminated thread, which still
// has to get in); any other thread (no phone, another phone) blocks on a host
// condition variable of the lock's own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace kelo {

class Scheduler;

class CriticalSectionLock {
 public:
  // scheduler: that of the initialising thread's phone; empty for none.
  explicit CriticalSectionLock(std::weak_ptr<Scheduler> scheduler) : scheduler_(std::move(scheduler)) {}

  void enter();
  bool tryEnter();
  // False when the calling thread does not own the lock.
  bool leave();
  // Nobody owns it and nobody waits: deleting it is safe.
  bool idle() const;

 private:
  static uintptr_t self();
  bool take(uintptr_t me);

  std::atomic<uintptr_t> owner_{0};  // 0: free; else the owning host thread's token
  uint32_t recursion_ = 0;           // touched by the owner only
  std::atomic<int> waiters_{0};
  const std::weak_ptr<Scheduler> scheduler_;
  std::mutex hostMutex_;
  std::condition_variable hostWake_;
};

}  // namespace kelo
