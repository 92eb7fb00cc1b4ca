// Objects a platform thread can wait on, and the contract for building new ones.
#pragma once

#include "kernel/handle_table.h"

namespace kelo {

class ThreadObject;

// What a satisfied wait reports: a mutex whose owner ended without releasing it
// is handed on as abandoned (WAIT_ABANDONED_0 + i).
enum class Acquired { Normally, Abandoned };

// A kernel object that a thread can wait on with WaitForSingleObject and its
// family, or with Scheduler::waitForObjects. To build one in another area (a
// window message queue, a serial port, a streaming pin):
//   - keep the state that decides "signalled" guarded by the kernel lock
//     (Scheduler::lock()), and change it only with that lock held;
//   - after every change that may satisfy a waiter, call
//     Scheduler::signalChanged(lock) before releasing the lock;
//   - isSignaled() and acquire() run with the lock held, on the waiting thread
//     or on whichever thread called signalChanged(); they must be quick and must
//     not block, take the lock, or call the platform API;
//   - never drop the last reference to a Waitable while holding the lock: a
//     destructor may need the lock (message queue ends do).
class Waitable : public KernelObject {
 public:
  // True when a wait of `waiter` on this object would be satisfied now.
  virtual bool isSignaled(const ThreadObject& waiter) const = 0;
  // Called right after isSignaled() returned true for the same waiter, under the
  // same lock: takes what the satisfied wait consumes (an auto-reset event's
  // signal, a semaphore count, mutex ownership).
  virtual Acquired acquire(ThreadObject& waiter) {
    (void)waiter;
    return Acquired::Normally;
  }
};

}  // namespace kelo
