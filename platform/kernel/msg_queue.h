// Point-to-point message queues. A MsgQueueCore holds the messages; every handle
// is a MsgQueueEnd onto it, for reading or for writing. Other areas (the power
// manager's notifications) open an end of their own on a queue the application
// handed them and write through it:
//     auto end = MsgQueueEnd::open(kernel, *kernel.objectAs<MsgQueueEnd>(handle), MsgQueueEnd::Access::Write);
//     end->write(bytes, kernel.scheduler().deadlineAfterMilliseconds(0), 0);
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kernel/scheduler.h"
#include "kernel/waitable.h"

namespace kelo {

class Kernel;

struct MsgQueueLimits {
  uint32_t flags = 0;        // MSGQUEUE_NOPRECOMMIT, MSGQUEUE_ALLOW_BROKEN
  uint32_t maxMessages = 0;  // 0: no limit
  uint32_t maxMessageBytes = 0;
};

// Guarded by the kernel lock.
class MsgQueueCore {
 public:
  MsgQueueCore(std::u16string name, MsgQueueLimits limits) : name_(std::move(name)), limits_(limits) {}

  const std::u16string& name() const { return name_; }
  const MsgQueueLimits& limits() const { return limits_; }
  bool allowBroken() const;
  bool full() const { return limits_.maxMessages != 0 && messages.size() >= limits_.maxMessages; }

  struct Message {
    std::vector<std::byte> data;
    uint32_t flags;
  };
  std::deque<Message> messages;  // the alert messages first
  size_t alertCount = 0;
  uint32_t readers = 0;
  uint32_t writers = 0;
  uint32_t mostQueued = 0;

 private:
  const std::u16string name_;
  const MsgQueueLimits limits_;
};

class MsgQueueEnd : public Waitable {
 public:
  enum class Access { Read, Write };

  // A new end on the queue; counted as a reader or writer until destroyed.
  static std::shared_ptr<MsgQueueEnd> open(std::shared_ptr<Scheduler> scheduler, std::shared_ptr<MsgQueueCore> queue,
                                           Access access);
  static std::shared_ptr<MsgQueueEnd> open(Kernel& kernel, const MsgQueueEnd& other, Access access);
  // Takes the kernel lock: never drop the last reference with it held.
  ~MsgQueueEnd() override;

  Access access() const { return access_; }
  const std::shared_ptr<MsgQueueCore>& queue() const { return queue_; }

  // A read end is signalled while a message is queued, a write end while there
  // is room.
  bool isSignaled(const ThreadObject&) const override;

  // Both block the calling platform thread up to the deadline and return an
  // ERROR_* code (ERROR_SUCCESS when done); see ReadMsgQueue and WriteMsgQueue in
  // msgqueue.h for the codes.
  uint32_t write(std::span<const std::byte> message, Deadline deadline, uint32_t flags);
  struct ReadResult {
    uint32_t error = 0;
    uint32_t bytes = 0;  // read, or needed when the buffer is too small
    uint32_t flags = 0;
  };
  ReadResult read(std::span<std::byte> buffer, Deadline deadline);

 private:
  MsgQueueEnd(std::shared_ptr<Scheduler> scheduler, std::shared_ptr<MsgQueueCore> queue, Access access)
      : scheduler_(std::move(scheduler)), queue_(std::move(queue)), access_(access) {}

  const std::shared_ptr<Scheduler> scheduler_;
  const std::shared_ptr<MsgQueueCore> queue_;
  const Access access_;
};

}  // namespace kelo
