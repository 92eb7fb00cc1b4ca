/*
 * Counts free bytes under one mutex, so that take checks and subtracts in a single step.
 */
#include "hardware/program_memory.h"

#include <limits>

namespace kelo::hw {

bool ProgramMemory::take(uint64_t bytes) {
  std::lock_guard lock(mutex_);
  if (bytes > free_) return false;
  free_ -= bytes;
  return true;
}

void ProgramMemory::give(uint64_t bytes) {
  std::lock_guard lock(mutex_);
  // Saturates at the largest uint64_t, because a wrapped sum would leave almost nothing free.
  free_ = bytes > std::numeric_limits<uint64_t>::max() - free_ ? std::numeric_limits<uint64_t>::max() : free_ + bytes;
}

uint64_t ProgramMemory::free() const {
  std::lock_guard lock(mutex_);
  return free_;
}

void ProgramMemory::setFree(uint64_t bytes) {
  std::lock_guard lock(mutex_);
  free_ = bytes;
}

}  // namespace kelo::hw
