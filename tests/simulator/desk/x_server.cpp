#include "x_server.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace kelo::sim::test {

namespace {

Display* dpy(void* display) { return static_cast<Display*>(display); }

// Error handler: a window that went away between the tree walk and a look at it.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

XServer::XServer() {
  int fds[2];
  if (pipe(fds) != 0) {
    error_ = "no pipe";
    return;
  }
  const std::string fd = std::to_string(fds[1]);
  std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", "1600x1200x24", "-nolisten", "tcp",
                                   "-noreset"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawnp(&server_, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    server_ = -1;
    error_ = "Xvfb cannot start (is the xvfb package installed?)";
    return;
  }
  // Xvfb writes its display number once it listens.
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    error_ = "Xvfb gave no display number";
    return;
  }
  name_ = ":" + number;
  XSetErrorHandler(ignoreErrors);
  display_ = XOpenDisplay(name_.c_str());
  if (!display_) error_ = "cannot open the display " + name_;
}

XServer::~XServer() {
  if (display_) XCloseDisplay(dpy(display_));
  if (server_ > 0) {
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
  }
}

std::string XServer::title(unsigned long window) const {
  char* name = nullptr;
  std::string text;
  if (XFetchName(dpy(display_), window, &name) && name) text = name;
  if (name) XFree(name);
  return text;
}

unsigned long XServer::findWindow(const std::string& titleStart, int timeoutMs) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    Window root = DefaultRootWindow(dpy(display_));
    Window parent, rootReturn;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(dpy(display_), root, &rootReturn, &parent, &children, &count)) {
      for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(dpy(display_), children[i], &attributes) || attributes.map_state != IsViewable)
          continue;
        if (title(children[i]).starts_with(titleStart)) {
          const Window found = children[i];
          XFree(children);
          return found;
        }
      }
      if (children) XFree(children);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < end);
  return 0;
}

std::optional<RgbImage> XServer::grab(unsigned long window) const {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(dpy(display_), window, &attributes)) return std::nullopt;
  // From the screen where the window lies (nothing covers it: there is no
  // window manager and no other window).
  const Window root = DefaultRootWindow(dpy(display_));
  int x = 0;
  int y = 0;
  Window child;
  if (!XTranslateCoordinates(dpy(display_), window, root, 0, 0, &x, &y, &child)) return std::nullopt;
  XImage* image = XGetImage(dpy(display_), root, x, y, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  RgbImage out;
  out.width = attributes.width;
  out.height = attributes.height;
  out.pixels.resize(static_cast<size_t>(out.width) * out.height * 3);
  for (int row = 0; row < out.height; ++row)
    for (int column = 0; column < out.width; ++column) {
      const unsigned long pixel = XGetPixel(image, column, row);
      uint8_t* p = &out.pixels[(static_cast<size_t>(row) * out.width + column) * 3];
      p[0] = static_cast<uint8_t>((pixel & image->red_mask) >> 16);
      p[1] = static_cast<uint8_t>((pixel & image->green_mask) >> 8);
      p[2] = static_cast<uint8_t>(pixel & image->blue_mask);
    }
  XDestroyImage(image);
  return out;
}

int XServer::xdotool(const std::string& arguments) const {
  const std::string command = "DISPLAY=" + name_ + " xdotool " + arguments + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kelo::sim::test
