/*
 * Runs a job on a system thread that the first trigger starts and later ones reuse. Callers and
 * the thread share a State under the scheduler's lock, and signalChanged wakes the waiting loop.
 * control_ is taken before that lock, and stopping waits for the thread before dropping either
 * object.
 */
#include "dshow/capture/trigger_thread.h"

#include "kernel/kernel.h"
#include "kernel/scheduler.h"
#include "kernel/thread.h"
#include "kernel/thread_context.h"
#include "phone/phone.h"

namespace kelo::dshow {

// Guarded by the kernel lock.
struct TriggerThread::State {
  int pending = 0;
  bool stop = false;
};

TriggerThread::TriggerThread(Phone& phone, std::function<void()> job)
    : phone_(phone), job_(std::move(job)), control_(phone) {}

TriggerThread::~TriggerThread() { stop(); }

bool TriggerThread::trigger() {
  std::lock_guard guard(control_);
  Scheduler& scheduler = phone_.kernel().scheduler();
  {
    auto lock = scheduler.lock();
    if (thread_ && !thread_->ended && !state_->stop) {
      ++state_->pending;
      scheduler.signalChanged(lock);
      return true;
    }
  }
  stopLocked();  // collects a thread that ended on its own
  // The thread holds its own reference to this State and a copy of the job; the count starts at 1
  // for the present trigger.
  auto state = std::make_shared<State>();
  state->pending = 1;
  auto thread = startSystemThread(phone_, [&scheduler, state, job = job_]() -> uint32_t {
    for (;;) {
      {
        auto lock = scheduler.lock();
        scheduler.waitUntil(lock, [&] { return state->stop || state->pending > 0; }, Deadline::never());
        // Stop wins over pending runs: with three queued, none of them starts.
        if (state->stop || state->pending == 0) break;
        --state->pending;
      }
      job();
    }
    return 0;
  });
  if (!thread) return false;
  state_ = std::move(state);
  thread_ = std::move(thread);
  return true;
}

void TriggerThread::stop() {
  std::lock_guard guard(control_);
  stopLocked();
}

void TriggerThread::stopLocked() {
  if (!thread_) return;
  Scheduler& scheduler = phone_.kernel().scheduler();
  {
    auto lock = scheduler.lock();
    state_->stop = true;
    scheduler.signalChanged(lock);
  }
  awaitThreadEnd(phone_, *thread_);
  thread_.reset();
  state_.reset();
}

}  // namespace kelo::dshow
