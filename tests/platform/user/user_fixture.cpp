/*
 * Gives window tests a phone, a window class whose procedure records what it receives, and helpers
 * for threads and message loops. While a UserTest lives, currentLog and currentHandler point at
 * its log and handler. recordingProcedure logs a message on the thread that handles it, then lets
 * the handler answer or falls back to DefWindowProcW. A test creates windows, which gives them
 * letters, causes messages, pumps them, and calls expect(), which empties the log and compares it
 * with a table in order. Two mutexes guard the state shared between threads: one for the current
 * log and handler, one inside the log.
 */
#include "user_fixture.h"

#include <algorithm>
#include <memory>
#include <sstream>

namespace kelo::test {

namespace {

// The log and handler of the running test; the recording procedure reaches them
// from any thread.
std::mutex currentMutex;
// Null while no test is running, and then messages are not recorded. There is one slot, so two
// UserTest objects cannot be alive side by side.
MessageLog* currentLog = nullptr;
Handler currentHandler;

// Carries a whole std::function through the single pointer that CreateThread passes on.
struct Body {
  std::function<DWORD()> run;
};

DWORD WINAPI runBody(LPVOID parameter) {
  // Takes over the object that spawn() allocated, so it is freed when the thread's work is done.
  std::unique_ptr<Body> body(static_cast<Body*>(parameter));
  return body->run();
}

}  // namespace

std::string messageName(UINT message) {
  static const std::map<UINT, const char*> names = {
      {WM_NULL, "WM_NULL"},
      {WM_CREATE, "WM_CREATE"},
      {WM_DESTROY, "WM_DESTROY"},
      {WM_MOVE, "WM_MOVE"},
      {WM_SIZE, "WM_SIZE"},
      {WM_ACTIVATE, "WM_ACTIVATE"},
      {WM_SETFOCUS, "WM_SETFOCUS"},
      {WM_KILLFOCUS, "WM_KILLFOCUS"},
      {WM_ENABLE, "WM_ENABLE"},
      {WM_SETTEXT, "WM_SETTEXT"},
      {WM_GETTEXT, "WM_GETTEXT"},
      {WM_GETTEXTLENGTH, "WM_GETTEXTLENGTH"},
      {WM_PAINT, "WM_PAINT"},
      {WM_CLOSE, "WM_CLOSE"},
      {WM_QUIT, "WM_QUIT"},
      {WM_ERASEBKGND, "WM_ERASEBKGND"},
      {WM_SHOWWINDOW, "WM_SHOWWINDOW"},
      {WM_NCCREATE, "WM_NCCREATE"},
      {WM_NCDESTROY, "WM_NCDESTROY"},
      {WM_KEYDOWN, "WM_KEYDOWN"},
      {WM_KEYUP, "WM_KEYUP"},
      {WM_CHAR, "WM_CHAR"},
      {WM_COMMAND, "WM_COMMAND"},
      {WM_TIMER, "WM_TIMER"},
      {WM_MOUSEMOVE, "WM_MOUSEMOVE"},
      {WM_LBUTTONDOWN, "WM_LBUTTONDOWN"},
      {WM_LBUTTONUP, "WM_LBUTTONUP"},
      {WM_CAPTURECHANGED, "WM_CAPTURECHANGED"},
  };
  if (auto it = names.find(message); it != names.end()) return it->second;
  // Private messages print as an offset: WM_USER + 1 gives "WM_USER+1" and WM_USER itself
  // "WM_USER+0". Other values missing from the table print in hex.
  if (message >= WM_USER && message < WM_APP) return "WM_USER+" + std::to_string(message - WM_USER);
  std::ostringstream out;
  out << "0x" << std::hex << message;
  return out.str();
}

void MessageLog::add(const Received& r) {
  std::lock_guard guard(mutex_);
  // Ignored messages are dropped as they arrive, so ignore() does not remove those already
  // recorded.
  if (std::find(ignored_.begin(), ignored_.end(), r.message) != ignored_.end()) return;
  received_.push_back(r);
}

std::vector<Received> MessageLog::take() {
  std::lock_guard guard(mutex_);
  return std::exchange(received_, {});
}

void MessageLog::name(char letter, HWND window) {
  std::lock_guard guard(mutex_);
  names_[letter] = window;
}

HWND MessageLog::window(char letter) const {
  std::lock_guard guard(mutex_);
  auto it = names_.find(letter);
  return it == names_.end() ? nullptr : it->second;
}

void MessageLog::ignore(UINT message) {
  std::lock_guard guard(mutex_);
  ignored_.push_back(message);
}

// Reads names_ without locking, because expect() already holds mutex_ when it calls this. A window
// without a letter prints as '?'.
std::string MessageLog::describe(const Received& r) const {
  std::ostringstream out;
  char letter = '?';
  for (const auto& [name, window] : names_) {
    if (window == r.window) letter = name;
  }
  out << letter << ":" << messageName(r.message) << "(" << r.wParam << ", " << r.lParam << ")";
  return out.str();
}

std::string MessageLog::describe(const Expect& e) const {
  std::ostringstream out;
  out << (e.window ? e.window : '*') << ":" << messageName(e.message) << "(";
  if (e.wParam) out << *e.wParam; else out << "*";
  out << ", ";
  if (e.lParam) out << *e.lParam; else out << "*";
  out << ")" << (e.optional ? " optional" : "");
  return out.str();
}

void MessageLog::expect(const std::vector<Expect>& expected, std::source_location where) {
  // Must come before the lock below, since take() locks the same mutex.
  const std::vector<Received> got = take();
  std::lock_guard guard(mutex_);
  auto matches = [&](const Expect& e, const Received& r) {
    if (e.message != r.message) return false;
    if (e.window) {
      auto it = names_.find(e.window);
      // A letter that was never given to a window matches nothing, while an entry without a letter
      // matches a message to any window.
      if (it == names_.end() || it->second != r.window) return false;
    }
    if (e.wParam && *e.wParam != r.wParam) return false;
    if (e.lParam && *e.lParam != r.lParam) return false;
    return true;
  };
  std::ostringstream report;
  bool failed = false;
  size_t g = 0;
  for (size_t x = 0; x < expected.size(); ++x) {
    // One pass without going back: an optional entry that matches uses up the message, and one
    // that does not is skipped. With an optional WM_SIZE followed by a required one, a single
    // WM_SIZE goes to the optional entry and the required one fails.
    if (g < got.size() && matches(expected[x], got[g])) {
      ++g;
    } else if (!expected[x].optional) {
      report << "  expected " << describe(expected[x]) << ", got "
             << (g < got.size() ? describe(got[g]) : std::string("nothing")) << "\n";
      failed = true;
      break;
    }
  }
  // Messages left over after the last entry fail too, so a table must name everything that was not
  // ignored.
  if (!failed && g < got.size()) {
    report << "  more than expected: " << describe(got[g]) << "\n";
    failed = true;
  }
  if (failed) {
    report << "  received:";
    for (const Received& r : got) report << " " << describe(r);
    // The failure is reported at the location passed in, so that it can point to the table in the
    // test and not to this function.
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << "message sequence differs:\n" << report.str();
  }
}

LRESULT CALLBACK recordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Handler handler;
  {
    std::lock_guard guard(currentMutex);
    if (currentLog) currentLog->add(Received{window, message, wParam, lParam, GetCurrentThreadId()});
    // Copied so that it can run after the lock is released. A handler may send messages that enter
    // this procedure again, on this thread or another, and they would block if the mutex were
    // still held.
    handler = currentHandler;
  }
  if (handler) {
    // An empty answer means the handler passes, and the default procedure decides.
    if (auto answer = handler(window, message, wParam, lParam)) return *answer;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

UserTest::UserTest() : UserTest(TempPhoneOptions{}) {}

UserTest::UserTest(TempPhoneOptions options) : phone_(options), start_(GetTickCount()) {
  {
    std::lock_guard guard(currentMutex);
    currentLog = &log_;
    currentHandler = nullptr;
  }
  WNDCLASSW wc{};
  wc.lpfnWndProc = recordingProcedure;
  wc.lpszClassName = kClass;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  EXPECT_NE(RegisterClassW(&wc), 0);
}

UserTest::~UserTest() {
  // This body runs before the members are destroyed, so a message that arrives during their
  // destruction no longer reaches the log or the handler.
  std::lock_guard guard(currentMutex);
  currentLog = nullptr;
  currentHandler = nullptr;
}

HWND UserTest::create(char letter, DWORD style, HWND parent, RECT rect, DWORD exStyle, const char16_t* title) {
  // The rectangle gives edges, while the call wants a size: {0, 10, 50, 30} becomes 50 wide and 20
  // high at (0, 10).
  HWND window = CreateWindowExW(exStyle, kClass, title, style, rect.left, rect.top, rect.right - rect.left,
                                rect.bottom - rect.top, parent, nullptr, nullptr, nullptr);
  EXPECT_NE(window, nullptr) << "window " << letter;
  // The handle is known only once creation returns; name it for later tables.
  log_.name(letter, window);
  return window;
}

void UserTest::pumpPending() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // The peek removed WM_QUIT from the queue, so it is posted again with its exit code for the
      // loop further out.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void UserTest::onMessage(Handler handler) {
  std::lock_guard guard(currentMutex);
  currentHandler = std::move(handler);
}

HANDLE spawn(std::function<DWORD()> body) {
  auto* owned = new Body{std::move(body)};
  HANDLE thread = CreateThread(nullptr, 0, runBody, owned, 0, nullptr);
  // No thread will run to free the body when creation fails, so it is freed here.
  if (!thread) delete owned;
  return thread;
}

DWORD join(HANDLE thread, std::source_location where) {
  SCOPED_TRACE(testing::Message() << "joined at " << where.file_name() << ":" << where.line());
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  // The handle is closed here, so a thread can be joined once and its handle not used afterwards.
  EXPECT_TRUE(CloseHandle(thread));
  return code;
}

int messageLoop() {
  MSG message;
  BOOL got;
  while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0) {
    // GetMessageW returns -1 on an error, which a plain test for nonzero would take for a message.
    if (got == -1) return -1;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // The loop ends on WM_QUIT, whose wParam is the code given to PostQuitMessage.
  return static_cast<int>(message.wParam);
}

}  // namespace kelo::test
