// Handles that stand for no kernel object: power requirements, power
// notification requests. They are generation-checked like kernel handles and
// tagged so that neither CloseHandle nor another table (of this or another
// phone) ever takes one of them. Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace kelo {

// One sequence for every table, so no two tables share a serial.
inline std::atomic<uint32_t> serviceHandleSerial{1};

template <class T>
class ServiceHandles {
 public:
  ServiceHandles() : serial_(serviceHandleSerial.fetch_add(1) & kSerialMask) {}
  ServiceHandles(const ServiceHandles&) = delete;
  ServiceHandles& operator=(const ServiceHandles&) = delete;

  void* insert(T value) {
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
    slot.value = std::move(value);
    const uint64_t handle = kTag | (uint64_t{serial_} << 44) | (uint64_t{slot.generation & kGenerationMask} << 24) |
                            (uint64_t{index + 1} << 2);
    return reinterpret_cast<void*>(static_cast<uintptr_t>(handle));
  }

  // Removes the handle's value and returns it; nothing for a handle that is not
  // (or no longer) in this table.
  std::optional<T> take(void* handle) {
    std::lock_guard lock(mutex_);
    Slot* slot = slotOf(handle);
    if (!slot) return std::nullopt;
    std::optional<T> value = std::move(slot->value);
    slot->value.reset();
    ++slot->generation;
    free_.push_back(static_cast<uint32_t>(slot - slots_.data()));
    return value;
  }

  bool contains(void* handle) const {
    std::lock_guard lock(mutex_);
    return const_cast<ServiceHandles*>(this)->slotOf(handle) != nullptr;
  }

  std::vector<T> values() const {
    std::lock_guard lock(mutex_);
    std::vector<T> result;
    for (const Slot& slot : slots_)
      if (slot.value) result.push_back(*slot.value);
    return result;
  }

  size_t size() const {
    std::lock_guard lock(mutex_);
    return slots_.size() - free_.size();
  }

 private:
  // Bits 0..1 are 11 (kernel handles keep them clear, module handles set bit 62),
  // 2..23 the slot index + 1, 24..43 the generation, 44..61 the table's serial.
  static constexpr uint64_t kTag = 3;
  static constexpr uint64_t kIndexMask = (uint64_t{1} << 22) - 1;
  static constexpr uint32_t kGenerationMask = (uint32_t{1} << 20) - 1;
  static constexpr uint32_t kSerialMask = (uint32_t{1} << 18) - 1;

  struct Slot {
    uint32_t generation = 1;
    std::optional<T> value;
  };

  Slot* slotOf(void* handle) {
    const auto value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
    if ((value & 3) != kTag || (value >> 62) != 0) return nullptr;
    if (((value >> 44) & kSerialMask) != serial_) return nullptr;
    const uint64_t index = (value >> 2) & kIndexMask;
    if (index == 0 || index > slots_.size()) return nullptr;
    Slot& slot = slots_[index - 1];
    if (!slot.value || (slot.generation & kGenerationMask) != ((value >> 24) & kGenerationMask)) return nullptr;
    return &slot;
  }

  const uint32_t serial_;
  mutable std::mutex mutex_;
  std::vector<Slot> slots_;
  std::vector<uint32_t> free_;
};

}  // namespace kelo
