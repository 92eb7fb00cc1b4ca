// Helpers for the exported API functions of the kernel area: the calling
// thread's kernel, handle lookup and the last error.
#pragma once

#include <memory>
#include <string>

#include "kernel/kernel.h"
#include "kernel/thread_context.h"
#include "phone/phone.h"
#include "winerror.h"

namespace kelo::api {

inline void setLastError(uint32_t error) { threadContext().lastError = error; }

// The kernel of the calling thread's phone; null, with ERROR_INVALID_HANDLE as the
// last error, on a thread that belongs to no phone.
inline Kernel* callerKernel() {
  Phone* phone = currentPhone();
  if (!phone) {
    setLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return &phone->kernel();
}

// The object of type T behind a handle of the calling thread's phone; null, with
// ERROR_INVALID_HANDLE, when there is none.
template <class T>
std::shared_ptr<T> handleObject(void* handle) {
  Kernel* kernel = callerKernel();
  if (!kernel) return nullptr;
  auto object = kernel->objectAs<T>(handle);
  if (!object) setLastError(ERROR_INVALID_HANDLE);
  return object;
}

// A name argument of the platform: NULL and "" make an unnamed object.
inline std::u16string objectName(const char16_t* name) { return name ? std::u16string(name) : std::u16string(); }

// Names longer than MAX_PATH characters are refused.
inline constexpr size_t kMaxObjectName = 260;

}  // namespace kelo::api
