// Per-host-thread state of the platform: the phone the thread belongs to, its
// platform thread object and its last error. A host thread that was neither
// started by CreateThread nor attached to a phone has no phone; API calls that
// need one fail on it.
#pragma once

#include <cstdint>

namespace kelo {

class Phone;
class ThreadObject;

struct ThreadContext {
  Phone* phone = nullptr;
  ThreadObject* thread = nullptr;  // owned by the kernel's thread table
  uint32_t lastError = 0;
};

ThreadContext& threadContext();

// The phone of the calling thread, or null.
inline Phone* currentPhone() { return threadContext().phone; }

}  // namespace kelo
