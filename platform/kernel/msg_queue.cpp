/*
 * Passes messages between the read and write ends of a shared queue, blocking a reader while it is
 * empty and a writer while it is full. The exported functions check arguments, resolve the handle
 * to an end and turn the time-out into a deadline; write() and read() do the work and return an
 * error code that becomes the last error. Each end raises the queue's reader or writer count when
 * opened and lowers it when destroyed, and a zero count is how the other side detects a broken
 * pipe. Messages and counts change under the scheduler's lock, followed by signalChanged() so that
 * blocked peers are re-evaluated.
 */
#include "kernel/msg_queue.h"

#include <algorithm>
#include <cstring>

#include "kernel/api_support.h"
#include "kernel/thread.h"
#include "msgqueue.h"
#include "winbase.h"

namespace kelo {

bool MsgQueueCore::allowBroken() const { return (limits_.flags & MSGQUEUE_ALLOW_BROKEN) != 0; }

std::shared_ptr<MsgQueueEnd> MsgQueueEnd::open(std::shared_ptr<Scheduler> scheduler,
                                               std::shared_ptr<MsgQueueCore> queue, Access access) {
  // The scheduler is copied, not moved, because the lines below still use the parameter. The
  // constructor is private, which rules out std::make_shared.
  std::shared_ptr<MsgQueueEnd> end(new MsgQueueEnd(scheduler, std::move(queue), access));
  // The lock is not recursive, so callers must not hold it when they open an end.
  auto lock = scheduler->lock();
  ++(access == Access::Read ? end->queue_->readers : end->queue_->writers);
  scheduler->signalChanged(lock);
  return end;
}

std::shared_ptr<MsgQueueEnd> MsgQueueEnd::open(Kernel& kernel, const MsgQueueEnd& other, Access access) {
  return open(kernel.sharedScheduler(), other.queue_, access);
}

MsgQueueEnd::~MsgQueueEnd() {
  // This local is destroyed before the members are, so the mutex is unlocked before scheduler_ can
  // drop the last reference to it.
  auto lock = scheduler_->lock();
  --(access_ == Access::Read ? queue_->readers : queue_->writers);
  // A peer blocked on the other side learns that the pipe is broken.
  scheduler_->signalChanged(lock);
}

// Called with the lock held. With a maximum of 0 messages full() is always false, so a write end
// of an unlimited queue stays signalled.
bool MsgQueueEnd::isSignaled(const ThreadObject&) const {
  return access_ == Access::Read ? !queue_->messages.empty() : !queue_->full();
}

uint32_t MsgQueueEnd::write(std::span<const std::byte> message, Deadline deadline, uint32_t flags) {
  if (access_ != Access::Write) return ERROR_ACCESS_DENIED;
  MsgQueueCore& queue = *queue_;
  // Needs no lock, since the limits are constant. A message of exactly maxMessageBytes is
  // accepted.
  if (message.size() > queue.limits().maxMessageBytes) return ERROR_INSUFFICIENT_BUFFER;
  auto lock = scheduler_->lock();
  bool broken = false;
  // The predicate runs once before the deadline is looked at, so a time-out of 0 still writes when
  // there is room.
  const WaitStatus status = scheduler_->waitUntil(
      lock,
      [&] {
        // Recomputed on each evaluation, so after the wait it holds the value that ended it. It is
        // tested before the room: without readers the write fails even if the queue has space,
        // unless MSGQUEUE_ALLOW_BROKEN is set.
        broken = queue.readers == 0 && !queue.allowBroken();
        return broken || !queue.full();
      },
      deadline);
  if (status == WaitStatus::TimedOut) return ERROR_TIMEOUT;
  if (status == WaitStatus::Aborted) return ERROR_OPERATION_ABORTED;
  if (status == WaitStatus::NotPlatformThread) return ERROR_INVALID_HANDLE;
  if (broken) return ERROR_PIPE_NOT_CONNECTED;
  // The bytes are copied, so the caller may reuse its buffer once write() returns. Of the flags
  // only the alert bit is stored with the message.
  MsgQueueCore::Message entry{std::vector<std::byte>(message.begin(), message.end()), flags & MSGQUEUE_MSGALERT};
  if (entry.flags & MSGQUEUE_MSGALERT) {
    // Alerts occupy the indexes below alertCount, oldest first, so a new one goes behind the
    // earlier alerts and ahead of the ordinary messages. With A1 A2 N1 queued and alertCount 2, A3
    // is inserted at index 2, giving A1 A2 A3 N1 and alertCount 3.
    queue.messages.insert(queue.messages.begin() + static_cast<std::ptrdiff_t>(queue.alertCount), std::move(entry));
    ++queue.alertCount;
  } else {
    queue.messages.push_back(std::move(entry));
  }
  // A high-water mark: reading messages does not lower it.
  queue.mostQueued = std::max(queue.mostQueued, static_cast<uint32_t>(queue.messages.size()));
  scheduler_->signalChanged(lock);
  return ERROR_SUCCESS;
}

MsgQueueEnd::ReadResult MsgQueueEnd::read(std::span<std::byte> buffer, Deadline deadline) {
  ReadResult result;
  if (access_ != Access::Read) {
    result.error = ERROR_ACCESS_DENIED;
    return result;
  }
  MsgQueueCore& queue = *queue_;
  auto lock = scheduler_->lock();
  bool broken = false;
  const WaitStatus status = scheduler_->waitUntil(
      lock,
      [&] {
        // Messages are looked at before the writer count, so what was queued can still be read
        // after the last writer has gone.
        if (!queue.messages.empty()) return true;
        broken = queue.writers == 0 && !queue.allowBroken();
        return broken;
      },
      deadline);
  if (status != WaitStatus::Satisfied) {
    result.error = status == WaitStatus::TimedOut  ? ERROR_TIMEOUT
                   : status == WaitStatus::Aborted ? ERROR_OPERATION_ABORTED
                                                   : ERROR_INVALID_HANDLE;
    return result;
  }
  if (queue.messages.empty()) {
    result.error = ERROR_PIPE_NOT_CONNECTED;
    return result;
  }
  MsgQueueCore::Message& head = queue.messages.front();
  // Size and flags are filled in before the buffer is checked, so that a caller with too small a
  // buffer learns how much it needs.
  result.bytes = static_cast<uint32_t>(head.data.size());
  result.flags = head.flags;
  if (head.data.size() > buffer.size()) {
    result.error = ERROR_INSUFFICIENT_BUFFER;  // the message stays for a larger buffer
    return result;
  }
  // An empty message is skipped because its data pointer, or the caller's, may be null, which
  // memcpy does not allow even for 0 bytes.
  if (!head.data.empty()) std::memcpy(buffer.data(), head.data.data(), head.data.size());
  // Must come before pop_front(), which destroys the message that head refers to. Without it the
  // next alert would be inserted behind an ordinary message.
  if (head.flags & MSGQUEUE_MSGALERT) --queue.alertCount;
  queue.messages.pop_front();
  // The freed slot may let a blocked writer go on.
  scheduler_->signalChanged(lock);
  return result;
}

}  // namespace kelo

using namespace kelo;

namespace {

// The flags a creator may pass; CreateMsgQueue rejects any other bit.
constexpr DWORD kQueueFlags = MSGQUEUE_NOPRECOMMIT | MSGQUEUE_ALLOW_BROKEN;

HANDLE failQueue(DWORD error) {
  api::setLastError(error);
  return nullptr;
}

MsgQueueEnd::Access accessOf(const MSGQUEUEOPTIONS& options) {
  return options.bReadAccess ? MsgQueueEnd::Access::Read : MsgQueueEnd::Access::Write;
}

BOOL finish(uint32_t error) {
  if (error == ERROR_SUCCESS) return TRUE;
  api::setLastError(error);
  return FALSE;
}

}  // namespace

// Creates a queue, or opens a further end on a live one of the same name. In the second case the
// limits in the options are validated but not applied: the queue keeps those it was created with,
// and bReadAccess alone decides what the caller gets.
KELO_API HANDLE WINAPI CreateMsgQueue(LPCWSTR lpszName, LPMSGQUEUEOPTIONS lpOptions) {
  Kernel* kernel = api::callerKernel();
  if (!kernel) return nullptr;
  if (!lpOptions || lpOptions->dwSize != sizeof(MSGQUEUEOPTIONS) || (lpOptions->dwFlags & ~kQueueFlags) != 0 ||
      lpOptions->cbMaxMessage == 0) {
    return failQueue(ERROR_INVALID_PARAMETER);
  }
  const std::u16string name = api::objectName(lpszName);
  if (name.size() > api::kMaxObjectName) return failQueue(ERROR_INVALID_PARAMETER);

  std::shared_ptr<MsgQueueCore> queue;
  bool existed = false;
  {
    // Lookup and registration share one hold of the lock, so two threads creating the same name
    // cannot each make a queue.
    auto lock = kernel->scheduler().lock();
    if (!name.empty()) {
      auto& names = kernel->queueNames(lock);
      if (auto it = names.find(name); it != names.end()) {
        // The table holds weak references. If the queue is gone this yields null, and the stale
        // entry is overwritten below.
        queue = it->second.lock();
        existed = queue != nullptr;
      }
    }
    if (!queue) {
      queue = std::make_shared<MsgQueueCore>(
          name, MsgQueueLimits{lpOptions->dwFlags, lpOptions->dwMaxMessages, lpOptions->cbMaxMessage});
      if (!name.empty()) kernel->queueNames(lock)[name] = queue;
    }
  }
  // Outside the block above because open() takes the lock itself. The local reference keeps a
  // newly made queue alive until the end holds its own.
  auto end = MsgQueueEnd::open(kernel->sharedScheduler(), queue, accessOf(*lpOptions));
  // Set on success too: a valid handle together with ERROR_ALREADY_EXISTS tells the caller that it
  // joined an existing queue.
  api::setLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return kernel->handles().insert(end);
}

// Opens another end on the queue behind hMsgQ, which may itself be a read or a write end. hSrcProc
// must name a process but does not affect the lookup, since the kernel has one handle table. Of
// the options, the size and bReadAccess are used.
KELO_API HANDLE WINAPI OpenMsgQueue(HANDLE hSrcProc, HANDLE hMsgQ, LPMSGQUEUEOPTIONS lpOptions) {
  Kernel* kernel = api::callerKernel();
  if (!kernel) return nullptr;
  if (!lpOptions || lpOptions->dwSize != sizeof(MSGQUEUEOPTIONS)) return failQueue(ERROR_INVALID_PARAMETER);
  if (!kernel->objectAs<ProcessObject>(hSrcProc)) return failQueue(ERROR_INVALID_HANDLE);
  auto other = kernel->objectAs<MsgQueueEnd>(hMsgQ);
  if (!other) return failQueue(ERROR_INVALID_HANDLE);
  auto end = MsgQueueEnd::open(*kernel, *other, accessOf(*lpOptions));
  api::setLastError(ERROR_SUCCESS);
  return kernel->handles().insert(end);
}

KELO_API BOOL WINAPI ReadMsgQueue(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbBufferSize, LPDWORD lpNumberOfBytesRead,
                                  DWORD dwTimeout, DWORD* pdwFlags) {
  auto end = api::handleObject<MsgQueueEnd>(hMsgQ);
  if (!end) return FALSE;
  // A null buffer of size 0 is allowed as a size query: a non-empty head message stays queued and
  // its length is reported with ERROR_INSUFFICIENT_BUFFER, while an empty one is consumed.
  if (!lpBuffer && cbBufferSize != 0) return finish(ERROR_INVALID_PARAMETER);
  Scheduler& scheduler = api::callerKernel()->scheduler();
  const auto result = end->read(std::span(static_cast<std::byte*>(lpBuffer), cbBufferSize),
                                scheduler.deadlineAfterMilliseconds(dwTimeout));
  // For a buffer that is too small this is the size needed, not a number of bytes copied.
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = result.error == ERROR_SUCCESS || result.error == ERROR_INSUFFICIENT_BUFFER ? result.bytes : 0;
  if (pdwFlags) *pdwFlags = result.error == ERROR_SUCCESS ? result.flags : 0;
  return finish(result.error);
}

KELO_API BOOL WINAPI WriteMsgQueue(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbDataSize, DWORD dwTimeout, DWORD dwFlags) {
  auto end = api::handleObject<MsgQueueEnd>(hMsgQ);
  if (!end) return FALSE;
  // An empty message is valid, also with a null buffer.
  if ((!lpBuffer && cbDataSize != 0) || (dwFlags & ~MSGQUEUE_MSGALERT) != 0) return finish(ERROR_INVALID_PARAMETER);
  Scheduler& scheduler = api::callerKernel()->scheduler();
  return finish(end->write(std::span(static_cast<const std::byte*>(lpBuffer), cbDataSize),
                           scheduler.deadlineAfterMilliseconds(dwTimeout), dwFlags));
}

KELO_API BOOL WINAPI GetMsgQueueInfo(HANDLE hMsgQ, LPMSGQUEUEINFO lpInfo) {
  auto end = api::handleObject<MsgQueueEnd>(hMsgQ);
  if (!end) return FALSE;
  if (!lpInfo || lpInfo->dwSize != sizeof(MSGQUEUEINFO)) return finish(ERROR_INVALID_PARAMETER);
  // One hold of the lock makes all the figures belong to the same moment.
  auto lock = api::callerKernel()->scheduler().lock();
  const MsgQueueCore& queue = *end->queue();
  lpInfo->dwFlags = queue.limits().flags;
  lpInfo->dwMaxMessages = queue.limits().maxMessages;
  lpInfo->cbMaxMessage = queue.limits().maxMessageBytes;
  lpInfo->dwCurrentMessages = static_cast<DWORD>(queue.messages.size());
  lpInfo->dwMaxQueueMessages = queue.mostQueued;
  // The count is clamped because the field is 16 bits wide: 70000 readers are reported as 65535,
  // where a plain cast would give 4464.
  lpInfo->wNumReaders = static_cast<WORD>(std::min<uint32_t>(queue.readers, 0xFFFF));
  lpInfo->wNumWriters = static_cast<WORD>(std::min<uint32_t>(queue.writers, 0xFFFF));
  return TRUE;
}

KELO_API BOOL WINAPI CloseMsgQueue(HANDLE hMsgQ) {
  Kernel* kernel = api::callerKernel();
  if (!kernel) return FALSE;
  // The type is checked first, so a handle to another kind of object is refused rather than
  // closed. No lock may be held here, as destroying the end takes it.
  if (!kernel->objectAs<MsgQueueEnd>(hMsgQ) || !kernel->handles().close(hMsgQ)) return finish(ERROR_INVALID_HANDLE);
  return TRUE;
}
