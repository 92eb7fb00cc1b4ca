// The Interlocked family over the compiler's atomic builtins, which take the
// platform's volatile pointers as they are.
#include "kernel/thread_context.h"
#include "winbase.h"
#include "winerror.h"

namespace {

// A null target would crash the platform; here it fails softly and says so.
template <class T>
bool present(T volatile* target) {
  if (target) return true;
  kelo::threadContext().lastError = ERROR_INVALID_PARAMETER;
  return false;
}

}  // namespace

KELO_API LONG WINAPI InterlockedIncrement(LONG volatile* lpAddend) {
  return present(lpAddend) ? __atomic_add_fetch(lpAddend, 1, __ATOMIC_SEQ_CST) : 0;
}

KELO_API LONG WINAPI InterlockedDecrement(LONG volatile* lpAddend) {
  return present(lpAddend) ? __atomic_sub_fetch(lpAddend, 1, __ATOMIC_SEQ_CST) : 0;
}

KELO_API LONG WINAPI InterlockedExchange(LONG volatile* Target, LONG Value) {
  return present(Target) ? __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST) : 0;
}

KELO_API LONG WINAPI InterlockedExchangeAdd(LONG volatile* Addend, LONG Value) {
  return present(Addend) ? __atomic_fetch_add(Addend, Value, __ATOMIC_SEQ_CST) : 0;
}

KELO_API LONG WINAPI InterlockedCompareExchange(LONG volatile* Destination, LONG Exchange, LONG Comperand) {
  if (!present(Destination)) return 0;
  __atomic_compare_exchange_n(Destination, &Comperand, Exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return Comperand;  // on failure the builtin stored the value it found
}

KELO_API PVOID WINAPI InterlockedExchangePointer(PVOID volatile* Target, PVOID Value) {
  return present(Target) ? __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST) : nullptr;
}

KELO_API PVOID WINAPI InterlockedCompareExchangePointer(PVOID volatile* Destination, PVOID ExChange,
                                                        PVOID Comperand) {
  if (!present(Destination)) return nullptr;
  __atomic_compare_exchange_n(Destination, &Comperand, ExChange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return Comperand;
}
