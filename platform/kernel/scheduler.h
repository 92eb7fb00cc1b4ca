// The kernel lock, the blocking waits and the virtual clock of one phone.
//
// One lock per phone guards every piece of waitable state (events, mutexes,
// semaphores, thread and process ends, message queues, and whatever other areas
// build on Waitable). A thread waits by handing the scheduler a predicate that is
// evaluated under that lock: at the start of the wait, and again whenever any
// thread calls signalChanged(). A predicate that comes true releases its waiter,
// and the waiter is counted as runnable at that moment, still under the lock, so
// the virtual clock never jumps while a released thread has not run yet.
//
// Virtual clock: time stands still while any platform thread is runnable. When
// the last one blocks in a platform wait (or is suspended, or ends), time jumps
// to the earliest deadline among the waits and that one waiter times out; ties go
// to the wait that began first. Only one waiter is woken per jump, so wake-ups
// happen in the same order on every run. With no deadline left nothing happens:
// that is a deadlock of the phone's own threads.
//
// Platform threads are the threads started by Kernel::startThread (CreateThread)
// and the host threads attached with Kernel::attachCurrentThread. A thread that
// blocks outside the platform (host I/O, a host mutex, std::thread::join) counts
// as runnable the whole time; a host thread that feeds the phone (a simulated
// device, a front end) must therefore be a platform thread, or time may jump
// before it delivers.
//
// Building a blocking call in another area:
//     auto& scheduler = phone.kernel().scheduler();
//     auto lock = scheduler.lock();
//     const WaitStatus status = scheduler.waitUntil(
//         lock, [&] { return takeWhatIWaitFor(); }, scheduler.deadlineAfterMilliseconds(timeoutMs));
// and, on the side that changes the state:
//     auto lock = scheduler.lock();
//     changeTheState();
//     scheduler.signalChanged(lock);
// ready() must not block, wait, call signalChanged() or the platform API. Work
// that repeats on a period (window timers, frame pacing) waits for
// Deadline::at(previous + period), not for a fresh time-out each round, so that
// its period does not drift by the time the work takes. For kernel objects with
// handles, derive from Waitable (waitable.h) and use waitForObjects().
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <type_traits>
#include <vector>

#include "kernel/clock.h"
#include "kernel/waitable.h"

namespace kelo {

class ThreadObject;
class Scheduler;

// When a wait gives up: never, or when the phone's time since boot reaches a value.
class Deadline {
 public:
  static Deadline never() { return Deadline(); }
  static Deadline at(Duration sinceBoot) {
    Deadline deadline;
    deadline.time_ = sinceBoot;
    return deadline;
  }
  bool isNever() const { return time_ == Duration::max(); }
  Duration time() const { return time_; }

 private:
  Duration time_ = Duration::max();
};

enum class WaitStatus {
  Satisfied,          // the predicate came true (and has taken what it waited for)
  TimedOut,           // the deadline passed first
  Aborted,            // the thread was terminated, or the phone is shutting down
  NotPlatformThread,  // the calling thread is no platform thread of this phone
};

enum class WaitFor { Any, All };

// Whether terminating the thread ends the wait. Only a wait that cannot fail
// (entering a critical section) is Unabortable.
enum class Abortable { Yes, No };

struct ObjectWaitResult {
  WaitStatus status = WaitStatus::TimedOut;
  size_t index = 0;  // Any: the object taken; objects.size() when alsoReady ended the wait
  Acquired acquired = Acquired::Normally;
};

enum class RunState { NotStarted, Running, Waiting, Suspended, Finished };

// Scheduling state of one platform thread; guarded by the scheduler's lock.
struct SchedulingState {
  Scheduler* owner = nullptr;
  RunState state = RunState::NotStarted;
  uint32_t suspendCount = 0;
  bool aborted = false;          // waits fail at once and suspension is ignored
  std::condition_variable wake;  // the thread sleeps on this in waits and suspension
  struct Waiter* waiter = nullptr;
};

struct Waiter;

class Scheduler {
 public:
  using Lock = std::unique_lock<std::mutex>;

  Scheduler(ClockMode mode, int64_t bootTimeUtc, int timeZoneBiasMinutes);
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  Clock& clock() { return clock_; }
  const Clock& clock() const { return clock_; }

  // The kernel lock of the phone.
  Lock lock() { return Lock(mutex_); }

  // Re-evaluates every pending wait; call it, with the lock held, after changing
  // state that a waiter may be waiting for. Waiters released here count as
  // runnable before it returns.
  void signalChanged(Lock& lock);

  // Blocks the calling platform thread until ready() returns true or the deadline
  // passes. ready() is evaluated with the lock held, first at once and then on
  // every signalChanged(); when it returns true it must already have taken what
  // the wait consumes, because no other waiter runs in between. The lock is held
  // on return. A terminated thread's waits return Aborted at once (also when
  // ready() would be true) unless the wait is Abortable::No, and every wait is a
  // point where a pending SuspendThread takes effect.
  template <class Ready>
  WaitStatus waitUntil(Lock& lock, Ready&& ready, Deadline deadline, Abortable abortable = Abortable::Yes) {
    auto& callable = ready;
    return waitImpl(lock, ReadyRef(callable), deadline, abortable);
  }

  // The wait behind WaitForSingleObject and WaitForMultipleObjects: Any takes the
  // lowest-indexed signalled object, All takes all of them at once. alsoReady, if
  // given, is one more condition evaluated under the lock after the objects (a
  // message queue's input for MsgWaitForMultipleObjects); with Any it ends the
  // wait with index == objects.size(), with All it must hold together with them.
  ObjectWaitResult waitForObjects(Lock& lock, std::span<Waitable* const> objects, WaitFor mode, Deadline deadline,
                                  const std::function<bool()>* alsoReady = nullptr);

  // Blocks the calling platform thread for a while (Sleep). A duration of 0
  // yields to the host. Returns early only for a terminated thread (Aborted) and
  // at once for a thread that is no platform thread of this phone.
  WaitStatus sleepFor(Duration duration);

  Deadline deadlineAfter(Duration timeout) const;
  // INFINITE (0xFFFFFFFF) is never.
  Deadline deadlineAfterMilliseconds(uint32_t milliseconds) const;

  // The scheduling state of the calling thread when it is a platform thread of
  // this phone, else null.
  SchedulingState* callerState() const;

  // ---- Thread bookkeeping, for the kernel. All with the lock held.
  // A new platform thread: runnable at once, or suspended (suspend count 1).
  void startThread(Lock& lock, SchedulingState& thread, bool suspended);
  // The thread will not wait again; it stops counting.
  void endThread(Lock& lock, SchedulingState& thread);
  // Parks the calling thread while a suspension is pending.
  void suspensionPoint(Lock& lock);
  // Both return the previous suspend count.
  uint32_t suspend(Lock& lock, SchedulingState& thread);
  uint32_t resume(Lock& lock, SchedulingState& thread);
  // From now on every wait of the thread fails at once and suspension is ignored.
  void abort(Lock& lock, SchedulingState& thread);

  // For diagnostics and tests, with the lock held.
  size_t runnableCount(Lock& lock) const;
  size_t waiterCount(Lock& lock) const;

 private:
  // A non-owning reference to the predicate of a wait.
  class ReadyRef {
   public:
    template <class F>
    explicit ReadyRef(F& callable)
        : object_(const_cast<void*>(static_cast<const void*>(&callable))),
          call_([](void* object) -> bool { return (*static_cast<F*>(object))(); }) {}
    bool operator()() const { return call_(object_); }

   private:
    void* object_;
    bool (*call_)(void*);
  };

  WaitStatus waitImpl(Lock& lock, ReadyRef ready, Deadline deadline, Abortable abortable);
  void setState(SchedulingState& thread, RunState state);
  void release(Waiter& waiter, int outcome);
  void advance();

  Clock clock_;
  std::mutex mutex_;
  // Guarded by mutex_. Pending waits in the order they began.
  std::vector<Waiter*> waiters_;
  uint64_t nextSequence_ = 0;
  size_t runnable_ = 0;

  friend struct Waiter;
};

}  // namespace kelo
