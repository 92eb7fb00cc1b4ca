// Modal dialog boxes: the owner disabled while the loop runs, EndDialog's result,
// WM_CLOSE as IDCANCEL, the keys in the modal loop, and an early end.
#include "dialog_fixture.h"
#include "user/input.h"

namespace kelo::test {
namespace {

// The template leaves out WS_VISIBLE, so showing the box is up to the modal call. run() blocks
// until EndDialog is called and returns its result, so each test must install a handler that ends
// the box. It can run repeatedly with the same template.
class DialogBoxTest : public DialogTest {
 protected:
  DialogBoxTest() { builder_.control(kTestControl, 1, u"", 0, 0, 40, 10, WS_TABSTOP); }
  INT_PTR run() { return DialogBoxIndirectParamW(nullptr, builder_.get(), parent_, dialogProcedure, 0); }
  TemplateBuilder builder_{WS_POPUP | WS_CAPTION, 0, 0, 100, 60, u"Box"};
};

TEST_F(DialogBoxTest, TheBoxRunsUntilItsProcedureEndsItOnATimer) {
  // Both flags start at the opposite of what is expected, so the checks pass only if the WM_TIMER
  // branch wrote them.
  bool ownerEnabledMeanwhile = true;
  bool visibleMeanwhile = false;
  HWND box = nullptr;
  onDialog([&](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
    if (message == WM_INITDIALOG) {
      box = dialog;
      SetTimer(dialog, 1, 1500, nullptr);
      return TRUE;
    }
    if (message == WM_TIMER) {
      ownerEnabledMeanwhile = IsWindowEnabled(parent_);
      visibleMeanwhile = IsWindowVisible(dialog);
      KillTimer(dialog, 1);
      EndDialog(dialog, 42);
      return TRUE;
    }
    return FALSE;
  });
  EXPECT_EQ(run(), 42);
  EXPECT_GE(elapsed(), 1500u);
  EXPECT_FALSE(ownerEnabledMeanwhile);
  EXPECT_TRUE(visibleMeanwhile);  // shown without WS_VISIBLE in the template
  EXPECT_TRUE(IsWindowEnabled(parent_));
  EXPECT_FALSE(IsWindow(box));
}

TEST_F(DialogBoxTest, WmCloseAndTheKeysAnswerThroughWmCommand) {
  struct Case {
    UINT key;  // 0: WM_CLOSE
    INT_PTR result;
  };
  for (const Case& c : {Case{0, IDCANCEL}, Case{VK_ESCAPE, IDCANCEL}, Case{VK_RETURN, IDOK}}) {
    SCOPED_TRACE(c.key);
    onDialog([&](HWND dialog, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
      if (message == WM_INITDIALOG) {
        // The input waits for a timer because the modal loop starts only after WM_INITDIALOG has
        // returned, and it is that loop that turns the keys into commands.
        SetTimer(dialog, 1, 100, nullptr);
        return TRUE;
      }
      if (message == WM_TIMER) {
        KillTimer(dialog, 1);
        if (c.key) {
          user::keyEvent(phone(), c.key, user::KeyAction::Down);
          user::keyEvent(phone(), c.key, user::KeyAction::Up);
        } else {
          SendMessageW(dialog, WM_CLOSE, 0, 0);
        }
        return TRUE;
      }
      if (message == WM_COMMAND) {
        // The command's id becomes the result: Escape and WM_CLOSE arrive as IDCANCEL, Enter as
        // IDOK.
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
      }
      return FALSE;
    });
    EXPECT_EQ(run(), c.result);
  }
}

TEST_F(DialogBoxTest, EndDialogDuringWmInitDialogEndsTheBoxAtOnce) {
  onDialog([&](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
    if (message == WM_INITDIALOG) EndDialog(dialog, 7);
    return FALSE;
  });
  EXPECT_EQ(run(), 7);
  // With no timer set, a zero elapsed time shows that the box did not wait for anything.
  EXPECT_EQ(elapsed(), 0u);
  EXPECT_TRUE(IsWindowEnabled(parent_));
  EXPECT_FALSE(EndDialog(parent_, 1));  // not a dialog
}

}  // namespace
}  // namespace kelo::test
