// LocalAlloc and LocalFree: fixed blocks from the host heap. Every block is
// listed, so that freeing something else fails instead of corrupting the heap.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "kernel/thread_context.h"
#include "winbase.h"
#include "winbase_memory.h"
#include "winerror.h"

namespace {

struct Blocks {
  std::mutex lock;
  std::unordered_map<void*, size_t> sizes;
};

Blocks& blocks() {
  static Blocks* all = new Blocks();  // outlives every static that frees a block
  return *all;
}

void setError(DWORD error) {
  kelo::threadContext().lastError = error;
}

}  // namespace

KELO_API HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes) {
  if (uFlags & ~(LMEM_FIXED | LMEM_ZEROINIT)) {
    setError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  void* block = std::malloc(uBytes ? uBytes : 1);
  if (!block) {
    setError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (uFlags & LMEM_ZEROINIT) std::memset(block, 0, uBytes);
  Blocks& all = blocks();
  std::lock_guard guard(all.lock);
  all.sizes[block] = uBytes;
  return block;
}

KELO_API HLOCAL WINAPI LocalFree(HLOCAL hMem) {
  if (!hMem) return nullptr;
  {
    Blocks& all = blocks();
    std::lock_guard guard(all.lock);
    if (all.sizes.erase(hMem) == 0) {
      setError(ERROR_INVALID_HANDLE);
      return hMem;
    }
  }
  std::free(hMem);
  return nullptr;
}

KELO_API SIZE_T WINAPI LocalSize(HLOCAL hMem) {
  Blocks& all = blocks();
  std::lock_guard guard(all.lock);
  const auto found = all.sizes.find(hMem);
  if (found == all.sizes.end()) {
    setError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return found->second;
}
