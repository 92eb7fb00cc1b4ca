// SetTimer and KillTimer. Timers live in the queue of the thread that owns their
// window (or of the calling thread), and WM_TIMER is made from them when that
// queue is otherwise empty (message_pump.cpp).
#include <algorithm>

#include "user/user_api.h"
#include "winerror.h"

using namespace kelo;
using namespace kelo::user;

namespace {

constexpr UINT kMinimumPeriod = 10;
constexpr UINT kMaximumPeriod = 0x7FFFFFFF;

}  // namespace

KELO_API UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return 0;
  const UINT period = std::clamp(uElapse, kMinimumPeriod, kMaximumPeriod);
  Deferred deferred;
  UINT_PTR id = 0;
  bool set = false;
  {
    auto lock = manager->lock();
    manager->reap(lock, deferred);
    std::shared_ptr<ThreadQueue> queue;
    if (hWnd) {
      // Another thread may set a timer on a window; it runs in the window's thread.
      if (Window* w = manager->windowOrError(lock, hWnd)) queue = w->queue;
    } else {
      queue = manager->callerQueue(lock);
    }
    if (queue) {
      id = nIDEvent;
      auto existing = std::find_if(queue->timers.begin(), queue->timers.end(),
                                   [&](const Timer& t) { return t.window == hWnd && t.id == nIDEvent; });
      if (!hWnd && (nIDEvent == 0 || existing == queue->timers.end())) {
        // A thread timer that is not replaced gets an id of its own.
        do {
          id = queue->nextThreadTimer++;
        } while (id == 0 || std::any_of(queue->timers.begin(), queue->timers.end(),
                                        [&](const Timer& t) { return !t.window && t.id == id; }));
        existing = queue->timers.end();
      }
      const Duration now = manager->scheduler().clock().sinceBoot();
      Timer timer{hWnd, id, millisecondsToDuration(period), now + millisecondsToDuration(period), lpTimerFunc};
      if (existing != queue->timers.end()) *existing = timer;
      else queue->timers.push_back(timer);
      ++queue->timerChanges;
      manager->scheduler().signalChanged(lock);
      set = true;
    }
  }
  manager->finish(deferred);
  if (!set) return 0;
  // 0 means failure, so a window timer with id 0 answers 1.
  return id ? id : 1;
}

KELO_API BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return FALSE;
  auto lock = manager->lock();
  std::shared_ptr<ThreadQueue> queue;
  if (hWnd) {
    if (Window* w = manager->windowOrError(lock, hWnd)) queue = w->queue;
  } else {
    queue = manager->callerQueue(lock);
  }
  if (!queue) return FALSE;
  const auto removed =
      std::erase_if(queue->timers, [&](const Timer& t) { return t.window == hWnd && t.id == uIDEvent; });
  if (!removed) {
    lock.unlock();
    api::setLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ++queue->timerChanges;
  manager->scheduler().signalChanged(lock);
  return TRUE;
}
