// Sending, posting and taking messages: the per-thread queues at work.
#include "user/message_pump.h"

#include <algorithm>

#include "kernel/api_support.h"
#include "winerror.h"

namespace kelo::user {

namespace {

// Carries messages between threads through queues guarded by one kernel lock. A send to the
// caller's own window runs its procedure directly; a send to another thread goes into that
// thread's incoming list and is answered there by handleOne, while the sender waits in transact.
// post puts a stamped message into the receiver's posted list, and pump takes messages out: sent
// ones and orphaned windows first, then posted messages, a pending quit, paints and timers.
// Procedures run with the lock released, since they may call back into these methods. runModalLoop
// repeats pump until its owner is done.
UINT kindOf(UINT message) {
  if (message >= WM_KEYFIRST && message <= WM_KEYLAST) return QS_KEY;
  // WM_MOUSEMOVE has the same value as WM_MOUSEFIRST, so it must be tested before the range below,
  // or a move would count as a button.
  if (message == WM_MOUSEMOVE) return QS_MOUSEMOVE;
  if (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) return QS_MOUSEBUTTON;
  return QS_POSTMESSAGE;
}

}  // namespace

// A missing procedure answers 0, so callers need not test for one.
LRESULT WindowManager::callProcedure(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return procedure ? procedure(window, message, wParam, lParam) : 0;
}

// A null filter window admits any handle, and the value -1 admits just messages without a window.
// Another handle admits that window and its descendants, so filtering on a dialog also lets its
// controls' messages through.
bool WindowManager::filterMatches(Lock& lock, const MessageFilter& filter, HWND handle) const {
  if (!filter.window) return true;
  if (filter.window == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) return handle == nullptr;
  if (handle == filter.window) return true;
  return isDescendant(window(lock, filter.window), window(lock, handle));
}

// ---- Sending

SendResult WindowManager::transact(HWND target, SentMessage::Kind kind, UINT message, WPARAM wParam, LPARAM lParam,
                                   CrossThread mode, Deadline deadline) {
  SendResult out;
  Deferred deferred;
  auto lock = this->lock();
  // What reap gathers in deferred is completed by finish, which the paths below call only after
  // releasing the lock.
  reap(lock, deferred);
  Window* w = window(lock, target);
  if (!w) {
    lock.unlock();
    finish(deferred);
    out.error = ERROR_INVALID_WINDOW_HANDLE;
    return out;
  }
  // The record w is valid only under the lock, so the procedure is copied before unlocking. No
  // queue is involved here, and mode and deadline have no effect on a send within one thread.
  if (isCaller(*w->queue)) {
    const WNDPROC procedure = w->proc;
    lock.unlock();
    finish(deferred);
    if (kind == SentMessage::Kind::Destroy) {
      out.result = destroyOwn(target) ? TRUE : FALSE;
    } else {
      out.result = callProcedure(procedure, target, message, wParam, lParam);
    }
    return out;
  }

  // Shared pointers keep both queues alive, because the lock is released during the wait and the
  // window may be gone before the answer comes.
  std::shared_ptr<ThreadQueue> receiver = w->queue;
  std::shared_ptr<ThreadQueue> self = callerQueue(lock);
  auto sent = std::make_shared<SentMessage>();
  sent->kind = kind;
  sent->window = target;
  sent->message = message;
  sent->wParam = wParam;
  sent->lParam = lParam;
  // The copy is taken in the sending thread, while its record is still valid. A record with a null
  // lpData or a cbData of 0 arrives with both fields zeroed and dwData kept.
  if (kind == SentMessage::Kind::Message && message == WM_COPYDATA && lParam) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    sent->copied.dwData = data->dwData;
    if (data->lpData && data->cbData) {
      const auto* bytes = static_cast<const uint8_t*>(data->lpData);
      sent->copiedBytes.assign(bytes, bytes + data->cbData);
      sent->copied.cbData = data->cbData;
      sent->copied.lpData = sent->copiedBytes.data();
    }
    sent->lParam = reinterpret_cast<LPARAM>(&sent->copied);
  }
  sent->notify = mode == CrossThread::Notify || !self;
  if (mode == CrossThread::Wait && !self) {
    // A thread that is no platform thread of this phone cannot wait on its clock.
    lock.unlock();
    finish(deferred);
    out.error = ERROR_INVALID_HANDLE;
    return out;
  }
  receiver->incoming.push_back(sent);
  receiver->changedKinds |= QS_SENDMESSAGE;
  scheduler_->signalChanged(lock);
  // Nobody reads an answer in this case, so TRUE says only that the message was queued.
  if (sent->notify) {
    lock.unlock();
    finish(deferred);
    out.result = TRUE;
    return out;
  }

  for (;;) {
    // Besides the deadline, the answer, a message sent to this thread or the end of the receiver's
    // thread wakes the wait. done is checked first below, so an answer that arrives together with
    // the deadline is still returned.
    const WaitStatus status = scheduler_->waitUntil(
        lock, [&] { return sent->done || !self->incoming.empty() || receiver->ended(); }, deadline);
    if (sent->done) {
      out.result = sent->result;
      out.error = sent->error;
      break;
    }
    if (receiver->ended()) {
      out.error = ERROR_INVALID_WINDOW_HANDLE;
      break;
    }
    if (status == WaitStatus::TimedOut || status == WaitStatus::Aborted || status == WaitStatus::NotPlatformThread) {
      // The receiver still handles the message, for nobody.
      sent->notify = true;
      out.error = status == WaitStatus::TimedOut ? ERROR_TIMEOUT : ERROR_OPERATION_ABORTED;
      break;
    }
    if (!self->incoming.empty()) {
      // Answer whoever is sending to us meanwhile, so that two threads sending to
      // each other never wait for ever.
      std::shared_ptr<SentMessage> next = std::move(self->incoming.front());
      self->incoming.pop_front();
      lock.unlock();
      // This runs a window procedure, which may itself send and start a nested wait. The time it
      // takes counts against the deadline, which is a fixed point in time.
      handleOne(self, next);
      lock.lock();
    }
  }
  lock.unlock();
  finish(deferred);
  return out;
}

SendResult WindowManager::send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, CrossThread mode,
                               Deadline deadline) {
  return transact(window, SentMessage::Kind::Message, message, wParam, lParam, mode, deadline);
}

// A null window is ignored, and the result and any error are dropped.
void WindowManager::deliver(HWND window, UINT message, WPARAM wParam, LPARAM lParam, CrossThread mode) {
  if (window) send(window, message, wParam, lParam, mode);
}

// Runs in the receiving thread for a message already taken out of incoming. The window is looked
// up again because it may have been destroyed since the message was queued; the sender then gets
// ERROR_INVALID_WINDOW_HANDLE instead of waiting on.
void WindowManager::handleOne(const std::shared_ptr<ThreadQueue>& queue, const std::shared_ptr<SentMessage>& message) {
  WNDPROC procedure = nullptr;
  bool deliverable = false;
  {
    auto lock = this->lock();
    Window* w = window(lock, message->window);
    if (w && w->queue == queue) {
      deliverable = true;
      procedure = w->proc;
    }
    // Handling can nest: a procedure that sends to another thread may answer a second message in
    // transact before it returns.
    queue->handling.push_back(message);
  }
  LRESULT result = 0;
  DWORD error = ERROR_SUCCESS;
  if (!deliverable) {
    error = ERROR_INVALID_WINDOW_HANDLE;
  } else if (message->kind == SentMessage::Kind::Destroy) {
    result = destroyOwn(message->window) ? TRUE : FALSE;
  } else {
    result = callProcedure(procedure, message->window, message->message, message->wParam, message->lParam);
  }
  auto lock = this->lock();
  if (auto it = std::find(queue->handling.begin(), queue->handling.end(), message); it != queue->handling.end()) {
    queue->handling.erase(it);
  }
  // A message already marked done keeps that earlier answer, and the procedure's return value is
  // discarded.
  if (!message->done) {
    message->done = true;
    message->result = result;
    message->error = error;
    scheduler_->signalChanged(lock);
  }
}

// Takes one message per round under a fresh lock, so messages that arrive during handling are
// handled too. False means that nothing was waiting or that the caller has no queue.
bool WindowManager::handleSentMessages() {
  bool handled = false;
  for (;;) {
    std::shared_ptr<ThreadQueue> queue;
    std::shared_ptr<SentMessage> next;
    {
      auto lock = this->lock();
      queue = callerQueue(lock);
      if (!queue || queue->incoming.empty()) return handled;
      next = std::move(queue->incoming.front());
      queue->incoming.pop_front();
    }
    handleOne(queue, next);
    handled = true;
  }
}

// ---- Posting

DWORD WindowManager::post(Lock& lock, ThreadQueue& queue, const MSG& message) {
  if (queue.ended()) return ERROR_INVALID_THREAD_ID;
  // The size is checked before adding: the 10000th message still fits, and the next is refused
  // until the queue is read.
  if (queue.posted.size() >= kMaxPostedMessages) return ERROR_NOT_ENOUGH_QUOTA;
  MSG stamped = message;
  // Time and cursor position are those of posting, not of reading, which is why callers can leave
  // both fields zero.
  stamped.time = scheduler_->clock().tickCount();
  stamped.pt = cursorPosition_;
  queue.posted.push_back(stamped);
  queue.changedKinds |= kindOf(message.message);
  scheduler_->signalChanged(lock);
  return ERROR_SUCCESS;
}

DWORD WindowManager::postToWindow(HWND target, UINT message, WPARAM wParam, LPARAM lParam) {
  Deferred deferred;
  DWORD error = ERROR_SUCCESS;
  {
    auto lock = this->lock();
    reap(lock, deferred);
    if (target == HWND_BROADCAST) {
      // Each top-level window gets a message carrying its own handle. A queue that refuses it is
      // passed over and does not change the result.
      for (Window* w : topLevel_) {
        if (alive(*w)) post(lock, *w->queue, MSG{w->handle, message, wParam, lParam, 0, {}});
      }
    } else if (!target) {
      // Without a target the message goes to the caller's own queue with a null window, where a
      // filter of -1 can pick it out.
      auto queue = callerQueue(lock);
      error = queue ? post(lock, *queue, MSG{nullptr, message, wParam, lParam, 0, {}}) : ERROR_INVALID_HANDLE;
    } else if (Window* w = window(lock, target)) {
      error = post(lock, *w->queue, MSG{target, message, wParam, lParam, 0, {}});
    } else {
      error = ERROR_INVALID_WINDOW_HANDLE;
    }
  }
  finish(deferred);
  return error;
}

// ---- Taking messages

bool WindowManager::takePosted(Lock& lock, ThreadQueue& queue, const MessageFilter& filter, Removal removal,
                               MSG& out) {
  // The oldest match wins, and messages passed over keep their place. The copy is made before
  // erase, which invalidates the iterator; without removal the next call finds the same message
  // again.
  for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
    if (!filter.takes(it->message) || !filterMatches(lock, filter, it->hwnd)) continue;
    out = *it;
    if (removal == Removal::Remove) queue.posted.erase(it);
    return true;
  }
  return false;
}

// The result may lie in the past, which ends the wait at once. A filter that excludes WM_TIMER
// gets never; otherwise a due timer that takeTimer refuses would wake pump over and over.
Deadline WindowManager::nextTimer(Lock& lock, const ThreadQueue& queue, const MessageFilter& filter) const {
  if (!filter.takes(WM_TIMER)) return Deadline::never();
  Deadline next = Deadline::never();
  for (const Timer& timer : queue.timers) {
    if (!filterMatches(lock, filter, timer.window)) continue;
    if (next.isNever() || timer.next < next.time()) next = Deadline::at(timer.next);
  }
  return next;
}

bool WindowManager::takeTimer(Lock& lock, ThreadQueue& queue, const MessageFilter& filter, Removal removal,
                              MSG& out) {
  if (!filter.takes(WM_TIMER)) return false;
  const Duration now = scheduler_->clock().sinceBoot();
  Timer* due = nullptr;
  for (Timer& timer : queue.timers) {
    if (timer.next > now || !filterMatches(lock, filter, timer.window)) continue;
    // The timer that has been due longest wins, so one with a short period does not crowd out the
    // others; on a tie the earlier one in the list is taken.
    if (!due || timer.next < due->next) due = &timer;
  }
  if (!due) return false;
  out = MSG{due->window, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->proc), scheduler_->clock().tickCount(),
            cursorPosition_};
  if (removal == Removal::Remove) {
    // However late the queue is read, one WM_TIMER stands for every period that
    // passed; the next one is due at the next multiple of the period.
    const int64_t periods = (now - due->next) / due->period + 1;
    // A timer due at 100 ms with a period of 50 ms, read at 230 ms, gives 130 / 50 + 1 = 3 periods
    // and moves to 250 ms. The + 1 puts it after now even when it is read exactly on time. The
    // division needs a period above 0, which SetTimer provides with its minimum of 10.
    due->next += due->period * periods;
  }
  return true;
}

// A window still being created or already in destruction is left alone, so that pump does not
// start destroying it from here.
Window* WindowManager::nextOrphan(Lock&, const ThreadQueue& queue) const {
  for (Window* w : queue.windows) {
    if (w->state != Window::State::Live || !alive(*w)) continue;
    if (w->orphaned || (w->parent && !alive(*w->parent)) || (w->owner && !alive(*w->owner))) return w;
  }
  return nullptr;
}

// Works out afresh what the queue holds now, unlike changedKinds, which records arrivals. Nothing
// is taken or changed.
UINT WindowManager::pendingKinds(Lock& lock, const ThreadQueue& queue) const {
  UINT kinds = 0;
  if (!queue.incoming.empty()) kinds |= QS_SENDMESSAGE;
  for (const MSG& m : queue.posted) kinds |= kindOf(m.message);
  if (queue.quitPosted) kinds |= QS_POSTMESSAGE;
  const MessageFilter everything;
  if (nextToPaint(lock, queue, everything)) kinds |= QS_PAINT;
  const Duration now = scheduler_->clock().sinceBoot();
  for (const Timer& timer : queue.timers) {
    if (timer.next <= now) kinds |= QS_TIMER;
  }
  return kinds;
}

PumpResult WindowManager::pump(MSG& out, const MessageFilter& filter, Removal removal, Blocking blocking,
                               const std::function<bool()>* stop) {
  const HWND threadOnly = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
  for (;;) {
    // Each round starts with a new lock and looks everything up again, because handling a message
    // may have changed any of it.
    Deferred deferred;
    auto lock = this->lock();
    reap(lock, deferred);
    std::shared_ptr<ThreadQueue> queue = callerQueue(lock);
    if (!queue) {
      lock.unlock();
      finish(deferred);
      return PumpResult::Failed;
    }
    if (filter.window && filter.window != threadOnly) {
      Window* w = window(lock, filter.window);
      // A thread may filter only on its own windows. As the check is repeated in each round, a
      // window destroyed during the wait ends the call here.
      if (!w || w->queue != queue) {
        lock.unlock();
        finish(deferred);
        api::setLastError(ERROR_INVALID_WINDOW_HANDLE);
        return PumpResult::Failed;
      }
    }

    // Messages sent by other threads are handled here and never returned.
    if (!queue->incoming.empty()) {
      std::shared_ptr<SentMessage> next = std::move(queue->incoming.front());
      queue->incoming.pop_front();
      lock.unlock();
      finish(deferred);
      handleOne(queue, next);
      // The lock is not held at this point, so stop may call window functions. Without this
      // question, a modal loop finished by a sent message would sleep on until something else
      // arrived.
      if (stop && (*stop)()) return PumpResult::Empty;
      continue;
    }
    if (Window* orphan = nextOrphan(lock, *queue)) {
      const HWND handle = orphan->handle;
      lock.unlock();
      finish(deferred);
      destroyOwn(handle);
      if (stop && (*stop)()) return PumpResult::Empty;
      continue;
    }

    PumpResult result = PumpResult::Empty;
    // The order of these branches is the priority: a pending quit waits until no matching posted
    // message is left, and timers come last, so a busy queue delays them.
    if (takePosted(lock, *queue, filter, removal, out)) {
      result = out.message == WM_QUIT ? PumpResult::Quit : PumpResult::Message;
    } else if (queue->quitPosted && filter.takes(WM_QUIT)) {
      out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue->quitCode), 0, scheduler_->clock().tickCount(),
                cursorPosition_};
      if (removal == Removal::Remove) queue->quitPosted = false;
      result = PumpResult::Quit;
    } else if (Window* painting = filter.takes(WM_PAINT) ? nextToPaint(lock, *queue, filter) : nullptr) {
      // WM_PAINT stays until the window is validated.
      out = MSG{painting->handle, WM_PAINT, 0, 0, scheduler_->clock().tickCount(), cursorPosition_};
      result = PumpResult::Message;
    } else if (takeTimer(lock, *queue, filter, removal, out)) {
      result = PumpResult::Message;
    }
    if (result != PumpResult::Empty || blocking == Blocking::Poll) {
      lock.unlock();
      finish(deferred);
      return result;
    }

    // Count and deadline are read under the same lock. If another thread then sets a 10 ms timer
    // while this one sleeps towards a later deadline, the changed count wakes it to plan again.
    const uint64_t timerChanges = queue->timerChanges;
    const Deadline deadline = nextTimer(lock, *queue, filter);
    // This must cover each source that the round above takes from, or the thread would sleep with
    // work at hand; due timers come through the deadline instead. It only looks, and the next
    // round does the taking.
    auto ready = [&] {
      if (!queue->incoming.empty() || queue->timerChanges != timerChanges) return true;
      if (nextOrphan(lock, *queue)) return true;
      for (const MSG& m : queue->posted) {
        if (filter.takes(m.message) && filterMatches(lock, filter, m.hwnd)) return true;
      }
      if (queue->quitPosted && filter.takes(WM_QUIT)) return true;
      if (filter.takes(WM_PAINT) && nextToPaint(lock, *queue, filter)) return true;
      // A thread whose filter names a window that went must not sleep for ever.
      if (filter.window && filter.window != threadOnly && !window(lock, filter.window)) return true;
      return false;
    };
    const WaitStatus status = scheduler_->waitUntil(lock, ready, deadline);
    if (status == WaitStatus::Aborted) {
      lock.unlock();
      finish(deferred);
      // The caller finds a WM_QUIT with code 0 in out besides the Aborted result.
      out = MSG{nullptr, WM_QUIT, 0, 0, 0, {}};
      api::setLastError(ERROR_OPERATION_ABORTED);
      return PumpResult::Aborted;
    }
    if (status == WaitStatus::NotPlatformThread) {
      lock.unlock();
      finish(deferred);
      api::setLastError(ERROR_INVALID_HANDLE);
      return PumpResult::Failed;
    }
    // Satisfied, or a timer came due: look again.
    lock.unlock();
    finish(deferred);
  }
}

// ---- The modal loop

PumpResult nextMessage(MSG& out, const MessageFilter& filter, Removal removal, Blocking blocking,
                       const std::function<bool()>* stop) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return PumpResult::Failed;
  return manager->pump(out, filter, removal, blocking, stop);
}

LoopEnd runModalLoop(const ModalLoop& loop, int* quitCode) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return LoopEnd::Failed;
  // An empty done never ends the loop. The function also goes into pump, so a done that turns true
  // while a sent message is handled brings back Empty and is asked again at the top of the loop;
  // it should give the same answer when repeated.
  const std::function<bool()> stop = [&] { return loop.done && loop.done(); };
  for (;;) {
    if (stop()) return LoopEnd::Done;
    MSG message{};
    switch (manager->pump(message, MessageFilter{}, Removal::Remove, Blocking::Wait, &stop)) {
      case PumpResult::Message:
        // preTranslate gets the message by reference, so changes it makes are seen by the dispatch
        // below.
        if (!loop.preTranslate || !loop.preTranslate(message)) {
          TranslateMessage(&message);
          DispatchMessageW(&message);
        }
        break;
      case PumpResult::Quit:
        // The loop outside must see it too.
        PostQuitMessage(static_cast<int>(message.wParam));
        if (quitCode) *quitCode = static_cast<int>(message.wParam);
        return LoopEnd::Quit;
      case PumpResult::Aborted:
        return LoopEnd::Aborted;
      case PumpResult::Failed:
        return LoopEnd::Failed;
      case PumpResult::Empty:
        break;  // stopped by done()
    }
  }
}

}  // namespace kelo::user
