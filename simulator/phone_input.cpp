/*
 * Carries out the simulator's commands on the running phone as input events, window messages,
 * named events and settings of its hardware. The shutter and the request to leave both go through
 * message, which finds the camera's window by class; focus signals events by name instead. The
 * object keeps nothing but the device, so calls do not depend on earlier ones here. Keys, stylus
 * and typed text report success once the event is handed over, which does not say that a window
 * took it.
 */
#include "phone_input.h"

#include <windows.h>

#include "files/file_system.h"
#include "hardware/phone_hardware.h"
#include "power/device_services.h"
#include "shell/menu_bar.h"
#include "strings/unicode.h"
#include "user/input.h"

namespace kelo::sim {

using namespace command;

namespace {

// The End key is sent as VK_F4, not VK_END. The 0 after the switch is reached only by a value
// outside the enumeration.
UINT virtualKey(PhoneKey key) {
  switch (key) {
    case PhoneKey::Left:
      return VK_LEFT;
    case PhoneKey::Right:
      return VK_RIGHT;
    case PhoneKey::Up:
      return VK_UP;
    case PhoneKey::Down:
      return VK_DOWN;
    case PhoneKey::Enter:
      return VK_RETURN;
    case PhoneKey::F1:
      return VK_F1;
    case PhoneKey::F2:
      return VK_F2;
    case PhoneKey::Escape:
      return VK_ESCAPE;
    case PhoneKey::End:
      return VK_F4;
  }
  return 0;
}

// How long "send" waits for the window's answer, in phone time, before the
// script is told the window did not answer.
constexpr UINT kSendTimeoutMs = 10000;

}  // namespace

// An action that is neither Down nor Up runs both halves, the down before the up. Each half of a
// soft key asks the menu bar anew, so a release can end up as an ordinary key even though the bar
// took the press.
Outcome PhoneInput::key(PhoneKey key, KeyAction action) {
  const UINT vk = virtualKey(key);
  const bool soft = key == PhoneKey::F1 || key == PhoneKey::F2;
  Phone& phone = device_.phone();
  // The soft keys go to the menu bar of the window in front, which hands them
  // on as WM_HOTKEY when the window asked for that; where no bar takes them
  // they are ordinary keys.
  if (action != KeyAction::Up && !(soft && deliverSoftKey(phone, vk, kelo::KeyAction::Press)))
    user::keyEvent(phone, vk, user::KeyAction::Down);
  if (action != KeyAction::Down && !(soft && deliverSoftKey(phone, vk, kelo::KeyAction::Release)))
    user::keyEvent(phone, vk, user::KeyAction::Up);
  return Outcome::done();
}

Outcome PhoneInput::stylus(StylusAction action, int x, int y) {
  // Translates between two enumerations of the same name; whatever is not Down or Move becomes Up.
  const user::StylusAction stylus = action == StylusAction::Down   ? user::StylusAction::Down
                                    : action == StylusAction::Move ? user::StylusAction::Move
                                                                   : user::StylusAction::Up;
  user::stylusEvent(device_.phone(), stylus, POINT{x, y});
  return Outcome::done();
}

// The release goes to the same point as the press, and is left out when the press fails.
Outcome PhoneInput::tap(int x, int y) {
  if (Outcome down = stylus(StylusAction::Down, x, y); !down) return down;
  return stylus(StylusAction::Up, x, y);
}

// Goes by UTF-16 units, so a character outside the basic plane arrives as two events, one for each
// surrogate.
Outcome PhoneInput::type(const std::u16string& text) {
  for (char16_t c : text) user::charEvent(device_.phone(), c);
  return Outcome::done();
}

// Posted, so it returns before the camera has handled the press. Success means only that the
// message is in the window's queue.
Outcome PhoneInput::shutter(ButtonAction action) {
  return message(Delivery::Post, kCameraWindowClass, kShutterMessage, action == ButtonAction::Press ? 0 : 1, 0);
}

Outcome PhoneInput::focus(FocusAction action) {
  const char16_t* name = action == FocusAction::Press     ? kFocusPressedEvent
                         : action == FocusAction::Release ? kFocusReleasedEvent
                                                          : kFocusDoneEvent;
  // Opens an existing event and never creates one, so a null handle shows that the camera has not
  // made its events.
  HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
  if (!event) return Outcome::failed("the event \"" + toUtf8(name) + "\" does not exist (no camera visit is running)");
  const BOOL set = SetEvent(event);
  // Read before CloseHandle, which could replace the error of SetEvent.
  const DWORD error = GetLastError();
  CloseHandle(event);
  if (!set) return Outcome::failed("cannot signal \"" + toUtf8(name) + "\" (error " + std::to_string(error) + ")");
  return Outcome::done();
}

// result is written only when a send was answered; a post or a failure leaves it as it was.
Outcome PhoneInput::message(Delivery delivery, const std::u16string& windowClass, uint32_t message, uint64_t wParam,
                            int64_t lParam, int64_t* result) {
  // Opens every error text below, for example "post 1134 to ClsKeloCamera".
  const std::string what = std::string(delivery == Delivery::Send ? "send " : "post ") + std::to_string(message) +
                           " to " + toUtf8(windowClass);
  HWND window = FindWindowW(windowClass.c_str(), nullptr);
  if (!window) return Outcome::failed(what + ": there is no window of that class");
  if (delivery == Delivery::Post) {
    if (!PostMessageW(window, message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam)))
      return Outcome::failed(what + ": error " + std::to_string(GetLastError()));
    return Outcome::done();
  }
  // The window's answer comes back apart from the call's own success, so an answer of 0 is not
  // mistaken for a failure.
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(window, message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam), SMTO_NORMAL,
                           kSendTimeoutMs, &answer)) {
    const DWORD error = GetLastError();
    if (error == ERROR_TIMEOUT)
      return Outcome::failed(what + ": the window did not answer within " + std::to_string(kSendTimeoutMs) + " ms");
    return Outcome::failed(what + ": error " + std::to_string(error));
  }
  if (result) *result = static_cast<int64_t>(answer);
  return Outcome::done();
}

Outcome PhoneInput::card(CardAction action) {
  // Through the card slot, which mounts the card and tells the phone's programs.
  hw::StorageCard& card = DeviceServices::of(device_.phone()).hardware().storageCard();
  // Only insert needs the directory that backs the card. A refusal leaves the switch for the
  // shared message at the end, which carries the phone's error number.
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

// No value mends the volume, while 0 is a real value and is passed on as a limit of 0 bytes.
Outcome PhoneInput::failWrites(Volume volume, std::optional<uint64_t> afterBytes) {
  const VolumeId id = volume == Volume::Main ? VolumeId::Main : VolumeId::Card;
  if (afterBytes) {
    device_.phone().files().failWrites(id, *afterBytes);
  } else {
    device_.phone().files().mendWrites(id);
  }
  return Outcome::done();
}

Outcome PhoneInput::programMemory(uint64_t bytes) {
  DeviceServices::of(device_.phone()).hardware().programMemory().setFree(bytes);
  return Outcome::done();
}

// Unattended sets a power mode; any other action resumes the phone.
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

bool PhoneInput::windowExists(const std::u16string& windowClass) {
  return FindWindowW(windowClass.c_str(), nullptr) != nullptr;
}

// Posted, so it does not wait for the camera to go. A caller that needs to know can ask
// windowExists afterwards. Without a camera window this fails.
Outcome PhoneInput::askCameraToLeave() {
  return message(Delivery::Post, kCameraWindowClass, kLeaveMessage, kLeaveConfirmation, 0);
}

}  // namespace kelo::sim
