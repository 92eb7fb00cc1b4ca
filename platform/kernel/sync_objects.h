// Events, mutexes and semaphores. Their state is guarded by the kernel lock; the
// operations below are called with it held and call signalChanged themselves.
#pragma once

#include <cstdint>
#include <memory>

#include "kernel/scheduler.h"
#include "kernel/waitable.h"

namespace kelo {

class EventObject : public Waitable {
 public:
  enum class Reset { Manual, Auto };
  EventObject(Reset reset, bool signaled) : reset_(reset), signaled_(signaled) {}

  bool isSignaled(const ThreadObject&) const override { return signaled_; }
  Acquired acquire(ThreadObject&) override {
    if (reset_ == Reset::Auto) signaled_ = false;  // consumed by the one wait it releases
    return Acquired::Normally;
  }

  void set(Scheduler& scheduler, Scheduler::Lock& lock);
  void reset(Scheduler::Lock& lock);
  // Releases whoever waits now (all for manual reset, one for auto reset) and
  // leaves the event non-signalled.
  void pulse(Scheduler& scheduler, Scheduler::Lock& lock);
  bool signaled(Scheduler::Lock&) const { return signaled_; }

 private:
  const Reset reset_;
  bool signaled_;
};

class MutexObject : public Waitable, public std::enable_shared_from_this<MutexObject> {
 public:
  bool isSignaled(const ThreadObject& waiter) const override { return !owner_ || owner_ == &waiter; }
  Acquired acquire(ThreadObject& waiter) override;

  // False when `thread` does not own the mutex.
  bool release(Scheduler& scheduler, Scheduler::Lock& lock, ThreadObject& thread);
  // The owner ended: the next wait takes the mutex as abandoned.
  void abandon(Scheduler& scheduler, Scheduler::Lock& lock, const ThreadObject& owner);
  const ThreadObject* owner(Scheduler::Lock&) const { return owner_; }

 private:
  ThreadObject* owner_ = nullptr;
  uint32_t recursion_ = 0;
  bool abandoned_ = false;
};

class SemaphoreObject : public Waitable {
 public:
  SemaphoreObject(int32_t count, int32_t maximum) : count_(count), maximum_(maximum) {}

  bool isSignaled(const ThreadObject&) const override { return count_ > 0; }
  Acquired acquire(ThreadObject&) override {
    --count_;
    return Acquired::Normally;
  }

  // False when the count would pass the maximum; previous gets the count before.
  bool release(Scheduler& scheduler, Scheduler::Lock& lock, int32_t count, int32_t& previous);

 private:
  int32_t count_;
  const int32_t maximum_;
};

}  // namespace kelo
