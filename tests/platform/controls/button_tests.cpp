// Push buttons, check boxes and radio buttons: clicks by stylus, keys and
// BM_CLICK, check states, and the look of focus and of a disabled button.
#include "controls_fixture.h"

namespace kelo::test {
namespace {

using ButtonTest = ControlsTest;

// Puts one or a few buttons on the fixture's parent, works them by stylus, key or message, and
// then compares the commands the parent received and the state the button reports. Reading the
// commands also empties their log, so successive checks in one test each cover only the latest
// action. Taps are given as fixed points, which must lie inside the rectangle used for the button.
constexpr RECT kButton{20, 20, 120, 50};

TEST_F(ButtonTest, APushButtonIsClickedByTapEnterSpaceAndBmClick) {
  struct Case {
    const char* name;
    // Each way of clicking is a function over the fixture and the button. The key cases must set
    // the focus first, while the tap and BM_CLICK need no such step.
    std::function<void(ButtonTest&, HWND)> act;
  };
  const Case cases[] = {
      {"tap", [](ButtonTest& t, HWND) { t.tap(50, 30); }},
      {"enter", [](ButtonTest& t, HWND b) { SetFocus(b); t.key(VK_RETURN); }},
      {"space", [](ButtonTest& t, HWND b) { SetFocus(b); t.key(VK_SPACE); }},
      {"BM_CLICK", [](ButtonTest&, HWND b) { SendMessageW(b, BM_CLICK, 0, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND button = control(WC_BUTTONW, BS_PUSHBUTTON, kButton, 7, u"OK");
    c.act(*this, button);
    EXPECT_EQ(notes(), (std::vector<Note>{{WM_COMMAND, BN_CLICKED, 7, button}}));
    // All cases share one place and one id, so the old button has to go before the next tap.
    DestroyWindow(button);
  }
}

TEST_F(ButtonTest, AStylusDraggedOffTheButtonBeforeItsReleaseDoesNotClick) {
  HWND button = control(WC_BUTTONW, BS_PUSHBUTTON, kButton, 7, u"OK");
  // The first argument is the phase: 0 puts the stylus down, 1 moves it, 2 lifts it.
  stylus(0, 50, 30);
  EXPECT_EQ(GetFocus(), button);  // a tap gives the focus
  EXPECT_TRUE(SendMessageW(button, BM_GETSTATE, 0, 0) & BST_PUSHED);
  stylus(1, 200, 200);
  // The button lets go as soon as the stylus leaves it, before the release.
  EXPECT_FALSE(SendMessageW(button, BM_GETSTATE, 0, 0) & BST_PUSHED);
  stylus(2, 200, 200);
  EXPECT_TRUE(commands().empty());
}

TEST_F(ButtonTest, AnAutoCheckBoxTogglesOnTapAndKeyThenTellsItsParent) {
  HWND box = control(WC_BUTTONW, BS_AUTOCHECKBOX, kButton, 8, u"Stamp");
  EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  // -1 is no check state, so the test also fails if the parent is never told.
  int checkWhenTold = -1;
  onParent([&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_COMMAND) checkWhenTold = static_cast<int>(SendMessageW(box, BM_GETCHECK, 0, 0));
    return std::nullopt;
  });
  tap(30, 35);
  EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(checkWhenTold, BST_CHECKED);
  EXPECT_EQ(commands(), std::vector<int>{BN_CLICKED});
  key(VK_SPACE);
  EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(commands(), std::vector<int>{BN_CLICKED});
  // BM_SETCHECK tells nobody.
  SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_TRUE(commands().empty());
}

TEST_F(ButtonTest, APlainCheckBoxLeavesItsStateToTheProgram) {
  HWND box = control(WC_BUTTONW, BS_CHECKBOX, kButton, 8, u"Stamp");
  tap(30, 35);
  EXPECT_EQ(commands(), std::vector<int>{BN_CLICKED});
  // The click is reported, but without the AUTO style the box does not check itself.
  EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  // A push button has no check state.
  HWND push = control(WC_BUTTONW, BS_PUSHBUTTON, {20, 60, 120, 90}, 9, u"Go");
  SendMessageW(push, BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_EQ(SendMessageW(push, BM_GETCHECK, 0, 0), BST_UNCHECKED);
}

TEST_F(ButtonTest, AnAutoRadioButtonUnchecksTheOthersOfItsGroup) {
  HWND first = control(WC_BUTTONW, BS_AUTORADIOBUTTON | WS_GROUP, {10, 10, 100, 30}, 1, u"one");
  HWND second = control(WC_BUTTONW, BS_AUTORADIOBUTTON, {10, 40, 100, 60}, 2, u"two");
  HWND other = control(WC_BUTTONW, BS_AUTORADIOBUTTON | WS_GROUP, {10, 70, 100, 90}, 3, u"other group");
  SendMessageW(first, BM_SETCHECK, BST_CHECKED, 0);
  SendMessageW(other, BM_SETCHECK, BST_CHECKED, 0);
  // This hits the second button. WS_GROUP on the first and third makes one and two a group, so the
  // third keeps its check.
  tap(20, 50);
  EXPECT_EQ(SendMessageW(first, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessageW(second, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageW(other, BM_GETCHECK, 0, 0), BST_CHECKED);
  // Neither BM_SETCHECK nor the unchecking of the first button is reported.
  EXPECT_EQ(notes(), (std::vector<Note>{{WM_COMMAND, BN_CLICKED, 2, second}}));
}

TEST_F(ButtonTest, FocusShowsABlueMarkAndDisablingTurnsTheFaceGrey) {
  HWND button = control(WC_BUTTONW, BS_PUSHBUTTON, kButton, 7, u"OK");
  const int x = kButton.left + 2, y = (kButton.top + kButton.bottom) / 2;  // just inside the frame
  EXPECT_NE(pixel(x, y), kBlue565);
  SetFocus(button);
  EXPECT_EQ(pixel(x, y), kBlue565);
  // Sampled at (26, 24) while still enabled, as the reference for the disabled face.
  const uint16_t face = pixel(kButton.left + 6, kButton.top + 4);
  SetFocus(parent_);
  EnableWindow(button, FALSE);
  EXPECT_NE(pixel(kButton.left + 6, kButton.top + 4), face);
  SetWindowTextW(button, u"Cancel");
  WCHAR text[16];
  // The length comes back without the terminator.
  EXPECT_EQ(GetWindowTextW(button, text, 16), 6);
}

}  // namespace
}  // namespace kelo::test
