// Two settings of the phone's firmware that the camera turns off while it runs:
// a switch (0 or 1) and a level (0, 1 or 2). What they control inside the phone
// is the firmware's business; the simulation keeps their values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "hardware/listeners.h"

namespace kelo::hw {

enum class OemSetting { Switch, Level };

struct OemWrite {
  OemSetting setting;
  uint32_t value;
  bool operator==(const OemWrite&) const = default;
};

// Thread-safe. Boots with the switch 0 and the level 1. A setting can be made to
// fail, as firmware that does not answer: its reads and writes then fail.
class OemSettings {
 public:
  static constexpr uint32_t kDefaultSwitch = 0;
  static constexpr uint32_t kDefaultLevel = 1;
  static constexpr uint32_t kMaxSwitch = 1;
  static constexpr uint32_t kMaxLevel = 2;
  // The most recent writes kept by writes().
  static constexpr size_t kWriteHistory = 256;

  enum class Result { Done, OutOfRange, Failed };

  Result read(OemSetting setting, uint32_t& value) const;
  Result write(OemSetting setting, uint32_t value);
  // The accepted writes, oldest first (at most kWriteHistory).
  std::vector<OemWrite> writes() const;

  void setFailing(OemSetting setting, bool failing);

  Listeners<OemWrite>& listeners() { return listeners_; }

 private:
  mutable std::mutex mutex_;
  uint32_t switch_ = kDefaultSwitch;
  uint32_t level_ = kDefaultLevel;
  bool switchFails_ = false;
  bool levelFails_ = false;
  std::deque<OemWrite> writes_;
  Listeners<OemWrite> listeners_;
};

// The firmware's answer whether the camera may be used: 1 (available) by default.
// Thread-safe.
class CameraModule {
 public:
  static constexpr uint32_t kAvailable = 1;
  static constexpr uint32_t kUnavailable = 0;

  // Nothing when the query is made to fail.
  std::optional<uint32_t> query();
  uint32_t availability() const;
  void setAvailability(uint32_t answer);
  void setQueryFails(bool fails);
  uint64_t queryCount() const;

 private:
  mutable std::mutex mutex_;
  uint32_t answer_ = kAvailable;
  bool fails_ = false;
  uint64_t queries_ = 0;
};

}  // namespace kelo::hw
