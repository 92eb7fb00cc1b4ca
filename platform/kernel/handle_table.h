// Handles: opaque pointer-sized values mapped to kernel objects of one phone.
// Each slot carries a generation, so a stale handle is caught after its slot is
// reused. The table is thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kelo {

// Anything a handle can stand for: events, threads, files, registry keys, ...
class KernelObject {
 public:
  virtual ~KernelObject() = default;
};

class HandleTable {
 public:
  HandleTable() = default;
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  // Adds a reference to the object and returns its new handle (never null, never
  // INVALID_HANDLE_VALUE).
  void* insert(std::shared_ptr<KernelObject> object);

  // The object behind a handle, or null when the handle is stale or unknown.
  std::shared_ptr<KernelObject> get(void* handle) const;

  template <class T>
  std::shared_ptr<T> getAs(void* handle) const {
    return std::dynamic_pointer_cast<T>(get(handle));
  }

  // Drops the handle's reference; false when the handle was not valid.
  bool close(void* handle);

  // Number of open handles (for leak checks in tests).
  size_t openCount() const;

 private:
  struct Slot {
    uint32_t generation = 1;
    std::shared_ptr<KernelObject> object;
  };
  static bool decode(void* handle, uint32_t& index, uint32_t& generation);

  mutable std::mutex mutex_;
  std::vector<Slot> slots_;
  std::vector<uint32_t> free_;
  size_t open_ = 0;
};

}  // namespace kelo
