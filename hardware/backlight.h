// The display backlight: the two controls of its driver and the power
// requirements that keep it at a given device power state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "hardware/listeners.h"

namespace kelo::hw {

// Device power states, D0 (full on) to D4 (off).
enum class DevicePower { D0, D1, D2, D3, D4 };
inline constexpr size_t kDevicePowerStates = 5;

enum class BacklightControl { Active, Preview };

struct ControlWrite {
  BacklightControl control;
  uint32_t value;
  bool operator==(const ControlWrite&) const = default;
};

// Thread-safe. Both controls are 0 at boot and no requirement is held.
class Backlight {
 public:
  // The most recent writes kept by writes(); older ones drop out.
  static constexpr size_t kWriteHistory = 256;

  uint32_t control(BacklightControl control) const;
  void setControl(BacklightControl control, uint32_t value);
  // The writes so far, oldest first (at most kWriteHistory), and their total.
  std::vector<ControlWrite> writes() const;
  uint64_t writeCount() const;

  void holdRequirement(DevicePower state);
  // False when no requirement for that state is held.
  bool releaseRequirement(DevicePower state);
  int requirementCount(DevicePower state) const;
  // The strongest state a requirement asks for (D0 before D1), or none.
  std::optional<DevicePower> requiredState() const;

  // Called after every control write and every change of the requirements.
  Listeners<>& listeners() { return listeners_; }

 private:
  mutable std::mutex mutex_;
  uint32_t active_ = 0;
  uint32_t preview_ = 0;
  std::deque<ControlWrite> writes_;
  uint64_t writeCount_ = 0;
  std::array<int, kDevicePowerStates> requirements_{};
  Listeners<> listeners_;
};

}  // namespace kelo::hw
