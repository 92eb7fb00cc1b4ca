// The window manager of one phone: window classes, the window tree and its
// z-order, the per-thread message queues, activation and focus, and the input
// state. The API of winuser.h is a thin layer over it; the other areas (dialogs,
// controls, the shell's menu bar, the simulator's input) use it directly.
//
// Locking. Everything here is guarded by the phone's kernel lock
// (Scheduler::lock()), because message queues are waited on with the kernel's
// blocking waits, whose conditions run under that lock. Methods that take a Lock&
// expect it held and never release it; the others take it themselves. The lock
// is never held while a window procedure runs, while GDI is called or while the
// debug output is written: such work is collected in a Deferred and done by
// finish() after the lock is released.
//
// Threads. A window belongs to the platform thread that created it. A thread that
// ends takes its windows with it: they are invalid at once and taken down
// (without messages, since their thread is gone) by the next call that looks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel/handle_table.h"
#include "kernel/scheduler.h"
#include "user/window.h"
#include "windef.h"
#include "winuser.h"

namespace kelo {
class Phone;
class Kernel;
}  // namespace kelo

namespace kelo::user {

using Lock = Scheduler::Lock;

// Work for after the kernel lock: DCs to delete or move, last references to drop,
// lines for the debug output.
struct Deferred {
  struct DCMove {
    HDC dc;
    POINT origin;
    RECT clip;
  };
  std::vector<HDC> deleteDCs;
  std::vector<DCMove> moveDCs;
  std::vector<std::shared_ptr<void>> references;
  std::vector<std::string> lines;
};

// Which messages a GetMessageW-style call takes.
struct MessageFilter {
  HWND window = nullptr;  // null: any; (HWND)-1: thread messages only
  UINT first = 0;         // first == last == 0: every message
  UINT last = 0;
  bool takes(UINT message) const { return (first == 0 && last == 0) || (message >= first && message <= last); }
};

enum class Removal { Remove, Keep };
enum class Blocking { Wait, Poll };
enum class PumpResult {
  Message,  // out holds a message to dispatch
  Quit,     // out holds WM_QUIT
  Empty,    // Poll found nothing
  Aborted,  // the thread is terminated or the phone is shutting down
  Failed,   // a bad filter or no platform thread; the last error is set
};

// How a system message reaches a window of another thread.
enum class CrossThread { Wait, Notify };

struct SendResult {
  LRESULT result = 0;
  DWORD error = 0;  // ERROR_SUCCESS when the message was handled (or, notified, queued)
};

class WindowManager : public KernelObject {
 public:
  explicit WindowManager(Phone& phone);
  ~WindowManager() override;
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  // The window manager of a phone, made at the first call. It is held by the
  // phone's handle table, so it goes with the phone's kernel; never call this
  // from the destructor of an object in that table.
  static WindowManager& of(Phone& phone);
  // The window manager of the calling thread's phone; null (ERROR_INVALID_HANDLE)
  // on a thread that belongs to no phone.
  static WindowManager* ofCaller();

  // Live Window records in this host process, for leak checks in tests.
  static size_t windowRecords();

  Phone& phone() { return phone_; }
  Kernel& kernel();
  Scheduler& scheduler() { return *scheduler_; }
  Lock lock() { return scheduler_->lock(); }
  // Does the deferred work; the lock must not be held.
  void finish(Deferred& deferred);
  // Writes a line to the phone's debug output; the lock must not be held.
  void log(const std::string& line);

  // ---- Threads and queues (lock held) ----------------------------------------
  // The calling thread when it is a platform thread of this phone, else null.
  ThreadObject* callerThread() const;
  // The calling thread's queue, made at the first call; null (with the last
  // error set) when the caller is no platform thread of this phone.
  std::shared_ptr<ThreadQueue> callerQueue(Lock& lock);
  // A thread's queue, if it has one and has not ended.
  std::shared_ptr<ThreadQueue> queueOfThread(Lock& lock, uint32_t threadId);
  bool isCaller(const ThreadQueue& queue) const { return queue.thread.get() == callerThread(); }
  // Takes down the windows, timers and pending sends of threads that ended.
  void reap(Lock& lock, Deferred& deferred);

  // ---- The window table (lock held) ------------------------------------------
  // The window behind a handle while IsWindow would say so, else null.
  Window* window(Lock& lock, HWND handle) const;
  // As window(), setting ERROR_INVALID_WINDOW_HANDLE when there is none.
  Window* windowOrError(Lock& lock, HWND handle) const;
  static bool alive(const Window& window);
  std::shared_ptr<Window> shared(Window& window) const;

  // ---- Classes and atoms (lock held) -------------------------------------------
  // 0 with the error set when the class cannot be registered.
  ATOM registerClass(Lock& lock, WindowClass wc, DWORD& error);
  // Registers one of the platform's own classes (process 0) unless it is
  // registered already; takes the lock itself.
  void ensurePlatformClass(WindowClass wc);
  // A class visible to the process: its own (by name and module, or by name in
  // any of its modules when module is null or has none), then the platform's.
  // name may be an atom (IS_INTRESOURCE).
  std::shared_ptr<WindowClass> findClass(Lock& lock, LPCWSTR name, HINSTANCE module, uint32_t processId) const;
  DWORD unregisterClass(Lock& lock, LPCWSTR name, HINSTANCE module, uint32_t processId);
  // The atom of a name; 0 when it has none and create is false.
  ATOM atom(Lock& lock, std::u16string_view name, bool create);

  // ---- Geometry and the tree (lock held; window_tree.cpp) ---------------------
  RECT screenRect(const Window& window) const;
  RECT clientScreenRect(const Window& window) const;
  static RECT clientRect(const Window& window);  // {0, 0, width, height}
  static RECT clientInsets(DWORD style);
  bool visible(const Window& window) const;  // WS_VISIBLE up to the top
  static bool isDescendant(const Window* ancestor, const Window* window);
  static bool isOwnedBy(const Window* owner, const Window* window);  // through owners, at any depth
  static Window* topLevelOf(Window* window);
  std::vector<Window*>& siblings(Window& window);
  std::vector<Window*>& topLevel(Lock&) { return topLevel_; }
  void link(Lock& lock, Window& window);    // at the top of its z-order band
  void unlink(Lock& lock, Window& window);  // out of the tree
  // Moves a window to the top of its band (and with raiseOwned its owned windows
  // above it); true when the order changed.
  bool bringToTop(Lock& lock, Window& window, bool raiseOwned);
  // SetWindowPos's hWndInsertAfter: HWND_TOP, HWND_BOTTOM, HWND_TOPMOST,
  // HWND_NOTOPMOST or a sibling; true when the order changed.
  bool placeInZOrder(Lock& lock, Window& window, HWND insertAfter);
  Window* windowFromPoint(Lock& lock, POINT screen) const;
  // The topmost child whose rectangle holds a point of the parent's client area.
  Window* childFromPoint(Lock& lock, Window& parent, POINT client, bool skipHiddenAndDisabled) const;
  // The window and every descendant's DCs follow a change of position.
  void updateDCs(Lock& lock, Window& window, Deferred& deferred);

  // ---- Painting (lock held; painting.cpp) ---------------------------------------
  // Adds to the update area (client coordinates; null = all). Children are
  // invalidated too unless the window clips them.
  void invalidate(Lock& lock, Window& window, const RECT* rect, bool erase, bool withChildren);
  void validate(Lock& lock, Window& window, const RECT* rect);
  // Invalidates what a window that is hidden, moved or destroyed uncovered: for
  // a child, that part of its parent; for a top-level window, the visible
  // top-level windows below it in z-order (all of them when gone is null).
  void invalidateBeneath(Lock& lock, const RECT& screen, Window* gone);
  // The calling queue's next window to paint, lowest in z-order first, or null.
  Window* nextToPaint(Lock& lock, const ThreadQueue& queue, const MessageFilter& filter) const;

  // ---- Messages (message_pump.cpp) ----------------------------------------------
  static LRESULT callProcedure(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // SendMessageW: runs the procedure of a window of the calling thread at once;
  // queues the message for another thread and waits (handling messages sent to
  // the caller meanwhile) up to the deadline, or with Notify does not wait.
  SendResult send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, CrossThread mode,
                  Deadline deadline = Deadline::never());
  // A system message (activation, focus, destruction): at once on the window's
  // own thread, through the queue of any other.
  void deliver(HWND window, UINT message, WPARAM wParam, LPARAM lParam, CrossThread mode = CrossThread::Notify);
  // ERROR_SUCCESS or the error of PostMessageW.
  DWORD post(Lock& lock, ThreadQueue& queue, const MSG& message);
  DWORD postToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // The heart of GetMessageW and PeekMessageW (see message_pump.h).
  PumpResult pump(MSG& out, const MessageFilter& filter, Removal removal, Blocking blocking,
                  const std::function<bool()>* stop = nullptr);
  // Handles the messages other threads sent to the caller's windows; true when
  // there was one.
  bool handleSentMessages();
  // Whether input of the QS_* kinds is waiting (lock held).
  UINT pendingKinds(Lock& lock, const ThreadQueue& queue) const;
  // The earliest time a timer of the queue comes due (never when none).
  Deadline nextTimer(Lock& lock, const ThreadQueue& queue, const MessageFilter& filter) const;

  // ---- Windows coming and going (window_lifecycle.cpp) ---------------------------
  struct CreateParams {
    DWORD exStyle = 0;
    LPCWSTR className = nullptr;
    LPCWSTR title = nullptr;
    DWORD style = 0;
    int x = 0, y = 0, width = 0, height = 0;
    HWND parent = nullptr;
    HMENU menu = nullptr;
    HINSTANCE instance = nullptr;
    LPVOID createParam = nullptr;
  };
  // CreateWindowExW; null with the last error set on failure.
  HWND create(const CreateParams& params);
  // DestroyWindow; false (last error set) for a window that is not there.
  bool destroy(HWND window);

  // ---- Position, visibility, activation and focus (activation.cpp) -------------
  bool setWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
  bool show(HWND window, int command, bool& wasVisible);
  // Makes a top-level window the active and foreground one. how is WA_ACTIVE or
  // WA_CLICKACTIVE.
  bool activate(HWND window, WORD how, bool raiseOwned);
  // After the active window went or was hidden: the owner when it can be
  // activated, else the topmost visible, enabled top-level window.
  void activateAnother(HWND leaving);
  // SetFocus; returns the previous focus window of the calling thread.
  HWND setFocus(HWND window, DWORD& error);
  HWND activeWindow(Lock& lock) const { return window(lock, active_) ? active_ : nullptr; }
  HWND focusWindow(Lock& lock) const { return window(lock, focus_) ? focus_ : nullptr; }
  HWND captureWindow(Lock& lock) const { return window(lock, capture_) ? capture_ : nullptr; }
  void setCapture(Lock&, HWND window) { capture_ = window; }
  std::vector<HDC>& screenDCs(Lock&) { return screenDCs_; }

  // ---- Input state (input.cpp) -----------------------------------------------------
  struct KeyState {
    bool down = false;
    bool toggled = false;
    bool pressedSinceAsyncQuery = false;
  };
  KeyState& key(Lock&, uint8_t vk) { return keys_[vk]; }
  POINT cursorPosition(Lock&) const { return cursorPosition_; }
  void setCursorPosition(Lock&, POINT point) { cursorPosition_ = point; }
  HCURSOR cursor(Lock&) const { return cursor_; }
  void setCursor(Lock&, HCURSOR cursor) { cursor_ = cursor; }
  // The window that received the stylus press and gets its moves and release.
  HWND& stylusWindow(Lock&) { return stylusWindow_; }
  uint32_t beeps(Lock&) const { return beeps_; }
  void countBeep(Lock&) { ++beeps_; }

 private:
  struct Slot {
    uint16_t generation = 1;
    std::shared_ptr<Window> window;
  };
  // A window leaves the table: its handle becomes invalid.
  void release(Lock& lock, Window& window, Deferred& deferred);
  HWND insert(Lock& lock, std::shared_ptr<Window> window);
  bool decode(HWND handle, uint32_t& index, uint16_t& generation) const;
  ATOM atomOf(std::u16string_view name, bool create);

  // window_lifecycle.cpp
  bool destroyOwn(HWND window);
  void sendDestroy(HWND window);
  void sendNcDestroy(HWND window);

  // message_pump.cpp
  SendResult transact(HWND window, SentMessage::Kind kind, UINT message, WPARAM wParam, LPARAM lParam,
                      CrossThread mode, Deadline deadline);
  void handleOne(const std::shared_ptr<ThreadQueue>& queue, const std::shared_ptr<SentMessage>& message);
  bool takePosted(Lock& lock, ThreadQueue& queue, const MessageFilter& filter, Removal removal, MSG& out);
  bool takeTimer(Lock& lock, ThreadQueue& queue, const MessageFilter& filter, Removal removal, MSG& out);
  Window* nextOrphan(Lock& lock, const ThreadQueue& queue) const;
  bool filterMatches(Lock& lock, const MessageFilter& filter, HWND window) const;

  // activation.cpp
  void notifyMoved(HWND window, bool moved, bool sized);

  Phone& phone_;
  const std::shared_ptr<Scheduler> scheduler_;
  const uint32_t serial_;  // this manager among all of the host process

  // Guarded by the kernel lock.
  std::vector<Slot> slots_;  // index 0 unused: no window has handle 0
  std::vector<uint16_t> freeSlots_;
  uint64_t nextSerial_ = 1;
  std::vector<std::shared_ptr<WindowClass>> classes_;
  std::unordered_map<std::u16string, ATOM> atoms_;  // by folded name
  std::vector<std::u16string> atomNames_;           // index = atom - kFirstAtom
  std::unordered_map<uint32_t, std::shared_ptr<ThreadQueue>> queues_;
  std::vector<Window*> topLevel_;  // top of the z-order first; WS_EX_TOPMOST windows lead
  HWND active_ = nullptr;
  HWND focus_ = nullptr;
  HWND capture_ = nullptr;
  HWND stylusWindow_ = nullptr;
  std::vector<HDC> screenDCs_;  // GetDC(NULL)
  std::array<KeyState, 256> keys_{};
  POINT cursorPosition_{0, 0};
  HCURSOR cursor_ = nullptr;
  uint32_t beeps_ = 0;
};

// Values of HWND handles: (generation << 16) | (slot << 1), so they stay below
// 2^31 with the lowest bit clear (the bit SetForegroundWindow takes as a flag).
inline constexpr uint32_t kMaxWindowSlots = 0x7FFF;
inline constexpr ATOM kFirstAtom = 0xC000;

}  // namespace kelo::user
