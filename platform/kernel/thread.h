// Thread and process objects of the kernel. Both are waitable: a thread's handle
// is signalled when the thread ends, a process's when its last thread ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kernel/scheduler.h"
#include "kernel/waitable.h"

namespace kelo {

class MutexObject;

inline constexpr uint32_t kStillActive = 259;
// The platform's 256 priority levels; SetThreadPriority's eight are 248..255.
inline constexpr int kPriorityLevelBase = 248;
inline constexpr int kDefaultPriority = kPriorityLevelBase + 3;

class ProcessObject : public Waitable {
 public:
  enum class Lifetime { UntilLastThread, WholePhone };

  ProcessObject(uint32_t id, std::u16string exePath, std::u16string commandLine,
                Lifetime lifetime = Lifetime::UntilLastThread)
      : id_(id), exePath_(std::move(exePath)), commandLine_(std::move(commandLine)), lifetime_(lifetime) {}

  uint32_t id() const { return id_; }
  // The executable's phone path, such as "\Windows\Camera.exe".
  const std::u16string& exePath() const { return exePath_; }
  const std::u16string& commandLine() const { return commandLine_; }
  // The system process lives as long as the phone, whatever its threads do.
  Lifetime lifetime() const { return lifetime_; }

  bool isSignaled(const ThreadObject&) const override { return ended; }

  // Guarded by the kernel lock. A process ends when its last thread ends; one that
  // never had a thread has not ended.
  uint32_t liveThreads = 0;
  bool ended = false;
  uint32_t exitCode = kStillActive;  // the exit code of its last thread

 private:
  const uint32_t id_;
  const std::u16string exePath_;
  const std::u16string commandLine_;
  const Lifetime lifetime_;
};

class ThreadObject : public Waitable, public std::enable_shared_from_this<ThreadObject> {
 public:
  enum class Origin { Created, Attached };

  ThreadObject(uint32_t id, std::shared_ptr<ProcessObject> process, Origin origin)
      : id_(id), process_(std::move(process)), origin_(origin) {}

  uint32_t id() const { return id_; }
  ProcessObject& process() const { return *process_; }
  const std::shared_ptr<ProcessObject>& processPointer() const { return process_; }
  // Created: a host thread the kernel started (CreateThread) and joins.
  // Attached: a host thread of its own that joined the phone.
  Origin origin() const { return origin_; }

  SchedulingState& scheduling() { return scheduling_; }
  const SchedulingState& scheduling() const { return scheduling_; }

  bool isSignaled(const ThreadObject&) const override { return ended; }

  // Guarded by the kernel lock.
  bool ended = false;  // returned, exited, detached or terminated: the handle is signalled
  bool terminated = false;
  uint32_t exitCode = kStillActive;
  int priority = kDefaultPriority;  // 0..255
  std::vector<std::weak_ptr<MutexObject>> ownedMutexes;

 private:
  const uint32_t id_;
  const std::shared_ptr<ProcessObject> process_;
  const Origin origin_;
  SchedulingState scheduling_;
};

// Thrown by ExitThread on a thread the kernel started; caught where the thread's
// start routine returns. Deliberately no std::exception, so that handlers for
// those let it pass.
struct ThreadExitRequest {
  uint32_t exitCode;
};

}  // namespace kelo
