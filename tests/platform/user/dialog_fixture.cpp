/*
 * Gives dialog tests a window to own their dialogs, a control class that records the keys it is
 * sent, and a way to run a lambda as the dialog procedure. The constructor registers the class
 * before a test creates a dialog that names it. Messages reach the current test through one static
 * handler, and WM_KEYDOWN goes into one list for all controls, so both are reset between tests.
 */
#include "dialog_fixture.h"

#include "debug/debug_log.h"
#include "phone/phone.h"
#include "user/input.h"

namespace kelo::test {

namespace {

std::vector<std::pair<HWND, WPARAM>> controlKeys;

LRESULT CALLBACK testControlProcedure(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_GETDLGCODE:
      return GetWindowLongW(control, GWL_USERDATA);
    case WM_SETFONT:
      // Font and check state live in window properties, so each control keeps its own and an unset
      // one reads as 0.
      SetPropW(control, u"font", reinterpret_cast<HANDLE>(wParam));
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(GetPropW(control, u"font"));
    case BM_SETCHECK:
      SetPropW(control, u"check", reinterpret_cast<HANDLE>(wParam));
      return 0;
    case BM_GETCHECK:
      return reinterpret_cast<LRESULT>(GetPropW(control, u"check"));
    case WM_KEYDOWN:
      controlKeys.emplace_back(control, wParam);
      return 0;
    default:
      return DefWindowProcW(control, message, wParam, lParam);
  }
}

}  // namespace

DialogTest::DialogTest() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = testControlProcedure;
  wc.lpszClassName = kTestControl;
  EXPECT_NE(RegisterClassW(&wc), 0);
  controlKeys.clear();
  parent_ = create('P', WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 240, 320});
  SetForegroundWindow(parent_);
  pumpPending();
}

DialogTest::~DialogTest() {
  // The static handler may hold references to the finished test's locals, so it must not stay
  // callable.
  dialogHandler() = nullptr;
}

DialogHandler& DialogTest::dialogHandler() {
  static DialogHandler handler;
  return handler;
}

INT_PTR CALLBACK DialogTest::dialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogHandler& handler = dialogHandler();
  return handler ? handler(dialog, message, wParam, lParam) : FALSE;
}

std::vector<std::pair<HWND, WPARAM>> DialogTest::takeControlKeys() {
  auto keys = std::move(controlKeys);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly.
  controlKeys.clear();
  return keys;
}

void DialogTest::press(UINT vk) {
  user::keyEvent(phone(), vk, user::KeyAction::Down);
  user::keyEvent(phone(), vk, user::KeyAction::Up);
  pumpPending();
}

bool DialogTest::logged(const std::string& part) {
  for (const std::string& line : phone().debug().snapshot())
    if (line.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace kelo::test
