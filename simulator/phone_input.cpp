#include "phone_input.h"

#include <windows.h>

#include "files/file_system.h"
#include "hardware/phone_hardware.h"
#include "power/device_services.h"
#include "strings/unicode.h"

namespace kelo::sim {

using namespace command;

Outcome PhoneInput::key(PhoneKey key, KeyAction) {
  // FIXME: inject through the window area's input calls once it is built.
  return Outcome::notAvailable(std::string("key ") + keyName(key) + " (the phone has no windows yet)");
}

Outcome PhoneInput::stylus(StylusAction, int, int) {
  return Outcome::notAvailable("the stylus (the phone has no windows yet)");
}

Outcome PhoneInput::tap(int x, int y) {
  if (Outcome down = stylus(StylusAction::Down, x, y); !down) return down;
  return stylus(StylusAction::Up, x, y);
}

Outcome PhoneInput::shutter(ButtonAction action) {
  return message(Delivery::Post, kCameraWindowClass, kShutterMessage, action == ButtonAction::Press ? 0 : 1, 0);
}

Outcome PhoneInput::focus(FocusAction action) {
  const char16_t* name = action == FocusAction::Press     ? kFocusPressedEvent
                         : action == FocusAction::Release ? kFocusReleasedEvent
                                                          : kFocusDoneEvent;
  HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
  if (!event) return Outcome::failed("the event \"" + toUtf8(name) + "\" does not exist (no camera visit is running)");
  const BOOL set = SetEvent(event);
  const DWORD error = GetLastError();
  CloseHandle(event);
  if (!set) return Outcome::failed("cannot signal \"" + toUtf8(name) + "\" (error " + std::to_string(error) + ")");
  return Outcome::done();
}

Outcome PhoneInput::message(Delivery delivery, const std::u16string& windowClass, uint32_t message, uint64_t, int64_t,
                            int64_t*) {
  return Outcome::notAvailable(std::string(delivery == Delivery::Send ? "send" : "post") + " " +
                               std::to_string(message) + " to " + toUtf8(windowClass) +
                               " (the phone has no windows yet)");
}

Outcome PhoneInput::card(CardAction action) {
  // Through the card slot, which mounts the card and tells the phone's programs.
  hw::StorageCard& card = DeviceServices::of(device_.phone()).hardware().storageCard();
  const auto result = action == CardAction::Insert ? card.insert(device_.cardDir()) : card.remove();
  switch (result.outcome) {
    case hw::StorageCard::Outcome::Done:
      return Outcome::done();
    case hw::StorageCard::Outcome::AlreadyIn:
      return Outcome::failed("card insert: a card is in already");
    case hw::StorageCard::Outcome::NotIn:
      return Outcome::failed("card remove: no card is in");
    case hw::StorageCard::Outcome::Refused:
      break;
  }
  return Outcome::failed(std::string(action == CardAction::Insert ? "card insert" : "card remove") +
                         ": the phone refused the card " + device_.cardDir().string() + " (error " +
                         std::to_string(result.error) + ")");
}

Outcome PhoneInput::freeSpace(Volume volume, uint64_t bytes) {
  device_.phone().files().setFreeBytes(volume == Volume::Main ? VolumeId::Main : VolumeId::Card, bytes);
  return Outcome::done();
}

Outcome PhoneInput::power(PowerAction action) {
  hw::SystemPower& power = DeviceServices::of(device_.phone()).hardware().systemPower();
  if (action == PowerAction::Unattended)
    power.setMode(hw::PowerMode::Unattended);
  else
    power.resume();
  return Outcome::done();
}

Outcome PhoneInput::acLine(AcLine line) {
  DeviceServices::of(device_.phone())
      .hardware()
      .powerSupply()
      .setAcLine(line == AcLine::On ? hw::AcLine::Online : hw::AcLine::Offline);
  return Outcome::done();
}

std::optional<bool> PhoneInput::windowExists(const std::u16string&) {
  return std::nullopt;
}

Outcome PhoneInput::askCameraToLeave() {
  return message(Delivery::Post, kCameraWindowClass, kLeaveMessage, kLeaveConfirmation, 0);
}

}  // namespace kelo::sim
