// Update areas: what InvalidateRect adds, what painting takes away, and which
// window paints next.
#include <algorithm>

#include "user/window_manager.h"

namespace kelo::user {

namespace {

// Inverted rectangles count as empty too, so callers may pass on the raw result of a subtraction
// or a min/max.
bool empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (empty(r)) r = RECT{0, 0, 0, 0};
  return r;
}

// The bounding box of both, which can include points that lie in neither.
RECT unite(const RECT& a, const RECT& b) {
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

bool covers(const RECT& outer, const RECT& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
         outer.bottom >= inner.bottom;
}

}  // namespace

// Takes a rectangle in the window's client coordinates; null means the whole client area. What
// lies outside the client area is cut off, and if nothing is left the window stays as it was.
void WindowManager::invalidate(Lock& lock, Window& window, const RECT* rect, bool erase, bool withChildren) {
  const RECT client = clientRect(window);
  const RECT area = rect ? intersect(*rect, client) : client;
  if (empty(area)) return;
  // A window holds one rectangle, so separate areas grow together: {0,0,10,10} and {20,20,30,30}
  // give {0,0,30,30}. The erase flag stays set once any of the calls asked for it.
  window.update = window.update ? unite(*window.update, area) : area;
  window.erase = window.erase || erase;
  if (withChildren && !(window.style & WS_CLIPCHILDREN)) {
    for (Window* child : window.children) {
      if (!(child->style & WS_VISIBLE)) continue;
      // A child's rect is in the client coordinates of its parent, the same as area, so the two
      // can be compared directly.
      const RECT overlap = intersect(area, child->rect);
      if (empty(overlap)) continue;
      const RECT insets = clientInsets(child->style);
      // The child's own client area starts inside its frame. With left 20 and an inset of 2, an
      // overlap starting at 25 becomes 3 in the child. An overlap with nothing but the frame falls
      // outside the child's client area and is dropped by the recursive call.
      const LONG dx = child->rect.left + insets.left, dy = child->rect.top + insets.top;
      const RECT inChild{overlap.left - dx, overlap.top - dy, overlap.right - dx, overlap.bottom - dy};
      invalidate(lock, *child, &inChild, erase, true);
    }
  }
  scheduler_->signalChanged(lock);
}

void WindowManager::validate(Lock&, Window& window, const RECT* rect) {
  if (!window.update) return;
  // Once the whole update area is covered, the pending erase goes with it.
  if (!rect || covers(*rect, *window.update)) {
    window.update.reset();
    window.erase = false;
    return;
  }
  // One rectangle cannot hold what is left of a hole, so only a band across the
  // whole width or height of the update area takes it away.
  RECT& u = *window.update;
  // An update of {0,0,100,80} validated with {0,0,100,30} shrinks to {0,30,100,80}. A band through
  // the middle, such as {0,20,100,60}, touches neither edge and changes nothing, so too much is
  // painted rather than too little.
  if (rect->left <= u.left && rect->right >= u.right) {
    if (rect->top <= u.top && rect->bottom > u.top) u.top = rect->bottom;
    else if (rect->bottom >= u.bottom && rect->top < u.bottom) u.bottom = rect->top;
  } else if (rect->top <= u.top && rect->bottom >= u.bottom) {
    if (rect->left <= u.left && rect->right > u.left) u.left = rect->right;
    else if (rect->right >= u.right && rect->left < u.right) u.right = rect->left;
  }
  if (empty(u)) {
    window.update.reset();
    window.erase = false;
  }
}

void WindowManager::invalidateBeneath(Lock& lock, const RECT& screen, Window* gone) {
  if (empty(screen)) return;
  // For a child, what was uncovered belongs to its parent. Invalidating the parent with its
  // children also reaches the siblings that overlap the area.
  if (gone && gone->parent) {
    Window& parent = *gone->parent;
    const RECT client = clientScreenRect(parent);
    const RECT inParent{screen.left - client.left, screen.top - client.top, screen.right - client.left,
                        screen.bottom - client.top};
    invalidate(lock, parent, &inParent, true, true);
    return;
  }
  // The list runs from the top of the z-order to the bottom. Windows above the one that went were
  // not hidden by it, so the walk starts just after it; without such a window, or when it is not
  // in the list, all are looked at.
  auto start = topLevel_.begin();
  if (gone) {
    auto at = std::find(topLevel_.begin(), topLevel_.end(), gone);
    if (at != topLevel_.end()) start = at + 1;
  }
  for (auto it = start; it != topLevel_.end(); ++it) {
    Window& w = **it;
    if (&w == gone || !alive(w) || !(w.style & WS_VISIBLE)) continue;
    const RECT client = clientScreenRect(w);
    const RECT overlap = intersect(screen, client);
    if (empty(overlap)) continue;
    const RECT inClient{overlap.left - client.left, overlap.top - client.top, overlap.right - client.left,
                        overlap.bottom - client.top};
    invalidate(lock, w, &inClient, true, true);
  }
}

// Only picks a window and leaves its update area alone, so the same window is returned again until
// BeginPaint or a validation takes the area away.
Window* WindowManager::nextToPaint(Lock& lock, const ThreadQueue& queue, const MessageFilter& filter) const {
  // Bottom of the z-order first and parents before their children, so that what
  // lies on top paints last.
  struct Visit {
    const WindowManager& manager;
    Lock& lock;
    const ThreadQueue& queue;
    const MessageFilter& filter;
    Window* operator()(Window* w) const {
      if (!(w->style & WS_VISIBLE) || !alive(*w)) return nullptr;
      // These tests decide about this window only. Its children are visited even when it fails
      // them, since a child may have an update area of its own or belong to another queue.
      if (w->queue.get() == &queue && w->update && w->state == Window::State::Live &&
          manager.filterMatches(lock, filter, w->handle)) {
        return w;
      }
      for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
        if (Window* found = (*this)(*it)) return found;
      }
      return nullptr;
    }
  } visit{*this, lock, queue, filter};
  for (auto it = topLevel_.rbegin(); it != topLevel_.rend(); ++it) {
    if (Window* found = visit(*it)) return found;
  }
  return nullptr;
}

}  // namespace kelo::user
