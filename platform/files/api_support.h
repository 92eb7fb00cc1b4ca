// What the files area's API functions share: the calling thread's phone and its
// last error.
#pragma once

#include "kernel/thread_context.h"
#include "windef.h"
#include "winerror.h"

namespace kelo {

class FileSystem;
class HandleTable;

namespace files_api {

inline void setLastError(DWORD code) { threadContext().lastError = code; }

// Sets the last error and hands back the value the call fails with.
template <class T>
T fail(DWORD code, T value) {
  setLastError(code);
  return value;
}

// The calling thread's file system and handle table; null with
// ERROR_INVALID_HANDLE set (as the kernel's calls do) on a thread that belongs to
// no phone.
FileSystem* fileSystem();
HandleTable* handles();

// Writes to the debug output that a call or an argument this platform does not
// have was asked for, naming the call.
void logUnsupported(const char* call, const char* what);

}  // namespace files_api
}  // namespace kelo
