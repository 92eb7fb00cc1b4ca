// The phone's program memory: the RAM that running programs and drivers take
// their working buffers from, apart from the storage volumes. A driver asks for
// what it needs before it starts streaming and gives it back when it stops; a
// phone short of memory refuses the request.
#pragma once

#include <cstdint>
#include <mutex>

namespace kelo::hw {

// Thread-safe.
class ProgramMemory {
 public:
  // Free at boot: room for every buffer the phone's drivers take at once.
  static constexpr uint64_t kFreeAtBoot = uint64_t{32} << 20;

  // Takes `bytes` when that many are free; false (nothing taken) otherwise.
  bool take(uint64_t bytes);
  // Gives back what an earlier take got.
  void give(uint64_t bytes);
  uint64_t free() const;
  // From now on exactly `bytes` are free, less what is taken, plus what is given
  // back.
  void setFree(uint64_t bytes);

 private:
  mutable std::mutex mutex_;
  uint64_t free_ = kFreeAtBoot;
};

}  // namespace kelo::hw
