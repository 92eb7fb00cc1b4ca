/*
 * Finds or creates the window manager for a phone and runs its window table, class list, atoms and
 * thread queues. An HWND packs a slot number and a generation; insert() makes it, decode() splits
 * it, and release() advances the slot's generation so that old handles stop matching. Under the
 * kernel lock, reap() and release() change the tables and put DCs and last references into a
 * Deferred, which the caller passes to finish() once the lock is released. Changes that other
 * threads may be waiting on end with the scheduler's signalChanged().
 */
#include "user/window_manager.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "gdi/device_context.h"
#include "kernel/api_support.h"
#include "kernel/kernel.h"
#include "kernel/thread_context.h"
#include "commctl/commctl_classes.h"
#include "controls/control_classes.h"
#include "phone/phone.h"
#include "strings/unicode.h"
#include "wingdi.h"
#include "winerror.h"

namespace kelo::user {

namespace {

// Which window manager belongs to which phone. A manager is owned by its phone's
// handle table; the entries only point at it, and an entry whose manager is gone
// (its phone was destroyed) is dropped, so a phone made later at the same address
// never meets its predecessor's windows.
struct Directory {
  // Guards entries. It is separate from the kernel locks, since the list spans the phones of the
  // process.
  std::mutex mutex;
  std::vector<std::pair<Phone*, std::weak_ptr<WindowManager>>> entries;
};

// The instance is never deleted, so the directory stays usable while other static objects are
// destroyed at exit.
Directory& directory() {
  static Directory* instance = new Directory;
  return *instance;
}

std::atomic<uint32_t> managerSerials{0};
std::atomic<size_t> liveWindowRecords{0};

std::u16string folded(std::u16string_view name) {
  std::u16string out(name);
  for (char16_t& c : out) c = toLowerWide(c);
  return out;
}

}  // namespace

WindowManager::WindowManager(Phone& phone)
    : phone_(phone), scheduler_(phone.kernel().sharedScheduler()), serial_(++managerSerials) {
  slots_.emplace_back();  // slot 0 is never handed out
  // The predefined classes, found by name and by their fixed atoms; nobody else
  // sees the manager yet, so no lock is needed.
  std::vector<WindowClass> predefined = controls::predefinedClasses();
  for (WindowClass& wc : commctl::windowClasses()) predefined.push_back(std::move(wc));
  for (WindowClass& wc : predefined) {
    // Process 0 marks a platform class, which findClass() falls back to for every process.
    wc.processId = 0;
    if (!wc.atom) wc.atom = atomOf(wc.name, true);
    classes_.push_back(std::make_shared<WindowClass>(std::move(wc)));
  }
}

WindowManager::~WindowManager() {
  // The phone's threads are gone; what is left is dropped without messages. The
  // DCs went with the handle table that is destroying this object.
  for (Slot& slot : slots_) {
    // release() has already counted down the slots it emptied, so just the filled ones are
    // subtracted here.
    if (slot.window) liveWindowRecords.fetch_sub(1);
  }
}

// Looking up and creating happen under one hold of the directory mutex, so two threads asking for
// the same phone at once get the same manager.
WindowManager& WindowManager::of(Phone& phone) {
  Directory& d = directory();
  std::lock_guard guard(d.mutex);
  std::erase_if(d.entries, [](const auto& entry) { return entry.second.expired(); });
  for (const auto& [owner, weak] : d.entries) {
    if (owner != &phone) continue;
    if (auto manager = weak.lock()) return *manager;
  }
  auto manager = std::make_shared<WindowManager>(phone);
  // The handle table's reference is what keeps the manager alive after this function returns; the
  // directory entry is weak.
  phone.kernel().handles().insert(manager);
  d.entries.emplace_back(&phone, manager);
  return *manager;
}

WindowManager* WindowManager::ofCaller() {
  Phone* phone = currentPhone();
  if (!phone) {
    api::setLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return &of(*phone);
}

size_t WindowManager::windowRecords() { return liveWindowRecords.load(); }

Kernel& WindowManager::kernel() { return phone_.kernel(); }

void WindowManager::finish(Deferred& deferred) {
  if (!deferred.moveDCs.empty() || !deferred.deleteDCs.empty()) {
    // GDI finds DCs through the calling thread's phone; input from a host thread
    // of the simulator may have no phone of its own.
    ThreadContext& context = threadContext();
    const ThreadContext saved = context;
    if (context.phone != &phone_) context.phone = &phone_;
    // Moves come before deletions, so a DC that is in both lists still exists when it is updated.
    for (const auto& move : deferred.moveDCs) gdi::updateDC(move.dc, move.origin, move.clip);
    for (HDC dc : deferred.deleteDCs) DeleteDC(dc);
    context = saved;
  }
  deferred.moveDCs.clear();
  deferred.deleteDCs.clear();
  // Dropping these may run the destructors of windows, classes and queues, which is why they were
  // kept until the lock was released.
  deferred.references.clear();
  for (const std::string& line : deferred.lines) log(line);
  deferred.lines.clear();
}

void WindowManager::log(const std::string& line) { kernel().log(line); }

// ---- Threads and queues

ThreadObject* WindowManager::callerThread() const {
  ThreadObject* thread = threadContext().thread;
  // The scheduler identifies the phone: a thread scheduled by another phone's kernel counts as no
  // caller here.
  if (!thread || thread->scheduling().owner != scheduler_.get()) return nullptr;
  return thread;
}

std::shared_ptr<ThreadQueue> WindowManager::callerQueue(Lock&) {
  ThreadObject* thread = callerThread();
  if (!thread) {
    api::setLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto& slot = queues_[thread->id()];
  if (!slot) slot = std::make_shared<ThreadQueue>(thread->shared_from_this());
  return slot;
}

// An ended thread's queue stays in the map until reap() removes it, so finding an entry is not
// enough.
std::shared_ptr<ThreadQueue> WindowManager::queueOfThread(Lock&, uint32_t threadId) {
  auto it = queues_.find(threadId);
  if (it == queues_.end() || it->second->ended()) return nullptr;
  return it->second;
}

// Windows are released before the classes are looked at, so a class of an ended process whose last
// window goes in this pass is dropped in the same pass. A class that still has windows waits for a
// later call.
void WindowManager::reap(Lock& lock, Deferred& deferred) {
  bool changed = false;
  for (auto it = queues_.begin(); it != queues_.end();) {
    ThreadQueue& queue = *it->second;
    if (!queue.ended()) {
      ++it;
      continue;
    }
    queue.reaped = true;
    // A copy, because release() erases each window from queue.windows during the loop. The
    // pointers stay valid, since release() moves the window's table reference into deferred.
    const std::vector<Window*> windows = queue.windows;
    for (Window* window : windows) {
      if (window->state != Window::State::Gone) release(lock, *window, deferred);
    }
    for (const auto& message : queue.incoming) {
      // A sender may still be waiting on this message. Marking it done with an error lets that
      // wait finish once signalChanged() has its condition checked again.
      message->done = true;
      message->error = ERROR_INVALID_WINDOW_HANDLE;
    }
    queue.incoming.clear();
    queue.posted.clear();
    queue.timers.clear();
    deferred.references.push_back(std::move(it->second));
    it = queues_.erase(it);
    changed = true;
  }
  for (auto it = classes_.begin(); it != classes_.end();) {
    const WindowClass& wc = **it;
    if (wc.process && wc.process->ended && wc.windows == 0) {
      deferred.references.push_back(std::move(*it));
      it = classes_.erase(it);
    } else {
      ++it;
    }
  }
  if (changed) scheduler_->signalChanged(lock);
}

// ---- The window table

bool WindowManager::decode(HWND handle, uint32_t& index, uint16_t& generation) const {
  const auto value = reinterpret_cast<uintptr_t>(handle);
  // Also turns away the special values HWND_TOP (0), HWND_BOTTOM (1), HWND_TOPMOST (-1) and
  // HWND_NOTOPMOST (-2), which are not windows.
  if (value == 0 || value > 0x7FFFFFFFu || (value & 1) != 0) return false;
  // For example 0x50006 gives slot 3 (0x28003 & 0x7FFF) and generation 5 (0x50006 >> 16).
  index = static_cast<uint32_t>((value >> 1) & kMaxWindowSlots);
  generation = static_cast<uint16_t>(value >> 16);
  return index != 0 && index < slots_.size() && generation != 0;
}

Window* WindowManager::window(Lock&, HWND handle) const {
  uint32_t index;
  uint16_t generation;
  if (!decode(handle, index, generation)) return nullptr;
  const Slot& slot = slots_[index];
  // A handle kept from an earlier window of this slot has a different generation and is refused,
  // even though the slot may be in use again.
  if (slot.generation != generation || !slot.window || !alive(*slot.window)) return nullptr;
  return slot.window.get();
}

Window* WindowManager::windowOrError(Lock& lock, HWND handle) const {
  Window* found = window(lock, handle);
  if (!found) api::setLastError(ERROR_INVALID_WINDOW_HANDLE);
  return found;
}

// Checking the queue makes a window invalid as soon as its thread ends, before reap() has released
// it.
bool WindowManager::alive(const Window& window) {
  return window.state != Window::State::Gone && !window.queue->ended();
}

std::shared_ptr<Window> WindowManager::shared(Window& window) const {
  uint32_t index;
  uint16_t generation;
  if (!decode(window.handle, index, generation)) return nullptr;
  return slots_[index].window;
}

HWND WindowManager::insert(Lock&, std::shared_ptr<Window> window) {
  uint32_t index;
  if (!freeSlots_.empty()) {
    index = freeSlots_.back();
    freeSlots_.pop_back();
  } else {
    // The size includes slot 0, so the highest index handed out is 0x7FFF, the largest that fits
    // the handle's 15 slot bits.
    if (slots_.size() > kMaxWindowSlots) return nullptr;
    index = static_cast<uint32_t>(slots_.size());
    // The starting generation lies between 1 and 0x7FFF: serial 1 with slot 1 gives 7951 and the
    // handle 0x1F0F0002. Zero would be refused by decode(), and a larger value would push the
    // handle past 2^31.
    Slot& fresh = slots_.emplace_back();
    // Phones start their generations apart, so a handle kept from one phone is
    // unlikely to name a window of another.
    fresh.generation = static_cast<uint16_t>((serial_ * 7919u + index * 31u) % kMaxWindowSlots + 1);
  }
  Slot& slot = slots_[index];
  const auto value = (uintptr_t{slot.generation} << 16) | (uintptr_t{index} << 1);
  window->handle = reinterpret_cast<HWND>(value);
  window->serial = nextSerial_++;
  slot.window = std::move(window);
  liveWindowRecords.fetch_add(1);
  return slot.window->handle;
}

void WindowManager::release(Lock& lock, Window& window, Deferred& deferred) {
  uint32_t index;
  uint16_t generation;
  if (window.state == Window::State::Gone || !decode(window.handle, index, generation)) return;
  // Set first, so a second release() of the same window returns early and alive() is false for it
  // from here on.
  window.state = Window::State::Gone;

  // Whatever still hangs off the window belongs to a thread that has not taken
  // it down yet: it goes when that thread next looks at its queue.
  for (Window* child : window.children) {
    child->parent = nullptr;
    child->orphaned = true;
  }
  window.children.clear();
  // A window keeps no list of those it owns, so the whole table is searched. Owned windows whose
  // own thread has ended are not marked orphaned, because reap() releases them itself.
  for (Slot& slot : slots_) {
    if (slot.window && slot.window->owner == &window) {
      slot.window->owner = nullptr;
      if (alive(*slot.window)) slot.window->orphaned = true;
    }
  }
  unlink(lock, window);

  ThreadQueue& queue = *window.queue;
  std::erase(queue.windows, &window);
  std::erase_if(queue.posted, [&](const MSG& m) { return m.hwnd == window.handle; });
  std::erase_if(queue.timers, [&](const Timer& t) { return t.window == window.handle; });
  for (const auto& dc : window.dcs) deferred.deleteDCs.push_back(dc.dc);
  window.dcs.clear();
  // unregisterClass() and reap() let a class go only when this count is zero.
  if (window.windowClass) --window.windowClass->windows;
  if (active_ == window.handle) active_ = nullptr;
  if (focus_ == window.handle) focus_ = nullptr;
  if (capture_ == window.handle) capture_ = nullptr;
  if (stylusWindow_ == window.handle) stylusWindow_ = nullptr;

  Slot& slot = slots_[index];
  // The caller's Window reference stays valid until finish() drops this one.
  deferred.references.push_back(std::move(slot.window));
  slot.window.reset();
  // Runs from 1 to 0x7FFF and back to 1 (0x7FFF % 0x7FFF + 1), so it is never 0.
  slot.generation = static_cast<uint16_t>(slot.generation % kMaxWindowSlots + 1);
  freeSlots_.push_back(static_cast<uint16_t>(index));
  liveWindowRecords.fetch_sub(1);
  scheduler_->signalChanged(lock);
}

// ---- Classes and atoms

ATOM WindowManager::atom(Lock&, std::u16string_view name, bool create) { return atomOf(name, create); }

ATOM WindowManager::atomOf(std::u16string_view name, bool create) {
  const std::u16string key = folded(name);
  if (auto it = atoms_.find(key); it != atoms_.end()) return it->second;
  // Atoms run from 0xC000 to 0xFFFF, which leaves room for 0x4000 names; after that a new name
  // gets 0.
  if (!create || atomNames_.size() >= size_t{0x10000 - kFirstAtom}) return 0;
  // The value comes from the number of names, so removing one from atomNames_ would give a later
  // name an atom already in use.
  const auto value = static_cast<ATOM>(kFirstAtom + atomNames_.size());
  atomNames_.emplace_back(name);
  atoms_.emplace(key, value);
  return value;
}

void WindowManager::ensurePlatformClass(WindowClass wc) {
  wc.processId = 0;
  auto held = lock();
  // The check and the registration share one hold of the lock, so two threads cannot both find the
  // class missing.
  if (findClass(held, wc.name.c_str(), nullptr, 0)) return;
  DWORD error = 0;
  registerClass(held, std::move(wc), error);
}

ATOM WindowManager::registerClass(Lock& lock, WindowClass wc, DWORD& error) {
  for (const auto& existing : classes_) {
    // A process may register the same name once for each module, while platform classes must
    // differ by name alone.
    if (existing->processId == wc.processId && equalsIgnoreCase(existing->name, wc.name) &&
        (wc.processId == 0 || existing->instance == wc.instance)) {
      error = ERROR_CLASS_ALREADY_EXISTS;
      return 0;
    }
  }
  if (!wc.atom) wc.atom = atom(lock, wc.name, true);
  if (!wc.atom) {
    error = ERROR_NOT_ENOUGH_MEMORY;
    return 0;
  }
  classes_.push_back(std::make_shared<WindowClass>(std::move(wc)));
  // Read back from the stored class, since wc has been moved from.
  return classes_.back()->atom;
}

std::shared_ptr<WindowClass> WindowManager::findClass(Lock&, LPCWSTR name, HINSTANCE module,
                                                      uint32_t processId) const {
  if (!name) return nullptr;
  const bool byAtom = IS_INTRESOURCE(name);
  const auto atomValue = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
  auto matches = [&](const WindowClass& wc) {
    return byAtom ? wc.atom == atomValue : equalsIgnoreCase(wc.name, name);
  };
  // The first match by registration order from another module. It is used only if the loop finds
  // no exact module match, which wins even when registered later.
  std::shared_ptr<WindowClass> anyModule;
  for (const auto& wc : classes_) {
    if (wc->processId != processId || !matches(*wc)) continue;
    if (wc->instance == module) return wc;
    if (!anyModule) anyModule = wc;
  }
  if (anyModule) return anyModule;
  for (const auto& wc : classes_) {
    if (wc->processId == 0 && matches(*wc)) return wc;
  }
  return nullptr;
}

DWORD WindowManager::unregisterClass(Lock&, LPCWSTR name, HINSTANCE module, uint32_t processId) {
  if (!name) return ERROR_CLASS_DOES_NOT_EXIST;
  const bool byAtom = IS_INTRESOURCE(name);
  const auto atomValue = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
  for (auto it = classes_.begin(); it != classes_.end(); ++it) {
    const WindowClass& wc = **it;
    // A null module matches any module, so the first class registered under the name is taken.
    // Unlike findClass(), there is no fallback to the platform's classes.
    if (wc.processId != processId || (module && wc.instance != module)) continue;
    if (byAtom ? wc.atom != atomValue : !equalsIgnoreCase(wc.name, name)) continue;
    if (wc.windows != 0) return ERROR_CLASS_HAS_WINDOWS;
    classes_.erase(it);
    return ERROR_SUCCESS;
  }
  return ERROR_CLASS_DOES_NOT_EXIST;
}

}  // namespace kelo::user
