// The task allocator: plain host heap memory, so either side of an interface can
// free what the other allocated.
#include <cstdlib>

#include "objbase.h"

extern "C" {

LPVOID WINAPI CoTaskMemAlloc(SIZE_T bytes) {
  // A zero-byte request still gets a distinct block, as callers compare it with null.
  return std::malloc(bytes ? bytes : 1);
}

void WINAPI CoTaskMemFree(LPVOID memory) { std::free(memory); }

}  // extern "C"
