// The phone's keypad and touch screen as the simulator and tests drive them, and
// what they can read back. Every call may come from any thread (a front end, a
// scripted test, a hardware model): it only updates state and posts messages, and
// never waits for a window.
#pragma once

#include <cstdint>

#include "windef.h"

namespace kelo {
class Phone;
}  // namespace kelo

namespace kelo::user {

enum class KeyAction { Down, Up };
enum class StylusAction { Down, Move, Up };

// A key goes down or up: the key-state table changes (GetKeyState,
// GetAsyncKeyState) and WM_KEYDOWN or WM_KEYUP is posted to the focus window of
// the foreground thread, or to the foreground window when the focus is elsewhere.
void keyEvent(Phone& phone, UINT virtualKey, KeyAction action);

// A character typed: WM_CHAR (repeat count 1) is posted to the window that a key
// would reach (see keyEvent); no key changes its state.
void charEvent(Phone& phone, char16_t character);

// The stylus at a point of the screen. A press goes to the window under it
// (WM_LBUTTONDOWN), after its top-level window was activated with WA_CLICKACTIVE
// when it was not active; moves and the release go to the same window (or to the
// capture window), so a drag that leaves the window still ends there. lParam
// holds the point in the receiving window's client coordinates.
void stylusEvent(Phone& phone, StylusAction action, POINT screen);

// The cursor last set with SetCursor (null: none shown).
HCURSOR currentCursor(Phone& phone);
// How many times MessageBeep was called.
uint32_t beepCount(Phone& phone);

}  // namespace kelo::user
