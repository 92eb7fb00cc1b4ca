// The power manager of one phone: device power requirements, the system power
// state, power notifications into message queues, the system idle timer. pm.h
// is a thin layer over it. Thread-safe.
//
// Notifications are written on the thread that changed the hardware, which
// must be a platform thread (as every thread that feeds the phone must be, see
// scheduler.h); a notification that cannot be queued is dropped and logged,
// never waited for.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hardware/phone_hardware.h"
#include "pm.h"
#include "power/service_handles.h"

namespace kelo {

class Phone;
class MsgQueueEnd;

class PowerManager {
 public:
  // Listens to the hardware's battery and power state until destroyed.
  PowerManager(Phone& phone, hw::PhoneHardware& hardware);
  ~PowerManager();
  PowerManager(const PowerManager&) = delete;
  PowerManager& operator=(const PowerManager&) = delete;

  // ---- Requirements. A device is named as the caller names it ("BKL1:", or
  // with a class prefix "{...}\BKL1:"); the part after the last backslash
  // decides which device it is, without regard to case. Requirements on the
  // backlight are held in the hardware's backlight as well.
  void* setRequirement(std::u16string device, hw::DevicePower state);
  // ERROR_SUCCESS or ERROR_INVALID_HANDLE.
  DWORD releaseRequirement(void* handle);
  int requirementCount(std::u16string_view device, hw::DevicePower state) const;

  // ---- The system power state, from the hardware.
  struct SystemState {
    std::u16string_view name;  // "on", "unattended"
    DWORD flags;               // POWER_STATE_*
  };
  static SystemState describe(hw::PowerMode mode);
  SystemState systemState() const;

  // ---- Notifications. `writer` is a writing end of the caller's queue, held
  // until the request is stopped.
  void* requestNotifications(std::shared_ptr<MsgQueueEnd> writer, DWORD flags);
  // ERROR_SUCCESS or ERROR_INVALID_HANDLE.
  DWORD stopNotifications(void* handle);
  size_t notificationRequests() const { return requests_.size(); }

  // ---- The idle timer (SystemIdleTimerReset): counted.
  void resetIdleTimer();
  uint64_t idleTimerResets() const;

  // The POWER_BROADCAST bytes of one notification (exposed for tests).
  static std::vector<std::byte> record(DWORD message, DWORD flags, std::span<const std::byte> payload);

 private:
  struct Requirement {
    std::u16string device;
    hw::DevicePower state;
    bool backlight;
  };
  struct Request {
    std::shared_ptr<MsgQueueEnd> writer;
    DWORD flags;
  };

  void onBattery(const hw::BatteryReading& reading);
  void onPowerEvent(const hw::PowerEvent& event);
  void broadcast(DWORD message, const std::vector<std::byte>& bytes);

  Phone& phone_;
  hw::PhoneHardware& hardware_;
  ServiceHandles<Requirement> requirements_;
  ServiceHandles<Request> requests_;
  std::atomic<uint64_t> idleResets_{0};
  int batteryListener_ = 0;
  int powerListener_ = 0;
};

// The records of pm.h that describe a battery reading.
SYSTEM_POWER_STATUS_EX2 powerStatus(const hw::BatteryReading& reading);
POWER_BROADCAST_POWER_INFO powerInfo(const hw::BatteryReading& reading);

}  // namespace kelo
