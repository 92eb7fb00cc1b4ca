// One serial port of a phone: its line settings, receive buffer and line events,
// and the wire from the device plugged into it.
//
// Time: a device that sends on the phone's clock puts its bytes on the wire,
// where each has a fixed arrival time (a byte every frame time: 10 bit times at
// 8N1, so 480 bytes a second at 4800 baud). Every call that looks at the
// buffer or the events first takes in the bytes whose time has come, and a call
// that blocks (WaitCommEvent, a read with time-outs) waits on the phone's clock
// with the next arrival as one of its deadlines. Arrivals are therefore exact to the 100 ns tick, the same on
// every run, and no thread wakes per byte: on the virtual clock, time jumps
// straight to the next thing a caller can see.
//
// A port that is not open drops what arrives (its receiver is off); opening it
// starts from the default settings with an empty buffer. While open, the
// buffer holds at most its size (max(SetupComm's input size, 4096)); bytes that
// arrive while it is full are dropped, counted and reported as CE_RXOVER.
//
// All state is guarded by the phone's kernel lock, so waits and wake-ups follow
// the scheduler's rules (scheduler.h). Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "files/file_result.h"
#include "hardware/gps/serial_receiver.h"
#include "kernel/scheduler.h"
#include "winserial.h"

namespace kelo {

class SerialPort : public std::enable_shared_from_this<SerialPort> {
 public:
  static constexpr size_t kMinInputBuffer = 4096;
  static constexpr size_t kMaxQueueSize = size_t{1} << 20;
  // Bytes drawn from a device at a time.
  static constexpr size_t kDrawChunk = 256;
  static constexpr DWORD kKnownEvents = EV_RXCHAR | EV_RXFLAG | EV_TXEMPTY | EV_CTS | EV_DSR | EV_RLSD | EV_BREAK |
                                        EV_ERR | EV_RING | EV_PERR | EV_RX80FULL | EV_EVENT1 | EV_EVENT2 | EV_POWER;

  // The line settings a port has when it is opened: 9600 baud, 8N1, binary.
  static DCB defaultState();
  // The reason a DCB is refused, or 0.
  static DWORD checkState(const DCB& dcb);

  SerialPort(std::u16string name, std::shared_ptr<Scheduler> scheduler);
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  const std::u16string& name() const { return name_; }

  // ---- The device end. Never with the kernel lock held: plugging connects the
  // receiver, unplugging disconnects it (which may join its thread).

  // ERROR_ALREADY_EXISTS when a receiver is plugged in.
  DWORD plug(std::shared_ptr<hw::SerialReceiver> receiver);
  // The bytes still on the wire are lost. False when nothing was plugged in.
  // Unplugged::Swap leaves the open session as it is, for a receiver plugged in
  // next; Unplugged::Removed is a device gone, as hangUp().
  enum class Unplugged { Swap, Removed };
  bool unplug(Unplugged how = Unplugged::Swap);
  bool plugged() const;
  bool holds(const hw::SerialReceiver& receiver) const;

  // ---- Opens, for the stream driver. The port is exclusive: a second open
  // fails with ERROR_ACCESS_DENIED until the first is closed.
  FileResult<uint64_t> open(DWORD access);
  // Ends the session: its blocked WaitCommEvent fails with ERROR_INVALID_HANDLE.
  void close(uint64_t session);

  // ---- The calls of an open session (winserial.h, ReadFile, WriteFile). Each
  // returns 0 or the error code; ERROR_INVALID_HANDLE once the session is closed.
  DWORD setupComm(uint64_t session, DWORD inQueue, DWORD outQueue);
  DWORD purge(uint64_t session, DWORD flags);
  DWORD getState(uint64_t session, DCB& dcb);
  DWORD setState(uint64_t session, const DCB& dcb);
  DWORD setMask(uint64_t session, DWORD mask);
  DWORD getMask(uint64_t session, DWORD& mask);
  DWORD waitEvent(uint64_t session, DWORD& events);
  DWORD setTimeouts(uint64_t session, const COMMTIMEOUTS& timeouts);
  DWORD getTimeouts(uint64_t session, COMMTIMEOUTS& timeouts);
  DWORD clearError(uint64_t session, DWORD& errors, COMSTAT& status);
  DWORD read(uint64_t session, std::span<std::byte> buffer, size_t& done);
  DWORD write(uint64_t session, std::span<const std::byte> bytes, size_t& done);

  // ---- For the simulator and tests: the bytes waiting in the buffer and the
  // bytes dropped because it was full, since the port was made.
  size_t queuedBytes();
  uint64_t droppedBytes();

  // ---- The sink's calls (see PortLink): bytes that arrive now, and a device
  // that has bytes to draw. plug is the plugging they belong to; calls of an
  // earlier plugging are ignored.
  void receiveNow(uint64_t plug, std::span<const std::byte> bytes);
  void drawFrom(uint64_t plug);
  // The device of that plugging has gone. The session open now keeps what is
  // in its buffer; then ReadFile and WriteFile fail with ERROR_DEVICE_REMOVED,
  // and WaitCommEvent returns at once with the events of its mask, so that a
  // program waiting for the line goes on to read and learns. New opens fail
  // with ERROR_DEVICE_REMOVED until another receiver is plugged in.
  void hangUp(uint64_t plug);

 private:
  // Bytes of one draw from the device. Draws that follow each other without a
  // pause form a run: byte j of a run (from 0) arrives at origin + floor((j + 1)
  // frames), so rounding never adds up from draw to draw.
  struct Segment {
    Duration origin;    // when the run began
    uint64_t first;     // the run's index of bytes[0]
    uint64_t baud;
    uint64_t halfBits;  // a frame in half bit times (1.5 stop bits are 3)
    std::vector<std::byte> bytes;
    size_t taken = 0;  // bytes that have arrived

    Duration arrival(size_t index) const;
    Duration end() const { return arrival(bytes.size() - 1); }
    // How many of the bytes have arrived by then.
    size_t arrivedBy(Duration when) const;
  };
  using Lock = Scheduler::Lock;

  Duration now() const { return scheduler_->clock().sinceBoot(); }
  // Takes in what has arrived by now; true when the port changed.
  bool takeArrivals(Duration now);
  void arrive(std::byte byte, Duration when);
  enum class Run { Continue, StartAt };
  // Draws the next bytes from the device, going on with the current run or
  // starting a new one at `start`.
  void drawSegment(Run run, Duration start = {});
  Deadline nextArrival() const;
  // The session's device has gone.
  bool lost(uint64_t session) const;
  // Takes in what has arrived and wakes the waiters when that changed anything.
  void refresh(Lock& lock);
  // Wakes every waiter of the port to look again.
  void touch(Lock& lock);
  size_t takeInput(std::span<std::byte> buffer);
  WaitStatus waitForChange(Lock& lock, Deadline deadline);

  const std::u16string name_;
  const std::shared_ptr<Scheduler> scheduler_;
  std::mutex plugMutex_;  // serialises plug() and unplug()

  // Guarded by the kernel lock.
  uint64_t session_ = 0;  // 0: not open
  uint64_t nextSession_ = 0;
  DWORD access_ = 0;
  DCB dcb_;
  COMMTIMEOUTS timeouts_{};
  DWORD mask_ = 0;
  DWORD events_ = 0;  // happened and not reported yet, within the mask
  size_t capacity_ = kMinInputBuffer;
  std::deque<std::byte> input_;
  Duration lastArrival_{};
  bool nearlyFull_ = false;  // EV_RX80FULL was raised and the buffer has not drained below 80% since
  DWORD errors_ = 0;
  uint64_t dropped_ = 0;
  uint64_t changes_ = 0;      // moves on every change a waiter may look at
  uint64_t maskChanges_ = 0;  // moves on SetCommMask
  uint64_t readAborts_ = 0;   // moves on PURGE_RXABORT
  uint64_t lostSession_ = 0;  // the session whose device has gone, 0: none
  bool plugGone_ = false;     // the receiver plugged in now has hung up

  std::shared_ptr<hw::SerialReceiver> receiver_;
  uint64_t plug_ = 0;  // the current plugging, 0: none
  uint64_t nextPlug_ = 0;
  std::deque<Segment> wire_;
  Duration wireEnd_{};    // arrival of the last byte put on the wire
  bool drawing_ = false;  // the device may have more to draw
  // The current run: where it began, its next index and its rate.
  Duration runOrigin_{};
  uint64_t runNext_ = 0;
  uint64_t runBaud_ = 0;
  uint64_t runHalfBits_ = 0;
};

}  // namespace kelo
