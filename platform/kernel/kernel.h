// The kernel of one phone: clock and scheduler, handle table, processes, threads,
// named objects, and the shutdown that joins the threads it started.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "kernel/clock.h"
#include "kernel/handle_table.h"
#include "kernel/scheduler.h"
#include "kernel/thread_context.h"

namespace kelo {

class Phone;
class ProcessObject;
class ThreadObject;
class MsgQueueCore;

struct ProcessInfo {
  uint32_t id = 0;
  std::u16string exePath;
  std::u16string commandLine;
  uint32_t liveThreads = 0;
  bool ended = false;
};

class Kernel {
 public:
  // The time-zone bias comes from the phone's configuration.
  Kernel(Phone& phone, ClockMode mode, int64_t bootTimeUtc);
  // Shuts down (see shutdown()) and closes every handle still open.
  ~Kernel();
  Kernel(const Kernel&) = delete;
  Kernel& operator=(const Kernel&) = delete;

  Phone& phone() { return phone_; }
  HandleTable& handles() { return handles_; }
  // The kernel lock, blocking waits and the virtual clock: see scheduler.h.
  Scheduler& scheduler() { return *scheduler_; }
  Clock& clock() { return scheduler_->clock(); }
  // For objects that must reach the scheduler after the kernel is gone (critical
  // sections of a module that outlives a phone).
  std::weak_ptr<Scheduler> schedulerLink() const { return scheduler_; }
  std::shared_ptr<Scheduler> sharedScheduler() const { return scheduler_; }

  // Writes one line to the phone's debug output.
  void log(std::string_view line);

  // ---- Processes. All simulated processes of the phone live in the one host
  // process; a process is a name, an id and the set of its threads.

  // The process of the phone's own services, "\Windows\nk.exe", made at boot.
  static constexpr uint32_t kSystemProcessId = 1;

  struct StartedProcess {
    uint32_t id = 0;
    // A process handle in handles(), signalled when the process's last thread
    // ends; the caller closes it.
    void* handle = nullptr;
  };
  // A new process without threads: start its first thread with startThread or
  // attachCurrentThread, or it never ends.
  StartedProcess createProcess(std::u16string exePath, std::u16string commandLine);
  // Ends a process whose first thread could not be started, with exitCode: its
  // handles are signalled and it is gone from findProcess and processes(). A
  // process with live threads, or the system process, is left as it is (false).
  bool endUnstartedProcess(uint32_t id, uint32_t exitCode);
  // A process that has not ended, or null.
  std::shared_ptr<ProcessObject> findProcess(uint32_t id);
  // The processes that have not ended, by id.
  std::vector<ProcessInfo> processes();

  // ---- Threads.

  struct ThreadStart {
    std::function<uint32_t()> body;  // its return value is the exit code
    // The process the thread belongs to; 0 takes the calling thread's process,
    // or the system process when the caller is no thread of this phone.
    uint32_t processId = 0;
    bool suspended = false;  // then it waits for Scheduler::resume (ResumeThread)
  };
  // Starts a platform thread on a new host thread; the kernel joins it at
  // shutdown. Null on failure, with error set to ERROR_NOT_ENOUGH_MEMORY,
  // ERROR_INVALID_PARAMETER (unknown process) or ERROR_SHUTDOWN_IN_PROGRESS.
  // The object is not in the handle table; insert it for a handle.
  std::shared_ptr<ThreadObject> startThread(ThreadStart start, uint32_t& error);

  // Makes the calling host thread a platform thread of this phone, in the given
  // process, for the attachment's lifetime: threadContext() gets this phone and
  // the thread, the virtual clock counts it, and it gets a thread id. Destroying
  // the attachment (on the same host thread, before the phone) ends the platform
  // thread: its handle is signalled with the exit code set here (default 0), the
  // clock stops counting it and the thread context is restored to what it was.
  // An empty attachment (false) when the process does not exist or the thread is
  // already attached to this phone.
  class Attachment {
   public:
    Attachment() = default;
    ~Attachment() { detach(); }
    Attachment(Attachment&& other) noexcept;
    Attachment& operator=(Attachment&& other) noexcept;
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

    explicit operator bool() const { return thread_ != nullptr; }
    uint32_t threadId() const;
    uint32_t processId() const;
    void setExitCode(uint32_t exitCode) { exitCode_ = exitCode; }
    void detach();

   private:
    friend class Kernel;
    Kernel* kernel_ = nullptr;
    std::shared_ptr<ThreadObject> thread_;
    std::thread::id host_;
    uint32_t exitCode_ = 0;
  };
  Attachment attachCurrentThread(uint32_t processId);

  // Records the exit code, signals the thread's handle and aborts its waits (see
  // TerminateThread in winbase.h). With the lock held.
  void terminateThread(Scheduler::Lock& lock, ThreadObject& thread, uint32_t exitCode);

  // ---- Named objects, with the lock held. Events, mutexes and semaphores share
  // one name space; message queues have their own. Entries whose object is gone
  // are dropped as they are met.
  std::unordered_map<std::u16string, std::weak_ptr<Waitable>>& objectNames(Scheduler::Lock&) { return objectNames_; }
  std::unordered_map<std::u16string, std::weak_ptr<MsgQueueCore>>& queueNames(Scheduler::Lock&) {
    return queueNames_;
  }

  // ---- Pseudo handles and handle lookup.
  static void* currentThreadHandle() { return reinterpret_cast<void*>(uintptr_t{0x41}); }
  static void* currentProcessHandle() { return reinterpret_cast<void*>(uintptr_t{0x42}); }
  // The object behind a handle of this phone, with the pseudo handles resolved to
  // the calling thread and its process; null when unknown.
  std::shared_ptr<KernelObject> object(void* handle);
  template <class T>
  std::shared_ptr<T> objectAs(void* handle) {
    return std::dynamic_pointer_cast<T>(object(handle));
  }

  // Stops the kernel: from now on no thread starts; the threads it started that
  // are still running are logged by id and aborted (their waits fail at once,
  // their Sleeps return at once, suspension is lifted, a thread that never ran is
  // not started) and joined. Nothing else is asked of them: a thread busy outside
  // the platform, or waiting to enter a critical section, is waited for.
  // Attached threads are only logged; they detach themselves. Calling it again
  // does nothing.
  void shutdown();
  bool shuttingDown();

 private:
  struct HostThread {
    std::shared_ptr<ThreadObject> object;
    std::thread thread;
    bool exited = false;  // under the lock: the kernel is done with it, join is quick
  };

  void threadMain(HostThread* host, std::function<uint32_t()> body);
  // Signals a thread's end: exit code, abandoned mutexes, the process's end.
  void markEnded(Scheduler::Lock& lock, ThreadObject& thread, uint32_t exitCode);
  std::shared_ptr<ProcessObject> newProcess(Scheduler::Lock& lock, std::u16string exePath,
                                            std::u16string commandLine);

  Phone& phone_;
  // Declared before handles_: objects closed by the table's destruction may take
  // the lock.
  std::shared_ptr<Scheduler> scheduler_;
  HandleTable handles_;

  // Guarded by the scheduler's lock.
  uint32_t nextId_ = kSystemProcessId;
  std::unordered_map<uint32_t, std::shared_ptr<ProcessObject>> processes_;
  std::list<HostThread> hostThreads_;
  std::vector<std::weak_ptr<ThreadObject>> attached_;
  std::unordered_map<std::u16string, std::weak_ptr<Waitable>> objectNames_;
  std::unordered_map<std::u16string, std::weak_ptr<MsgQueueCore>> queueNames_;
  bool shuttingDown_ = false;
};

}  // namespace kelo
