/*
 * Gives each host thread its own ThreadContext, made on first use, and reads and writes its last
 * error.
 */
#include "kernel/thread_context.h"

#include "winbase.h"

namespace kelo {

ThreadContext& threadContext() {
  thread_local ThreadContext context;
  return context;
}

}  // namespace kelo

KELO_API DWORD WINAPI GetLastError(void) { return kelo::threadContext().lastError; }

KELO_API void WINAPI SetLastError(DWORD dwErrCode) { kelo::threadContext().lastError = dwErrCode; }
