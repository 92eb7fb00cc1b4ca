// The message pump of a thread, for the areas that run a loop of their own on
// the queue of the calling thread: dialog boxes, property sheets, message boxes,
// menus. Such a modal loop pumps the same queue as the application's loop, so
// timers, paints and messages of every window of the thread keep flowing while it
// runs, and a WM_QUIT that ends it is posted again for the loop outside.
#pragma once

#include <functional>

#include "user/window_manager.h"
#include "winuser.h"

namespace kelo::user {

// One step of GetMessageW (Blocking::Wait) or PeekMessageW (Blocking::Poll) for
// the calling thread: handles messages sent by other threads, then takes the next
// message in the order of GetMessageW. With Wait it blocks on the phone's clock;
// when `stop` is given it is asked after every message handled inside the call
// and makes the call return Empty when true.
PumpResult nextMessage(MSG& out, const MessageFilter& filter, Removal removal, Blocking blocking,
                       const std::function<bool()>* stop = nullptr);

struct ModalLoop {
  // Asked before every wait and after every message: the loop ends when true.
  std::function<bool()> done;
  // Sees every message before it is translated and dispatched; true means it was
  // handled (IsDialogMessage, an accelerator) and is not dispatched.
  std::function<bool(MSG&)> preTranslate;
};

enum class LoopEnd {
  Done,     // done() became true
  Quit,     // WM_QUIT arrived; it was posted again with the same code
  Aborted,  // the thread is terminated or the phone is shutting down
  Failed,   // the calling thread is no platform thread of a phone
};

// Runs a modal loop on the calling thread: TranslateMessage and DispatchMessageW
// for every message that preTranslate leaves alone, until it ends.
LoopEnd runModalLoop(const ModalLoop& loop, int* quitCode = nullptr);

}  // namespace kelo::user
