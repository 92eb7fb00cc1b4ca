/*
 * Runs the processes and threads of one phone on top of real host threads, with the scheduler's
 * lock guarding the shared bookkeeping. A thread enters by startThread, which spawns a host thread
 * running threadMain, or by attachCurrentThread, which adopts the calling one. Both paths count it
 * in its process, register it with the scheduler and push it on a per-host-thread stack that
 * decides what threadContext() names. Both also end alike: markEnded publishes the exit code, then
 * the scheduler stops counting the thread. Shutdown aborts the started threads under the lock but
 * joins them after releasing it, because they need that lock to finish.
 */
#include "kernel/kernel.h"

#include <algorithm>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "debug/debug_log.h"
#include "kernel/sync_objects.h"
#include "kernel/thread.h"
#include "phone/phone.h"
#include "strings/unicode.h"
#include "winerror.h"

namespace kelo {

namespace {

// The phones this host thread belongs to, most recent last: a thread the kernel
// started, and every attachment. The thread context names the last one, so that
// attachments may end in any order.
struct Membership {
  Phone* phone;
  ThreadObject* thread;
};

// One stack per host thread, so no lock is needed, but join() and leave() affect only the thread
// that calls them.
std::vector<Membership>& memberships() {
  thread_local std::vector<Membership> stack;
  return stack;
}

void join(Phone* phone, ThreadObject* thread) {
  memberships().push_back({phone, thread});
  threadContext().phone = phone;
  threadContext().thread = thread;
}

// Erases by thread instead of popping the top. With attachments to phone A and then B, ending A
// first leaves the context on B, while ending B first returns it to A.
void leave(ThreadObject* thread) {
  auto& stack = memberships();
  std::erase_if(stack, [thread](const Membership& m) { return m.thread == thread; });
  threadContext().phone = stack.empty() ? nullptr : stack.back().phone;
  threadContext().thread = stack.empty() ? nullptr : stack.back().thread;
}

}  // namespace

Kernel::Kernel(Phone& phone, ClockMode mode, int64_t bootTimeUtc)
    : phone_(phone),
      scheduler_(std::make_shared<Scheduler>(mode, bootTimeUtc, phone.config().timeZoneBiasMinutes)) {
  auto lock = scheduler_->lock();
  // Has to be the first use of nextId_: that is how this process gets kSystemProcessId and the
  // lifetime that goes with it.
  newProcess(lock, u"\\Windows\\nk.exe", u"");
}

Kernel::~Kernel() { shutdown(); }

void Kernel::log(std::string_view line) { phone_.debug().write(line); }

bool Kernel::shuttingDown() {
  auto lock = scheduler_->lock();
  return shuttingDown_;
}

// ---- Processes

std::shared_ptr<ProcessObject> Kernel::newProcess(Scheduler::Lock&, std::u16string exePath,
                                                  std::u16string commandLine) {
  const auto lifetime = nextId_ == kSystemProcessId ? ProcessObject::Lifetime::WholePhone
                                                    : ProcessObject::Lifetime::UntilLastThread;
  // Processes and threads draw from the same counter, so their ids never coincide: after process
  // 1, a thread started next is 2 and a process created after it is 3.
  auto process = std::make_shared<ProcessObject>(nextId_++, std::move(exePath), std::move(commandLine), lifetime);
  processes_.emplace(process->id(), process);
  return process;
}

Kernel::StartedProcess Kernel::createProcess(std::u16string exePath, std::u16string commandLine) {
  std::shared_ptr<ProcessObject> process;
  {
    auto lock = scheduler_->lock();
    process = newProcess(lock, std::move(exePath), std::move(commandLine));
  }
  // The table has its own mutex, so the handle is made after the scheduler's lock is released.
  return {process->id(), handles_.insert(process)};
}

bool Kernel::endUnstartedProcess(uint32_t id, uint32_t exitCode) {
  auto lock = scheduler_->lock();
  const auto it = processes_.find(id);
  if (it == processes_.end()) return false;
  ProcessObject& process = *it->second;
  // A thread may have been started in the process meanwhile; then markEnded is what ends it, with
  // that thread's exit code.
  if (process.liveThreads != 0 || process.lifetime() != ProcessObject::Lifetime::UntilLastThread) return false;
  process.ended = true;
  process.exitCode = exitCode;
  processes_.erase(it);  // handles keep the object
  scheduler_->signalChanged(lock);
  return true;
}

std::shared_ptr<ProcessObject> Kernel::findProcess(uint32_t id) {
  auto lock = scheduler_->lock();
  auto it = processes_.find(id);
  return it == processes_.end() ? nullptr : it->second;
}

std::vector<ProcessInfo> Kernel::processes() {
  std::vector<ProcessInfo> result;
  auto lock = scheduler_->lock();
  for (const auto& [id, process] : processes_) {
    result.push_back({id, process->exePath(), process->commandLine(), process->liveThreads, process->ended});
  }
  // The map is unordered, so the order by id has to be made here.
  std::sort(result.begin(), result.end(), [](const ProcessInfo& a, const ProcessInfo& b) { return a.id < b.id; });
  return result;
}

// ---- Threads

void Kernel::markEnded(Scheduler::Lock& lock, ThreadObject& thread, uint32_t exitCode) {
  // A terminated thread comes through here twice, first from terminateThread and again when
  // threadMain or detach finishes. The first exit code stands, and liveThreads is decremented
  // once.
  if (thread.ended) return;
  thread.ended = true;
  thread.exitCode = exitCode;
  for (const auto& weak : thread.ownedMutexes) {
    if (auto mutex = weak.lock()) mutex->abandon(*scheduler_, lock, thread);
  }
  thread.ownedMutexes.clear();
  ProcessObject& process = thread.process();
  // The last thread to end decides the process's exit code: if two threads end with 3 and then 7,
  // the process ends with 7.
  if (--process.liveThreads == 0 && process.lifetime() == ProcessObject::Lifetime::UntilLastThread) {
    process.ended = true;
    process.exitCode = exitCode;
    processes_.erase(process.id());  // handles keep the object; its destructor takes no lock
  }
  scheduler_->signalChanged(lock);
}

// Ends the thread only for the phone's bookkeeping. The host thread runs on until its routine
// returns or throws, and threadMain then does the scheduler's part.
void Kernel::terminateThread(Scheduler::Lock& lock, ThreadObject& thread, uint32_t exitCode) {
  if (thread.ended) return;
  thread.terminated = true;
  markEnded(lock, thread, exitCode);
  scheduler_->abort(lock, thread.scheduling());
}

std::shared_ptr<ThreadObject> Kernel::startThread(ThreadStart start, uint32_t& error) {
  // Host threads that have ended are joined first, outside the lock.
  std::list<HostThread> finished;
  {
    auto lock = scheduler_->lock();
    for (auto it = hostThreads_.begin(); it != hostThreads_.end();) {
      // Taken before the splice, after which the iterator walks the finished list instead of
      // hostThreads_.
      auto next = std::next(it);
      if (it->exited) finished.splice(finished.end(), hostThreads_, it);
      it = next;
    }
  }
  for (HostThread& host : finished) host.thread.join();

  auto lock = scheduler_->lock();
  // Checked under the same hold of the lock that adds the entry to hostThreads_, so either
  // shutdown() finds the new thread there or this call is refused.
  if (shuttingDown_) {
    error = ERROR_SHUTDOWN_IN_PROGRESS;
    return nullptr;
  }
  uint32_t processId = start.processId;
  // The callerState() test comes first because threadContext().thread may be null or belong to
  // another phone.
  if (processId == 0) processId = scheduler_->callerState() ? threadContext().thread->process().id() : kSystemProcessId;
  auto found = processes_.find(processId);
  if (found == processes_.end()) {
    error = ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  const std::shared_ptr<ProcessObject>& process = found->second;

  auto thread = std::make_shared<ThreadObject>(nextId_++, process, ThreadObject::Origin::Created);
  // threadMain keeps a pointer to this entry. A list leaves its address unchanged while other
  // entries come and go, and also when it is spliced or the whole list is moved.
  HostThread& host = hostThreads_.emplace_back();
  host.object = thread;
  try {
    // The new thread blocks on the lock until the bookkeeping below is done.
    host.thread = std::thread(&Kernel::threadMain, this, &host, std::move(start.body));
  } catch (const std::system_error&) {
    // The lock has been held since the entry was added, so the last one is still ours. liveThreads
    // is not yet raised, so nothing else needs undoing; the id is simply skipped.
    hostThreads_.pop_back();
    error = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  ++process->liveThreads;
  // Counted from now, before the host thread runs, so that time cannot jump in
  // between.
  scheduler_->startThread(lock, thread->scheduling(), start.suspended);
  return thread;
}

void Kernel::threadMain(HostThread* host, std::function<uint32_t()> body) {
  ThreadObject& thread = *host->object;
  join(&phone_, &thread);

  bool run;
  {
    auto lock = scheduler_->lock();
    // Wait for startThread to finish its bookkeeping, and for ResumeThread.
    scheduler_->suspensionPoint(lock);
    // A thread aborted before it ever ran skips its routine and goes straight to the bookkeeping
    // at the end.
    run = !thread.scheduling().aborted;
  }
  uint32_t exitCode = 0;
  if (run) {
    // An exception leaving a std::thread's function would terminate the whole host process, so
    // each kind is turned into an exit code here.
    try {
      exitCode = body();
    } catch (const ThreadExitRequest& request) {
      exitCode = request.exitCode;
    } catch (const std::exception& failure) {
      log("thread " + std::to_string(thread.id()) + " ended by an uncaught exception: " + failure.what());
      exitCode = static_cast<uint32_t>(E_UNEXPECTED);
    } catch (...) {
      log("thread " + std::to_string(thread.id()) + " ended by an uncaught exception");
      exitCode = static_cast<uint32_t>(E_UNEXPECTED);
    }
  }
  // What the routine captured goes while the thread is still a thread of the phone.
  body = nullptr;
  {
    auto lock = scheduler_->lock();
    markEnded(lock, thread, exitCode);
    scheduler_->endThread(lock, thread.scheduling());
    // From here startThread may move this entry to its finished list and join; leave() below uses
    // the thread's address only for comparison.
    host->exited = true;
  }
  leave(&thread);
}

// ---- Attachments

Kernel::Attachment Kernel::attachCurrentThread(uint32_t processId) {
  Attachment attachment;
  if (scheduler_->callerState()) {
    log("attachCurrentThread: the thread is already attached to this phone");
    return attachment;
  }
  auto lock = scheduler_->lock();
  auto it = processes_.find(processId);
  if (it == processes_.end()) {
    lock.unlock();
    log("attachCurrentThread: no process " + std::to_string(processId));
    return attachment;
  }
  auto thread = std::make_shared<ThreadObject>(nextId_++, it->second, ThreadObject::Origin::Attached);
  ++it->second->liveThreads;
  scheduler_->startThread(lock, thread->scheduling(), false);
  // Drops entries of attachments that are gone, so repeated attaching does not make the list grow
  // without end.
  std::erase_if(attached_, [](const std::weak_ptr<ThreadObject>& weak) { return weak.expired(); });
  attached_.push_back(thread);

  attachment.kernel_ = this;
  attachment.thread_ = thread;
  // Remembered because the thread context can be restored only from this same host thread;
  // detach() compares against it.
  attachment.host_ = std::this_thread::get_id();
  join(&phone_, thread.get());
  return attachment;
}

Kernel::Attachment::Attachment(Attachment&& other) noexcept { *this = std::move(other); }

Kernel::Attachment& Kernel::Attachment::operator=(Attachment&& other) noexcept {
  if (this != &other) {
    // Ends the platform thread this attachment still holds before taking over the other one. For
    // the move constructor it does nothing, as thread_ is still null.
    detach();
    kernel_ = std::exchange(other.kernel_, nullptr);
    thread_ = std::move(other.thread_);
    host_ = other.host_;
    exitCode_ = other.exitCode_;
  }
  return *this;
}

uint32_t Kernel::Attachment::threadId() const { return thread_ ? thread_->id() : 0; }

uint32_t Kernel::Attachment::processId() const { return thread_ ? thread_->process().id() : 0; }

void Kernel::Attachment::detach() {
  // Makes detaching twice, or destroying an empty or moved-from attachment, harmless.
  if (!thread_) return;
  {
    auto lock = kernel_->scheduler_->lock();
    kernel_->markEnded(lock, *thread_, exitCode_);
    kernel_->scheduler_->endThread(lock, thread_->scheduling());
  }
  if (std::this_thread::get_id() == host_) {
    leave(thread_.get());
  } else {
    kernel_->log("thread " + std::to_string(thread_->id()) +
                 " was detached from another host thread; that thread's context still names the phone");
  }
  thread_.reset();
  kernel_ = nullptr;
}

// ---- Handles

std::shared_ptr<KernelObject> Kernel::object(void* handle) {
  // The pseudo handles 0x41 and 0x42 have one of their low two bits set, which HandleTable never
  // issues and rejects on lookup, so they are resolved before the table is asked.
  if (handle == currentThreadHandle() || handle == currentProcessHandle()) {
    ThreadObject* self = threadContext().thread;
    // The context names the phone joined last. A thread attached to A and then B that asks A's
    // kernel gets null here, not B's thread.
    if (!self || self->scheduling().owner != scheduler_.get()) return nullptr;
    if (handle == currentThreadHandle()) return self->shared_from_this();
    return self->processPointer();
  }
  return handles_.get(handle);
}

// ---- Shutdown

void Kernel::shutdown() {
  std::list<HostThread> joining;
  std::string running;
  std::string programs;  // of the running threads, in the same order
  std::string attached;
  {
    auto lock = scheduler_->lock();
    // A second call returns at once, even if the first is still joining.
    if (shuttingDown_) return;
    shuttingDown_ = true;
    for (HostThread& host : hostThreads_) {
      // Already finished threads need no abort or log entry, but they move to joining with the
      // rest and are still joined.
      if (host.exited) continue;
      running += " " + std::to_string(host.object->id());
      programs += (programs.empty() ? "" : ", ") + toUtf8(host.object->process().exePath());
      scheduler_->abort(lock, host.object->scheduling());
    }
    for (const auto& weak : attached_) {
      if (auto thread = weak.lock(); thread && !thread->ended) attached += " " + std::to_string(thread->id());
    }
    // Nothing is added to hostThreads_ after this, since startThread now refuses.
    joining = std::move(hostThreads_);
  }
  // Logged outside the lock, which the debug output must never be waited on under.
  if (!running.empty()) log("shutdown: joining threads still running:" + running + " (of " + programs + ")");
  if (!attached.empty()) log("shutdown: host threads still attached:" + attached);
  for (HostThread& host : joining) {
    if (host.thread.get_id() == std::this_thread::get_id()) {
      // The phone is being shut down from one of its own threads, which cannot
      // join itself; it is on its way out through this very call.
      log("shutdown: called on thread " + std::to_string(host.object->id()) + ", which is not joined");
      // Destroying a std::thread that is still joinable would terminate the host process, so it is
      // detached instead.
      host.thread.detach();
      continue;
    }
    host.thread.join();
  }
}

}  // namespace kelo
