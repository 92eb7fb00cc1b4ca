/*
 * Runs a private Xvfb for tests and works on its windows through Xlib. The constructor spawns the
 * server, learns its display number through a pipe and opens the connection that title, findWindow
 * and grab share, so these need running() to be true first. dropFile opens a second connection by
 * name_ and plays the drag source itself, while xdotool passes the same name to a child process
 * through DISPLAY. The destructor closes the shared connection and then ends the server.
 */
#include "x_server.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace kelo::sim::test {

namespace {

Display* dpy(void* display) {
  return static_cast<Display*>(display);
}

// Error handler: a window that went away between the tree walk and a look at it.
int ignoreErrors(Display*, XErrorEvent*) {
  // Xlib's default handler prints the error and exits the process. Returning from here instead
  // lets the failed call come back with a zero or null result, which the callers below test for.
  return 0;
}

}  // namespace

// Each failure fills error_ and leaves display_ null, which is what makes running() false. If a
// step after the spawn fails, server_ keeps its process id so that the destructor still ends the
// server.
XServer::XServer() {
  int fds[2];
  if (pipe(fds) != 0) {
    error_ = "no pipe";
    return;
  }
  const std::string fd = std::to_string(fds[1]);
  // The child inherits the pipe's write end under the same descriptor number, so that number can
  // be passed as text. With -displayfd the server picks a free display itself.
  std::vector<std::string> args = {"Xvfb",         "-displayfd", fd,    "-screen", "0",
                                   "1600x1200x24", "-nolisten",  "tcp", "-noreset"};
  // These pointers lead into the strings of args, so args must stay unchanged until the spawn; the
  // null entry ends the list.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawnp(&server_, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must be closed before the read below. Otherwise a server
  // that died without writing would never cause end of file, and the loop would wait forever.
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    // A failed spawn leaves the process id unspecified; -1 keeps the destructor from signalling
    // some other process.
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
  // A server that writes "99" and a newline gives ":99".
  name_ = ":" + number;
  XSetErrorHandler(ignoreErrors);
  display_ = XOpenDisplay(name_.c_str());
  if (!display_) error_ = "cannot open the display " + name_;
}

XServer::~XServer() {
  // The connection goes first, because Xlib treats a connection lost to a dead server as fatal and
  // ends the process.
  if (display_) XCloseDisplay(dpy(display_));
  if (server_ > 0) {
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
  }
}

std::string XServer::title(unsigned long window) const {
  char* name = nullptr;
  std::string text;
  // A window without a name, or one already gone, gives an empty string.
  if (XFetchName(dpy(display_), window, &name) && name) text = name;
  if (name) XFree(name);
  return text;
}

unsigned long XServer::findWindow(const std::string& titleStart, int timeoutMs) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The test comes last, so the tree is searched once even with a timeout of 0. Only direct
  // children of the root are looked at, which is where top-level windows sit without a window
  // manager.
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
  int left = 0;
  int top = 0;
  Window child;
  if (!XTranslateCoordinates(dpy(display_), window, root, 0, 0, &left, &top, &child)) return std::nullopt;
  // The server refuses a rectangle that reaches beyond the root, so a window partly off the screen
  // gives no image and the result is nullopt.
  XImage* image = XGetImage(dpy(display_), root, left, top, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  RgbImage out;
  out.width = attributes.width;
  out.height = attributes.height;
  out.pixels.resize(static_cast<size_t>(out.width) * out.height * 3);
  for (int row = 0; row < out.height; ++row)
    for (int column = 0; column < out.width; ++column) {
      const unsigned long pixel = XGetPixel(image, column, row);
      uint8_t* p = &out.pixels[(static_cast<size_t>(row) * out.width + column) * 3];
      // The shifts fit the 24-bit layout with red in the top byte: 0x336699 becomes 0x33, 0x66,
      // 0x99.
      p[0] = static_cast<uint8_t>((pixel & image->red_mask) >> 16);
      p[1] = static_cast<uint8_t>((pixel & image->green_mask) >> 8);
      p[2] = static_cast<uint8_t>(pixel & image->blue_mask);
    }
  XDestroyImage(image);
  return out;
}

bool XServer::dropFile(unsigned long target, const std::string& file, int x, int y, int timeoutMs) const {
  // The drag's source: a window of its own connection, which answers the
  // target's request for the data.
  Display* d = XOpenDisplay(name_.c_str());
  if (!d) return false;
  const Window root = DefaultRootWindow(d);
  const Window source = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(d, source, PropertyChangeMask);
  auto atom = [d](const char* n) { return XInternAtom(d, n, False); };
  const Atom aware = atom("XdndAware"), enter = atom("XdndEnter"), position = atom("XdndPosition"),
             status = atom("XdndStatus"), drop = atom("XdndDrop"), finished = atom("XdndFinished"),
             leave = atom("XdndLeave"), selection = atom("XdndSelection"), copy = atom("XdndActionCopy"),
             uriList = atom("text/uri-list");
  // The version the window speaks.
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Xlib hands out 32-bit property items as longs, hence the cast below. The version is capped at
  // 5, the highest spoken here; a window without the property stays at 0 and, like those below 3,
  // gets no drag.
  long version = 0;
  if (XGetWindowProperty(d, target, aware, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
          Success &&
      data && count == 1)
    version = std::min(5L, static_cast<long>(*reinterpret_cast<unsigned long*>(data)));
  if (data) XFree(data);
  bool done = false;
  if (version >= 3) {
    // Ownership comes before the first message, since the target may ask for the data as soon as
    // it knows of the drag.
    XSetSelectionOwner(d, selection, source, CurrentTime);
    auto send = [&](Atom message, long l1, long l2, long l3, long l4) {
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.display = d;
      e.xclient.window = target;
      e.xclient.message_type = message;
      e.xclient.format = 32;
      e.xclient.data.l[0] = static_cast<long>(source);
      e.xclient.data.l[1] = l1;
      e.xclient.data.l[2] = l2;
      e.xclient.data.l[3] = l3;
      e.xclient.data.l[4] = l4;
      XSendEvent(d, target, False, NoEventMask, &e);
      XFlush(d);
    };
    int rootX = 0, rootY = 0;
    Window child;
    XTranslateCoordinates(d, target, root, x, y, &rootX, &rootY, &child);
    // The version travels in the top byte, so 5 is sent as 0x05000000. The low bit stays clear
    // because the single type offered fits in the message itself.
    send(enter, version << 24, static_cast<long>(uriList), 0, 0);
    // The position is in root coordinates, x in the upper 16 bits: (100, 50) is sent as 6553650.
    send(position, 0, (rootX << 16) | rootY, CurrentTime, static_cast<long>(copy));
    const std::string uri = "file://" + file + "\r\n";
    bool dropped = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done && std::chrono::steady_clock::now() < end) {
      if (!XPending(d)) {
        // Waiting at most 20 ms at a time lets the loop notice its deadline even when no event
        // comes.
        pollfd waiting{ConnectionNumber(d), POLLIN, 0};
        ::poll(&waiting, 1, 20);
        continue;
      }
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == ClientMessage && e.xclient.message_type == status && !dropped) {
        if (!(e.xclient.data.l[1] & 1)) break;  // refused
        dropped = true;
        send(drop, 0, CurrentTime, 0, 0);
      } else if (e.type == ClientMessage && e.xclient.message_type == finished) {
        done = true;
      } else if (e.type == SelectionRequest) {
        XSelectionRequestEvent& request = e.xselectionrequest;
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = d;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = None;
        // For any other type the reply keeps property None, which tells the requestor that the
        // conversion was refused.
        if (request.target == uriList) {
          XChangeProperty(d, request.requestor, request.property, uriList, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(uri.data()), static_cast<int>(uri.size()));
          reply.xselection.property = request.property;
        }
        XSendEvent(d, request.requestor, False, NoEventMask, &reply);
        XFlush(d);
      }
    }
    if (!done) send(leave, 0, 0, 0, 0);
  }
  XDestroyWindow(d, source);
  XCloseDisplay(d);
  return done;
}

int XServer::xdotool(const std::string& arguments) const {
  const std::string command = "DISPLAY=" + name_ + " xdotool " + arguments + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  // -1 stands for a shell that did not exit normally, for example one ended by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kelo::sim::test
