// What the simulator does to a running phone: its keys, the stylus, the camera's
// hardware buttons, window messages, the storage card, free space, power and the
// AC line. The script runner and the window front end both act through this.
//
// Every call is made on a thread attached to the phone (Device::attachThread).
#pragma once

#include <cstdint>
#include <string>

#include "device.h"
#include "outcome.h"
#include "script.h"

namespace kelo::sim {

inline constexpr char16_t kCameraWindowClass[] = u"ClsKeloCamera";
// The hardware shutter button's message to the camera's window: wParam 0 pressed, 1 released.
inline constexpr uint32_t kShutterMessage = 1134;
// Asks the camera to leave when its wParam is kLeaveConfirmation.
inline constexpr uint32_t kLeaveMessage = 1002;
inline constexpr uint64_t kLeaveConfirmation = 1001;

inline constexpr char16_t kFocusPressedEvent[] = u"CameraAPFocusButtonTrigger";
inline constexpr char16_t kFocusReleasedEvent[] = u"CameraAPFocusButtonReleased";
inline constexpr char16_t kFocusDoneEvent[] = u"CameraAPFocusDone";

enum class StylusAction { Down, Move, Up };

class PhoneInput {
 public:
  explicit PhoneInput(Device& device) : device_(device) {}

  // A phone key to the focus window of the foreground thread. The soft keys
  // (F1, F2) go through the menu bar, which turns them into WM_HOTKEY for a
  // window that asked for them.
  Outcome key(PhoneKey key, command::KeyAction action);
  // The stylus at a point of the panel; a move or release after a press goes
  // to the window that took the press.
  Outcome stylus(StylusAction action, int x, int y);
  Outcome tap(int x, int y);
  // Each character as WM_CHAR to the window a key would reach.
  Outcome type(const std::u16string& text);

  Outcome shutter(command::ButtonAction action);
  // Signals the focus button's named events, which the camera creates for its
  // visit; without a visit there is nobody to tell, and that is an error.
  Outcome focus(command::FocusAction action);

  // Sends or posts to the top-level window of the class that is highest in the
  // z-order; result receives what a send returned. A send waits at most 10 s of
  // phone time for the answer.
  Outcome message(command::Delivery delivery, const std::u16string& windowClass, uint32_t message, uint64_t wParam,
                  int64_t lParam, int64_t* result = nullptr);

  Outcome card(command::CardAction action);
  Outcome freeSpace(command::Volume volume, uint64_t bytes);
  Outcome failWrites(command::Volume volume, std::optional<uint64_t> afterBytes);
  Outcome programMemory(uint64_t bytes);
  Outcome power(command::PowerAction action);
  Outcome acLine(command::AcLine line);

  // Whether a top-level window of the class exists.
  bool windowExists(const std::u16string& windowClass);

  // Asks a running camera to leave, as a program of the phone would: message
  // 1002 with wParam 1001 to its window.
  Outcome askCameraToLeave();

 private:
  Device& device_;
};

}  // namespace kelo::sim
