/*
 * Ties each phone to its display and routes driver escapes to registered handlers. A Display
 * enters a process-wide directory when built and leaves it when destroyed; ExtEscape finds the
 * calling thread's display there and passes the request to Display::escape.
 */
#include "display/display.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "display/osd_overlay.h"
#include "gdi/device_context.h"
#include "kernel/thread_context.h"
#include "winerror.h"

namespace kelo {

namespace {

// Which display belongs to which phone. Entries live exactly as long as their
// Display, so a phone destroyed and another created at the same address never
// meet each other's display.
struct DisplayDirectory {
  std::mutex mutex;
  std::vector<std::pair<const Phone*, Display*>> entries;
};

// Never deleted, so displays destroyed during process exit can still use it.
DisplayDirectory& directory() {
  static DisplayDirectory* instance = new DisplayDirectory;
  return *instance;
}

}  // namespace

Display::Display(Phone& phone) : phone_(&phone), osd_(std::make_unique<OsdOverlay>(panel_)) {
  osd_->install(*this);
  // Registered last, so a lookup cannot find the display before its overlay is installed.
  DisplayDirectory& d = directory();
  std::lock_guard lock(d.mutex);
  d.entries.emplace_back(phone_, this);
}

Display::~Display() {
  DisplayDirectory& d = directory();
  std::lock_guard lock(d.mutex);
  std::erase_if(d.entries, [this](const auto& entry) { return entry.second == this; });
}

Display* Display::of(const Phone* phone) {
  if (!phone) return nullptr;
  DisplayDirectory& d = directory();
  std::lock_guard lock(d.mutex);
  // Searches from the newest entry, so the latest display wins if a phone has several.
  for (auto it = d.entries.rbegin(); it != d.entries.rend(); ++it)
    if (it->first == phone) return it->second;
  return nullptr;
}

void Display::setEscapeHandler(int escape, EscapeHandler handler) {
  std::lock_guard lock(mutex_);
  // An empty handler removes the escape.
  if (handler) escapes_[escape] = std::move(handler);
  else escapes_.erase(escape);
}

bool Display::supportsEscape(int escape) const {
  if (escape == QUERYESCSUPPORT) return true;
  std::lock_guard lock(mutex_);
  return escapes_.count(escape) != 0;
}

int Display::escape(const EscapeRequest& request) {
  if (request.escape == QUERYESCSUPPORT) {
    if (!request.input || request.inputSize < static_cast<int>(sizeof(DWORD))) return 0;
    DWORD asked;
    // Copied bytewise, because a char pointer need not be aligned for a DWORD.
    std::memcpy(&asked, request.input, sizeof asked);
    return supportsEscape(static_cast<int>(asked)) ? 1 : 0;
  }
  EscapeHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto found = escapes_.find(request.escape);
    if (found == escapes_.end()) return 0;
    // Copied so that the call runs without mutex_; the handler may then change or query escapes on
    // this display, and replacing it meanwhile does not destroy the running copy.
    handler = found->second;
  }
  return handler(request);
}

}  // namespace kelo

int WINAPI ExtEscape(HDC dc, int escape, int inputSize, LPCSTR input, int outputSize, LPSTR output) {
  if (!kelo::gdi::findDC(dc)) return -1;
  // A null buffer is accepted only with size 0.
  if (inputSize < 0 || outputSize < 0 || (inputSize > 0 && !input) || (outputSize > 0 && !output)) {
    kelo::gdi::setLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  kelo::Display* display = kelo::Display::of(kelo::currentPhone());
  if (!display) return 0;  // no display driver: no escape is supported
  return display->escape(kelo::EscapeRequest{escape, inputSize, input, outputSize, output});
}
