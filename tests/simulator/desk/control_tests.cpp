// The console of a running kelo-phone: commands one a line on its Unix socket,
// each answered by one line, as another terminal or a test harness drives a
// phone; quit ends the run and takes the socket away. A path that holds
// something else is refused.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "support/host_files.h"
#include "support/temp_phone.h"

namespace kelo::sim {
namespace {

namespace fs = std::filesystem;
using kelo::test::readFile;
using namespace std::chrono_literals;

// Runs the phone as a child process and talks to it over its Unix socket, one exchange at a time.
// A test calls start first, then connect, then ask as often as it likes, and finish last to
// collect the exit status. The process id and the socket are shared state: -1 means there is none,
// and TearDown ends or closes whatever a failed test left behind. The child works in the temporary
// directory, so relative paths in its arguments and its two output files land there.
class Console : public ::testing::Test {
 protected:
  void TearDown() override {
    if (fd_ >= 0) ::close(fd_);
    if (phone_ > 0) {
      ::kill(phone_, SIGTERM);
      ::waitpid(phone_, nullptr, 0);
    }
  }

  void start(const std::string& arguments) {
    // Each exec replaces the shell, so phone_ is the id of the phone itself: SIGTERM reaches it
    // and its exit status comes back unwrapped.
    const std::string command = "cd '" + dir_.path().string() + "' && exec env -u DISPLAY -u WAYLAND_DISPLAY '" +
                                KELO_PHONE_EXECUTABLE + "' " + arguments + " > stdout.txt 2> stderr.txt";
    phone_ = ::fork();
    if (phone_ == 0) {
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }

  bool connect(const fs::path& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    const auto end = std::chrono::steady_clock::now() + 20s;
    // The phone needs time after the fork to open its socket, so early refusals are expected and
    // each try takes a fresh descriptor.
    while (std::chrono::steady_clock::now() < end) {
      fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
      ::close(fd_);
      // Cleared so that TearDown does not close the same descriptor again.
      fd_ = -1;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // Sends the line and reads the answer's line.
  std::string ask(const std::string& line) {
    const std::string text = line + "\n";
    // MSG_NOSIGNAL turns a hung-up phone into a failed send; SIGPIPE would otherwise end the whole
    // test program.
    if (::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) return "<not sent>";
    std::string answer;
    char c;
    // Reading byte by byte takes nothing beyond the newline, so the next ask starts at its own
    // answer.
    while (::recv(fd_, &c, 1, 0) == 1) {
      if (c == '\n') return answer;
      answer += c;
    }
    return answer + "<closed>";
  }

  int finish() {
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (::waitpid(phone_, &status, WNOHANG) == 0) {
      // phone_ stays set here, so TearDown still kills a phone that hangs.
      if (std::chrono::steady_clock::now() > end) return -1;
      std::this_thread::sleep_for(20ms);
    }
    phone_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const fs::path& dir() const { return dir_.path(); }

  pid_t phone_ = -1;
  int fd_ = -1;

 private:
  kelo::test::TempDir dir_;
};

TEST_F(Console, AnswersEachCommandWithALineAndQuitEndsTheRun) {
  start("--headless --device phone --control ctl.sock");
  ASSERT_TRUE(connect(dir() / "ctl.sock")) << readFile(dir() / "stderr.txt");
  struct Exchange {
    const char* command;
    std::string answer;
  };
  const Exchange exchanges[] = {
      {"wait-until window ClsKeloCamera", "ok"},
      {"screenshot now.png", "ok screenshot=" + (dir() / "now.png").string()},
      {"tap 400 1", "error tap x: '400' is not a number from 0 to 239"},
      {"wait-until window Nobody timeout 200", "error wait-until window Nobody: timed out after 200 ms"},
      {"key end", "ok"},
      {"wait-until gone ClsKeloCamera", "ok"},
      {"quit", "ok"},
  };
  // EXPECT lets the later commands run after a wrong answer, so quit is still sent.
  for (const Exchange& e : exchanges) EXPECT_EQ(ask(e.command), e.answer) << e.command;
  EXPECT_TRUE(fs::exists(dir() / "now.png"));
  // Waiting for the exit comes first, as the socket's removal and the last output are checked
  // next.
  EXPECT_EQ(finish(), 0) << readFile(dir() / "stderr.txt");
  EXPECT_FALSE(fs::exists(dir() / "ctl.sock")) << "the socket goes with the run";
  EXPECT_NE(readFile(dir() / "stdout.txt").find("visit-end"), std::string::npos);
}

TEST_F(Console, APathThatHoldsAFileIsRefused) {
  {
    // The inner scope closes the file, so its text is on disk before the phone starts.
    std::ofstream notes(dir() / "notes.txt");
    notes << "keep me\n";
  }
  start("--headless --device phone --control notes.txt");
  EXPECT_EQ(finish(), 1);
  EXPECT_NE(readFile(dir() / "stderr.txt").find("notes.txt exists and is not a socket"), std::string::npos)
      << readFile(dir() / "stderr.txt");
  EXPECT_EQ(readFile(dir() / "notes.txt"), "keep me\n");
}

}  // namespace
}  // namespace kelo::sim
