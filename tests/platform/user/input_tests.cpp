// Keys and stylus from the simulator, the key-state table, cursors, accelerators.
#include <thread>

#include "user/input.h"
#include "user_fixture.h"

namespace kelo::test {
namespace {

using InputTest = UserTest;
using user::KeyAction;
using user::StylusAction;

// The edit is a child of A and holds the focus, so keys reach it and not its parent. pumpPending
// and the clear drop what creation and SetFocus logged, which leaves just the messages that the
// keys cause.
TEST_F(InputTest, KeysGoToTheFocusWindowOfTheForegroundThread) {
  HWND a = create('A', WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 240, 320});
  HWND edit = create('E', WS_CHILD | WS_VISIBLE, a, {0, 0, 50, 20});
  SetFocus(edit);
  pumpPending();
  log_.clear();
  user::keyEvent(phone(), 'K', KeyAction::Down);
  // Read before any message is pumped, so keyEvent itself must change the key-state table. The
  // high bit marks a held key and makes the result negative.
  EXPECT_LT(GetKeyState('K'), 0);
  user::keyEvent(phone(), 'K', KeyAction::Down);  // held: a repeat
  user::keyEvent(phone(), 'K', KeyAction::Up);
  EXPECT_EQ(GetKeyState('K') & 0x8000, 0);
  pumpPending();
  // Bit 30 of lParam says the key was already down, so the first press carries 1 and the repeat
  // 0x40000001. The release sets bits 30 and 31, giving 0xC0000001. Each WM_KEYDOWN is followed by
  // its character, in lower case because Shift is up.
  log_.expect({
      {WM_KEYDOWN, 'E', 'K', 1},
      {WM_CHAR, 'E', u'k', 1},
      {WM_KEYDOWN, 'E', 'K', 0x40000001},
      {WM_CHAR, 'E', u'k'},
      {WM_KEYUP, 'E', 'K', static_cast<LPARAM>(0xC0000001u)},
  });
  // Without a focus window in the foreground thread, the foreground window hears.
  SetFocus(nullptr);
  // Drops what SetFocus logged, so the log starts with the F1 press.
  log_.clear();
  user::keyEvent(phone(), VK_F1, KeyAction::Down);
  pumpPending();
  // F1 has no character, so no WM_CHAR follows.
  log_.expect({{WM_KEYDOWN, 'A', VK_F1}});
}

// The low bit of GetKeyState flips on each press, while that of GetAsyncKeyState records a press
// since the last call.
TEST_F(InputTest, KeyStatesToggleAndAsyncStatesRememberAPress) {
  create('A');
  EXPECT_EQ(GetKeyState(VK_CAPITAL), 0);
  user::keyEvent(phone(), VK_CAPITAL, KeyAction::Down);
  user::keyEvent(phone(), VK_CAPITAL, KeyAction::Up);
  // Exactly 1: the toggle is on and the high bit is clear again, because the key was released.
  EXPECT_EQ(GetKeyState(VK_CAPITAL), 1);
  user::keyEvent(phone(), VK_LSHIFT, KeyAction::Down);
  // A press of the left Shift must show under the generic VK_SHIFT too.
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  EXPECT_LT(GetAsyncKeyState(VK_LSHIFT), 0);
  user::keyEvent(phone(), VK_LSHIFT, KeyAction::Up);
  // Zero only because the call made while the key was down took the press mark. Without that call
  // this would be 1, as for VK_RETURN below.
  EXPECT_EQ(GetAsyncKeyState(VK_LSHIFT), 0);
  keybd_event(VK_RETURN, 0, 0, 0);
  keybd_event(VK_RETURN, 0, KEYEVENTF_KEYUP, 0);
  EXPECT_EQ(GetAsyncKeyState(VK_RETURN), 1);  // pressed since the last question
  EXPECT_EQ(GetAsyncKeyState(VK_RETURN), 0);
}

// B's corner is at 100, 200 on the screen, so a tap at 110, 205 arrives as 10, 5. Up to the
// release, B keeps the stylus even where A lies under it.
TEST_F(InputTest, ATapGoesToTheWindowUnderItInItsClientCoordinates) {
  HWND a = create('A', WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 240, 320});
  create('B', WS_CHILD | WS_VISIBLE, a, {100, 200, 140, 240});
  pumpPending();
  log_.clear();
  user::stylusEvent(phone(), StylusAction::Down, POINT{110, 205});
  user::stylusEvent(phone(), StylusAction::Move, POINT{10, 10});  // dragged out of B
  user::stylusEvent(phone(), StylusAction::Up, POINT{12, 12});
  pumpPending();
  // The later points are still measured from B's corner: 10 - 100 = -90 and 10 - 200 = -190, then
  // 12 - 100 = -88 and 12 - 200 = -188. The halves of lParam must therefore be read as signed
  // words. The release has no MK_LBUTTON, since the button is no longer held.
  log_.expect({
      {WM_LBUTTONDOWN, 'B', MK_LBUTTON, MAKELPARAM(10, 5)},
      {WM_MOUSEMOVE, 'B', MK_LBUTTON, MAKELPARAM(-90, -190)},
      {WM_LBUTTONUP, 'B', 0, MAKELPARAM(-88, -188)},
  });
  POINT cursor;
  GetCursorPos(&cursor);
  // The cursor position is in screen coordinates and stays at the last stylus point after the
  // release.
  EXPECT_EQ(cursor.x, 12);
  // A tap elsewhere goes to whatever lies there.
  user::stylusEvent(phone(), StylusAction::Down, POINT{5, 300});
  pumpPending();
  // The release ended B's hold, so the target is looked up afresh. A starts at 0, 0, so its client
  // coordinates equal those of the screen.
  log_.expect({{WM_LBUTTONDOWN, 'A', MK_LBUTTON, MAKELPARAM(5, 300)}});
}

// B was created last and is active; A lies beside it without overlap. The tap must finish the
// change of activation and focus before the button message arrives.
TEST_F(InputTest, ATapOnAnInactiveWindowActivatesItFirst) {
  HWND a = create('A', WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 100, 100});
  HWND b = create('B', WS_POPUP | WS_VISIBLE, nullptr, {120, 0, 220, 100});
  pumpPending();
  log_.clear();
  user::stylusEvent(phone(), StylusAction::Down, POINT{10, 10});
  pumpPending();
  // The lParam of each WM_ACTIVATE names the other window of the pair: B is told of A, and A of B.
  // The paint entries are under maybe, as this test does not settle whether A repaints.
  log_.expect({
      {WM_ACTIVATE, 'B', WA_INACTIVE, reinterpret_cast<LPARAM>(a)},
      {WM_ACTIVATE, 'A', WA_CLICKACTIVE, reinterpret_cast<LPARAM>(b)},
      {WM_KILLFOCUS, 'B'},
      {WM_SETFOCUS, 'A'},
      {WM_LBUTTONDOWN, 'A'},
      maybe({WM_PAINT, 'A'}),
      maybe({WM_ERASEBKGND, 'A'}),
  });
  EXPECT_EQ(GetActiveWindow(), a);
}

// The + 1 in the scaled position makes up for integer division. 10 * 65536 / 240 is 2730, which
// scales back to 9; 2731 scales back to 10.
TEST_F(InputTest, MouseEventTakesTheStylusPath) {
  HWND a = create('A', WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 240, 320});
  pumpPending();
  log_.clear();
  // 10, 10 in the 0..65535 scale of MOUSEEVENTF_ABSOLUTE.
  mouse_event(MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE, 10 * 65536 / 240 + 1, 10 * 65536 / 320 + 1, 0, 0);
  // Without MOUSEEVENTF_ABSOLUTE the zeros are a relative movement of nothing, so the release is
  // expected at 10, 10 again and not at the origin.
  mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
  pumpPending();
  log_.expect({{WM_LBUTTONDOWN, 'A', MK_LBUTTON, MAKELPARAM(10, 10)}, {WM_LBUTTONUP, 'A', 0, MAKELPARAM(10, 10)}});
  (void)a;
}

// The tap at 10, 10 lies inside A, yet B has the capture and gets it.
TEST_F(InputTest, TheCaptureWindowGetsTheStylusWherever) {
  HWND a = create('A', WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 100, 100});
  HWND b = create('B', WS_POPUP | WS_VISIBLE, nullptr, {120, 0, 220, 100});
  pumpPending();
  // SetCapture returns the previous capture window, and there was none.
  EXPECT_EQ(SetCapture(b), nullptr);
  EXPECT_EQ(GetCapture(), b);
  log_.clear();
  user::stylusEvent(phone(), StylusAction::Down, POINT{10, 10});
  pumpPending();
  // B starts at x = 120, so x arrives as 10 - 120 = -110. No activation is expected, although A
  // lies under the stylus.
  log_.expect({{WM_LBUTTONDOWN, 'B', MK_LBUTTON, MAKELPARAM(-110, 10)}});
  EXPECT_TRUE(ReleaseCapture());
  // Nothing is pumped after ReleaseCapture, so the notice must have been sent directly and not
  // posted. Its lParam is 0 because no other window takes the capture.
  log_.expect({{WM_CAPTURECHANGED, 'B', 0, 0}});
  EXPECT_EQ(GetCapture(), nullptr);
  (void)a;
}

TEST_F(InputTest, TheCursorIsRecorded) {
  const HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
  const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  ASSERT_NE(wait, nullptr);
  ASSERT_NE(arrow, nullptr);
  EXPECT_NE(wait, arrow);
  // Loading the same cursor twice gives the same handle, so comparing handles is enough to tell
  // cursors apart.
  EXPECT_EQ(LoadCursorW(nullptr, IDC_WAIT), wait);
  EXPECT_EQ(SetCursor(wait), nullptr);
  EXPECT_EQ(user::currentCursor(phone()), wait);
  // SetCursor returns the cursor it replaces, which was null on the first call.
  EXPECT_EQ(SetCursor(arrow), wait);
  EXPECT_EQ(GetCursor(), arrow);
  SetCursor(nullptr);
  EXPECT_EQ(user::currentCursor(phone()), nullptr);
  EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCE(5)), nullptr);
}

TEST_F(InputTest, AcceleratorsTurnKeysIntoCommands) {
  HWND a = create('A', WS_POPUP);
  // An FVIRTKEY entry is matched against the virtual key of WM_KEYDOWN, an entry without it
  // against the character of WM_CHAR. The modifiers must match exactly: F5 gives 43 on its own and
  // nothing with Control held.
  ACCEL table[] = {
      {FVIRTKEY | FCONTROL, 'S', 42},
      {FVIRTKEY, VK_F5, 43},
      {0, u'q', 44},
  };
  HACCEL accelerators = CreateAcceleratorTableW(table, 3);
  ASSERT_NE(accelerators, nullptr);
  const struct {
    UINT message;
    WPARAM key;
    bool control;
    int translated;
    WORD command;
  } rows[] = {
      {WM_KEYDOWN, 'S', true, 1, 42}, {WM_KEYDOWN, 'S', false, 0, 0}, {WM_KEYDOWN, VK_F5, false, 1, 43},
      {WM_KEYDOWN, VK_F5, true, 0, 0}, {WM_CHAR, u'q', false, 1, 44}, {WM_KEYUP, 'S', true, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << messageName(row.message) << " " << row.key << " ctrl " << row.control);
    // The MSG has no field for modifiers, so Control must be held in the key-state table before
    // the call.
    if (row.control) user::keyEvent(phone(), VK_CONTROL, KeyAction::Down);
    log_.clear();
    MSG message{a, row.message, row.key, 0, 0, {}};
    EXPECT_EQ(TranslateAcceleratorW(a, accelerators, &message), row.translated);
    // The high word 1 marks a command that comes from an accelerator, so Control+S gives
    // MAKEWPARAM(42, 1). Nothing is pumped here: WM_COMMAND must be sent before
    // TranslateAcceleratorW returns.
    if (row.translated) log_.expect({{WM_COMMAND, 'A', MAKEWPARAM(row.command, 1), 0}});
    else log_.expect({});
    // Control must be up again before the next row, or the plain S of the second row would match
    // the Control+S entry.
    if (row.control) user::keyEvent(phone(), VK_CONTROL, KeyAction::Up);
  }
  EXPECT_TRUE(DestroyAcceleratorTable(accelerators));
  // The first call ended the handle's life, so a second one has to fail.
  EXPECT_FALSE(DestroyAcceleratorTable(accelerators));
  // No table translates nothing; a module without the resource has none.
  MSG message{a, WM_KEYDOWN, 'S', 0, 0, {}};
  EXPECT_EQ(TranslateAcceleratorW(a, nullptr, &message), 0);
  EXPECT_EQ(LoadAcceleratorsW(GetModuleHandleW(nullptr), MAKEINTRESOURCE(104)), nullptr);
}

// The phone is passed to keyEvent explicitly, so the calling thread needs none of its own.
TEST_F(InputTest, AHostThreadWithoutAPhoneMayDriveTheKeys) {
  create('A', WS_POPUP | WS_VISIBLE);
  pumpPending();
  log_.clear();
  // A front end's own thread, which belongs to no phone.
  std::thread frontEnd([this] { user::keyEvent(phone(), VK_RETURN, KeyAction::Down); });
  MSG message;
  // Blocks until the key arrives from the other thread, so the join comes afterwards.
  ASSERT_EQ(GetMessageW(&message, nullptr, 0, 0), TRUE);
  frontEnd.join();
  EXPECT_EQ(message.message, UINT{WM_KEYDOWN});
  EXPECT_EQ(message.wParam, WPARAM{VK_RETURN});
  // The phone's clock must not move while the test thread waits for the host thread.
  EXPECT_EQ(elapsed(), 0u);
}

}  // namespace
}  // namespace kelo::test
