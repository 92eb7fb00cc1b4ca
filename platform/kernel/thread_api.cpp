// Threads and processes: CreateThread and the calls on thread and process handles.
#include <memory>

#include "kernel/api_support.h"
#include "kernel/thread.h"
#include "winbase.h"

using namespace kelo;

namespace {

constexpr DWORD kCreateThreadFlags = CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION;

// Calls body with two null pointers when the handle does not resolve to a thread, so each body
// tests thread before it touches kernel. The shared pointer here outlives the lock a body takes,
// so the thread object is not destroyed under that lock through this reference.
template <class F>
auto withThread(HANDLE handle, F&& body) {
  auto thread = api::handleObject<ThreadObject>(handle);
  Kernel* kernel = thread ? api::callerKernel() : nullptr;
  return body(kernel, thread.get());
}

}  // namespace

// The security attributes and stack size are ignored, and a flag outside kCreateThreadFlags fails
// the call instead of being dropped.
KELO_API HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, DWORD, LPTHREAD_START_ROUTINE lpStartAddress,
                                    LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId) {
  Kernel* kernel = api::callerKernel();
  if (!kernel) return nullptr;
  if (!lpStartAddress || (dwCreationFlags & ~kCreateThreadFlags) != 0) {
    api::setLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  uint32_t error = 0;
  Kernel::ThreadStart start;
  // Captured by value, because the new thread can run the body after CreateThread has returned.
  start.body = [lpStartAddress, lpParameter] { return lpStartAddress(lpParameter); };
  start.suspended = (dwCreationFlags & CREATE_SUSPENDED) != 0;
  auto thread = kernel->startThread(std::move(start), error);
  if (!thread) {
    api::setLastError(error);
    return nullptr;
  }
  if (lpThreadId) *lpThreadId = thread->id();
  return kernel->handles().insert(thread);
}

// Returns what the scheduler's resume reports, with 0xFFFFFFFF kept for failure.
KELO_API DWORD WINAPI ResumeThread(HANDLE hThread) {
  return withThread(hThread, [](Kernel* kernel, ThreadObject* thread) -> DWORD {
    if (!thread) return 0xFFFFFFFFu;
    auto lock = kernel->scheduler().lock();
    return kernel->scheduler().resume(lock, thread->scheduling());
  });
}

KELO_API DWORD WINAPI SuspendThread(HANDLE hThread) {
  return withThread(hThread, [](Kernel* kernel, ThreadObject* thread) -> DWORD {
    if (!thread) return 0xFFFFFFFFu;
    auto lock = kernel->scheduler().lock();
    // Tested under the same lock as the suspend below, so no other thread can raise the count in
    // between.
    if (thread->scheduling().suspendCount >= MAXIMUM_SUSPEND_COUNT) {
      api::setLastError(ERROR_SIGNAL_REFUSED);
      return 0xFFFFFFFFu;
    }
    return kernel->scheduler().suspend(lock, thread->scheduling());
  });
}

// Ends the thread by throwing, so the destructors on its stack run on the way to the kernel's
// start routine. On the two error paths it returns to the caller, which then carries on running.
KELO_API void WINAPI ExitThread(DWORD dwExitCode) {
  ThreadObject* self = threadContext().thread;
  if (!self) {
    api::setLastError(ERROR_INVALID_HANDLE);
    return;
  }
  // An attached thread was not started by the kernel, so there is no start routine of the kernel's
  // on its stack to catch the exception.
  if (self->origin() != ThreadObject::Origin::Created) {
    currentPhone()->kernel().log("ExitThread: not supported on a host thread attached to the phone");
    api::setLastError(ERROR_NOT_SUPPORTED);
    return;
  }
  throw ThreadExitRequest{dwExitCode};
}

// Ends another thread, or an attached caller, through the kernel, and returns TRUE. A created
// thread that names itself leaves by exception as in ExitThread, so for it the call does not
// return.
KELO_API BOOL WINAPI TerminateThread(HANDLE hThread, DWORD dwExitCode) {
  auto thread = api::handleObject<ThreadObject>(hThread);
  if (!thread) return FALSE;
  Kernel& kernel = *api::callerKernel();
  {
    auto lock = kernel.scheduler().lock();
    if (thread->ended) return TRUE;  // nothing left to end; the exit code stays
    const bool self = thread.get() == threadContext().thread;
    if (!self || thread->origin() != ThreadObject::Origin::Created) {
      kernel.terminateThread(lock, *thread, dwExitCode);
      return TRUE;
    }
  }
  throw ThreadExitRequest{dwExitCode};
}

KELO_API BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  return withThread(hThread, [lpExitCode](Kernel* kernel, ThreadObject* thread) -> BOOL {
    if (!thread) return FALSE;
    if (!lpExitCode) {
      api::setLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // The flag and the code are read under one lock so that they belong together. The test is on
    // ended, not on the value: a thread that exits with 259 looks the same to the caller as one
    // still running.
    auto lock = kernel->scheduler().lock();
    *lpExitCode = thread->ended ? thread->exitCode : STILL_ACTIVE;
    return TRUE;
  });
}

KELO_API BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  auto process = api::handleObject<ProcessObject>(hProcess);
  if (!process) return FALSE;
  if (!lpExitCode) {
    api::setLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto lock = api::callerKernel()->scheduler().lock();
  *lpExitCode = process->ended ? process->exitCode : STILL_ACTIVE;
  return TRUE;
}

// The access and inherit arguments are ignored. An unknown id is reported as an invalid parameter,
// not as a missing object.
KELO_API HANDLE WINAPI OpenProcess(DWORD, BOOL, DWORD dwProcessId) {
  Kernel* kernel = api::callerKernel();
  if (!kernel) return nullptr;
  auto process = kernel->findProcess(dwProcessId);
  if (!process) {
    api::setLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return kernel->handles().insert(std::move(process));
}

// Takes the full range of 0..255, where a lower number is more urgent; SetThreadPriority reaches
// only the last eight levels.
KELO_API BOOL WINAPI CeSetThreadPriority(HANDLE hThread, int nPriority) {
  return withThread(hThread, [nPriority](Kernel* kernel, ThreadObject* thread) -> BOOL {
    if (!thread) return FALSE;
    if (nPriority < 0 || nPriority > 255) {
      api::setLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    auto lock = kernel->scheduler().lock();
    thread->priority = nPriority;
    return TRUE;
  });
}

KELO_API int WINAPI CeGetThreadPriority(HANDLE hThread) {
  return withThread(hThread, [](Kernel* kernel, ThreadObject* thread) -> int {
    if (!thread) return THREAD_PRIORITY_ERROR_RETURN;
    auto lock = kernel->scheduler().lock();
    return thread->priority;
  });
}

KELO_API BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority) {
  if (nPriority < THREAD_PRIORITY_TIME_CRITICAL || nPriority > THREAD_PRIORITY_IDLE) {
    api::setLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Shifts the eight named priorities to the end of the range: 0 becomes 248, 3 becomes 251, which
  // is kDefaultPriority, and 7 becomes 255.
  return CeSetThreadPriority(hThread, kPriorityLevelBase + nPriority);
}

// Undoes the shift of SetThreadPriority: 251 reports as 3. A level such as 100, set through
// CeSetThreadPriority, has no named counterpart and reports as THREAD_PRIORITY_TIME_CRITICAL.
KELO_API int WINAPI GetThreadPriority(HANDLE hThread) {
  const int level = CeGetThreadPriority(hThread);
  // Has to come before the mapping, which would subtract 248 from the error value and hide the
  // failure.
  if (level == THREAD_PRIORITY_ERROR_RETURN) return level;
  // Levels above the eight named ones report as the most urgent of them.
  return level < kPriorityLevelBase ? THREAD_PRIORITY_TIME_CRITICAL : level - kPriorityLevelBase;
}

KELO_API HANDLE WINAPI GetCurrentThread(void) { return Kernel::currentThreadHandle(); }

KELO_API HANDLE WINAPI GetCurrentProcess(void) { return Kernel::currentProcessHandle(); }

KELO_API DWORD WINAPI GetCurrentThreadId(void) {
  ThreadObject* self = threadContext().thread;
  if (!self) {
    api::setLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return self->id();
}

// Found through the calling thread's object, so a host thread without one gets 0 and
// ERROR_INVALID_HANDLE.
KELO_API DWORD WINAPI GetCurrentProcessId(void) {
  ThreadObject* self = threadContext().thread;
  if (!self) {
    api::setLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return self->process().id();
}
