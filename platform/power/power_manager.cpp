/*
 * Turns battery readings and power events into queue messages: a listener receives the change,
 * record packs it, and broadcast writes it to the requests whose flags select it. Requirements go
 * the other way, from the caller into a handle table and, for the backlight, on to the hardware,
 * where the release must undo them. The status functions are pure conversions of one reading, used
 * both for polling and for notifications, so the two agree.
 */
#include "power/power_manager.h"

#include <cstring>

#include "debug/debug_log.h"
#include "kernel/kernel.h"
#include "kernel/msg_queue.h"
#include "phone/phone.h"
#include "strings/unicode.h"
#include "winerror.h"

namespace kelo {

namespace {

constexpr std::u16string_view kBacklightDevice = u"BKL1:";

// The device part of a requirement's name: after a class prefix, if any.
std::u16string_view deviceName(std::u16string_view name) {
  // Without a backslash the whole name is the device; with several, only the part after the last
  // one counts.
  const size_t slash = name.rfind(u'\\');
  return slash == std::u16string_view::npos ? name : name.substr(slash + 1);
}

BYTE batteryFlag(const hw::BatteryReading& reading) {
  // The critical test must come before the low one, since 4 percent passes both. So 67 is high, 33
  // to 66 sets no level flag, 5 to 32 is low and 4 is critical.
  BYTE flag = reading.percent > 66 ? BATTERY_FLAG_HIGH : reading.percent < 5 ? BATTERY_FLAG_CRITICAL
              : reading.percent < 33                                         ? BATTERY_FLAG_LOW
                                                                             : 0;
  // Added to the level rather than replacing it, so a battery at 80 percent on charge reports both
  // high and charging.
  if (reading.charging) flag |= BATTERY_FLAG_CHARGING;
  return flag;
}

}  // namespace

SYSTEM_POWER_STATUS_EX2 powerStatus(const hw::BatteryReading& reading) {
  SYSTEM_POWER_STATUS_EX2 status{};
  status.ACLineStatus = reading.acLine == hw::AcLine::Online ? AC_LINE_ONLINE : AC_LINE_OFFLINE;
  status.BatteryFlag = batteryFlag(reading);
  status.BatteryLifePercent = static_cast<BYTE>(reading.percent);
  // On the mains nothing is drained, so no life time can be estimated.
  const bool draining = reading.acLine == hw::AcLine::Offline;
  status.BatteryLifeTime = draining ? reading.secondsLeft : BATTERY_LIFE_UNKNOWN;
  status.BatteryFullLifeTime = draining ? reading.secondsWhenFull : BATTERY_LIFE_UNKNOWN;
  status.BackupBatteryFlag = BATTERY_FLAG_NO_BATTERY;
  status.BackupBatteryLifePercent = BATTERY_PERCENTAGE_UNKNOWN;
  status.BackupBatteryLifeTime = BATTERY_LIFE_UNKNOWN;
  status.BackupBatteryFullLifeTime = BATTERY_LIFE_UNKNOWN;
  status.BatteryVoltage = reading.voltageMillivolts;
  status.BatteryCurrent = static_cast<DWORD>(reading.currentMilliamps);
  // A single reading has no history, so the average repeats the present current and its interval
  // is 0.
  status.BatteryAverageCurrent = static_cast<DWORD>(reading.currentMilliamps);
  status.BatteryAverageInterval = 0;
  // Multiplying before dividing keeps the integer result from collapsing to zero: 1500 mAh at 80
  // percent gives 1500 * 20 / 100 = 300. The percentage must not exceed 100, or the unsigned cast
  // wraps.
  status.BatterymAHourConsumed = reading.capacityMilliampHours * static_cast<DWORD>(100 - reading.percent) / 100;
  status.BatteryTemperature = reading.temperatureTenthsCelsius;
  status.BackupBatteryVoltage = 0;
  status.BatteryChemistry = BATTERY_CHEMISTRY_LION;
  return status;
}

POWER_BROADCAST_POWER_INFO powerInfo(const hw::BatteryReading& reading) {
  // Derived from the full status, so a change to a flag or life time rule there reaches the
  // notifications as well.
  const SYSTEM_POWER_STATUS_EX2 status = powerStatus(reading);
  POWER_BROADCAST_POWER_INFO info{};
  info.dwNumLevels = 0;
  info.dwBatteryLifeTime = status.BatteryLifeTime;
  info.dwBatteryFullLifeTime = status.BatteryFullLifeTime;
  info.dwBackupBatteryLifeTime = status.BackupBatteryLifeTime;
  info.dwBackupBatteryFullLifeTime = status.BackupBatteryFullLifeTime;
  info.bACLineStatus = status.ACLineStatus;
  info.bBatteryFlag = status.BatteryFlag;
  info.bBatteryLifePercent = status.BatteryLifePercent;
  info.bBackupBatteryFlag = status.BackupBatteryFlag;
  info.bBackupBatteryLifePercent = status.BackupBatteryLifePercent;
  return info;
}

PowerManager::PowerManager(Phone& phone, hw::PhoneHardware& hardware) : phone_(phone), hardware_(hardware) {
  // Both listeners capture this, so their ids are kept for the destructor to remove them.
  batteryListener_ =
      hardware_.powerSupply().listeners().add([this](const hw::BatteryReading& reading) { onBattery(reading); });
  powerListener_ = hardware_.systemPower().listeners().add([this](const hw::PowerEvent& event) { onPowerEvent(event); });
}

PowerManager::~PowerManager() {
  hardware_.powerSupply().listeners().remove(batteryListener_);
  hardware_.systemPower().listeners().remove(powerListener_);
  // The requests' queue ends go with requests_, without a lock of this object.
}

void* PowerManager::setRequirement(std::u16string device, hw::DevicePower state) {
  // Decided before device is moved into the table, and stored with the entry so that the release
  // need not parse the name again. A name such as "{...}\bkl1:" is cut to "bkl1:" and matches.
  const bool backlight = equalsIgnoreCase(deviceName(device), kBacklightDevice);
  if (backlight) hardware_.backlight().holdRequirement(state);
  return requirements_.insert(Requirement{std::move(device), state, backlight});
}

DWORD PowerManager::releaseRequirement(void* handle) {
  // The entry leaves the table as it is looked up, so a handle released twice fails the second
  // time and the hardware's hold is dropped only once.
  const auto requirement = requirements_.take(handle);
  if (!requirement) return ERROR_INVALID_HANDLE;
  // The stored state is passed back so that the release pairs with the hold made for that same
  // state.
  if (requirement->backlight) hardware_.backlight().releaseRequirement(requirement->state);
  return ERROR_SUCCESS;
}

// Both names are cut to their device part, so entries set with and without a class prefix are
// counted together.
int PowerManager::requirementCount(std::u16string_view device, hw::DevicePower state) const {
  int count = 0;
  for (const Requirement& requirement : requirements_.values())
    if (requirement.state == state && equalsIgnoreCase(deviceName(requirement.device), deviceName(device))) ++count;
  return count;
}

// A value not listed in the switch is described as on. The names are views of string literals and
// stay valid after the return.
PowerManager::SystemState PowerManager::describe(hw::PowerMode mode) {
  switch (mode) {
    case hw::PowerMode::Unattended:
      return {u"unattended", POWER_STATE_UNATTENDED};
    case hw::PowerMode::On:
      break;
  }
  return {u"on", POWER_STATE_ON};
}

PowerManager::SystemState PowerManager::systemState() const { return describe(hardware_.systemPower().mode()); }

void* PowerManager::requestNotifications(std::shared_ptr<MsgQueueEnd> writer, DWORD flags) {
  return requests_.insert(Request{std::move(writer), flags});
}

DWORD PowerManager::stopNotifications(void* handle) {
  // The queue end is dropped here, outside any lock.
  return requests_.take(handle) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// Relaxed order is enough, because the count guards no other data.
void PowerManager::resetIdleTimer() { idleResets_.fetch_add(1, std::memory_order_relaxed); }

uint64_t PowerManager::idleTimerResets() const { return idleResets_.load(std::memory_order_relaxed); }

std::vector<std::byte> PowerManager::record(DWORD message, DWORD flags, std::span<const std::byte> payload) {
  // The length field counts payload bytes without the header. For "on" with its terminator the
  // payload is 3 * 2 = 6 bytes, and the record is 12 + 6 = 18.
  const DWORD header[3] = {message, flags, static_cast<DWORD>(payload.size())};
  std::vector<std::byte> bytes(sizeof header + payload.size());
  std::memcpy(bytes.data(), header, sizeof header);
  // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!payload.empty()) std::memcpy(bytes.data() + sizeof header, payload.data(), payload.size());
  return bytes;
}

void PowerManager::onBattery(const hw::BatteryReading& reading) {
  // A change produces two messages, one bare and one with the reading; a request whose flags hold
  // both bits gets them in this order.
  broadcast(PBT_POWERSTATUSCHANGE, record(PBT_POWERSTATUSCHANGE, 0, {}));
  const POWER_BROADCAST_POWER_INFO info = powerInfo(reading);
  broadcast(PBT_POWERINFOCHANGE, record(PBT_POWERINFOCHANGE, 0, std::as_bytes(std::span(&info, 1))));
}

void PowerManager::onPowerEvent(const hw::PowerEvent& event) {
  // A resume is sent without a state name; every other kind is announced as a transition to the
  // event's mode.
  if (event.kind == hw::PowerEvent::Kind::Resumed) {
    broadcast(PBT_RESUME, record(PBT_RESUME, 0, {}));
    return;
  }
  const SystemState state = describe(event.mode);
  // The copy guarantees a terminator after the name, which the span below includes in the payload.
  std::u16string name(state.name);
  const auto bytes = std::as_bytes(std::span(name.c_str(), name.size() + 1));
  broadcast(PBT_TRANSITION, record(PBT_TRANSITION, state.flags, bytes));
}

void PowerManager::broadcast(DWORD message, const std::vector<std::byte>& bytes) {
  // A deadline of zero milliseconds from now means that a full queue yields ERROR_TIMEOUT instead
  // of holding up the thread that reported the change.
  const Deadline now = phone_.kernel().scheduler().deadlineAfterMilliseconds(0);
  for (const Request& request : requests_.values()) {
    // Message numbers double as bits of the request's flags, so one test selects the receivers.
    if ((request.flags & message) == 0) continue;
    const uint32_t error = request.writer->write(bytes, now, 0);
    // Neither success nor failure ends the loop, so one full or abandoned queue does not keep the
    // message from the other requests.
    if (error == ERROR_SUCCESS) continue;
    const char* why = error == ERROR_TIMEOUT                ? "the queue is full"
                      : error == ERROR_INSUFFICIENT_BUFFER  ? "the record is larger than the queue's messages"
                      : error == ERROR_PIPE_NOT_CONNECTED   ? "the queue has no reader"
                      : error == ERROR_INVALID_HANDLE       ? "the hardware event came from no platform thread"
                                                            : "the queue refused it";
    phone_.debug().write("power manager: notification " + std::to_string(message) + " dropped: " + why);
  }
}

}  // namespace kelo
