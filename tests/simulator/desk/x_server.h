// An X server of the test's own (Xvfb), the phone's window on it found by its
// title and read back as a picture, and input through xdotool, as a user's.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "display/rgb_image.h"

namespace kelo::sim::test {

class XServer {
 public:
  // Starts Xvfb on a free display; running() is false (and why in error())
  // when it cannot.
  XServer();
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool running() const { return display_ != nullptr; }
  const std::string& error() const { return error_; }
  // ":N", for DISPLAY.
  const std::string& name() const { return name_; }

  // The top-level window whose title starts with the text, waiting up to
  // timeoutMs of wall time for it; 0 when none came.
  unsigned long findWindow(const std::string& titleStart, int timeoutMs) const;
  std::string title(unsigned long window) const;
  // The window's size and picture as the server shows it.
  std::optional<RgbImage> grab(unsigned long window) const;

  // Drops the file on the window at (x, y) of the window, as a file manager
  // does (the X drag-and-drop protocol, offering text/uri-list); true when the
  // window took it and said it was done.
  bool dropFile(unsigned long window, const std::string& file, int x, int y, int timeoutMs) const;

  // Runs xdotool with the arguments on this display; its exit status.
  int xdotool(const std::string& arguments) const;

 private:
  pid_t server_ = -1;
  void* display_ = nullptr;  // Display*
  std::string name_;
  std::string error_;
};

}  // namespace kelo::sim::test
