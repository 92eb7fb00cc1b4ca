/*
 * Connects a host terminal device to a serial sink through one reading thread. open() prepares the
 * descriptors, connect() starts the thread, and run() waits on the device and a wake-up pipe
 * together. Other threads never touch the device's data: fromPort() queues bytes under mutex_ and
 * wakes the thread, which writes them. Stopping uses the same pipe, and the thread is joined
 * before anything it uses is closed or replaced.
 */
#include "hardware/gps/host_serial_device.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace kelo::hw {

namespace {

std::string describe(const std::string& what, const std::filesystem::path& path, int error) {
  return what + " " + path.string() + ": " + std::strerror(error);
}

// Raw bytes, 4800 baud, 8 data bits, no parity, one stop bit, no flow control,
// and the modem lines ignored, as a GPS receiver's port is set up.
bool configure(int fd) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return false;
  cfmakeraw(&settings);
  // CSIZE is the mask of all the size bits, so it has to be cleared before CS8 is set.
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  settings.c_cflag |= CS8 | CLOCAL | CREAD;
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // With both at zero a read returns at once with whatever has arrived; the waiting is done by
  // poll in run().
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  if (cfsetispeed(&settings, B4800) != 0 || cfsetospeed(&settings, B4800) != 0) return false;
  return tcsetattr(fd, TCSANOW, &settings) == 0;
}

}  // namespace

HostSerialDevice::Opened HostSerialDevice::open(const std::filesystem::path& device) {
  Opened opened;
  // O_NONBLOCK keeps the open from waiting for a carrier and the thread's reads and writes from
  // blocking.
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    opened.error = describe("cannot open the serial device", device, errno);
    return opened;
  }
  if (!isatty(fd)) {
    ::close(fd);
    opened.error = "not a serial device or terminal: " + device.string();
    return opened;
  }
  if (!configure(fd)) {
    // The message is made before close, which may overwrite errno.
    opened.error = describe("cannot set up the serial device", device, errno);
    ::close(fd);
    return opened;
  }
  int wake[2];
  // Non-blocking at both ends: the draining loop in run() ends when the pipe is empty, and wake()
  // never waits on a full one.
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    opened.error = describe("cannot make a wake-up pipe for", device, errno);
    ::close(fd);
    return opened;
  }
  // From here the object owns all three descriptors and closes them in its destructor.
  opened.device = std::make_shared<HostSerialDevice>(Token{}, device, fd, wake[0], wake[1]);
  return opened;
}

HostSerialDevice::HostSerialDevice(Token, std::filesystem::path path, int fd, int wakeRead, int wakeWrite)
    : path_(std::move(path)), fd_(fd), wakeRead_(wakeRead), wakeWrite_(wakeWrite) {}

HostSerialDevice::~HostSerialDevice() {
  {
    std::lock_guard lock(connectMutex_);
    stop();
  }
  ::close(fd_);
  ::close(wakeRead_);
  ::close(wakeWrite_);
}

std::string HostSerialDevice::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

void HostSerialDevice::connect(std::shared_ptr<SerialSink> sink) {
  std::lock_guard lock(connectMutex_);
  // The old thread must be joined first, since assigning to a joinable std::thread ends the
  // process. For that reason connect() must not be called from the sink's callbacks, which run on
  // that very thread.
  stop();
  if (!sink) return;
  // What the device sent while it was unplugged never reached the port.
  tcflush(fd_, TCIFLUSH);
  {
    std::lock_guard state(mutex_);
    stopping_ = false;
    plugged_ = true;
    toDevice_.clear();
    failure_.clear();
  }
  reader_ = std::thread([this, sink = std::move(sink)] { run(sink); });
}

void HostSerialDevice::fromPort(std::span<const std::byte> bytes) {
  {
    std::lock_guard lock(mutex_);
    if (!plugged_) return;
    toDevice_.insert(toDevice_.end(), bytes.begin(), bytes.end());
  }
  wake();
}

// Call with connectMutex_ held. The flag is set before the wake-up, or the thread could drain the
// byte, find stopping_ still false and go back to sleep. mutex_ is released before the join
// because run() needs it to see the flag.
void HostSerialDevice::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    plugged_ = false;
  }
  wake();
  if (reader_.joinable()) reader_.join();
}

void HostSerialDevice::wake() const {
  const char byte = 1;
  // A full pipe already wakes the thread.
  [[maybe_unused]] const ssize_t written = ::write(wakeWrite_, &byte, 1);
}

void HostSerialDevice::run(std::shared_ptr<SerialSink> sink) {
  std::array<std::byte, 4096> buffer;
  // Ends the reading. The reason is stored before hangUp(), so the sink can already ask for it,
  // and the lock is released so that failure() does not deadlock.
  auto fail = [this, &sink](std::string why) {
    {
      std::lock_guard lock(mutex_);
      failure_ = std::move(why);
    }
    sink->hangUp();
  };
  for (;;) {
    bool writing;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      writing = !toDevice_.empty();
    }
    // POLLOUT is asked for only with bytes queued; an idle device is nearly always writable, and
    // poll would return at once, again and again.
    pollfd fds[2] = {{fd_, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0}, {wakeRead_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return fail(describe("cannot wait for", path_, errno));
    }
    if (fds[1].revents & POLLIN) {
      char drain[64];
      while (::read(wakeRead_, drain, sizeof drain) > 0) {
      }
      continue;  // stopping_ or new output is looked at first
    }
    // Input comes before the hang-up test, so bytes that arrived ahead of a hang-up still reach
    // the sink.
    if (fds[0].revents & POLLIN) {
      const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
      if (got > 0) {
        sink->receive(std::span<const std::byte>(buffer.data(), static_cast<size_t>(got)));
        continue;
      }
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      return fail(got == 0 ? "the serial device " + path_.string() + " closed"
                           : describe("cannot read", path_, errno));
    }
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return fail("the serial device " + path_.string() + " hung up");
    if (fds[0].revents & POLLOUT) {
      // Taking the whole queue lets the write run without the lock, while fromPort() goes on
      // adding.
      std::vector<std::byte> pending;
      {
        std::lock_guard lock(mutex_);
        pending.swap(toDevice_);
      }
      const ssize_t put = ::write(fd_, pending.data(), pending.size());
      const size_t done = put > 0 ? static_cast<size_t>(put) : 0;
      if (put < 0 && errno != EAGAIN && errno != EINTR) return fail(describe("cannot write", path_, errno));
      std::lock_guard lock(mutex_);
      // What was not written goes back in front of newer bytes to keep the order: with 10 taken, 6
      // written and 3 added meanwhile, the queue holds the 4 old ones, then the 3.
      toDevice_.insert(toDevice_.begin(), pending.begin() + static_cast<std::ptrdiff_t>(done), pending.end());
    }
  }
}

}  // namespace kelo::hw
