#include "serial/serial_port.h"

#include <algorithm>

namespace kelo {

namespace {

constexpr uint64_t kTicksPerSecond = 10'000'000;
// Bytes after which a run begins again (see drawSegment).
constexpr uint64_t kLongestRun = uint64_t{1} << 24;
// Read time-outs beyond this many milliseconds (35 years) never end.
constexpr uint64_t kLongestTimeout = uint64_t{1} << 40;

// The time a byte takes on the line, in half bit times (1.5 stop bits are 3).
uint32_t frameHalfBits(const DCB& dcb) {
  const uint32_t stop = dcb.StopBits == ONESTOPBIT ? 2 : dcb.StopBits == ONE5STOPBITS ? 3 : 4;
  return 2 * (1 + dcb.ByteSize + (dcb.Parity == NOPARITY ? 0 : 1)) + stop;
}

Deadline earlier(Deadline a, Deadline b) { return a.time() <= b.time() ? a : b; }

Duration milliseconds(uint64_t ms) { return Duration(static_cast<int64_t>(ms * 10'000)); }

}  // namespace

Duration SerialPort::Segment::arrival(size_t index) const {
  return origin + Duration(static_cast<int64_t>((first + index + 1) * halfBits * kTicksPerSecond / (2 * baud)));
}

size_t SerialPort::Segment::arrivedBy(Duration when) const {
  if (when >= end()) return bytes.size();
  if (when <= origin) return 0;
  // Byte j of the run is in when floor((j + 1) H T / 2B) <= e, that is when
  // (j + 1) H T < (e + 1) 2B, with H the half bits, T the ticks a second, B the
  // baud rate and e the ticks since the run began. drawSegment keeps runs
  // short enough for the products to stay far inside 64 bits.
  const auto elapsed = static_cast<uint64_t>((when - origin).count());
  const uint64_t arrived = ((elapsed + 1) * 2 * baud - 1) / (halfBits * kTicksPerSecond);
  return arrived <= first ? 0 : std::min<size_t>(static_cast<size_t>(arrived - first), bytes.size());
}

// The sink a receiver is connected to. It holds the port weakly, so a receiver
// that outlives its phone reaches nothing.
class PortLink final : public hw::SerialSink {
 public:
  PortLink(std::weak_ptr<SerialPort> port, uint64_t plug) : port_(std::move(port)), plug_(plug) {}
  void receive(std::span<const std::byte> bytes) override {
    if (auto port = port_.lock()) port->receiveNow(plug_, bytes);
  }
  void transmitReady() override {
    if (auto port = port_.lock()) port->drawFrom(plug_);
  }
  void hangUp() override {
    if (auto port = port_.lock()) port->hangUp(plug_);
  }

 private:
  const std::weak_ptr<SerialPort> port_;
  const uint64_t plug_;
};

DCB SerialPort::defaultState() {
  DCB dcb{};
  dcb.DCBlength = sizeof(DCB);
  dcb.BaudRate = CBR_9600;
  dcb.fBinary = 1;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fTXContinueOnXoff = 1;
  dcb.XonLim = 512;
  dcb.XoffLim = 128;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  return dcb;
}

DWORD SerialPort::checkState(const DCB& dcb) {
  if (dcb.BaudRate == 0 || dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.Parity > SPACEPARITY ||
      dcb.StopBits > TWOSTOPBITS)
    return ERROR_INVALID_PARAMETER;
  if ((dcb.StopBits == ONE5STOPBITS && dcb.ByteSize != 5) || (dcb.StopBits == TWOSTOPBITS && dcb.ByteSize == 5))
    return ERROR_INVALID_PARAMETER;
  if ((dcb.fOutX || dcb.fInX) && dcb.XonChar == dcb.XoffChar) return ERROR_INVALID_PARAMETER;
  return ERROR_SUCCESS;
}

SerialPort::SerialPort(std::u16string name, std::shared_ptr<Scheduler> scheduler)
    : name_(std::move(name)), scheduler_(std::move(scheduler)), dcb_(defaultState()) {}

// ---- The device end.

DWORD SerialPort::plug(std::shared_ptr<hw::SerialReceiver> receiver) {
  if (!receiver) return ERROR_INVALID_PARAMETER;
  std::lock_guard plugging(plugMutex_);
  uint64_t plug;
  {
    Lock lock = scheduler_->lock();
    if (receiver_) return ERROR_ALREADY_EXISTS;
    receiver_ = receiver;
    plug = plug_ = ++nextPlug_;
    plugGone_ = false;
    wire_.clear();
    drawing_ = false;
    wireEnd_ = now();
    runBaud_ = 0;  // the first draw starts a run
  }
  receiver->connect(std::make_shared<PortLink>(weak_from_this(), plug));
  return ERROR_SUCCESS;
}

bool SerialPort::unplug(Unplugged how) {
  std::lock_guard plugging(plugMutex_);
  std::shared_ptr<hw::SerialReceiver> receiver;
  {
    Lock lock = scheduler_->lock();
    takeArrivals(now());
    receiver = std::move(receiver_);
    receiver_.reset();
    if (receiver && how == Unplugged::Removed) lostSession_ = session_;
    plug_ = 0;
    plugGone_ = false;
    wire_.clear();
    drawing_ = false;
    touch(lock);
  }
  if (!receiver) return false;
  receiver->connect(nullptr);
  return true;
}

bool SerialPort::plugged() const {
  Lock lock = scheduler_->lock();
  return receiver_ != nullptr;
}

bool SerialPort::holds(const hw::SerialReceiver& receiver) const {
  Lock lock = scheduler_->lock();
  return receiver_.get() == &receiver;
}

void SerialPort::receiveNow(uint64_t plug, std::span<const std::byte> bytes) {
  Lock lock = scheduler_->lock();
  if (plug != plug_) return;
  const Duration when = now();
  takeArrivals(when);
  for (std::byte byte : bytes) arrive(byte, when);
  touch(lock);
}

void SerialPort::drawFrom(uint64_t plug) {
  Lock lock = scheduler_->lock();
  if (plug != plug_) return;
  const Duration when = now();
  takeArrivals(when);
  drawing_ = true;
  // A line that fell idle starts again now; one still sending goes on after
  // its last byte.
  if (wire_.empty()) {
    if (when > wireEnd_) drawSegment(Run::StartAt, when);
    else drawSegment(Run::Continue);
    takeArrivals(when);
  }
  // Even without arrivals, waiters have a new next arrival to wait for.
  touch(lock);
}

void SerialPort::hangUp(uint64_t plug) {
  Lock lock = scheduler_->lock();
  if (plug != plug_ || plugGone_) return;
  takeArrivals(now());
  plugGone_ = true;
  lostSession_ = session_;
  wire_.clear();
  drawing_ = false;
  touch(lock);
}

bool SerialPort::lost(uint64_t session) const { return session != 0 && session == lostSession_; }

// ---- The wire. All with the kernel lock held.

bool SerialPort::takeArrivals(Duration when) {
  bool changed = false;
  for (;;) {
    if (wire_.empty()) {
      if (!drawing_ || !receiver_) break;
      drawSegment(Run::Continue);
      if (wire_.empty()) break;
    }
    Segment& segment = wire_.front();
    const size_t due = segment.arrivedBy(when);
    if (session_ == 0) {
      segment.taken = std::max(segment.taken, due);  // a closed port drops what arrives
    } else if (segment.taken < due) {
      for (; segment.taken < due; ++segment.taken) arrive(segment.bytes[segment.taken], segment.arrival(segment.taken));
      changed = true;
    }
    if (segment.taken < segment.bytes.size()) break;
    wire_.pop_front();
  }
  return changed;
}

void SerialPort::drawSegment(Run run, Duration start) {
  std::vector<std::byte> bytes(kDrawChunk);
  const size_t count = std::min(receiver_->transmit(bytes), bytes.size());
  drawing_ = count == bytes.size();
  if (count == 0) return;
  bytes.resize(count);
  const uint32_t own = receiver_->baudRate();
  const uint64_t baud = own != hw::SerialReceiver::kFollowPort ? own : dcb_.BaudRate;
  const uint64_t halfBits =
      own != hw::SerialReceiver::kFollowPort ? 2 * hw::SerialReceiver::kBitsPerByte : frameHalfBits(dcb_);
  if (run == Run::Continue && (baud != runBaud_ || halfBits != runHalfBits_)) {
    // A new rate goes on from the last byte of the old one.
    run = Run::StartAt;
    start = wireEnd_;
  }
  if (run == Run::StartAt) {
    runOrigin_ = start;
    runNext_ = 0;
    runBaud_ = baud;
    runHalfBits_ = halfBits;
  } else if ((runNext_ * halfBits * kTicksPerSecond) % (2 * baud) == 0 || runNext_ >= kLongestRun) {
    // Byte runNext_ - 1 arrived on a whole tick: the run can begin again there
    // without any change in timing. A run too long for the arithmetic begins
    // again too, giving up less than a tick.
    runOrigin_ += Duration(static_cast<int64_t>(runNext_ * halfBits * kTicksPerSecond / (2 * baud)));
    runNext_ = 0;
  }
  Segment segment{runOrigin_, runNext_, baud, halfBits, std::move(bytes)};
  runNext_ += count;
  wireEnd_ = segment.end();
  wire_.push_back(std::move(segment));
}

void SerialPort::arrive(std::byte byte, Duration when) {
  if (session_ == 0) return;
  if (input_.size() >= capacity_) {
    ++dropped_;
    errors_ |= CE_RXOVER;
    return;
  }
  input_.push_back(byte);
  lastArrival_ = when;
  DWORD happened = EV_RXCHAR;
  if (byte == static_cast<std::byte>(dcb_.EvtChar)) happened |= EV_RXFLAG;
  if (!nearlyFull_ && input_.size() * 5 >= capacity_ * 4) {
    nearlyFull_ = true;
    happened |= EV_RX80FULL;
  }
  events_ |= happened & mask_;
}

Deadline SerialPort::nextArrival() const {
  if (wire_.empty()) return Deadline::never();
  const Segment& segment = wire_.front();
  return Deadline::at(segment.arrival(segment.taken));
}

void SerialPort::refresh(Lock& lock) {
  if (takeArrivals(now())) touch(lock);
}

void SerialPort::touch(Lock& lock) {
  ++changes_;
  scheduler_->signalChanged(lock);
}

size_t SerialPort::takeInput(std::span<std::byte> buffer) {
  const size_t count = std::min(buffer.size(), input_.size());
  std::copy_n(input_.begin(), count, buffer.begin());
  input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(count));
  if (input_.size() * 5 < capacity_ * 4) nearlyFull_ = false;
  return count;
}

WaitStatus SerialPort::waitForChange(Lock& lock, Deadline deadline) {
  const uint64_t seen = changes_;
  return scheduler_->waitUntil(lock, [&] { return changes_ != seen; }, earlier(deadline, nextArrival()));
}

// ---- Opens.

FileResult<uint64_t> SerialPort::open(DWORD access) {
  Lock lock = scheduler_->lock();
  if (session_ != 0) return FileError{ERROR_ACCESS_DENIED};
  if (plugGone_) return FileError{ERROR_DEVICE_REMOVED};
  takeArrivals(now());  // what came while it was closed is gone
  session_ = ++nextSession_;
  access_ = access;
  dcb_ = defaultState();
  timeouts_ = {};
  mask_ = 0;
  events_ = 0;
  capacity_ = kMinInputBuffer;
  input_.clear();
  nearlyFull_ = false;
  errors_ = 0;
  return session_;
}

void SerialPort::close(uint64_t session) {
  Lock lock = scheduler_->lock();
  if (session != session_) return;
  session_ = 0;
  lostSession_ = 0;
  input_.clear();
  mask_ = 0;
  events_ = 0;
  touch(lock);
}

// ---- The calls of a session.

DWORD SerialPort::setupComm(uint64_t session, DWORD inQueue, DWORD outQueue) {
  if (inQueue > kMaxQueueSize || outQueue > kMaxQueueSize) return ERROR_INVALID_PARAMETER;
  Lock lock = scheduler_->lock();
  if (session != session_) return ERROR_INVALID_HANDLE;
  refresh(lock);
  // What is in the buffer stays, even beyond a smaller size; only new bytes
  // find it full.
  capacity_ = std::max<size_t>(inQueue, kMinInputBuffer);
  if (input_.size() * 5 < capacity_ * 4) nearlyFull_ = false;
  return ERROR_SUCCESS;
}

DWORD SerialPort::purge(uint64_t session, DWORD flags) {
  if (flags & ~DWORD{PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR}) return ERROR_INVALID_PARAMETER;
  Lock lock = scheduler_->lock();
  if (session != session_) return ERROR_INVALID_HANDLE;
  takeArrivals(now());
  if (flags & PURGE_RXCLEAR) {
    input_.clear();
    nearlyFull_ = false;
  }
  if (flags & PURGE_RXABORT) ++readAborts_;
  // Output leaves at once, so there is never any to abort or clear.
  touch(lock);
  return ERROR_SUCCESS;
}

DWORD SerialPort::getState(uint64_t session, DCB& dcb) {
  Lock lock = scheduler_->lock();
  if (session != session_) return ERROR_INVALID_HANDLE;
  dcb = dcb_;
  return ERROR_SUCCESS;
}

DWORD SerialPort::setState(uint64_t session, const DCB& dcb) {
  if (const DWORD error = checkState(dcb)) return error;
  Lock lock = scheduler_->lock();
  if (session != session_) return ERROR_INVALID_HANDLE;
  // Bytes already on the wire keep the timing they were sent with.
  refresh(lock);
  dcb_ = dcb;
  dcb_.DCBlength = sizeof(DCB);
  return ERROR_SUCCESS;
}

DWORD SerialPort::setMask(uint64_t session, DWORD mask) {
  if (mask & ~kKnownEvents) return ERROR_INVALID_PARAMETER;
  Lock lock = scheduler_->lock();
  if (session != session_) return ERROR_INVALID_HANDLE;
  // What arrived before the change counts under the old mask, and is then
  // forgotten with the other unreported events.
  takeArrivals(now());
  mask_ = mask;
  events_ = 0;
  ++maskChanges_;
  touch(lock);
  return ERROR_SUCCESS;
}

DWORD SerialPort::getMask(uint64_t session, DWORD& mask) {
  Lock lock = scheduler_->lock();
  if (session != session_) return ERROR_INVALID_HANDLE;
  mask = mask_;
  return ERROR_SUCCESS;
}

DWORD SerialPort::waitEvent(uint64_t session, DWORD& events) {
  events = 0;
  Lock lock = scheduler_->lock();
  if (session != session_) return ERROR_INVALID_HANDLE;
  refresh(lock);
  if (mask_ == 0) return ERROR_INVALID_PARAMETER;
  const uint64_t maskAtStart = maskChanges_;
  for (;;) {
    if (session != session_) return ERROR_INVALID_HANDLE;
    if (maskChanges_ != maskAtStart) return ERROR_SUCCESS;  // released by SetCommMask, with no event
    if (lost(session)) {
      events = mask_;
      events_ = 0;
      return ERROR_SUCCESS;
    }
    if (const DWORD happened = events_ & mask_) {
      events = happened;
      events_ &= ~happened;
      return ERROR_SUCCESS;
    }
    const WaitStatus status = waitForChange(lock, Deadline::never());
    if (status == WaitStatus::Aborted) return ERROR_OPERATION_ABORTED;
    if (status == WaitStatus::NotPlatformThread) return ERROR_INVALID_HANDLE;
    refresh(lock);
  }
}

DWORD SerialPort::setTimeouts(uint64_t session, const COMMTIMEOUTS& timeouts) {
  Lock lock = scheduler_->lock();
  if (session != session_) return ERROR_INVALID_HANDLE;
  timeouts_ = timeouts;
  return ERROR_SUCCESS;
}

DWORD SerialPort::getTimeouts(uint64_t session, COMMTIMEOUTS& timeouts) {
  Lock lock = scheduler_->lock();
  if (session != session_) return ERROR_INVALID_HANDLE;
  timeouts = timeouts_;
  return ERROR_SUCCESS;
}

DWORD SerialPort::clearError(uint64_t session, DWORD& errors, COMSTAT& status) {
  Lock lock = scheduler_->lock();
  if (session != session_) return ERROR_INVALID_HANDLE;
  refresh(lock);
  errors = errors_;
  errors_ = 0;
  status = {};
  status.cbInQue = static_cast<DWORD>(input_.size());
  status.cbOutQue = 0;
  return ERROR_SUCCESS;
}

DWORD SerialPort::read(uint64_t session, std::span<std::byte> buffer, size_t& done) {
  done = 0;
  Lock lock = scheduler_->lock();
  if (session != session_) return ERROR_INVALID_HANDLE;
  if (!(access_ & GENERIC_READ)) return ERROR_ACCESS_DENIED;
  refresh(lock);
  if (lost(session) && input_.empty()) return ERROR_DEVICE_REMOVED;
  if (buffer.empty()) return ERROR_SUCCESS;

  const COMMTIMEOUTS t = timeouts_;
  const Duration start = now();
  const bool immediate = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 &&
                         t.ReadTotalTimeoutConstant == 0;
  const bool firstByteOnly = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD &&
                             t.ReadTotalTimeoutConstant != 0 && t.ReadTotalTimeoutConstant != MAXDWORD;
  Deadline total = Deadline::never();
  if (firstByteOnly) {
    total = Deadline::at(start + milliseconds(t.ReadTotalTimeoutConstant));
  } else if (!immediate && (t.ReadTotalTimeoutMultiplier != 0 || t.ReadTotalTimeoutConstant != 0)) {
    const uint64_t ms = uint64_t{t.ReadTotalTimeoutMultiplier} * buffer.size() + t.ReadTotalTimeoutConstant;
    if (ms < kLongestTimeout) total = Deadline::at(start + milliseconds(ms));
  }
  const bool hasInterval = t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != MAXDWORD;
  const uint64_t abortsAtStart = readAborts_;

  for (;;) {
    done += takeInput(buffer.subspan(done));
    if (done == buffer.size() || immediate || (firstByteOnly && done > 0) || readAborts_ != abortsAtStart) break;
    if (lost(session)) {
      if (done == 0) return ERROR_DEVICE_REMOVED;
      break;
    }
    const Duration current = now();
    if (!total.isNever() && current >= total.time()) break;
    Deadline deadline = total;
    if (hasInterval && done > 0) {
      // The interval runs from the newest byte, or from the start of the read
      // for bytes that were waiting already.
      const Duration intervalEnd = std::max(start, lastArrival_) + milliseconds(t.ReadIntervalTimeout);
      if (current >= intervalEnd) break;
      deadline = earlier(deadline, Deadline::at(intervalEnd));
    }
    const WaitStatus status = waitForChange(lock, deadline);
    if (status == WaitStatus::Aborted) return ERROR_OPERATION_ABORTED;
    if (status == WaitStatus::NotPlatformThread) return ERROR_INVALID_HANDLE;
    if (session != session_) return ERROR_INVALID_HANDLE;
    refresh(lock);
  }
  if (done > 0) touch(lock);  // room in the buffer, and events may have changed
  return ERROR_SUCCESS;
}

DWORD SerialPort::write(uint64_t session, std::span<const std::byte> bytes, size_t& done) {
  done = 0;
  std::shared_ptr<hw::SerialReceiver> receiver;
  {
    Lock lock = scheduler_->lock();
    if (session != session_) return ERROR_INVALID_HANDLE;
    if (!(access_ & GENERIC_WRITE)) return ERROR_ACCESS_DENIED;
    if (lost(session)) return ERROR_DEVICE_REMOVED;
    receiver = receiver_;
  }
  // Without a device the bytes go out onto an empty line.
  if (receiver && !bytes.empty()) receiver->fromPort(bytes);
  done = bytes.size();
  Lock lock = scheduler_->lock();
  if (session == session_) {
    events_ |= EV_TXEMPTY & mask_;
    touch(lock);
  }
  return ERROR_SUCCESS;
}

size_t SerialPort::queuedBytes() {
  Lock lock = scheduler_->lock();
  refresh(lock);
  return input_.size();
}

uint64_t SerialPort::droppedBytes() {
  Lock lock = scheduler_->lock();
  refresh(lock);
  return dropped_;
}

}  // namespace kelo
