// Windows coming and going: CreateWindowExW and DestroyWindow.
#include <algorithm>

#include "display/panel.h"
#include "kernel/api_support.h"
#include "user/window_manager.h"
#include "winerror.h"

namespace kelo::user {

// Works in two phases. Under the lock it checks the request, builds the record and enters it in
// the table, the tree, the thread's queue and the class count. Then it sends the creation messages
// without the lock. Any of those may destroy the window, so from there on only the handle is kept
// and the window is looked up again whenever its state is needed.
HWND WindowManager::create(const CreateParams& params) {
  Deferred deferred;
  CREATESTRUCTW cs{};
  HWND handle = nullptr;
  DWORD error = ERROR_SUCCESS;
  {
    auto lock = this->lock();
    // Windows of ended threads go first, which frees their slots and keeps them from being found
    // as a parent or owner.
    reap(lock, deferred);
    std::shared_ptr<ThreadQueue> queue = callerQueue(lock);
    std::shared_ptr<WindowClass> windowClass;
    Window* parent = nullptr;
    Window* owner = nullptr;
    if (!queue) {
      error = ERROR_INVALID_HANDLE;
    } else if (!(windowClass = findClass(lock, params.className, params.instance, queue->processId))) {
      error = ERROR_CANNOT_FIND_WND_CLASS;
    } else if (params.style & WS_CHILD) {
      parent = window(lock, params.parent);
      if (!parent) error = params.parent ? ERROR_INVALID_WINDOW_HANDLE : ERROR_TLW_WITH_WSCHILD;
    } else if (params.parent) {
      // A window that is not a child is owned by the top-level window of the one named.
      owner = topLevelOf(window(lock, params.parent));
      if (!owner) error = ERROR_INVALID_WINDOW_HANDLE;
    }
    // Even a refused call must run finish(), since reap() may have collected work. The error is
    // set last so that nothing done in finish() can replace it.
    if (error != ERROR_SUCCESS) {
      lock.unlock();
      finish(deferred);
      api::setLastError(error);
      return nullptr;
    }

    const bool child = parent != nullptr;
    int x = params.x, y = params.y, width = params.width, height = params.height;
    // A default x also discards the given y, and a default width the given height: x =
    // CW_USEDEFAULT with y = 50 gives 0, 0.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) {
      width = child ? 0 : kPanelWidth;
      height = child ? 0 : kPanelHeight;
    }
    width = std::max(width, 0);
    height = std::max(height, 0);

    auto w = std::make_shared<Window>();
    w->windowClass = windowClass;
    w->queue = queue;
    // The window starts hidden even if WS_VISIBLE was asked for; show() sets it visible after
    // WM_CREATE, WM_SIZE and WM_MOVE. The CREATESTRUCTW below still carries the style as
    // requested.
    w->style = params.style & ~static_cast<DWORD>(WS_VISIBLE);
    w->exStyle = params.exStyle;
    w->rect = RECT{x, y, x + width, y + height};
    if (params.title && !IS_INTRESOURCE(params.title)) w->text = params.title;
    w->proc = windowClass->proc;
    w->instance = params.instance;
    // For a child the menu parameter is its control id.
    w->id = child ? reinterpret_cast<LONG_PTR>(params.menu) : 0;
    w->extra.assign(static_cast<size_t>(std::max(windowClass->windowExtra, 0)), 0);
    w->parent = parent;
    w->owner = owner;
    // The window is inserted before it is linked or counted, so a full table leaves nothing to
    // undo.
    handle = insert(lock, w);
    if (!handle) {
      lock.unlock();
      finish(deferred);
      api::setLastError(ERROR_NO_SYSTEM_RESOURCES);
      return nullptr;
    }
    link(lock, *w);
    queue->windows.push_back(w.get());
    // release() takes this count down again; while it is above 0, unregisterClass refuses and
    // reap() keeps the class.
    ++windowClass->windows;

    cs.lpCreateParams = params.createParam;
    cs.hInstance = params.instance;
    cs.hMenu = params.menu;
    cs.hwndParent = params.parent;
    cs.cy = height;
    cs.cx = width;
    cs.y = y;
    cs.x = x;
    cs.style = static_cast<LONG>(params.style);
    cs.lpszName = params.title;
    cs.lpszClass = params.className;
    cs.dwExStyle = params.exStyle;
  }
  finish(deferred);

  if (!send(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs), CrossThread::Wait).result) {
    // Refused before it was created: only WM_NCDESTROY follows.
    sendNcDestroy(handle);
    return nullptr;
  }
  if (send(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs), CrossThread::Wait).result == -1) {
    // The window belongs to the calling thread, so it is taken down directly, without going
    // through transact() as destroy() does.
    destroyOwn(handle);
    return nullptr;
  }
  RECT client{};
  POINT origin{};
  {
    auto lock = this->lock();
    Window* w = window(lock, handle);
    if (!w) return nullptr;  // it destroyed itself while being created
    // Only Creating may become Live. A window already marked Destroying is still found by window()
    // and must keep that state.
    if (w->state == Window::State::Creating) w->state = Window::State::Live;
    client = clientRect(*w);
    const RECT insets = clientInsets(w->style);
    origin = POINT{w->rect.left + insets.left, w->rect.top + insets.top};
  }
  send(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom), CrossThread::Wait);
  send(handle, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y), CrossThread::Wait);
  if (params.style & WS_VISIBLE) {
    bool wasVisible = false;
    show(handle, SW_SHOW, wasVisible);
  }
  auto lock = this->lock();
  return window(lock, handle) ? handle : nullptr;
}

// The request goes through transact() so that a window of another thread can be named too, and it
// waits without a deadline. An error means the request was not carried out; otherwise the result
// is the answer.
bool WindowManager::destroy(HWND handle) {
  const SendResult result = transact(handle, SentMessage::Kind::Destroy, 0, 0, 0, CrossThread::Wait, Deadline::never());
  if (result.error != ERROR_SUCCESS) {
    api::setLastError(result.error);
    return false;
  }
  return result.result != FALSE;
}

// Hides the window, passes activation on, destroys the windows it owns, and then sends two rounds
// of messages. For a window A with child B and grandchild C, WM_DESTROY arrives in the order A, B,
// C and WM_NCDESTROY in the order C, B, A.
bool WindowManager::destroyOwn(HWND handle) {
  bool wasActive = false;
  std::vector<HWND> owned;
  {
    Deferred deferred;
    auto lock = this->lock();
    Window* w = window(lock, handle);
    if (!w) {
      lock.unlock();
      api::setLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    // A procedure that destroys its window again while handling WM_DESTROY ends here, so the
    // messages are not sent twice.
    if (w->state == Window::State::Destroying) return true;  // already on its way
    w->state = Window::State::Destroying;
    if (w->style & WS_VISIBLE) {
      w->style &= ~static_cast<DWORD>(WS_VISIBLE);
      invalidateBeneath(lock, screenRect(*w), w);
    }
    wasActive = active_ == handle;
    if (!w->parent) {
      // Handles are collected, not pointers, because the lock is released before they are used and
      // an owned window may vanish meanwhile.
      for (Window* other : topLevel_) {
        if (other->owner == w && alive(*other)) owned.push_back(other->handle);
      }
    }
    lock.unlock();
    finish(deferred);
  }
  if (wasActive) activateAnother(handle);
  // An owned window may belong to another thread, so this uses destroy() and not destroyOwn().
  for (HWND window : owned) destroy(window);
  sendDestroy(handle);
  sendNcDestroy(handle);
  return true;
}

void WindowManager::sendDestroy(HWND handle) {
  send(handle, WM_DESTROY, 0, 0, CrossThread::Wait);
  std::vector<HWND> children;
  {
    // The children are read after WM_DESTROY has been handled, so those the procedure destroyed
    // itself are not visited. Marking the rest as Destroying makes destroyOwn() return at once for
    // them.
    auto lock = this->lock();
    Window* w = window(lock, handle);
    if (!w) return;
    for (Window* child : w->children) {
      if (child->state == Window::State::Gone) continue;
      child->state = Window::State::Destroying;
      children.push_back(child->handle);
    }
  }
  for (HWND child : children) sendDestroy(child);
}

void WindowManager::sendNcDestroy(HWND handle) {
  std::vector<HWND> children;
  {
    auto lock = this->lock();
    Window* w = window(lock, handle);
    if (!w) return;
    for (Window* child : w->children) children.push_back(child->handle);
  }
  // Children are released before their parent; release() would otherwise cut them loose as
  // orphans.
  for (HWND child : children) sendNcDestroy(child);
  send(handle, WM_NCDESTROY, 0, 0, CrossThread::Wait);
  Deferred deferred;
  {
    auto lock = this->lock();
    // The handler may have led to the window's release already, so it is looked up once more.
    if (Window* w = window(lock, handle)) release(lock, *w, deferred);
  }
  finish(deferred);
}

}  // namespace kelo::user
