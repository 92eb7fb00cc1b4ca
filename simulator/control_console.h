// A console for a running phone: a Unix socket on which kelo-phone takes script
// commands, one a line, and answers each with one line: "ok", "ok" and what the
// command printed ("ok screenshot=/tmp/now.png"), or "error " and why. One
// connection at a time; the next waits until it closes. "quit" ends the run.
//
// Between commands the console's thread leaves the phone, so on the virtual
// clock the phone's time moves with whatever else drives it (the window, a
// headless visit), and a command's waits are on the phone's clock as a
// script's are.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "device.h"
#include "phone_input.h"

namespace kelo::sim {

class ControlConsole {
 public:
  // Listens on path (made owner-only). An existing socket nobody listens on is
  // replaced; anything else there is refused. onQuit is called (on the
  // console's thread) for "quit". Null with the reason on failure.
  static std::unique_ptr<ControlConsole> open(Device& device, PhoneInput& input, const std::filesystem::path& path,
                                              std::function<void()> onQuit, std::string& error);
  // Stops: the command running is asked to stop, the connection and the socket
  // are closed and the socket file removed. Before the phone shuts down.
  ~ControlConsole();
  ControlConsole(const ControlConsole&) = delete;
  ControlConsole& operator=(const ControlConsole&) = delete;

 private:
  ControlConsole(Device& device, PhoneInput& input) : device_(device), input_(input) {}
  void run();
  void serve(int connection);

  Device& device_;
  PhoneInput& input_;
  std::filesystem::path path_;
  std::function<void()> onQuit_;
  int listener_ = -1;
  bool bound_ = false;  // the socket file at path_ is this console's
  std::atomic<int> connection_{-1};
  std::atomic<bool> stopping_{false};
  std::mutex runnerMutex_;
  void* runner_ = nullptr;  // the ScriptRunner of the command running, under runnerMutex_
  std::thread thread_;
};

}  // namespace kelo::sim
