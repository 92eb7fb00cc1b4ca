#include "phone_input.h"

#include <windows.h>

#include "files/file_system.h"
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
  // FIXME: go through the hardware's card slot once it exists, so that windows
  // hear of the change (WM_DEVICECHANGE); until then the card is only mounted.
  FileSystem& files = device_.phone().files();
  if (action == CardAction::Insert) {
    const DWORD error = files.mountCard(device_.cardDir());
    if (error == ERROR_ALREADY_EXISTS) return Outcome::failed("card insert: a card is in already");
    if (error != ERROR_SUCCESS)
      return Outcome::failed("card insert: cannot mount " + device_.cardDir().string() + " (error " +
                             std::to_string(error) + ")");
    return Outcome::done();
  }
  const DWORD error = files.unmountCard();
  if (error == ERROR_NOT_READY) return Outcome::failed("card remove: no card is in");
  if (error != ERROR_SUCCESS) return Outcome::failed("card remove: error " + std::to_string(error));
  return Outcome::done();
}

Outcome PhoneInput::freeSpace(Volume volume, uint64_t bytes) {
  device_.phone().files().setFreeBytes(volume == Volume::Main ? VolumeId::Main : VolumeId::Card, bytes);
  return Outcome::done();
}

Outcome PhoneInput::power(PowerAction action) {
  return Outcome::notAvailable(std::string("power ") + (action == PowerAction::Unattended ? "unattended" : "resume") +
                               " (the phone has no power manager yet)");
}

Outcome PhoneInput::acLine(AcLine line) {
  return Outcome::notAvailable(std::string("ac ") + (line == AcLine::On ? "on" : "off") +
                               " (the phone has no battery yet)");
}

std::optional<bool> PhoneInput::windowExists(const std::u16string&) {
  return std::nullopt;
}

Outcome PhoneInput::askCameraToLeave() {
  return message(Delivery::Post, kCameraWindowClass, kLeaveMessage, kLeaveConfirmation, 0);
}

}  // namespace kelo::sim
