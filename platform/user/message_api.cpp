// The message calls: getting, peeking, posting, sending, translating,
// dispatching and waiting.
#include <memory>
#include <vector>

#include "kernel/kernel.h"
#include "kernel/waitable.h"
#include "user/dialog_manager.h"
#include "user/message_pump.h"
#include "user/scroll_bars.h"
#include "user/user_api.h"
#include "winbase.h"
#include "winerror.h"

using namespace kelo;
using namespace kelo::user;

namespace {

MessageFilter filterOf(HWND window, UINT first, UINT last) { return MessageFilter{window, first, last}; }

bool isKeyMessage(UINT message) {
  return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
}

// The character a key types, or 0 for keys that type none.
char16_t characterOf(WPARAM vk, bool shifted) {
  // Letter key codes equal the uppercase ASCII codes: 0x41 gives 'A' when shifted and 0x61, 'a',
  // when not.
  if (vk >= 'A' && vk <= 'Z') return static_cast<char16_t>(shifted ? vk : vk - 'A' + 'a');
  // Digits ignore the shift state, as the number pad keys below do.
  if (vk >= '0' && vk <= '9') return static_cast<char16_t>(vk);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return static_cast<char16_t>('0' + (vk - VK_NUMPAD0));
  switch (vk) {
    case VK_SPACE: return u' ';
    case VK_RETURN: return u'\r';
    case VK_BACK: return 0x08;
    case VK_TAB: return u'\t';
    case VK_ESCAPE: return 0x1B;
    case VK_MULTIPLY: return u'*';
    case VK_ADD: return u'+';
    case VK_SUBTRACT: return u'-';
    case VK_DECIMAL: return u'.';
    case VK_DIVIDE: return u'/';
    case VK_OEM_PLUS: return shifted ? u'+' : u'=';
    case VK_OEM_COMMA: return u',';
    case VK_OEM_MINUS: return shifted ? u'_' : u'-';
    case VK_OEM_PERIOD: return u'.';
    case VK_OEM_2: return shifted ? u'?' : u'/';
    case VK_TSTAR: return u'*';
    case VK_TPOUND: return u'#';
    default: return 0;
  }
}

}  // namespace

KELO_API BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  if (!lpMsg) {
    api::setLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  // The result has three values despite its type: TRUE for a message, FALSE to end the loop and -1
  // for failure. A loop that tests only for nonzero goes on after -1.
  switch (nextMessage(*lpMsg, filterOf(hWnd, wMsgFilterMin, wMsgFilterMax), Removal::Remove, Blocking::Wait)) {
    case PumpResult::Message:
      return TRUE;
    case PumpResult::Quit:
    case PumpResult::Aborted:  // the thread must end: its loop ends as on WM_QUIT
      return FALSE;
    case PumpResult::Empty:
    case PumpResult::Failed:
      break;
  }
  return -1;
}

KELO_API BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  if (!lpMsg) {
    api::setLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const Removal removal = (wRemoveMsg & PM_REMOVE) ? Removal::Remove : Removal::Keep;
  const PumpResult result = nextMessage(*lpMsg, filterOf(hWnd, wMsgFilterMin, wMsgFilterMax), removal, Blocking::Poll);
  // A quit counts as a message here, so a polling loop gets to see it. An empty queue, an abort
  // and a failure all return FALSE.
  return result == PumpResult::Message || result == PumpResult::Quit ? TRUE : FALSE;
}

KELO_API BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return FALSE;
  const DWORD error = manager->postToWindow(hWnd, Msg, wParam, lParam);
  if (error != ERROR_SUCCESS) {
    api::setLastError(error);
    return FALSE;
  }
  return TRUE;
}

KELO_API BOOL WINAPI PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return FALSE;
  DWORD error;
  {
    auto lock = manager->lock();
    auto queue = manager->queueOfThread(lock, idThread);
    // The message carries a null window, so DispatchMessageW calls no window procedure for it; the
    // receiving loop must handle it itself. The lookup and the post share one lock.
    error = queue ? manager->post(lock, *queue, MSG{nullptr, Msg, wParam, lParam, 0, {}}) : ERROR_INVALID_THREAD_ID;
  }
  if (error != ERROR_SUCCESS) {
    api::setLastError(error);
    return FALSE;
  }
  return TRUE;
}

KELO_API void WINAPI PostQuitMessage(int nExitCode) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return;
  auto lock = manager->lock();
  auto queue = manager->callerQueue(lock);
  if (!queue) return;
  // Nothing is added to the posted messages: the quit is a flag and a code on the caller's queue.
  // A second call before it is consumed just replaces the code.
  queue->quitPosted = true;
  queue->quitCode = nExitCode;
  // Records the arrival for GetQueueStatus; the signal after it lets waiting threads check again.
  queue->changedKinds |= QS_POSTMESSAGE;
  manager->scheduler().signalChanged(lock);
}

KELO_API LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return 0;
  if (hWnd == HWND_BROADCAST) {
    std::vector<HWND> windows;
    {
      // Handles are copied under the lock and the sends follow without it. A window may go while
      // an earlier one handles the message, so handles are kept rather than pointers.
      auto lock = manager->lock();
      for (Window* w : manager->topLevel(lock)) {
        if (WindowManager::alive(*w)) windows.push_back(w->handle);
      }
    }
    for (HWND window : windows) manager->send(window, Msg, wParam, lParam, CrossThread::Wait);
    return 0;
  }
  const SendResult sent = manager->send(hWnd, Msg, wParam, lParam, CrossThread::Wait);
  if (sent.error != ERROR_SUCCESS) api::setLastError(sent.error);
  return sent.result;
}

KELO_API LRESULT WINAPI SendMessageTimeoutW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT, UINT uTimeout,
                                            DWORD_PTR* lpdwResult) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return 0;
  // The deadline is fixed before the send, so time spent inside send counts against uTimeout. The
  // flags argument is unnamed and has no effect.
  const Deadline deadline = manager->scheduler().deadlineAfterMilliseconds(uTimeout);
  const SendResult sent = manager->send(hWnd, Msg, wParam, lParam, CrossThread::Wait, deadline);
  if (sent.error != ERROR_SUCCESS) {
    api::setLastError(sent.error);
    return 0;
  }
  // The procedure's result is written only on success. The return value reports delivery alone, so
  // a procedure that answers 0 still gives TRUE.
  if (lpdwResult) *lpdwResult = static_cast<DWORD_PTR>(sent.result);
  return TRUE;
}

KELO_API BOOL WINAPI SendNotifyMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return FALSE;
  // Notify asks for no reply to wait for across threads, so sent.result is not used and only the
  // error matters.
  const SendResult sent = manager->send(hWnd, Msg, wParam, lParam, CrossThread::Notify);
  if (sent.error != ERROR_SUCCESS) {
    api::setLastError(sent.error);
    return FALSE;
  }
  return TRUE;
}

KELO_API BOOL WINAPI InSendMessage(void) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return FALSE;
  auto lock = manager->lock();
  auto queue = manager->callerQueue(lock);
  return queue && !queue->handling.empty() ? TRUE : FALSE;
}

KELO_API BOOL WINAPI ReplyMessage(LRESULT lResult) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return FALSE;
  auto lock = manager->lock();
  auto queue = manager->callerQueue(lock);
  if (!queue || queue->handling.empty()) return FALSE;
  // The last entry is the message whose handling began most recently, so a reply given inside
  // nested sends answers the innermost one.
  SentMessage& message = *queue->handling.back();
  // A message is answered once; a second call for the same one returns FALSE and keeps the first
  // result.
  if (message.done) return FALSE;
  // The sender goes on with this result; the procedure's own is dropped.
  message.done = true;
  message.result = lResult;
  // The sender waits for done to become true, so it must be woken after both fields are set.
  manager->scheduler().signalChanged(lock);
  return TRUE;
}

KELO_API BOOL WINAPI TranslateMessage(const MSG* lpMsg) {
  if (!lpMsg || !isKeyMessage(lpMsg->message)) return FALSE;
  // A key release types nothing, yet returns TRUE because it is a key message. The later exits
  // also return TRUE, whether or not a character was queued.
  if (lpMsg->message != WM_KEYDOWN && lpMsg->message != WM_SYSKEYDOWN) return TRUE;
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return TRUE;
  auto lock = manager->lock();
  // For two bools, != means exactly one is true: Shift or Caps Lock alone gives a capital letter,
  // both together a small one.
  const bool shifted = manager->key(lock, VK_SHIFT).down != manager->key(lock, VK_CAPITAL).toggled;
  const char16_t character = characterOf(lpMsg->wParam, shifted);
  if (!character) return TRUE;
  std::shared_ptr<ThreadQueue> queue;
  // The character goes to the queue of the key's window, or to the caller's when the message has
  // no window. A handle whose window is gone finds no queue, and the character is dropped.
  if (Window* w = manager->window(lock, lpMsg->hwnd)) queue = w->queue;
  else if (!lpMsg->hwnd) queue = manager->callerQueue(lock);
  if (!queue || queue->ended()) return TRUE;
  // The character comes next, before any key message queued behind its key.
  MSG typed = *lpMsg;
  // The copy keeps the key's window and lParam, so the repeat count carries over. Only the message
  // and wParam change.
  typed.message = lpMsg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
  typed.wParam = character;
  // If the release of the same key is already waiting, the order becomes WM_CHAR and then
  // WM_KEYUP.
  queue->posted.push_front(typed);
  queue->changedKinds |= QS_KEY;
  manager->scheduler().signalChanged(lock);
  return TRUE;
}

// What to call is decided under the lock, and the call is made after it is released, since
// procedures call back into functions that take it.
KELO_API LRESULT WINAPI DispatchMessageW(const MSG* lpMsg) {
  if (!lpMsg) {
    api::setLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return 0;
  WNDPROC procedure = nullptr;
  TIMERPROC timerProcedure = nullptr;
  DWORD error = ERROR_SUCCESS;
  {
    auto lock = manager->lock();
    auto queue = manager->callerQueue(lock);
    if (!queue) return 0;
    if (lpMsg->message == WM_TIMER && lpMsg->lParam) {
      // Only a timer procedure that this thread set is called: a posted WM_TIMER
      // must not make the dispatcher jump to an address of the sender's choosing.
      for (const Timer& timer : queue->timers) {
        // Window, id and procedure must all match a timer on this queue. Without a match the
        // message goes on to the window procedure like any other WM_TIMER.
        if (timer.window == lpMsg->hwnd && timer.id == lpMsg->wParam &&
            reinterpret_cast<LPARAM>(timer.proc) == lpMsg->lParam) {
          timerProcedure = timer.proc;
        }
      }
    }
    if (!timerProcedure && lpMsg->hwnd) {
      Window* w = manager->window(lock, lpMsg->hwnd);
      if (!w) error = ERROR_INVALID_WINDOW_HANDLE;
      else if (w->queue != queue) error = ERROR_WINDOW_OF_OTHER_THREAD;
      else procedure = w->proc;
    }
  }
  if (timerProcedure) {
    timerProcedure(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, GetTickCount());
    return 0;
  }
  if (error != ERROR_SUCCESS) {
    api::setLastError(error);
    return 0;
  }
  if (!lpMsg->hwnd) return 0;  // a thread message has no procedure
  // The keys of a dialog work in the application's own loop too.
  if (preDispatchDialogKey(*lpMsg)) return 0;
  // So do taps on a window's scroll bars.
  if (preDispatchScrollInput(*lpMsg)) return 0;
  return WindowManager::callProcedure(procedure, lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

namespace {

// Input counts as soon as it is in the queue, whether or not an earlier call saw
// it (as MWMO_INPUTAVAILABLE asks), so no wake-up is ever lost.
DWORD msgWait(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds, DWORD wakeMask) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return WAIT_FAILED;
  // One result index is reserved for input, so count must stay below MAXIMUM_WAIT_OBJECTS, which
  // is 64: at most 63 handles fit.
  if (count >= MAXIMUM_WAIT_OBJECTS || (count > 0 && !handles)) {
    api::setLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  Kernel& kernel = manager->kernel();
  // The shared pointers keep the objects alive while the wait uses the raw ones, even if another
  // thread closes a handle meanwhile.
  std::vector<std::shared_ptr<Waitable>> objects(count);
  std::vector<Waitable*> raw(count);
  for (DWORD i = 0; i < count; ++i) {
    objects[i] = kernel.objectAs<Waitable>(handles[i]);
    if (!objects[i]) {
      api::setLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    raw[i] = objects[i].get();
  }
  Scheduler& scheduler = manager->scheduler();
  // Computed once, so passes that loop again do not lengthen the caller's timeout.
  const Deadline until = scheduler.deadlineAfterMilliseconds(milliseconds);
  const MessageFilter everything;
  auto lock = manager->lock();
  auto queue = manager->callerQueue(lock);
  if (!queue) return WAIT_FAILED;
  for (;;) {
    // Taken anew in each pass, before the next timer is looked up, so that a timer change during
    // the wait can be noticed and the deadline planned again.
    const uint64_t timerChanges = queue->timerChanges;
    const std::function<bool()> input = [&] {
      if (manager->pendingKinds(lock, *queue) & wakeMask) return true;
      // A timer set meanwhile may be due before the deadline planned below.
      return !waitAll && queue->timerChanges != timerChanges;
    };
    Deadline deadline = until;
    // The wait ends at the earlier of the timeout and the next timer. With 500 ms allowed and a
    // timer due in 200, it wakes after 200 and loops to look for input again.
    if (wakeMask & QS_TIMER) {
      const Deadline timer = manager->nextTimer(lock, *queue, everything);
      if (!timer.isNever() && (deadline.isNever() || timer.time() < deadline.time())) deadline = timer;
    }
    const ObjectWaitResult result =
        scheduler.waitForObjects(lock, raw, waitAll ? WaitFor::All : WaitFor::Any, deadline, &input);
    switch (result.status) {
      case WaitStatus::Satisfied:
        // Index count stands for the input condition, not for a handle. If no wanted input is
        // pending, only a timer change ended the wait, so another pass plans a new deadline.
        if (result.index == count && !(manager->pendingKinds(lock, *queue) & wakeMask) && !waitAll) continue;
        if (result.acquired == Acquired::Abandoned) return WAIT_ABANDONED_0 + static_cast<DWORD>(result.index);
        // With two handles, waiting for any, a signalled second handle gives WAIT_OBJECT_0 + 1 and
        // input gives WAIT_OBJECT_0 + 2. Waiting for all gives plain WAIT_OBJECT_0.
        return WAIT_OBJECT_0 + (waitAll ? 0 : static_cast<DWORD>(result.index));
      case WaitStatus::TimedOut:
        // The clock is compared with the caller's own limit, because the deadline that passed may
        // have been a timer's.
        if (!until.isNever() && scheduler.clock().sinceBoot() >= until.time()) return WAIT_TIMEOUT;
        continue;  // a timer came due
      case WaitStatus::Aborted:
        lock.unlock();
        api::setLastError(ERROR_OPERATION_ABORTED);
        return WAIT_FAILED;
      case WaitStatus::NotPlatformThread:
        lock.unlock();
        api::setLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
  }
}

}  // namespace

KELO_API DWORD WINAPI MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll,
                                                DWORD dwMilliseconds, DWORD dwWakeMask) {
  return msgWait(nCount, pHandles, fWaitAll != FALSE, dwMilliseconds, dwWakeMask);
}

KELO_API DWORD WINAPI MsgWaitForMultipleObjectsEx(DWORD nCount, const HANDLE* pHandles, DWORD dwMilliseconds,
                                                  DWORD dwWakeMask, DWORD dwFlags) {
  // Only MWMO_WAITALL is examined; the other flags do not change the wait.
  return msgWait(nCount, pHandles, (dwFlags & MWMO_WAITALL) != 0, dwMilliseconds, dwWakeMask);
}

KELO_API DWORD WINAPI GetQueueStatus(UINT flags) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return 0;
  auto lock = manager->lock();
  auto queue = manager->callerQueue(lock);
  if (!queue) return 0;
  const UINT now = manager->pendingKinds(lock, *queue) & flags;
  const UINT arrived = queue->changedKinds & flags;
  // Only the kinds asked about are marked as seen; the rest stay for a later call. With one key
  // message waiting, a first call for QS_KEY returns 0x00010001 and a second 0x00010000: still
  // pending, no longer new.
  queue->changedKinds &= ~flags;
  return MAKELONG(arrived, now);
}

KELO_API BOOL WINAPI WaitMessage(void) {
  MSG message{};
  // The message is kept in the queue for a later GetMessageW or PeekMessageW; the local copy is
  // thrown away.
  const PumpResult result = nextMessage(message, MessageFilter{}, Removal::Keep, Blocking::Wait);
  return result == PumpResult::Message || result == PumpResult::Quit ? TRUE : FALSE;
}

KELO_API UINT WINAPI RegisterWindowMessageW(LPCWSTR lpString) {
  if (!lpString || !*lpString) {
    api::setLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return 0;
  auto lock = manager->lock();
  // The atom made from the string serves directly as the message number, and 0 means that none
  // could be had.
  const ATOM atom = manager->atom(lock, lpString, true);
  if (!atom) {
    lock.unlock();
    api::setLastError(ERROR_NOT_ENOUGH_MEMORY);
  }
  return atom;
}
