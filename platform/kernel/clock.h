// The platform clock. Real mode follows wall time; virtual mode stands still while
// any platform thread can run and jumps to the earliest deadline when every
// platform thread is blocked. All waits of the platform go through it.
#pragma once

#include <cstdint>

namespace kelo {

enum class ClockMode { Real, Virtual };

// 2026-06-01 09:00:00 UTC as a FILETIME value: the boot time of a virtual phone
// unless its configuration names another.
inline constexpr int64_t kDefaultVirtualStart = 134249364000000000;

class Clock;  // defined by the kernel

}  // namespace kelo
