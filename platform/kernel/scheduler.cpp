/*
 * Blocks and wakes the phone's threads, using a list of pending waits and a count of running
 * threads under one mutex. A wait lists a record on its own stack and sleeps on its thread's
 * condition variable. A state change, a clock jump, an abort or a host time-out ends it through
 * release(), which unlists it and stores the outcome before waking the thread. Run states change
 * in setState(), and in virtual mode the count reaching zero moves the clock within that same
 * call.
 */
#include "kernel/scheduler.h"

#include <algorithm>
#include <thread>

#include "kernel/thread.h"
#include "kernel/thread_context.h"

namespace kelo {

namespace {
// kPending means the wait is still in waiters_; release() sets one of the others as it removes it.
enum Outcome { kPending, kSatisfied, kTimedOut, kAborted };
}  // namespace

// One pending wait; lives on the waiting thread's stack.
struct Waiter {
  SchedulingState* thread;
  // Refers to the caller's own predicate, which stays alive because the caller is blocked inside
  // waitUntil().
  Scheduler::ReadyRef ready;
  Deadline deadline;
  uint64_t sequence;
  Abortable abortable;
  int outcome = kPending;
};

Scheduler::Scheduler(ClockMode mode, int64_t bootTimeUtc, int timeZoneBiasMinutes)
    : clock_(mode, bootTimeUtc, timeZoneBiasMinutes) {}

SchedulingState* Scheduler::callerState() const {
  ThreadObject* thread = threadContext().thread;
  // The calling thread may belong to another phone, whose scheduler has its own lock and count.
  if (!thread || thread->scheduling().owner != this) return nullptr;
  return &thread->scheduling();
}

Deadline Scheduler::deadlineAfter(Duration timeout) const {
  const Duration now = clock_.sinceBoot();
  // Compared by subtraction because now + timeout could overflow. A negative time-out is treated
  // as 0 below.
  if (timeout >= Duration::max() - now) return Deadline::never();
  return Deadline::at(now + std::max(timeout, Duration::zero()));
}

Deadline Scheduler::deadlineAfterMilliseconds(uint32_t milliseconds) const {
  if (milliseconds == 0xFFFFFFFFu) return Deadline::never();
  return deadlineAfter(millisecondsToDuration(milliseconds));
}

void Scheduler::setState(SchedulingState& thread, RunState state) {
  const bool wasCounted = thread.state == RunState::Running;
  const bool isCounted = state == RunState::Running;
  // Stored before the count changes: advance() may release this very thread and make it Running
  // again, which a later store would overwrite.
  thread.state = state;
  if (isCounted && !wasCounted) {
    ++runnable_;
  } else if (wasCounted && !isCounted) {
    --runnable_;
    if (runnable_ == 0) advance();
  }
}

// The wait must still be pending, because erasing an entry that is not in the list is undefined.
void Scheduler::release(Waiter& waiter, int outcome) {
  waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &waiter));
  waiter.outcome = outcome;
  SchedulingState& thread = *waiter.thread;
  // A thread suspended while it waited stays parked (and uncounted) until resumed.
  const bool parked = thread.suspendCount > 0 && !thread.aborted;
  setState(thread, parked ? RunState::Suspended : RunState::Running);
  thread.wake.notify_one();
}

void Scheduler::advance() {
  if (clock_.mode() != ClockMode::Virtual) return;
  while (runnable_ == 0) {
    // waiters_ is in the order the waits began, so the strict comparison leaves
    // ties to the earliest wait.
    Waiter* next = nullptr;
    for (Waiter* waiter : waiters_) {
      if (!waiter->deadline.isNever() && (!next || waiter->deadline.time() < next->deadline.time())) next = waiter;
    }
    if (!next) return;
    // With waits due at 50 ms and 20 ms the clock moves to 20 and that wait alone is released;
    // runnable_ becomes 1 and the loop stops. If the released thread is parked by a suspension,
    // runnable_ stays 0 and the loop goes on to the 50 ms wait.
    clock_.advanceTo(next->deadline.time());
    release(*next, kTimedOut);
  }
}

void Scheduler::signalChanged(Lock& lock) {
  (void)lock;
  // Waits are tried oldest first, and a predicate that returns true has already taken what it
  // wanted, so later waiters see what is left. Indexes are used because release() erases from the
  // vector.
  for (size_t i = 0; i < waiters_.size();) {
    Waiter& waiter = *waiters_[i];
    if (waiter.ready()) {
      release(waiter, kSatisfied);  // erases index i
    } else {
      ++i;
    }
  }
}

void Scheduler::suspensionPoint(Lock& lock) {
  SchedulingState* self = callerState();
  if (!self || self->suspendCount == 0 || self->aborted) return;
  // If this was the last running thread, the virtual clock may jump here, before the thread
  // sleeps.
  setState(*self, RunState::Suspended);
  // resume() and abort() make the thread Running again before they wake it.
  self->wake.wait(lock, [self] { return self->suspendCount == 0 || self->aborted; });
}

WaitStatus Scheduler::waitImpl(Lock& lock, ReadyRef ready, Deadline deadline, Abortable abortable) {
  SchedulingState* self = callerState();
  if (!self) return WaitStatus::NotPlatformThread;
  const bool mayAbort = abortable == Abortable::Yes;
  if (mayAbort && self->aborted) return WaitStatus::Aborted;
  suspensionPoint(lock);
  // Checked again because parking gave up the lock, and the thread may have been aborted
  // meanwhile.
  if (mayAbort && self->aborted) return WaitStatus::Aborted;
  // Tested before the deadline, so a time-out of 0 still takes something that is available.
  if (ready()) return WaitStatus::Satisfied;
  if (!deadline.isNever() && deadline.time() <= clock_.sinceBoot()) return WaitStatus::TimedOut;

  Waiter waiter{self, ready, deadline, nextSequence_++, abortable};
  // The wait is listed and linked to its thread before the state changes, since setState() may
  // already release it; the loop below is then skipped.
  waiters_.push_back(&waiter);
  self->waiter = &waiter;
  setState(*self, RunState::Waiting);  // in virtual mode this may time the wait out at once
  const bool hostTimed = clock_.mode() == ClockMode::Real && !deadline.isNever();
  // Looping on the outcome absorbs spurious wake-ups and the notification abort() sends to an
  // unabortable wait.
  while (waiter.outcome == kPending) {
    if (!hostTimed) {
      self->wake.wait(lock);
    } else if (self->wake.wait_until(lock, clock_.hostTimeAt(deadline.time())) == std::cv_status::timeout &&
               waiter.outcome == kPending) {
      // The outcome was tested again because another thread may have released the wait before this
      // one regained the lock; a second release would erase a missing entry.
      release(waiter, kTimedOut);
    }
  }
  // The record is about to go out of scope, so no pointer to it may remain.
  self->waiter = nullptr;
  // Released while suspended: stay here until resumed.
  if (self->state == RunState::Suspended) {
    self->wake.wait(lock, [self] { return self->suspendCount == 0 || self->aborted; });
  }
  // The outcome was fixed at release, so an abort while parked does not turn a satisfied wait,
  // which has already taken its object, into Aborted.
  switch (waiter.outcome) {
    case kSatisfied:
      return WaitStatus::Satisfied;
    case kTimedOut:
      return WaitStatus::TimedOut;
    default:
      return WaitStatus::Aborted;
  }
}

ObjectWaitResult Scheduler::waitForObjects(Lock& lock, std::span<Waitable* const> objects, WaitFor mode,
                                           Deadline deadline, const std::function<bool()>* alsoReady) {
  ObjectWaitResult result;
  SchedulingState* state = callerState();
  if (!state) {
    result.status = WaitStatus::NotPlatformThread;
    return result;
  }
  // Captured here because the predicates below may run on whichever thread calls signalChanged(),
  // yet must test and acquire for the waiting one.
  ThreadObject& self = *threadContext().thread;
  auto takeAny = [&] {
    for (size_t i = 0; i < objects.size(); ++i) {
      if (objects[i]->isSignaled(self)) {
        result.acquired = objects[i]->acquire(self);
        result.index = i;
        return true;
      }
    }
    if (alsoReady && (*alsoReady)()) {
      result.index = objects.size();
      return true;
    }
    return false;
  };
  auto takeAll = [&] {
    // Everything is checked before anything is taken, so a wait for all never holds some of its
    // objects while waiting for the rest.
    for (Waitable* object : objects) {
      if (!object->isSignaled(self)) return false;
    }
    if (alsoReady && !(*alsoReady)()) return false;
    for (size_t i = 0; i < objects.size(); ++i) {
      // acquire() stands first in the condition so that it runs for each object; the second test
      // keeps the index of the first abandoned one.
      if (objects[i]->acquire(self) == Acquired::Abandoned && result.acquired == Acquired::Normally) {
        result.acquired = Acquired::Abandoned;
        result.index = i;
      }
    }
    return true;
  };
  result.status = mode == WaitFor::Any ? waitUntil(lock, takeAny, deadline) : waitUntil(lock, takeAll, deadline);
  return result;
}

WaitStatus Scheduler::sleepFor(Duration duration) {
  WaitStatus status;
  {
    auto lock = this->lock();
    auto never = [] { return false; };
    status = waitUntil(lock, never, deadlineAfter(duration));
  }
  // Done after the lock is released, so that the thread the host switches to can take it.
  if (duration <= Duration::zero()) std::this_thread::yield();
  return status;
}

// The thread counts as runnable from this call on. A suspended start leaves the count alone and so
// cannot move the clock.
void Scheduler::startThread(Lock& lock, SchedulingState& thread, bool suspended) {
  (void)lock;
  thread.owner = this;
  if (suspended) {
    thread.suspendCount = 1;
    setState(thread, RunState::Suspended);
  } else {
    setState(thread, RunState::Running);
  }
}

void Scheduler::endThread(Lock& lock, SchedulingState& thread) {
  (void)lock;
  setState(thread, RunState::Finished);
}

uint32_t Scheduler::suspend(Lock& lock, SchedulingState& thread) {
  // Another thread is not stopped here: it runs on, still counted, until its next wait or
  // suspension point. The caller itself parks before this returns.
  const uint32_t previous = thread.suspendCount++;
  if (&thread == callerState()) suspensionPoint(lock);
  return previous;
}

uint32_t Scheduler::resume(Lock& lock, SchedulingState& thread) {
  (void)lock;
  const uint32_t previous = thread.suspendCount;
  if (previous == 0) return 0;
  // Going from 2 to 1 leaves the thread parked. A thread still in a wait just has its count
  // lowered, and the wait continues.
  if (--thread.suspendCount == 0 && thread.state == RunState::Suspended) {
    setState(thread, RunState::Running);
    thread.wake.notify_one();
  }
  return previous;
}

void Scheduler::abort(Lock& lock, SchedulingState& thread) {
  (void)lock;
  thread.aborted = true;
  // A released wait stays linked until its thread has woken, so the outcome is tested as well as
  // the pointer. A pending unabortable wait remains listed, with only the flag set.
  if (thread.waiter && thread.waiter->outcome == kPending) {
    if (thread.waiter->abortable == Abortable::Yes) release(*thread.waiter, kAborted);
  } else if (thread.state == RunState::Suspended) {
    // Parked by a suspension, or released from a wait while suspended and not yet
    // back on its feet: it runs on, ignoring the suspension.
    setState(thread, RunState::Running);
  }
  thread.wake.notify_one();
}

size_t Scheduler::runnableCount(Lock& lock) const {
  (void)lock;
  return runnable_;
}

size_t Scheduler::waiterCount(Lock& lock) const {
  (void)lock;
  return waiters_.size();
}

}  // namespace kelo
