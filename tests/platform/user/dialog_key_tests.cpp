// Moving between a dialog's controls: GetNextDlgTabItem, GetNextDlgGroupItem and
// the keys of IsDialogMessageW, in a modeless dialog pumped by the test's loop.
#include "dialog_fixture.h"
#include "user/input.h"

namespace kelo::test {
namespace {

class DialogKeyTest : public DialogTest {
 protected:
  // Controls 1..5: 1 tab stop, 2 tab stop but disabled, 3 no tab stop, 4 tab
  // stop and group start, 5 tab stop.
  DialogKeyTest() {
    builder_.control(kTestControl, 1, u"", 0, 0, 40, 10, WS_TABSTOP | WS_GROUP)
        .control(kTestControl, 2, u"", 0, 12, 40, 10, WS_TABSTOP | WS_DISABLED)
        .control(kTestControl, 3, u"", 0, 24, 40, 10, 0)
        .control(kTestControl, 4, u"", 0, 36, 40, 10, WS_TABSTOP | WS_GROUP)
        .control(kTestControl, 5, u"", 0, 48, 40, 10, WS_TABSTOP);
    onDialog([this](HWND, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
      if (message == WM_INITDIALOG) return TRUE;
      if (message == WM_COMMAND) commands_.push_back(LOWORD(wParam));
      return FALSE;
    });
    dialog_ = CreateDialogIndirectParamW(nullptr, builder_.get(), parent_, dialogProcedure, 0);
    EXPECT_NE(dialog_, nullptr);
    pumpPending();
  }
  HWND item(int id) { return GetDlgItem(dialog_, id); }

  TemplateBuilder builder_{WS_POPUP | WS_VISIBLE, 0, 0, 100, 100};
  HWND dialog_ = nullptr;
  std::vector<WORD> commands_;
};

TEST_F(DialogKeyTest, TabItemsSkipDisabledAndPlainControlsAndWrapAround) {
  struct Case {
    int from;  // 0: none
    BOOL previous;
    int to;
  };
  for (const Case& c : {Case{0, FALSE, 1}, Case{0, TRUE, 5}, Case{1, FALSE, 4}, Case{4, TRUE, 1}, Case{5, FALSE, 1},
                        Case{1, TRUE, 5}, Case{3, FALSE, 4}}) {
    SCOPED_TRACE(testing::Message() << c.from << (c.previous ? " back" : " on"));
    EXPECT_EQ(GetNextDlgTabItem(dialog_, c.from ? item(c.from) : nullptr, c.previous), item(c.to));
  }
  // Within a group (1..3 and 4..5), enabled controls only.
  EXPECT_EQ(GetNextDlgGroupItem(dialog_, item(1), FALSE), item(3));
  EXPECT_EQ(GetNextDlgGroupItem(dialog_, item(3), FALSE), item(1));
  EXPECT_EQ(GetNextDlgGroupItem(dialog_, item(1), TRUE), item(3));
  EXPECT_EQ(GetNextDlgGroupItem(dialog_, item(5), FALSE), item(4));
}

TEST_F(DialogKeyTest, AChildDialogsControlsTakePartInTheTabOrder) {
  TemplateBuilder pageBuilder(WS_CHILD | WS_VISIBLE | DS_CONTROL, 50, 0, 40, 40);
  pageBuilder.control(kTestControl, 21, u"", 0, 0, 20, 10, WS_TABSTOP)
      .control(kTestControl, 22, u"", 0, 12, 20, 10, WS_TABSTOP);
  HWND page = CreateDialogIndirectParamW(nullptr, pageBuilder.get(), dialog_, dialogProcedure, 0);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(GetNextDlgTabItem(dialog_, item(5), FALSE), GetDlgItem(page, 21));
  EXPECT_EQ(GetNextDlgTabItem(dialog_, GetDlgItem(page, 22), FALSE), item(1));
  EXPECT_EQ(GetNextDlgTabItem(dialog_, item(1), TRUE), GetDlgItem(page, 22));
  ShowWindow(page, SW_HIDE);
  EXPECT_EQ(GetNextDlgTabItem(dialog_, item(5), FALSE), item(1));
}

TEST_F(DialogKeyTest, TabAndArrowsMoveTheFocusInTheApplicationsOwnLoop) {
  ASSERT_EQ(GetFocus(), item(1));
  press(VK_TAB);
  EXPECT_EQ(GetFocus(), item(4));
  press(VK_DOWN);
  EXPECT_EQ(GetFocus(), item(5));
  press(VK_DOWN);
  EXPECT_EQ(GetFocus(), item(1));
  press(VK_UP);
  EXPECT_EQ(GetFocus(), item(5));
  // The keys were the dialog's: no control saw them.
  EXPECT_TRUE(takeControlKeys().empty());
  user::keyEvent(phone(), VK_SHIFT, user::KeyAction::Down);
  press(VK_TAB);
  user::keyEvent(phone(), VK_SHIFT, user::KeyAction::Up);
  pumpPending();
  EXPECT_EQ(GetFocus(), item(4));
  EXPECT_EQ(takeControlKeys(), (std::vector<std::pair<HWND, WPARAM>>{{item(5), VK_SHIFT}}));

  // A control that asks for the arrows gets them; Tab still moves on.
  setDialogCode(item(4), DLGC_WANTARROWS);
  press(VK_DOWN);
  EXPECT_EQ(GetFocus(), item(4));
  EXPECT_EQ(takeControlKeys(), (std::vector<std::pair<HWND, WPARAM>>{{item(4), VK_DOWN}}));
  press(VK_TAB);
  EXPECT_EQ(GetFocus(), item(5));
  // One that wants every key keeps Tab as well.
  setDialogCode(item(5), DLGC_WANTALLKEYS);
  press(VK_TAB);
  EXPECT_EQ(GetFocus(), item(5));
  EXPECT_EQ(takeControlKeys(), (std::vector<std::pair<HWND, WPARAM>>{{item(5), VK_TAB}}));
}

TEST_F(DialogKeyTest, TheFocusComesBackToItsControlWhenTheDialogIsActivatedAgain) {
  press(VK_TAB);
  ASSERT_EQ(GetFocus(), item(4));
  SetActiveWindow(parent_);
  pumpPending();
  EXPECT_EQ(GetFocus(), parent_);
  SetActiveWindow(dialog_);
  pumpPending();
  EXPECT_EQ(GetFocus(), item(4));
  // Focusing the dialog itself hands the focus on as well.
  SetFocus(dialog_);
  EXPECT_EQ(GetFocus(), item(4));
  SendMessageW(dialog_, WM_NEXTDLGCTL, 0, FALSE);
  EXPECT_EQ(GetFocus(), item(5));
  SendMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(1)), TRUE);
  EXPECT_EQ(GetFocus(), item(1));
}

TEST_F(DialogKeyTest, EnterAndEscapeSendTheDialogsCommands) {
  MSG enter{item(1), WM_KEYDOWN, VK_RETURN, 1, 0, {}};
  MSG escape{item(1), WM_KEYDOWN, VK_ESCAPE, 1, 0, {}};
  EXPECT_TRUE(IsDialogMessageW(dialog_, &enter));
  EXPECT_TRUE(IsDialogMessageW(dialog_, &escape));
  EXPECT_EQ(commands_, (std::vector<WORD>{IDOK, IDCANCEL}));
  commands_.clear();

  // The default button set by DM_SETDEFID, then a focused push button.
  SendMessageW(dialog_, DM_SETDEFID, 4, 0);
  EXPECT_EQ(SendMessageW(dialog_, DM_GETDEFID, 0, 0), MAKELONG(4, DC_HASDEFID));
  EXPECT_TRUE(IsDialogMessageW(dialog_, &enter));
  setDialogCode(item(5), DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON);
  SetFocus(item(5));
  MSG onButton{item(5), WM_KEYDOWN, VK_RETURN, 1, 0, {}};
  EXPECT_TRUE(IsDialogMessageW(dialog_, &onButton));
  EXPECT_EQ(commands_, (std::vector<WORD>{4, 5}));

  // Another window's messages are not the dialog's.
  MSG elsewhere{parent_, WM_KEYDOWN, VK_RETURN, 1, 0, {}};
  EXPECT_FALSE(IsDialogMessageW(dialog_, &elsewhere));
  // Keys a dialog does not use reach the control.
  MSG letter{item(5), WM_KEYDOWN, 'A', 1, 0, {}};
  EXPECT_TRUE(IsDialogMessageW(dialog_, &letter));
  EXPECT_EQ(takeControlKeys(), (std::vector<std::pair<HWND, WPARAM>>{{item(5), 'A'}}));
}

}  // namespace
}  // namespace kelo::test
