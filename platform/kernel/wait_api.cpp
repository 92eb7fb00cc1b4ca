// WaitForSingleObject, WaitForMultipleObjects and CloseHandle.
#include <algorithm>
#include <memory>
#include <vector>

#include "kernel/api_support.h"
#include "kernel/scheduler.h"
#include "winbase.h"

using namespace kelo;

namespace {

// Both wait functions end here. Handles are resolved to objects before the kernel lock is taken,
// and one bad handle fails the call before anything is waited on.
DWORD waitForHandles(const HANDLE* handles, DWORD count, WaitFor mode, DWORD milliseconds) {
  Kernel* kernel = api::callerKernel();
  if (!kernel) return WAIT_FAILED;
  if (!handles || count == 0 || count > MAXIMUM_WAIT_OBJECTS) {
    api::setLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // Held for the whole wait, and released after the lock.
  std::vector<std::shared_ptr<Waitable>> objects(count);
  // Same order as the caller's handles, so that result.index can be returned as a handle position.
  std::vector<Waitable*> raw(count);
  for (DWORD i = 0; i < count; ++i) {
    objects[i] = kernel->objectAs<Waitable>(handles[i]);
    if (!objects[i]) {
      api::setLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    raw[i] = objects[i].get();
  }
  if (mode == WaitFor::All) {
    // A sorted copy brings duplicates side by side while raw keeps its order. Under WaitFor::Any
    // duplicates are let through.
    std::vector<Waitable*> sorted = raw;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
      api::setLastError(ERROR_INVALID_PARAMETER);  // one object twice cannot be taken at once
      return WAIT_FAILED;
    }
  }
  Scheduler& scheduler = kernel->scheduler();
  ObjectWaitResult result;
  {
    // This scope ends before objects is destroyed, so a last reference dropped there can run a
    // destructor that takes the lock.
    auto lock = scheduler.lock();
    result = scheduler.waitForObjects(lock, raw, mode, scheduler.deadlineAfterMilliseconds(milliseconds));
  }
  switch (result.status) {
    case WaitStatus::Satisfied:
      // An abandoned object reports its index in both modes.
      if (result.acquired == Acquired::Abandoned) return WAIT_ABANDONED_0 + static_cast<DWORD>(result.index);
      // With Any, index 2 gives WAIT_OBJECT_0 + 2; with All, plain WAIT_OBJECT_0.
      return WAIT_OBJECT_0 + (mode == WaitFor::Any ? static_cast<DWORD>(result.index) : 0);
    case WaitStatus::TimedOut:
      return WAIT_TIMEOUT;
    case WaitStatus::Aborted:
      api::setLastError(ERROR_OPERATION_ABORTED);
      return WAIT_FAILED;
    case WaitStatus::NotPlatformThread:
      // Leaves the switch for the invalid handle error below.
      break;
  }
  api::setLastError(ERROR_INVALID_HANDLE);
  return WAIT_FAILED;
}

}  // namespace

KELO_API DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  // The parameter's address serves as an array of one, so the index is 0.
  return waitForHandles(&hHandle, 1, WaitFor::Any, dwMilliseconds);
}

KELO_API DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                             DWORD dwMilliseconds) {
  return waitForHandles(lpHandles, nCount, bWaitAll ? WaitFor::All : WaitFor::Any, dwMilliseconds);
}

KELO_API BOOL WINAPI CloseHandle(HANDLE hObject) {
  Kernel* kernel = api::callerKernel();
  if (!kernel) return FALSE;
  // These fixed handles are answered before the handle table is asked, and closing them changes
  // nothing.
  if (hObject == Kernel::currentThreadHandle() || hObject == Kernel::currentProcessHandle()) return TRUE;
  if (!kernel->handles().close(hObject)) {
    api::setLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
