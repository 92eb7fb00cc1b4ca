// MessageBoxW: each button set answered by the keys, by taps and by WM_COMMAND,
// the owner disabled meanwhile, the box centred and logged.
#include "dialog_fixture.h"
#include "user/input.h"
#include "user/message_box.h"

namespace kelo::test {
namespace {

// kind decides how act() delivers the action: through the phone's keys, through the stylus, or as
// a posted WM_COMMAND.
struct Action {
  enum Kind { Key, Tap, Command } kind;
  UINT value;  // a virtual key, or a button's id
};
Action key(UINT vk) {
  return {Action::Key, vk};
}
Action tap(UINT id) {
  return {Action::Tap, id};
}
Action command(UINT id) {
  return {Action::Command, id};
}

// MessageBoxW does not return until the box is answered, so a test can only act from inside the
// box's own message loop. The owner's timer, dispatched by that loop, gives it the chance.
class MessageBoxTest : public DialogTest {
 protected:
  // Shows a box owned by the test's window; once it is up, the actions are
  // done to it from the owner's timer.
  int show(UINT type, std::vector<Action> actions, const char16_t* text = u"Delete the picture?") {
    // The actions are captured by value, so the handler does not depend on show's parameter after
    // show returns.
    onMessage([this, actions](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (message != WM_TIMER) return std::nullopt;
      // The timer would fire again every 200 ms; stopping it first makes the actions run once.
      KillTimer(window, 1);
      box_ = FindWindowW(user::kMessageBoxClass, u"Camera");
      // Recorded now, while the box is up; by the time MessageBoxW returns the owner is enabled
      // again.
      ownerEnabled_ = IsWindowEnabled(parent_);
      for (const Action& action : actions) act(action);
      return 0;
    });
    // Has to be set before MessageBoxW, which blocks this thread's code until there is an answer.
    SetTimer(parent_, 1, 200, nullptr);
    return MessageBoxW(parent_, text, u"Camera", type);
  }

  // Keys, taps and commands are only queued here. The box handles them in order once the timer
  // handler has returned to its loop.
  void act(const Action& action) {
    switch (action.kind) {
      case Action::Key:
        user::keyEvent(phone(), action.value, user::KeyAction::Down);
        user::keyEvent(phone(), action.value, user::KeyAction::Up);
        break;
      case Action::Tap: {
        RECT button{};
        // Sent, not posted, because the rectangle is needed at once. It is used as screen
        // coordinates: its centre goes to stylusEvent unconverted.
        ASSERT_TRUE(
            SendMessageW(box_, user::kMessageBoxGetButtonRect, action.value, reinterpret_cast<LPARAM>(&button)));
        const POINT centre{(button.left + button.right) / 2, (button.top + button.bottom) / 2};
        user::stylusEvent(phone(), user::StylusAction::Down, centre);
        user::stylusEvent(phone(), user::StylusAction::Up, centre);
        break;
      }
      case Action::Command:
        PostMessageW(box_, WM_COMMAND, action.value, 0);
        break;
    }
  }

  // Kept after the box closes, so that a test can check that the handle is dead.
  HWND box_ = nullptr;
  // Starts true, so the first show fails its check unless the timer handler really ran.
  bool ownerEnabled_ = true;
};

// Return presses the default button: the first, or the one MB_DEFBUTTON2 or MB_DEFBUTTON3 selects.
// Escape answers Cancel where there is one, otherwise No for MB_YESNO and OK for MB_OK.
TEST_F(MessageBoxTest, EveryButtonSetAnswersItsKeysAndTaps) {
  struct Case {
    UINT type;
    std::vector<Action> actions;
    int result;
  };
  // With MB_YESNO the Right key moves from Yes to No, so the Return after it answers IDNO.
  const Case cases[] = {
      {MB_OK, {key(VK_RETURN)}, IDOK},
      {MB_OK | MB_ICONERROR, {key(VK_ESCAPE)}, IDOK},
      {MB_OK | MB_ICONINFORMATION, {tap(IDOK)}, IDOK},
      {MB_OKCANCEL, {key(VK_RETURN)}, IDOK},
      {MB_OKCANCEL | MB_ICONWARNING, {key(VK_ESCAPE)}, IDCANCEL},
      {MB_OKCANCEL, {tap(IDCANCEL)}, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, {key(VK_RETURN)}, IDYES},
      {MB_YESNO | MB_ICONQUESTION, {key(VK_ESCAPE)}, IDNO},
      {MB_YESNO | MB_ICONQUESTION, {tap(IDNO)}, IDNO},
      {MB_YESNO | MB_DEFBUTTON2, {key(VK_RETURN)}, IDNO},
      {MB_YESNO, {key(VK_RIGHT), key(VK_RETURN)}, IDNO},
      {MB_YESNOCANCEL, {key(VK_ESCAPE)}, IDCANCEL},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, {key(VK_RETURN)}, IDCANCEL},
      {MB_YESNOCANCEL, {tap(IDNO)}, IDNO},
      {MB_RETRYCANCEL | MB_ICONEXCLAMATION, {key(VK_RETURN)}, IDRETRY},
      {MB_RETRYCANCEL, {key(VK_ESCAPE)}, IDCANCEL},
      {MB_RETRYCANCEL, {tap(IDRETRY)}, IDRETRY},
      // WM_COMMAND answers with one of the box's own buttons only.
      {MB_YESNO | MB_SETFOREGROUND | MB_TOPMOST, {command(IDOK), command(IDYES)}, IDYES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type 0x" << std::hex << c.type << " answer " << std::dec << c.result);
    // Each row reuses the same owner, so a box has to enable it again before the next one is
    // shown.
    EXPECT_EQ(show(c.type, c.actions), c.result);
    EXPECT_NE(box_, nullptr);
    EXPECT_FALSE(ownerEnabled_);
    EXPECT_TRUE(IsWindowEnabled(parent_));
    EXPECT_FALSE(IsWindow(box_));
  }
}

TEST_F(MessageBoxTest, TheBoxIsCentredWrapsItsTextAndIsLogged) {
  // Filled by the timer handler while the box exists; after MessageBoxW returns there is no window
  // left to measure.
  RECT rect{};
  onMessage([&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message != WM_TIMER) return std::nullopt;
    KillTimer(window, 1);
    HWND box = FindWindowW(user::kMessageBoxClass, u"Camera");
    GetWindowRect(box, &rect);
    SendMessageW(box, WM_CLOSE, 0, 0);
    return 0;
  });
  SetTimer(parent_, 1, 100, nullptr);
  std::u16string words;
  // Thirty times five characters make a text of 150.
  for (int i = 0; i < 30; ++i) words += u"word ";
  EXPECT_EQ(MessageBoxW(parent_, words.c_str(), u"Camera", MB_OKCANCEL), IDCANCEL);  // WM_CLOSE: the Escape answer
  // 120, 160 is the middle of a 240 by 320 screen. The vertical check allows 1, since halving an
  // odd sum drops a half.
  EXPECT_EQ((rect.left + rect.right) / 2, 120);
  EXPECT_NEAR((rect.top + rect.bottom) / 2, 160, 1);
  // Thirty words do not fit on one line: the box grew for the wrapped text.
  EXPECT_GT(rect.bottom - rect.top, 100);
  EXPECT_TRUE(logged("MessageBoxW: Camera | word word"));
}

// 0 is the failure result and is no button's id, so it cannot be taken for an answer.
TEST_F(MessageBoxTest, ABadTypeOrOwnerShowsNoBox) {
  EXPECT_EQ(MessageBoxW(parent_, u"text", u"Camera", 0x7), 0);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
  // The owner's handle is now stale but not null, so the box must be refused instead of shown
  // without an owner.
  DestroyWindow(parent_);
  EXPECT_EQ(MessageBoxW(parent_, u"text", u"Camera", MB_OK), 0);
  // Neither call may leave a log line, so the type and owner must be checked before the box is
  // logged.
  EXPECT_FALSE(logged("MessageBoxW:"));
}

}  // namespace
}  // namespace kelo::test
