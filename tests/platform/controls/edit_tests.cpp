// The single-line edit control: typing, limits, ES_NUMBER, selection and
// caret keys, EN_CHANGE and the text messages.
#include <string>

#include "controls_fixture.h"
#include "user/input.h"

namespace kelo::test {
namespace {

using EditTest = ControlsTest;

// The parent is a borderless popup at 0,0, so these client coordinates are screen coordinates too,
// and tap(20, 20) lands inside the box.
constexpr RECT kBox{10, 10, 200, 32};

std::u16string textOf(HWND edit) {
  WCHAR buffer[256];
  // Room for 255 characters and the terminator; longer text comes back cut.
  const int length = GetWindowTextW(edit, buffer, 256);
  return std::u16string(buffer, static_cast<size_t>(length));
}

std::pair<DWORD, DWORD> selection(HWND edit) {
  DWORD start = 0, end = 0;
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return {start, end};
}

TEST_F(EditTest, ANumberFieldWithALimitTakesOnlyDigitsUpToTheLimit) {
  HWND edit = control(WC_EDITW, ES_LEFT | ES_NUMBER | ES_AUTOHSCROLL, kBox);
  SendMessageW(edit, EM_LIMITTEXT, 4, 0);
  EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 4);
  tap(20, 20);
  ASSERT_EQ(GetFocus(), edit);
  // Reading the codes also empties the log, so the next comparison sees typing alone.
  EXPECT_EQ(commands(), std::vector<int>{EN_SETFOCUS});
  const uint32_t beeps = user::beepCount(phone());
  type(u"12a3");
  EXPECT_EQ(textOf(edit), u"123");
  EXPECT_EQ(user::beepCount(phone()), beeps + 1);  // the letter was refused
  // Three pairs for the three digits; the refused letter beeps but sends nothing.
  EXPECT_EQ(commands(), (std::vector<int>{EN_UPDATE, EN_CHANGE, EN_UPDATE, EN_CHANGE, EN_UPDATE, EN_CHANGE}));
  type(u"45");
  EXPECT_EQ(textOf(edit), u"1234");
  // The 4 fills the last place and sends the pair; the 5 meets the limit and gives EN_MAXTEXT with
  // no update or change.
  EXPECT_EQ(commands(), (std::vector<int>{EN_UPDATE, EN_CHANGE, EN_MAXTEXT}));
  EXPECT_EQ(selection(edit), (std::pair<DWORD, DWORD>{4, 4}));
  // Backspace makes room again.
  type(u"\b9");
  // The backspace removes the 4 and leaves three characters, so the 9 fits as the fourth.
  EXPECT_EQ(textOf(edit), u"1239");
}

TEST_F(EditTest, SetTextChangesTheTextWithEnChangeAndIgnoresTheLimit) {
  HWND edit = control(WC_EDITW, ES_LEFT | ES_AUTOHSCROLL, kBox);
  EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 32767);
  SendMessageW(edit, EM_LIMITTEXT, 3, 0);
  EXPECT_TRUE(SetWindowTextW(edit, u"123456"));
  EXPECT_EQ(notes(), (std::vector<Note>{{WM_COMMAND, EN_UPDATE, 100, edit}, {WM_COMMAND, EN_CHANGE, 100, edit}}));
  EXPECT_EQ(textOf(edit), u"123456");
  EXPECT_EQ(SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0), 6);
  WCHAR small[4];
  // The size of 4 includes the terminator, so three characters are copied and 3 is returned.
  EXPECT_EQ(SendMessageW(edit, WM_GETTEXT, 4, reinterpret_cast<LPARAM>(small)), 3);
  EXPECT_EQ(std::u16string(small), u"123");
  EXPECT_EQ(selection(edit), (std::pair<DWORD, DWORD>{0, 0}));
  // A limit of 0 asks for the largest limit, not for an empty field.
  SendMessageW(edit, EM_LIMITTEXT, 0, 0);
  EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 0x7FFFFFFE);
}

TEST_F(EditTest, SetSelPlacesTheCaretAndTheSelection) {
  struct Case {
    WPARAM start;
    LPARAM end;
    DWORD low, high;
  };
  const Case cases[] = {
      {0, -1, 0, 5},                                    // everything
      {1, 3, 1, 3},                                     //
      {4, 2, 2, 4},                                     // backwards
      {2, 99, 2, 5},                                    // clamped
      {static_cast<WPARAM>(-1), 0, 5, 5},               // -1: no selection, the caret stays
  };
  HWND edit = control(WC_EDITW, ES_AUTOHSCROLL, kBox, 100, u"abcde");
  for (const Case& c : cases) {
    // Puts the caret at the end before each case. The -1 row expects 5, 5 because of this;
    // otherwise its result would hang on the row before.
    SendMessageW(edit, EM_SETSEL, 5, 5);
    SendMessageW(edit, EM_SETSEL, c.start, c.end);
    EXPECT_EQ(selection(edit), (std::pair<DWORD, DWORD>{c.low, c.high})) << c.start << ", " << c.end;
    // With null pointers the answer is packed into the result, start in the low word and end in
    // the high word: the backwards case 4, 2 gives MAKELONG(2, 4).
    EXPECT_EQ(SendMessageW(edit, EM_GETSEL, 0, 0), MAKELONG(c.low, c.high));
  }
  // Moving the selection sends the parent no WM_COMMAND.
  EXPECT_TRUE(commands().empty());
  // Typing replaces the selection; EM_REPLACESEL too.
  SetFocus(edit);
  SendMessageW(edit, EM_SETSEL, 1, 4);
  // Positions 1 to 4 cover "bcd", so the X leaves "aXe".
  type(u"X");
  EXPECT_EQ(textOf(edit), u"aXe");
  SendMessageW(edit, EM_SETSEL, 0, 1);
  SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"12"));
  EXPECT_EQ(textOf(edit), u"12Xe");
  // The "a" gave way to "12", and the caret stands after the inserted text.
  EXPECT_EQ(selection(edit), (std::pair<DWORD, DWORD>{2, 2}));
}

TEST_F(EditTest, CaretKeysMoveAndDelete) {
  struct Case {
    std::vector<UINT> keys;
    std::u16string typed;  // after the keys
    std::u16string text;
    DWORD caret;
  };
  // The caret starts at 3. In the second row two steps left bring it to 1, and the typed dash
  // moves it to 2. The last two rows push against the ends: Left at 0 stays there, so Delete takes
  // the "a", and Right at 3 stays there, so Delete finds nothing to remove.
  const Case cases[] = {
      {{VK_HOME}, u"<", u"<abc", 1},
      {{VK_LEFT, VK_LEFT}, u"-", u"a-bc", 2},
      {{VK_HOME, VK_RIGHT, VK_DELETE}, u"", u"ac", 1},
      {{VK_END, VK_LEFT}, u"\b", u"ac", 1},
      {{VK_HOME, VK_LEFT, VK_DELETE}, u"", u"bc", 0},
      {{VK_END, VK_RIGHT, VK_DELETE}, u"", u"abc", 3},
  };
  for (const Case& c : cases) {
    HWND edit = control(WC_EDITW, ES_AUTOHSCROLL, kBox, 100, u"abc");
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 3, 3);
    for (UINT vk : c.keys) key(vk);
    type(c.typed);
    EXPECT_EQ(textOf(edit), c.text);
    // Nothing is selected at this point, so the end of the selection is the caret.
    EXPECT_EQ(selection(edit).second, c.caret);
    DestroyWindow(edit);
  }
}

TEST_F(EditTest, WithoutAutoHScrollTheTextStopsAtTheBoxEdge) {
  HWND narrow = control(WC_EDITW, ES_LEFT, {10, 10, 50, 32});
  SetFocus(narrow);
  // Throws away the focus notification so that the codes below come from typing.
  notes();
  type(u"WWWWWWWWWW");
  const std::u16string kept = textOf(narrow);
  // How many letters fit in the 40 pixel box depends on the font, so the test asks for some but
  // not all ten.
  EXPECT_LT(kept.size(), 10u);
  EXPECT_FALSE(kept.empty());
  std::vector<int> codes = commands();
  EXPECT_EQ(codes.back(), EN_MAXTEXT);
  HWND scrolling = control(WC_EDITW, ES_LEFT | ES_AUTOHSCROLL, {10, 40, 50, 62});
  SetFocus(scrolling);
  type(u"WWWWWWWWWW");
  EXPECT_EQ(textOf(scrolling), u"WWWWWWWWWW");
  // The text scrolled: its start went out on the left, its end is in the box.
  auto x = [&](WPARAM index) { return static_cast<SHORT>(LOWORD(SendMessageW(scrolling, EM_POSFROMCHAR, index, 0))); };
  // x() reads the low word as signed, so a character scrolled out on the left gives a negative
  // number. The last W, index 9, has to start within the box's width of 40.
  EXPECT_LT(x(0), 0);
  EXPECT_GT(x(9), 0);
  EXPECT_LT(x(9), 40);
  key(VK_HOME);
  EXPECT_GT(x(0), 0);
  // Index 10 is one past the last character and has no position.
  EXPECT_EQ(SendMessageW(scrolling, EM_POSFROMCHAR, 10, 0), -1);
}

TEST_F(EditTest, AReadOnlyEditRefusesTypingButNotSetText) {
  HWND edit = control(WC_EDITW, ES_READONLY | ES_AUTOHSCROLL, kBox, 100, u"fixed");
  SetFocus(edit);
  notes();
  type(u"x\b");
  key(VK_DELETE);
  EXPECT_EQ(textOf(edit), u"fixed");
  // Refused keys leave no trace, not even EN_UPDATE; the earlier notes() call removed the focus
  // code.
  EXPECT_EQ(commands(), std::vector<int>{});
  SetWindowTextW(edit, u"new");
  EXPECT_EQ(textOf(edit), u"new");
  EXPECT_EQ(SendMessageW(edit, WM_GETDLGCODE, 0, 0), DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS);
}

TEST_F(EditTest, FocusComesAndGoesWithNotifications) {
  HWND edit = control(WC_EDITW, ES_AUTOHSCROLL, kBox);
  // Both boxes exist before the first tap, because control() would clear the notes of that tap.
  HWND other = control(WC_EDITW, ES_AUTOHSCROLL, {10, 50, 200, 72}, 101);
  tap(20, 20);
  tap(20, 60);
  EXPECT_EQ(GetFocus(), other);
  EXPECT_EQ(notes(), (std::vector<Note>{{WM_COMMAND, EN_SETFOCUS, 100, edit},
                                        {WM_COMMAND, EN_KILLFOCUS, 100, edit},
                                        {WM_COMMAND, EN_SETFOCUS, 101, other}}));
  // The focused box is framed in blue.
  EXPECT_EQ(pixel(10, 60), kBlue565);
  EXPECT_NE(pixel(10, 20), kBlue565);
}

}  // namespace
}  // namespace kelo::test
