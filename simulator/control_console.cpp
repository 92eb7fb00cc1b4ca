/*
 * Serves script commands from a Unix socket on one background thread. open() claims the socket
 * path, binds and starts run(), which accepts one connection at a time and gives it to serve().
 * serve() cuts the bytes into lines, parses each, runs it through a ScriptRunner while attached to
 * the phone and sends back the result. The destructor works from another thread through stopping_,
 * connection_ and runner_: it sets the flag, stops the command, shuts the sockets down and only
 * then joins.
 */
#include "control_console.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <vector>

#include "script.h"
#include "script_runner.h"

namespace kelo::sim {

namespace fs = std::filesystem;

namespace {

// The longest line taken; a longer one is answered with an error and dropped.
constexpr size_t kMaxLine = 64 * 1024;

// Repeats send() because a stream socket may take only part of the text. MSG_NOSIGNAL turns a
// client that has gone into a false result; without it SIGPIPE could end the whole process.
bool sendAll(int fd, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// The comparison is strict so that the terminating zero fits too: with a 108-byte sun_path, 107
// bytes pass and 108 do not. When fits comes back false the path in the address is empty, so the
// caller must check it before use.
sockaddr_un addressOf(const fs::path& path, bool& fits) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  fits = text.size() < sizeof(address.sun_path);
  if (fits) std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

}  // namespace

std::unique_ptr<ControlConsole> ControlConsole::open(Device& device, PhoneInput& input, const fs::path& path,
                                                     std::function<void()> onQuit, std::string& error) {
  // Each early return below destroys this half-built console, so listener_ and bound_ must tell
  // the destructor what there is to close and remove.
  std::unique_ptr<ControlConsole> console(new ControlConsole(device, input));
  console->path_ = fs::absolute(path);
  console->onQuit_ = std::move(onQuit);
  bool fits = false;
  const sockaddr_un address = addressOf(console->path_, fits);
  if (!fits) {
    error = console->path_.string() + ": the path is too long for a socket (at most " +
            std::to_string(sizeof(address.sun_path) - 1) + " bytes)";
    return nullptr;
  }
  struct stat existing {};
  // lstat looks at the path itself, so a symbolic link counts as something other than a socket and
  // is refused.
  if (::lstat(console->path_.c_str(), &existing) == 0) {
    if (!S_ISSOCK(existing.st_mode)) {
      error = console->path_.string() + " exists and is not a socket";
      return nullptr;
    }
    // A socket somebody still listens on belongs to another run.
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool alive = probe >= 0 && ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (probe >= 0) ::close(probe);
    if (alive) {
      error = console->path_.string() + " is the console of a phone that runs";
      return nullptr;
    }
    ::unlink(console->path_.c_str());
  }
  console->listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (console->listener_ < 0) {
    error = std::string("no socket: ") + std::strerror(errno);
    return nullptr;
  }
  // Only its owner may drive the phone.
  const mode_t mask = ::umask(0177);
  const int bound = ::bind(console->listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // Kept at once, since the umask call that follows stands between bind() and the error text.
  const int bindError = errno;
  ::umask(mask);
  // Set before listen() is tried, so that a failure there still has the destructor remove the file
  // that bind() made.
  console->bound_ = bound == 0;
  if (bound != 0 || ::listen(console->listener_, 4) != 0) {
    error = console->path_.string() + ": " + std::strerror(bound != 0 ? bindError : errno);
    ::close(console->listener_);
    console->listener_ = -1;
    return nullptr;
  }
  console->thread_ = std::thread([c = console.get()] { c->run(); });
  return console;
}

ControlConsole::~ControlConsole() {
  stopping_.store(true);
  {
    // stopping_ is set before this lock is taken, so a command cannot slip through: either runner_
    // is already set and is stopped here, or serve() sets it later and then sees the flag.
    std::lock_guard lock(runnerMutex_);
    if (runner_) static_cast<ScriptRunner*>(runner_)->requestStop();
  }
  if (const int connection = connection_.load(); connection >= 0) ::shutdown(connection, SHUT_RDWR);
  if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
  // The listener is closed only after the join, because run() may still be polling it until then.
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
  // Only the socket this console made goes; whatever else was there stays.
  std::error_code ec;
  if (bound_) fs::remove(path_, ec);
}

void ControlConsole::run() {
  while (!stopping_.load()) {
    pollfd waiting{listener_, POLLIN, 0};
    // The 200 ms limit brings the loop back to stopping_ even when nobody connects.
    if (::poll(&waiting, 1, 200) <= 0) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    connection_.store(connection);
    serve(connection);
    connection_.store(-1);
    ::close(connection);
  }
}

void ControlConsole::serve(int connection) {
  std::mutex linesMutex;
  std::vector<std::string> printed;
  ScriptOutput output(
      [&](const std::string& line) {
        std::lock_guard lock(linesMutex);
        printed.push_back(line);
      },
      [&](const std::string& line) {
        std::lock_guard lock(linesMutex);
        printed.push_back(line);
      });
  ScriptRunner runner(device_, input_, output);
  std::error_code ec;
  const fs::path baseDir = fs::current_path(ec);
  std::string buffer;
  int lineNumber = 0;
  bool overlong = false;
  char chunk[4096];
  while (!stopping_.load()) {
    const size_t end = buffer.find('\n');
    if (end == std::string::npos) {
      // A line of 70,000 bytes arriving in full chunks passes the limit at 69,632, is cleared
      // here, and its last 368 bytes wait for the newline. That tail is then thrown away and the
      // line gets a single error.
      if (buffer.size() > kMaxLine) {
        overlong = true;
        buffer.clear();
      }
      pollfd waiting{connection, POLLIN, 0};
      if (::poll(&waiting, 1, 200) <= 0) continue;
      const ssize_t n = ::recv(connection, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      // The client has closed or the read failed; text without a closing newline is dropped unrun.
      if (n <= 0) return;
      buffer.append(chunk, static_cast<size_t>(n));
      continue;
    }
    std::string text = buffer.substr(0, end);
    buffer.erase(0, end + 1);
    ++lineNumber;
    if (overlong) {
      overlong = false;
      if (!sendAll(connection, "error the line is longer than " + std::to_string(kMaxLine) + " bytes\n")) return;
      continue;
    }
    if (!text.empty() && text.back() == '\r') text.pop_back();
    const ParsedLine parsed = parseLine(text, lineNumber);
    std::string answer;
    bool quit = false;
    if (parsed.error) {
      answer = "error " + parsed.error->message;
    } else if (!parsed.command) {
      continue;  // a blank or comment line asks nothing
    } else {
      {
        // The lock covers only the clearing. The output callbacks take the same mutex while the
        // command runs, so holding it longer would block them.
        std::lock_guard lock(linesMutex);
        printed.clear();
      }
      Outcome outcome = Outcome::done();
      {
        // On the phone only while the command runs.
        Kernel::Attachment attachment = device_.attachThread();
        if (!attachment) {
          outcome = Outcome::failed("cannot attach to the phone");
        } else {
          {
            std::lock_guard lock(runnerMutex_);
            runner_ = &runner;
            // A stop asked for before the command began still counts.
            if (stopping_.load()) runner.requestStop();
          }
          outcome = runner.runOne(*parsed.command, "console", baseDir, quit);
          // The runner is a local of this function, so the pointer is cleared under the mutex
          // before the destructor could use one that is gone.
          std::lock_guard lock(runnerMutex_);
          runner_ = nullptr;
        }
      }
      std::lock_guard lock(linesMutex);
      if (outcome) {
        answer = "ok";
        for (const std::string& line : printed) answer += " " + line;
      } else {
        answer = "error " + outcome.message();
      }
    }
    if (!sendAll(connection, answer + "\n")) return;
    // The answer goes out first, so the client hears "ok" before the run ends. onQuit_ runs on the
    // console's own thread, which the destructor joins, so it must not destroy the console itself.
    if (quit && onQuit_) onQuit_();
  }
}

}  // namespace kelo::sim
