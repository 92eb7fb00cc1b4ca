/*
 * Runs a visible popup parent window for control tests, logs the WM_COMMAND and WM_HSCROLL
 * messages its controls send, and feeds the controls stylus, key and character input. The window
 * procedure is static, so it finds its test through the file-wide current pointer, set before the
 * window is created and cleared after it is destroyed; one fixture at a time can rely on it. The
 * input helpers pump the thread's message queue before returning, so a test can check notes and
 * pixels straight after them.
 */
#include "controls_fixture.h"

#include <mutex>

#include "display/display.h"
#include "gdi/surface.h"
#include "user/input.h"

namespace kelo::test {

namespace {

constexpr const char16_t* kParentClass = u"KeloControlsParent";
ControlsTest* current = nullptr;  // the running test, for the parent's procedure

}  // namespace

LRESULT CALLBACK ControlsTest::parentProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  ControlsTest* test = current;
  // While CreateWindowExW is still running parent_ is null, so the creation messages go straight
  // to the default procedure.
  if (test && window == test->parent_) {
    if (message == WM_COMMAND) {
      test->notes_.push_back(Note{message, HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam)});
    } else if (message == WM_HSCROLL) {
      test->notes_.push_back(Note{message, LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam)});
    }
    if (test->handler_) {
      // The note is already stored, so a handler can't hide it. An answer of 0 still counts as an
      // answer; an empty optional goes on to DefWindowProcW.
      if (auto answer = test->handler_(window, message, wParam, lParam)) return *answer;
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

ControlsTest::ControlsTest() {
  current = this;
  WNDCLASSW wc{};
  wc.lpfnWndProc = parentProcedure;
  wc.lpszClassName = kParentClass;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  EXPECT_NE(RegisterClassW(&wc), 0);
  parent_ = CreateWindowExW(0, kParentClass, u"parent", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                            nullptr, nullptr);
  EXPECT_NE(parent_, nullptr);
  pumpPending();
}

ControlsTest::~ControlsTest() {
  if (IsWindow(parent_)) DestroyWindow(parent_);
  current = nullptr;
}

HWND ControlsTest::control(const char16_t* className, DWORD style, RECT rect, int id, const char16_t* text) {
  HWND window = CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, rect.left, rect.top,
                                rect.right - rect.left, rect.bottom - rect.top, parent_,
                                reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  EXPECT_NE(window, nullptr);
  pumpPending();
  // Drops what creation sent, but also unread notes from controls made earlier.
  notes_.clear();
  return window;
}

void ControlsTest::pumpPending() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void ControlsTest::stylus(int action, int x, int y) {
  const user::StylusAction kinds[] = {user::StylusAction::Down, user::StylusAction::Move, user::StylusAction::Up};
  // action indexes the array unchecked, so it must be 0, 1 or 2.
  user::stylusEvent(phone(), kinds[action], POINT{x, y});
  pumpPending();
}

void ControlsTest::tap(int x, int y) {
  stylus(0, x, y);
  stylus(2, x, y);
}

void ControlsTest::keyDown(UINT vk) {
  user::keyEvent(phone(), vk, user::KeyAction::Down);
  pumpPending();
}

void ControlsTest::keyUp(UINT vk) {
  user::keyEvent(phone(), vk, user::KeyAction::Up);
  pumpPending();
}

void ControlsTest::key(UINT vk) {
  keyDown(vk);
  keyUp(vk);
}

void ControlsTest::type(std::u16string_view text) {
  // Sent directly rather than queued, and the focus is looked up again for each character.
  for (char16_t c : text) SendMessageW(GetFocus(), WM_CHAR, c, 1);
  pumpPending();
}

uint16_t ControlsTest::pixel(int x, int y) {
  pumpPending();
  gdi::Surface& surface = phone().display().panel().frameBuffer();
  std::lock_guard guard(surface.mutex());
  return surface.row16(y)[x];
}

std::vector<Note> ControlsTest::notes() { return std::exchange(notes_, {}); }

std::vector<int> ControlsTest::commands() {
  std::vector<int> codes;
  // notes() empties the whole log, so WM_HSCROLL notes are lost here too.
  for (const Note& note : notes())
    if (note.message == WM_COMMAND) codes.push_back(note.code);
  return codes;
}

}  // namespace kelo::test
