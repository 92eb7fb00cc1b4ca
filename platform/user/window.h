// The records of the window area: classes, windows, and the per-thread message
// queues with their timers and sent messages. All of them are guarded by the
// phone's kernel lock (Scheduler::lock()); see window_manager.h.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kernel/clock.h"
#include "kernel/thread.h"
#include "windef.h"
#include "winuser.h"

namespace kelo::user {

class ThreadQueue;

struct WindowClass {
  std::u16string name;
  ATOM atom = 0;
  // The process that registered the class; 0 (and no process) for the
  // platform's own classes, which every process sees. A process's classes go
  // when it has ended and their last window is gone.
  uint32_t processId = 0;
  std::shared_ptr<ProcessObject> process;
  HINSTANCE instance = nullptr;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int classExtra = 0;
  int windowExtra = 0;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  // The menu by name, or by number (IS_INTRESOURCE) in menuId.
  std::u16string menuName;
  uint16_t menuId = 0;
  uint32_t windows = 0;  // windows of the class that are not gone
};

struct Timer {
  HWND window = nullptr;  // null: a thread timer
  UINT_PTR id = 0;
  Duration period{};
  Duration next{};  // time since boot at which it is due next
  TIMERPROC proc = nullptr;
};

// A message sent to a window of another thread, or a request for that thread to
// destroy one of its windows.
struct SentMessage {
  enum class Kind { Message, Destroy };
  Kind kind = Kind::Message;
  HWND window = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  bool notify = false;        // nobody waits for the answer
  bool fromOtherThread = true;  // what InSendMessage reports while it is handled
  // WM_COPYDATA from another thread: lParam points at this copy of the sender's
  // record and data, which lives as long as the message, so the sender may free
  // its own as soon as it stops waiting (answered, timed out or ended).
  COPYDATASTRUCT copied{};
  std::vector<uint8_t> copiedBytes;
  // Under the kernel lock.
  bool done = false;
  LRESULT result = 0;
  DWORD error = 0;  // set with done when the message could not be delivered
};

struct WindowProperty {
  ATOM atom = 0;  // a property named by atom, else 0 and a name
  std::u16string name;
  HANDLE data = nullptr;
};

struct IssuedDC {
  enum class Area { Client, Whole, Paint };
  HDC dc = nullptr;
  Area area = Area::Client;
};

struct Window {
  enum class State {
    Creating,    // WM_NCCREATE and WM_CREATE are running
    Live,
    Destroying,  // DestroyWindow is sending WM_DESTROY and WM_NCDESTROY
    Gone,        // the handle is invalid
  };

  HWND handle = nullptr;
  uint64_t serial = 0;  // creation order
  std::shared_ptr<WindowClass> windowClass;
  std::shared_ptr<ThreadQueue> queue;  // of the thread that owns the window
  State state = State::Creating;

  // Links into the window tree: only windows that are not gone, so a raw pointer
  // is valid while the lock is held.
  Window* parent = nullptr;  // child windows only
  Window* owner = nullptr;   // windows other than children
  std::vector<Window*> children;  // top of the z-order first
  // The parent or owner went with its thread: the window's own thread destroys it
  // at its next message call.
  bool orphaned = false;

  DWORD style = 0;
  DWORD exStyle = 0;
  RECT rect{};  // in the parent's client coordinates; screen coordinates for others
  std::u16string text;
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  LONG_PTR userData = 0;
  LONG_PTR id = 0;  // GWL_ID: a child's control id (its hMenu)
  std::vector<uint8_t> extra;
  // The state of a window of one of the platform's own classes (the controls);
  // it goes with the record, also when the window's thread ends without messages.
  std::shared_ptr<void> classData;

  // What needs painting, in client coordinates, and whether the background goes first.
  std::optional<RECT> update;
  bool erase = false;

  std::vector<WindowProperty> properties;
  std::vector<IssuedDC> dcs;

  bool isChild() const { return (style & WS_CHILD) != 0; }
};

// The message queue of one platform thread.
class ThreadQueue {
 public:
  explicit ThreadQueue(std::shared_ptr<ThreadObject> owner)
      : thread(std::move(owner)), threadId(thread->id()), processId(thread->process().id()) {}

  const std::shared_ptr<ThreadObject> thread;
  const uint32_t threadId;
  const uint32_t processId;

  bool ended() const { return thread->ended; }

  std::deque<MSG> posted;  // posted and input messages, in order
  std::deque<std::shared_ptr<SentMessage>> incoming;
  std::vector<std::shared_ptr<SentMessage>> handling;  // incoming messages being handled, innermost last
  std::vector<Timer> timers;
  std::vector<Window*> windows;  // creation order
  bool quitPosted = false;
  int quitCode = 0;
  // Grows whenever timers are added or changed by any thread, so that a thread
  // waiting for its next timer plans its deadline again.
  uint64_t timerChanges = 0;
  UINT changedKinds = 0;  // QS_* that arrived since the last GetQueueStatus
  UINT_PTR nextThreadTimer = 1;
  bool reaped = false;  // the thread ended and its windows were taken down
};

inline constexpr size_t kMaxPostedMessages = 10000;

}  // namespace kelo::user
