#include "kernel/critical_section.h"

#include "kernel/api_support.h"
#include "kernel/scheduler.h"
#include "winbase.h"

namespace kelo {

uintptr_t CriticalSectionLock::self() {
  // The thread's context is a thread_local object: its address is unique among
  // the live host threads.
  return reinterpret_cast<uintptr_t>(&threadContext());
}

bool CriticalSectionLock::take(uintptr_t me) {
  uintptr_t expected = 0;
  if (!owner_.compare_exchange_strong(expected, me, std::memory_order_seq_cst)) return false;
  recursion_ = 1;
  return true;
}

bool CriticalSectionLock::tryEnter() {
  const uintptr_t me = self();
  if (owner_.load(std::memory_order_relaxed) == me) {
    ++recursion_;
    return true;
  }
  return take(me);
}

void CriticalSectionLock::enter() {
  if (tryEnter()) return;
  const uintptr_t me = self();
  // Every waiter counts itself in waiters_ before its last look at owner_, and
  // leave() clears owner_ before it reads waiters_ (both sequentially
  // consistent): either the waiter sees the lock free, or leave() sees the waiter
  // and wakes it.
  if (auto scheduler = scheduler_.lock(); scheduler && scheduler->callerState()) {
    auto lock = scheduler->lock();
    waiters_.fetch_add(1);
    // Not abortable: Enter cannot fail, so a terminated thread still waits its
    // turn, and as a platform wait, so that the holder's own waits can time out.
    scheduler->waitUntil(lock, [&] { return take(me); }, Deadline::never(), Abortable::No);
    waiters_.fetch_sub(1);
    return;
  }
  std::unique_lock lock(hostMutex_);
  waiters_.fetch_add(1);
  hostWake_.wait(lock, [&] { return take(me); });
  waiters_.fetch_sub(1);
}

bool CriticalSectionLock::leave() {
  if (owner_.load(std::memory_order_relaxed) != self()) return false;
  if (--recursion_ > 0) return true;
  owner_.store(0, std::memory_order_seq_cst);
  if (waiters_.load(std::memory_order_seq_cst) > 0) {
    if (auto scheduler = scheduler_.lock()) {
      auto lock = scheduler->lock();
      scheduler->signalChanged(lock);
    }
    { std::lock_guard lock(hostMutex_); }
    hostWake_.notify_all();
  }
  return true;
}

bool CriticalSectionLock::idle() const { return owner_.load() == 0 && waiters_.load() == 0; }

namespace {

void logMisuse(const char* what) {
  if (Phone* phone = currentPhone()) phone->kernel().log(what);
}

CriticalSectionLock* newLock() {
  Phone* phone = currentPhone();
  return new CriticalSectionLock(phone ? phone->kernel().schedulerLink() : std::weak_ptr<Scheduler>());
}

CriticalSectionLock* loaded(LPCRITICAL_SECTION section) {
  return static_cast<CriticalSectionLock*>(__atomic_load_n(&section->LockObject, __ATOMIC_ACQUIRE));
}

// The lock of an initialised section. One that was never initialised (or was
// deleted) crashes on the platform; here it gets a lock on first use, installed
// so that two threads racing to it share one.
CriticalSectionLock* lockOf(LPCRITICAL_SECTION section) {
  if (CriticalSectionLock* lock = loaded(section)) return lock;
  logMisuse("EnterCriticalSection: the critical section was not initialised");
  CriticalSectionLock* made = newLock();
  void* expected = nullptr;
  if (__atomic_compare_exchange_n(&section->LockObject, &expected, made, false, __ATOMIC_ACQ_REL,
                                  __ATOMIC_ACQUIRE)) {
    return made;
  }
  delete made;
  return static_cast<CriticalSectionLock*>(expected);
}

}  // namespace

}  // namespace kelo

using namespace kelo;

KELO_API void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  if (!lpCriticalSection) return;
  __atomic_store_n(&lpCriticalSection->LockObject, static_cast<void*>(newLock()), __ATOMIC_RELEASE);
}

KELO_API void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  if (!lpCriticalSection) return;
  CriticalSectionLock* lock = loaded(lpCriticalSection);
  if (!lock) return;
  __atomic_store_n(&lpCriticalSection->LockObject, nullptr, __ATOMIC_RELEASE);
  if (!lock->idle()) {
    // Freeing it would crash whoever holds or waits for it; it is left behind.
    logMisuse("DeleteCriticalSection: the critical section is still in use; it is not freed");
    return;
  }
  delete lock;
}

KELO_API void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  if (lpCriticalSection) lockOf(lpCriticalSection)->enter();
}

KELO_API BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  return lpCriticalSection && lockOf(lpCriticalSection)->tryEnter() ? TRUE : FALSE;
}

KELO_API void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  if (!lpCriticalSection) return;
  CriticalSectionLock* lock = loaded(lpCriticalSection);
  if (!lock || !lock->leave()) logMisuse("LeaveCriticalSection: the calling thread does not own the critical section");
}
