/*
 * Implements the state changes of events, mutexes and semaphores, and the calls that create, open,
 * signal and release them. A create call looks up the name and, if no live object has it, makes
 * and registers one under a single hold of the kernel lock; the handle is inserted after that lock
 * is released. The calls that change an object resolve its handle first, then take the lock and
 * pass it to the object's method. A method that may let a waiter through updates the state before
 * it calls signalChanged, so the scheduler sees the new state.
 */
#include "kernel/sync_objects.h"

#include <functional>
#include <memory>

#include "kernel/api_support.h"
#include "kernel/thread.h"
#include "winbase.h"

namespace kelo {

// Leaves the event signalled; for an auto-reset event it is acquire that clears the flag. Setting
// an event that is already signalled adds nothing: two sets with no wait between them release one
// auto-reset wait, because the state is a flag and not a count.
void EventObject::set(Scheduler& scheduler, Scheduler::Lock& lock) {
  signaled_ = true;
  scheduler.signalChanged(lock);
}

void EventObject::reset(Scheduler::Lock&) { signaled_ = false; }

// The flag is up only for the duration of signalChanged, so waiters have to be satisfied inside
// that call. With nobody waiting, the pulse leaves no trace.
void EventObject::pulse(Scheduler& scheduler, Scheduler::Lock& lock) {
  signaled_ = true;
  scheduler.signalChanged(lock);  // an auto-reset event is consumed by the first waiter
  signaled_ = false;
}

// Expects that isSignaled held for this waiter under the same lock, since a different owner would
// be overwritten without a check. A nested acquire only raises recursion_, so the thread's
// ownedMutexes gets one entry per ownership, however deep it goes.
Acquired MutexObject::acquire(ThreadObject& waiter) {
  if (owner_ == &waiter) {
    ++recursion_;
    return Acquired::Normally;
  }
  owner_ = &waiter;
  recursion_ = 1;
  // The weak pointer lets the list name the mutex without keeping it alive. It needs the mutex to
  // be held by a shared_ptr, as make_shared provides.
  waiter.ownedMutexes.push_back(weak_from_this());
  if (!abandoned_) return Acquired::Normally;
  // Abandonment is reported once: the waiter that takes the mutex next gets Abandoned, later ones
  // get Normally.
  abandoned_ = false;
  return Acquired::Abandoned;
}

bool MutexObject::release(Scheduler& scheduler, Scheduler::Lock& lock, ThreadObject& thread) {
  if (owner_ != &thread) return false;
  // After two acquires recursion_ is 2: the first release leaves 1 and returns true with the mutex
  // still owned and nobody woken, the second reaches 0 and frees it.
  if (--recursion_ > 0) return true;
  owner_ = nullptr;
  // Also drops entries whose mutex has since been destroyed, so they do not pile up in the list.
  std::erase_if(thread.ownedMutexes, [this](const std::weak_ptr<MutexObject>& weak) {
    auto mutex = weak.lock();
    return !mutex || mutex.get() == this;
  });
  scheduler.signalChanged(lock);
  return true;
}

// Frees the mutex at any recursion depth, and does nothing if the given thread is not the owner.
// The thread's ownedMutexes stays as it is, unlike in release.
void MutexObject::abandon(Scheduler& scheduler, Scheduler::Lock& lock, const ThreadObject& owner) {
  if (owner_ != &owner) return;
  owner_ = nullptr;
  recursion_ = 0;
  abandoned_ = true;
  scheduler.signalChanged(lock);
}

// Adds all of count or nothing. previous is written even on refusal, and count must be positive,
// which ReleaseSemaphore checks beforehand.
bool SemaphoreObject::release(Scheduler& scheduler, Scheduler::Lock& lock, int32_t count, int32_t& previous) {
  previous = count_;
  // Compared by subtraction because count_ + count could overflow: with a maximum of 2147483647, a
  // count_ of 1 and a count of 2147483647, the room left is 2147483646 and the release is refused.
  if (count > maximum_ - count_) return false;
  count_ += count;
  scheduler.signalChanged(lock);
  return true;
}

namespace {

enum class Creation { Created, Opened, Failed };

// Creates the object, or opens the one of that name. Failed (with the last error
// set) when the name is too long or names an object of another type.
template <class T>
std::shared_ptr<T> createOrOpen(Kernel& kernel, const char16_t* rawName, const std::function<std::shared_ptr<T>()>& make,
                                Creation& creation) {
  const std::u16string name = api::objectName(rawName);
  creation = Creation::Failed;
  if (name.size() > api::kMaxObjectName) {
    api::setLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::shared_ptr<Waitable> existing;  // dropped after the lock
  std::shared_ptr<T> object;
  {
    auto lock = kernel.scheduler().lock();
    if (!name.empty()) {
      auto& names = kernel.objectNames(lock);
      if (auto it = names.find(name); it != names.end()) {
        existing = it->second.lock();
        // The table holds weak pointers, so a name can outlast its object. Such an entry counts as
        // free.
        if (!existing) names.erase(it);
      }
      if (existing) {
        // All object types share one table of names, so an event and a mutex cannot both be called
        // the same.
        object = std::dynamic_pointer_cast<T>(existing);
        if (!object) {
          api::setLastError(ERROR_INVALID_HANDLE);
          return nullptr;
        }
        creation = Creation::Opened;
      }
    }
    // Still under the lock of the lookup, so two threads creating the same name cannot both make
    // an object. An empty name is never registered and gives a new object each time.
    if (!object) {
      object = make();
      if (!name.empty()) kernel.objectNames(lock)[name] = object;
      creation = Creation::Created;
    }
  }
  return object;
}

// Opens the object of that name; Failed with ERROR_FILE_NOT_FOUND when there is
// none, ERROR_INVALID_HANDLE when it is of another type.
template <class T>
HANDLE openNamed(const char16_t* rawName) {
  Kernel* kernel = api::callerKernel();
  if (!kernel) return nullptr;
  const std::u16string name = api::objectName(rawName);
  if (name.empty() || name.size() > api::kMaxObjectName) {
    api::setLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::shared_ptr<Waitable> existing;
  {
    auto lock = kernel->scheduler().lock();
    auto& names = kernel->objectNames(lock);
    if (auto it = names.find(name); it != names.end()) {
      existing = it->second.lock();
      if (!existing) names.erase(it);
    }
  }
  if (!existing) {
    api::setLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  auto object = std::dynamic_pointer_cast<T>(existing);
  if (!object) {
    api::setLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  api::setLastError(ERROR_SUCCESS);
  return kernel->handles().insert(object);
}

// On Failed the last error from createOrOpen is left in place. Opened still returns a usable
// handle; ERROR_ALREADY_EXISTS is how the caller learns that its creation arguments were not
// applied.
HANDLE handleFor(Kernel& kernel, std::shared_ptr<Waitable> object, Creation creation) {
  if (creation == Creation::Failed) return nullptr;
  api::setLastError(creation == Creation::Opened ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return kernel.handles().insert(std::move(object));
}

}  // namespace

}  // namespace kelo

using namespace kelo;

// The reset mode and initial state count only for a new event; an existing one of that name keeps
// its own.
KELO_API HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
  Kernel* kernel = api::callerKernel();
  if (!kernel) return nullptr;
  Creation creation;
  auto event = createOrOpen<EventObject>(
      *kernel, lpName,
      [&] {
        return std::make_shared<EventObject>(bManualReset ? EventObject::Reset::Manual : EventObject::Reset::Auto,
                                             bInitialState != FALSE);
      },
      creation);
  return handleFor(*kernel, event, creation);
}

KELO_API HANDLE WINAPI OpenEventW(DWORD, BOOL, LPCWSTR lpName) { return openNamed<EventObject>(lpName); }

KELO_API BOOL WINAPI EventModify(HANDLE hEvent, DWORD func) {
  auto event = api::handleObject<EventObject>(hEvent);
  if (!event) return FALSE;
  Scheduler& scheduler = api::callerKernel()->scheduler();
  auto lock = scheduler.lock();
  switch (func) {
    case EVENT_PULSE:
      event->pulse(scheduler, lock);
      return TRUE;
    case EVENT_RESET:
      event->reset(lock);
      return TRUE;
    case EVENT_SET:
      event->set(scheduler, lock);
      return TRUE;
    default:
      api::setLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
}

KELO_API BOOL WINAPI SetEvent(HANDLE hEvent) { return EventModify(hEvent, EVENT_SET); }
KELO_API BOOL WINAPI ResetEvent(HANDLE hEvent) { return EventModify(hEvent, EVENT_RESET); }
KELO_API BOOL WINAPI PulseEvent(HANDLE hEvent) { return EventModify(hEvent, EVENT_PULSE); }

KELO_API HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR lpName) {
  Kernel* kernel = api::callerKernel();
  if (!kernel) return nullptr;
  ThreadObject* self = threadContext().thread;
  Creation creation;
  auto mutex = createOrOpen<MutexObject>(
      *kernel, lpName,
      [&] {
        auto made = std::make_shared<MutexObject>();
        // Skipped when the name already exists, so a caller that asked for initial ownership then
        // has to wait for the mutex like anyone else.
        if (bInitialOwner && self) made->acquire(*self);  // under the lock, as acquire wants
        return made;
      },
      creation);
  return handleFor(*kernel, mutex, creation);
}

KELO_API HANDLE WINAPI OpenMutexW(DWORD, BOOL, LPCWSTR lpName) { return openNamed<MutexObject>(lpName); }

KELO_API BOOL WINAPI ReleaseMutex(HANDLE hMutex) {
  auto mutex = api::handleObject<MutexObject>(hMutex);
  if (!mutex) return FALSE;
  ThreadObject* self = threadContext().thread;
  Scheduler& scheduler = api::callerKernel()->scheduler();
  auto lock = scheduler.lock();
  // A caller without a thread object cannot own a mutex, so it gets the same error as a thread
  // that is not the owner.
  if (!self || !mutex->release(scheduler, lock, *self)) {
    api::setLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  return TRUE;
}

KELO_API HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount,
                                        LPCWSTR lpName) {
  Kernel* kernel = api::callerKernel();
  if (!kernel) return nullptr;
  // Checked before the name is looked up, so bad counts fail even when a semaphore of that name
  // exists.
  if (lMaximumCount <= 0 || lInitialCount < 0 || lInitialCount > lMaximumCount) {
    api::setLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Creation creation;
  auto semaphore = createOrOpen<SemaphoreObject>(
      *kernel, lpName, [&] { return std::make_shared<SemaphoreObject>(lInitialCount, lMaximumCount); }, creation);
  return handleFor(*kernel, semaphore, creation);
}

KELO_API HANDLE WINAPI OpenSemaphoreW(DWORD, BOOL, LPCWSTR lpName) { return openNamed<SemaphoreObject>(lpName); }

KELO_API BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount) {
  auto semaphore = api::handleObject<SemaphoreObject>(hSemaphore);
  if (!semaphore) return FALSE;
  if (lReleaseCount <= 0) {
    api::setLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Scheduler& scheduler = api::callerKernel()->scheduler();
  auto lock = scheduler.lock();
  int32_t previous = 0;
  if (!semaphore->release(scheduler, lock, lReleaseCount, previous)) {
    api::setLastError(ERROR_TOO_MANY_POSTS);
    return FALSE;
  }
  // Written only on success; a refused release leaves the caller's variable alone.
  if (lpPreviousCount) *lpPreviousCount = previous;
  return TRUE;
}
