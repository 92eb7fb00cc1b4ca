#include "kernel/thread_context.h"

namespace kelo {

ThreadContext& threadContext() {
  thread_local ThreadContext context;
  return context;
}

}  // namespace kelo
