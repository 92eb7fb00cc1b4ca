// Helpers for the exported API functions of the window area.
#pragma once

#include <algorithm>
#include <string_view>

#include "kernel/api_support.h"
#include "user/window_manager.h"

namespace kelo::user {

// Runs body(manager, lock, window) with the kernel lock held for a window that
// exists, after taking down what ended threads left; failure (with
// ERROR_INVALID_WINDOW_HANDLE) when there is none.
template <class Result, class Body>
Result withWindow(HWND handle, Result failure, Body&& body) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return failure;
  Deferred deferred;
  Result result = failure;
  {
    auto lock = manager->lock();
    manager->reap(lock, deferred);
    if (Window* window = manager->windowOrError(lock, handle)) result = body(*manager, lock, *window);
  }
  manager->finish(deferred);
  return result;
}

// Copies a text into a caller's buffer of `capacity` characters, cut to fit and
// terminated; returns the number of characters copied.
inline int copyText(std::u16string_view text, LPWSTR buffer, int capacity) {
  if (!buffer || capacity <= 0) return 0;
  const size_t count = std::min(text.size(), static_cast<size_t>(capacity - 1));
  std::copy_n(text.data(), count, buffer);
  buffer[count] = 0;
  return static_cast<int>(count);
}

}  // namespace kelo::user
