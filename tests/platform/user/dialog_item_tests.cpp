// The calls that address a dialog's controls by id: texts, numbers, buttons.
#include <climits>

#include "dialog_fixture.h"

namespace kelo::test {
namespace {

// The page has one control, id 10; the tests use id 77 as one that does not exist. No handler is
// installed, so the dialog procedure answers FALSE to everything.
class DialogItemTest : public DialogTest {
 protected:
  DialogItemTest() {
    builder_.control(kTestControl, 10, u"", 0, 0, 40, 10, WS_TABSTOP);
    page_ = CreateDialogIndirectParamW(nullptr, builder_.get(), parent_, dialogProcedure, 0);
    EXPECT_NE(page_, nullptr);
  }
  TemplateBuilder builder_{WS_CHILD | WS_VISIBLE | DS_CONTROL, 0, 0, 100, 100};
  HWND page_ = nullptr;
};

TEST_F(DialogItemTest, GetDlgItemIntTranslatesOnlyWholeNumbersInRange) {
  struct Case {
    const char16_t* text;
    BOOL isSigned;
    UINT value;
    BOOL translated;
  };
  // The cases sit on both sides of the limits: 4294967295 is the largest unsigned value and
  // 4294967296 is one too many, while signed numbers run from -2147483648 to 2147483647. Spaces
  // are accepted around a number but not inside it, and a refused text gives 0.
  const Case cases[] = {
      {u"123", FALSE, 123, TRUE},
      {u"  42  ", FALSE, 42, TRUE},
      {u"0", TRUE, 0, TRUE},
      {u"-45", TRUE, static_cast<UINT>(-45), TRUE},
      {u"-45", FALSE, 0, FALSE},  // no sign for an unsigned number
      {u"4294967295", FALSE, UINT_MAX, TRUE},
      {u"4294967296", FALSE, 0, FALSE},
      {u"99999999999999999999999", FALSE, 0, FALSE},
      {u"2147483647", TRUE, INT_MAX, TRUE},
      {u"2147483648", TRUE, 0, FALSE},
      {u"-2147483648", TRUE, static_cast<UINT>(INT_MIN), TRUE},
      {u"-2147483649", TRUE, 0, FALSE},
      {u"12a", FALSE, 0, FALSE},
      {u"x1", TRUE, 0, FALSE},
      {u"1 2", FALSE, 0, FALSE},
      {u"+5", TRUE, 0, FALSE},
      {u"-", TRUE, 0, FALSE},
      {u"", FALSE, 0, FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    ASSERT_TRUE(SetDlgItemTextW(page_, 10, c.text));
    // Starts as neither TRUE nor FALSE, so a call that leaves it unwritten fails the check below.
    BOOL translated = 2;
    EXPECT_EQ(GetDlgItemInt(page_, 10, &translated, c.isSigned), c.value);
    EXPECT_EQ(translated, c.translated);
  }
  BOOL translated = TRUE;
  EXPECT_EQ(GetDlgItemInt(page_, 77, &translated, FALSE), 0u);  // no such control
  EXPECT_FALSE(translated);
  // The flag pointer may be null. The control still holds the last case's empty text, hence 0.
  EXPECT_EQ(GetDlgItemInt(page_, 10, nullptr, FALSE), 0u);
}

TEST_F(DialogItemTest, SetDlgItemIntWritesSignedAndUnsignedNumbers) {
  WCHAR text[16];
  ASSERT_TRUE(SetDlgItemInt(page_, 10, static_cast<UINT>(-17), TRUE));
  GetDlgItemTextW(page_, 10, text, 16);
  EXPECT_EQ(std::u16string(text), u"-17");
  // The same bits read without a sign: 4294967296 - 17 = 4294967279.
  ASSERT_TRUE(SetDlgItemInt(page_, 10, static_cast<UINT>(-17), FALSE));
  GetDlgItemTextW(page_, 10, text, 16);
  EXPECT_EQ(std::u16string(text), u"4294967279");
  EXPECT_FALSE(SetDlgItemInt(page_, 77, 1, FALSE));
  // A marker, to show that a failed read still empties the buffer.
  text[0] = u'x';
  EXPECT_EQ(GetDlgItemTextW(page_, 77, text, 16), 0u);
  EXPECT_EQ(text[0], u'\0');
  // A short buffer takes what fits.
  SetDlgItemTextW(page_, 10, u"abcdef");
  // Four characters of room include the terminator, so three are copied and counted.
  EXPECT_EQ(GetDlgItemTextW(page_, 10, text, 4), 3u);
  EXPECT_EQ(std::u16string(text), u"abc");
}

TEST_F(DialogItemTest, ButtonsAreCheckedThroughTheirMessages) {
  // No check was set yet; the control's missing property reads as 0, which is BST_UNCHECKED.
  EXPECT_EQ(IsDlgButtonChecked(page_, 10), UINT{BST_UNCHECKED});
  EXPECT_TRUE(CheckDlgButton(page_, 10, BST_CHECKED));
  EXPECT_EQ(IsDlgButtonChecked(page_, 10), UINT{BST_CHECKED});
  EXPECT_EQ(SendDlgItemMessageW(page_, 10, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_FALSE(CheckDlgButton(page_, 77, BST_CHECKED));
  EXPECT_EQ(SendDlgItemMessageW(page_, 77, BM_GETCHECK, 0, 0), 0);
}

}  // namespace
}  // namespace kelo::test
