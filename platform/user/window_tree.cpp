// Geometry, z-order and hit-testing of the window tree.
#include <algorithm>

#include "user/window_manager.h"

namespace kelo::user {

namespace {

constexpr int kCaptionHeight = 26;
constexpr int kDialogFrame = 3;

// Half-open: the left and top edges are inside, the right and bottom edges are not. Two rectangles
// that only share an edge never both claim a point, and an empty one claims none.
bool contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

RECT offset(RECT r, LONG dx, LONG dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

bool topmost(const Window* w) { return (w->exStyle & WS_EX_TOPMOST) != 0; }

// The index at which a window of w's band goes to the top of that band.
size_t bandTop(const std::vector<Window*>& list, const Window* w) {
  // Index 0 is the top of the z-order. Children have no bands, so they go to 0 as well; an
  // ordinary top-level window lands behind the leading topmost ones, at index 2 when two of them
  // head the list.
  if (topmost(w) || w->isChild()) return 0;
  size_t i = 0;
  while (i < list.size() && topmost(list[i])) ++i;
  return i;
}

}  // namespace

RECT WindowManager::clientInsets(DWORD style) {
  // The fields are edge widths, not coordinates. WS_CAPTION consists of the WS_BORDER and
  // WS_DLGFRAME bits, so the whole mask is compared, and before either single bit; otherwise a
  // plain dialog frame would pass for a caption.
  if ((style & WS_CAPTION) == WS_CAPTION) return RECT{1, 1 + kCaptionHeight, 1, 1};
  if (style & WS_DLGFRAME) return RECT{kDialogFrame, kDialogFrame, kDialogFrame, kDialogFrame};
  if (style & WS_BORDER) return RECT{1, 1, 1, 1};
  return RECT{0, 0, 0, 0};
}

RECT WindowManager::clientRect(const Window& window) {
  const RECT insets = clientInsets(window.style);
  const LONG width = window.rect.right - window.rect.left - insets.left - insets.right;
  const LONG height = window.rect.bottom - window.rect.top - insets.top - insets.bottom;
  // A window smaller than its frame gets an empty client area instead of a negative one: a
  // captioned window 20 high comes to 20 - 27 - 1 = -8, which becomes 0.
  return RECT{0, 0, std::max<LONG>(width, 0), std::max<LONG>(height, 0)};
}

RECT WindowManager::screenRect(const Window& window) const {
  // A child's rect is relative to its parent's client area, so this method and clientScreenRect
  // call each other up to the root. With a captioned root at (10, 20) the client origin is (11,
  // 47), and a child at (5, 5) lands at (16, 52).
  if (!window.parent) return window.rect;
  const RECT parentClient = clientScreenRect(*window.parent);
  return offset(window.rect, parentClient.left, parentClient.top);
}

RECT WindowManager::clientScreenRect(const Window& window) const {
  const RECT screen = screenRect(window);
  const RECT insets = clientInsets(window.style);
  const RECT client = clientRect(window);
  return offset(client, screen.left + insets.left, screen.top + insets.top);
}

bool WindowManager::visible(const Window& window) const {
  for (const Window* w = &window; w; w = w->parent) {
    if (!(w->style & WS_VISIBLE)) return false;
  }
  return true;
}

bool WindowManager::isDescendant(const Window* ancestor, const Window* window) {
  if (!ancestor || !window) return false;
  for (const Window* w = window->parent; w; w = w->parent) {
    if (w == ancestor) return true;
  }
  return false;
}

bool WindowManager::isOwnedBy(const Window* owner, const Window* window) {
  if (!owner || !window) return false;
  for (const Window* w = window->owner; w; w = w->owner) {
    if (w == owner) return true;
  }
  return false;
}

Window* WindowManager::topLevelOf(Window* window) {
  while (window && window->parent) window = window->parent;
  return window;
}

std::vector<Window*>& WindowManager::siblings(Window& window) {
  return window.parent ? window.parent->children : topLevel_;
}

void WindowManager::link(Lock&, Window& window) {
  if (window.isChild() && !window.parent) return;  // an orphan stays out of the tree
  // An owned window stays above its owner: the windows of a topmost owner are
  // topmost too.
  if (!window.parent && window.owner && topmost(window.owner)) window.exStyle |= WS_EX_TOPMOST;
  // bandTop reads the topmost flag, so the flag has to be settled before this point. Nothing here
  // looks for an earlier entry: the window must not be linked yet.
  auto& list = siblings(window);
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(bandTop(list, &window)), &window);
}

void WindowManager::unlink(Lock&, Window& window) {
  std::erase(topLevel_, &window);
  if (window.parent) std::erase(window.parent->children, &window);
}

bool WindowManager::bringToTop(Lock&, Window& window, bool raiseOwned) {
  auto& list = siblings(window);
  const std::vector<Window*> before = list;
  if (std::find(list.begin(), list.end(), &window) == list.end()) return false;
  std::erase(list, &window);
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(bandTop(list, &window)), &window);
  if (raiseOwned && !window.parent) {
    std::vector<Window*> owned;
    for (Window* w : list) {
      if (isOwnedBy(&window, w)) owned.push_back(w);
    }
    for (Window* w : owned) std::erase(list, w);
    // Owned windows of the owner's band go right above it, keeping their order;
    // those of the other band go to the top of theirs.
    std::vector<Window*> sameBand, otherBand;
    for (Window* w : owned) (topmost(w) == topmost(&window) ? sameBand : otherBand).push_back(w);
    // The owner is looked up again because the erasures may have moved it. Raising W in [A, W, D],
    // where D is owned by W and all share a band, gives [W, A, D], then [W, A], then [D, W, A].
    list.insert(std::find(list.begin(), list.end(), &window), sameBand.begin(), sameBand.end());
    // Backwards, because each insertion lands on the same index and pushes the earlier ones down,
    // so the old order survives.
    for (auto it = otherBand.rbegin(); it != otherBand.rend(); ++it) {
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(bandTop(list, *it)), *it);
    }
  }
  return list != before;
}

bool WindowManager::placeInZOrder(Lock& lock, Window& window, HWND insertAfter) {
  auto& list = siblings(window);
  if (std::find(list.begin(), list.end(), &window) == list.end()) return false;
  const std::vector<Window*> before = list;
  const DWORD exBefore = window.exStyle;
  const bool topLevel = !window.parent;
  // A window that goes to the top of a band keeps its owned windows above it, so
  // that an owner leaving the topmost band does not cover its dialogs.
  if (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
    // Child windows skip this: they have no bands, so both values act like HWND_TOP for them. The
    // flags change before bringToTop, which picks the band by them.
    if (topLevel) {
      // Its owned windows go into the band with it.
      for (Window* w : list) {
        if (w != &window && !isOwnedBy(&window, w)) continue;
        if (insertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
        else w->exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
      }
    }
    bringToTop(lock, window, topLevel);
  } else if (insertAfter == HWND_TOP) {
    bringToTop(lock, window, topLevel);
  } else if (insertAfter == HWND_BOTTOM) {
    if (topLevel) window.exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
    std::erase(list, &window);
    list.push_back(&window);
  } else {
    Window* after = this->window(lock, insertAfter);
    // Checked before the erase, so that a refusal leaves the window where it was.
    if (!after || after == &window || std::find(list.begin(), list.end(), after) == list.end()) return false;
    std::erase(list, &window);
    list.insert(std::find(list.begin(), list.end(), after) + 1, &window);
    // The bands stay apart: a window put among the other band goes to the edge of its own.
    if (topLevel) std::stable_partition(list.begin(), list.end(), [](const Window* w) { return topmost(w); });
  }
  // The flag counts as well: a lone window made topmost keeps its place in the list and has still
  // changed.
  return list != before || window.exStyle != exBefore;
}

Window* WindowManager::childFromPoint(Lock&, Window& parent, POINT client, bool skipHiddenAndDisabled) const {
  for (Window* child : parent.children) {
    // A skipped child does not block the point; a sibling below it, or the parent, can still be
    // found.
    if (skipHiddenAndDisabled && (!(child->style & WS_VISIBLE) || (child->style & WS_DISABLED))) continue;
    if (contains(child->rect, client)) return child;
  }
  return nullptr;
}

Window* WindowManager::windowFromPoint(Lock& lock, POINT screen) const {
  for (Window* top : topLevel_) {
    // Top-level rects are already in screen coordinates. The first hit decides and windows beneath
    // it are not tried; a disabled top-level window still counts, unlike a disabled child.
    if (!alive(*top) || !(top->style & WS_VISIBLE) || !contains(top->rect, screen)) continue;
    Window* current = top;
    for (;;) {
      const RECT client = clientScreenRect(*current);
      // A point on the frame or caption belongs to the window itself, even where a child's rect
      // reaches that far.
      if (!contains(client, screen)) break;
      Window* child = childFromPoint(lock, *current, POINT{screen.x - client.left, screen.y - client.top}, true);
      if (!child) break;
      current = child;
    }
    return current;
  }
  return nullptr;
}

void WindowManager::updateDCs(Lock& lock, Window& window, Deferred& deferred) {
  const RECT whole = screenRect(window);
  const RECT client = clientScreenRect(window);
  for (const IssuedDC& issued : window.dcs) {
    if (issued.area == IssuedDC::Area::Whole) {
      deferred.moveDCs.push_back({issued.dc, POINT{whole.left, whole.top}, whole});
    } else {
      deferred.moveDCs.push_back({issued.dc, POINT{client.left, client.top}, client});
    }
  }
  // The children's screen positions derive from this window's, so the whole subtree is queued,
  // hidden windows included.
  for (Window* child : window.children) updateDCs(lock, *child, deferred);
}

}  // namespace kelo::user
