// A platform thread of the phone that runs a job once per trigger, in trigger
// order: the camera's still pin renders and delivers its pictures on it, never on
// the thread that asked (as a real driver does). Thread-safe: the engine
// triggers from its still-capture thread while the graph is stopped from the
// application's.
#pragma once

#include <functional>
#include <memory>

#include "dshow/filter_base.h"

namespace kelo {
class Phone;
class ThreadObject;
}  // namespace kelo

namespace kelo::dshow {

class TriggerThread {
 public:
  // job runs on the thread with no lock held.
  TriggerThread(Phone& phone, std::function<void()> job);
  ~TriggerThread();  // stop()
  TriggerThread(const TriggerThread&) = delete;
  TriggerThread& operator=(const TriggerThread&) = delete;

  // Queues one run of the job, starting the thread when none runs. False when
  // no thread can be started (the phone is shutting down).
  bool trigger();
  // Drops the runs not started yet and returns once the thread has ended (a job
  // that runs is finished first). Not from the job itself.
  void stop();

 private:
  struct State;
  // Drops the thread (with control_ held).
  void stopLocked();

  Phone& phone_;
  std::function<void()> job_;
  // Serialises trigger() and stop(); a platform lock, so that a caller blocked
  // on it lets the phone's clock move for the job it waits behind.
  FilterLock control_;
  std::shared_ptr<State> state_;
  std::shared_ptr<ThreadObject> thread_;
};

}  // namespace kelo::dshow
