#include "kernel/handle_table.h"

namespace kelo {

namespace {
// Handle value layout: bits 2..21 slot index + 1, bits 22..61 generation. The low
// two bits stay clear so that values never collide with the pseudo handles and
// predefined registry keys, which are small negative or 0x8000000x values.
constexpr uint64_t kIndexBits = 20;
constexpr uint64_t kIndexMask = (uint64_t{1} << kIndexBits) - 1;
}  // namespace

void* HandleTable::insert(std::shared_ptr<KernelObject> object) {
  std::lock_guard lock(mutex_);
  uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    index = static_cast<uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  Slot& slot = slots_[index];
  slot.object = std::move(object);
  ++open_;
  const uint64_t value = ((uint64_t{slot.generation} << kIndexBits) | (index + 1)) << 2;
  return reinterpret_cast<void*>(static_cast<uintptr_t>(value));
}

bool HandleTable::decode(void* handle, uint32_t& index, uint32_t& generation) {
  const auto value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
  if (value == 0 || (value & 3) != 0 || (value >> 62) != 0) return false;
  const uint64_t body = value >> 2;
  const uint64_t slot = body & kIndexMask;
  if (slot == 0) return false;
  index = static_cast<uint32_t>(slot - 1);
  generation = static_cast<uint32_t>(body >> kIndexBits);
  return true;
}

std::shared_ptr<KernelObject> HandleTable::get(void* handle) const {
  uint32_t index, generation;
  if (!decode(handle, index, generation)) return nullptr;
  std::lock_guard lock(mutex_);
  if (index >= slots_.size() || slots_[index].generation != generation) return nullptr;
  return slots_[index].object;
}

bool HandleTable::close(void* handle) {
  uint32_t index, generation;
  if (!decode(handle, index, generation)) return false;
  std::shared_ptr<KernelObject> dropped;
  {
    std::lock_guard lock(mutex_);
    if (index >= slots_.size()) return false;
    Slot& slot = slots_[index];
    if (slot.generation != generation || !slot.object) return false;
    dropped = std::move(slot.object);
    slot.object.reset();
    ++slot.generation;
    free_.push_back(index);
    --open_;
  }
  return true;  // the object is released outside the lock
}

size_t HandleTable::openCount() const {
  std::lock_guard lock(mutex_);
  return open_;
}

}  // namespace kelo
