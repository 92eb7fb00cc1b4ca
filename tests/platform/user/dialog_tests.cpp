// Dialogs made from templates: the "Dialog" class, child and top-level dialogs,
// controls by class with their font, WM_INITDIALOG and the focus, dialog units,
// the dialog procedure's answers, and the creations that fail.
#include <filesystem>

#include "dialog_fixture.h"

namespace kelo::test {
namespace {

constexpr DWORD kPage = WS_CHILD | WS_VISIBLE | DS_CONTROL;

// Control 101 has no WS_TABSTOP, so the first candidate for the focus is 102 although it comes
// second in the template. Passing a point size makes the builder add DS_SETFONT. The caller must
// keep the returned builder alive while it uses get(), which points into the builder's own
// storage.
TemplateBuilder pageTemplate() {
  TemplateBuilder builder(kPage, 0, 0, 120, 100, u"Page", 9, u"Tahoma");
  builder.control(kTestControl, 101, u"Label", 4, 4, 50, 10, 0)
      .control(kTestControl, 102, u"First", 4, 20, 50, 12, WS_TABSTOP)
      .control(kTestControl, 103, u"Second", 4, 36, 50, 12, WS_TABSTOP);
  return builder;
}

// The buffer starts zeroed, so a call that writes nothing gives an empty string.
std::u16string className(HWND window) {
  WCHAR name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

TEST_F(DialogTest, AChildDialogHoldsItsControlsAndGetsWmInitDialog) {
  LPARAM initParam = 0;
  HWND focusOffered = nullptr;
  std::vector<HFONT> fontsAtInit;
  onDialog([&](HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) -> INT_PTR {
    if (message != WM_INITDIALOG) return FALSE;
    initParam = lParam;
    // WM_INITDIALOG carries the control about to get the focus in wParam and the creation call's
    // last argument in lParam.
    focusOffered = reinterpret_cast<HWND>(wParam);
    // The fonts are read inside WM_INITDIALOG, because reading them after creation would not show
    // whether they were set in time.
    for (int id : {101, 102, 103})
      fontsAtInit.push_back(reinterpret_cast<HFONT>(SendDlgItemMessageW(dialog, id, WM_GETFONT, 0, 0)));
    return TRUE;
  });
  TemplateBuilder builder = pageTemplate();
  // The parameter is nonzero so that a lost one, left at 0, would be noticed.
  HWND page = CreateDialogIndirectParamW(nullptr, builder.get(), parent_, dialogProcedure, 0x5EED);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(className(page), u"Dialog");
  EXPECT_EQ(GetParent(page), parent_);
  EXPECT_TRUE(IsWindowVisible(page));
  EXPECT_TRUE(GetWindowLongW(page, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
  EXPECT_EQ(initParam, 0x5EED);

  HWND first = GetDlgItem(page, 102);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(className(first), kTestControl);
  EXPECT_EQ(GetDlgCtrlID(first), 102);
  WCHAR text[16] = {};
  // The count leaves out the terminator: "First" has 5 characters.
  EXPECT_EQ(GetDlgItemTextW(page, 102, text, 16), 5u);
  EXPECT_EQ(std::u16string(text), u"First");
  EXPECT_TRUE(GetWindowLongW(first, GWL_STYLE) & WS_TABSTOP);
  // The first WS_TABSTOP control was offered and, for TRUE, took the focus.
  EXPECT_EQ(focusOffered, first);
  EXPECT_EQ(GetFocus(), first);
  // Every control had the dialog's font before WM_INITDIALOG.
  const auto font = reinterpret_cast<HFONT>(SendMessageW(page, WM_GETFONT, 0, 0));
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(fontsAtInit, (std::vector<HFONT>{font, font, font}));

  // The camera finds its pages by class name.
  std::vector<HWND> dialogs;
  EnumChildWindows(
      parent_,
      [](HWND child, LPARAM found) {
        // The lambda captures nothing, as a plain callback pointer requires, so the vector travels
        // through the LPARAM.
        if (className(child) == u"Dialog") reinterpret_cast<std::vector<HWND>*>(found)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&dialogs));
  // The enumeration also visits the page's three controls, but their class is kTestControl, so
  // only the page is collected.
  EXPECT_EQ(dialogs, std::vector<HWND>{page});
  EXPECT_EQ(GetDlgItem(page, 999), nullptr);
  EXPECT_TRUE(DestroyWindow(page));
}

TEST_F(DialogTest, WmInitDialogAnsweringFalseKeepsTheFocusWhereTheProcedurePutIt) {
  onDialog([&](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
    if (message != WM_INITDIALOG) return FALSE;
    // 103 is not the default choice, 102, so the final focus tells the procedure's choice from the
    // dialog manager's.
    SetFocus(GetDlgItem(dialog, 103));
    return FALSE;
  });
  TemplateBuilder builder = pageTemplate();
  HWND page = CreateDialogIndirectParamW(nullptr, builder.get(), parent_, dialogProcedure, 0);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(GetFocus(), GetDlgItem(page, 103));
}

TEST_F(DialogTest, ATopLevelDialogIsSizedInDialogUnitsAndFocusedWhenShown) {
  onDialog([](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR { return message == WM_INITDIALOG; });
  TemplateBuilder builder(WS_POPUP | WS_CAPTION | WS_VISIBLE, 10, 20, 100, 80, u"Settings", 9, u"Tahoma");
  builder.control(kTestControl, 7, u"", 8, 16, 40, 12, WS_TABSTOP);
  HWND dialog = CreateDialogIndirectParamW(nullptr, builder.get(), parent_, dialogProcedure, 0);
  ASSERT_NE(dialog, nullptr);
  pumpPending();
  EXPECT_EQ(GetParent(dialog), parent_);  // the owner
  WCHAR title[16] = {};
  GetWindowTextW(dialog, title, 16);
  EXPECT_EQ(std::u16string(title), u"Settings");
  EXPECT_EQ(GetActiveWindow(), dialog);
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 7));

  // The template's x, y, cx and cy written as edges: 10 + 100 = 110 and 20 + 80 = 100. After
  // mapping, the differences are the size in pixels.
  RECT units{10, 20, 110, 100};
  ASSERT_TRUE(MapDialogRect(dialog, &units));
  RECT client{}, window{};
  GetClientRect(dialog, &client);
  GetWindowRect(dialog, &window);
  // The template's size is that of the client area, so the caption and borders come on top of it.
  // The position, checked further down, is that of the whole window.
  EXPECT_EQ(client.right, units.right - units.left);
  EXPECT_EQ(client.bottom, units.bottom - units.top);
  EXPECT_EQ(window.left, units.left);  // the owner's client area starts at 0, 0
  EXPECT_EQ(window.top, units.top);

  // The control's edges in the same way: 8 + 40 = 48 and 16 + 12 = 28.
  RECT controlUnits{8, 16, 48, 28};
  MapDialogRect(dialog, &controlUnits);
  RECT control{};
  GetWindowRect(GetDlgItem(dialog, 7), &control);
  // GetWindowRect answers in screen coordinates while the template places controls relative to the
  // client area, so the client origin is subtracted.
  POINT origin{0, 0};
  ClientToScreen(dialog, &origin);
  EXPECT_EQ(control.left - origin.x, controlUnits.left);
  EXPECT_EQ(control.top - origin.y, controlUnits.top);
  EXPECT_EQ(control.right - control.left, controlUnits.right - controlUnits.left);
  EXPECT_EQ(control.bottom - control.top, controlUnits.bottom - controlUnits.top);
}

// One dialog has a font of its own and the other none, to cover both sources of the units. No
// handler is set, so neither dialog's messages are handled by the test.
TEST_F(DialogTest, DialogUnitsComeFromTheFontsAverageWidthAndHeight) {
  TemplateBuilder withFont(kPage, 0, 0, 50, 50, u"", 12, u"Tahoma");
  TemplateBuilder systemFont(kPage, 0, 0, 50, 50);
  HWND large = CreateDialogIndirectParamW(nullptr, withFont.get(), parent_, dialogProcedure, 0);
  HWND plain = CreateDialogIndirectParamW(nullptr, systemFont.get(), parent_, dialogProcedure, 0);
  ASSERT_TRUE(large && plain);

  HDC dc = GetDC(nullptr);
  TEXTMETRICW metrics{};
  // The font is selected only for measuring. The old one must go back before the DC is released,
  // since the font belongs to the dialog.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(large, WM_GETFONT, 0, 0)));
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  ASSERT_GT(metrics.tmAveCharWidth, 0);

  // A horizontal unit is a quarter of the average character width and a vertical one an eighth of
  // the height. So 4 and 8 map to exactly one width and one height, and 400 and 800 to a hundred
  // of each, where a rounding error per unit would show.
  RECT rect{4, 8, 400, 800};
  ASSERT_TRUE(MapDialogRect(large, &rect));
  EXPECT_EQ(rect.left, metrics.tmAveCharWidth);
  EXPECT_EQ(rect.top, metrics.tmHeight);
  EXPECT_EQ(rect.right, 100 * metrics.tmAveCharWidth);
  EXPECT_EQ(rect.bottom, 100 * metrics.tmHeight);

  // Without DS_SETFONT: the system font's units, and no font to hand out.
  const LONG base = GetDialogBaseUnits();
  // Again 4 and 8, which give one whole base unit each: the width in the low word, the height in
  // the high word.
  RECT plainRect{4, 8, 4, 8};
  ASSERT_TRUE(MapDialogRect(plain, &plainRect));
  EXPECT_EQ(plainRect.left, LOWORD(base));
  EXPECT_EQ(plainRect.top, HIWORD(base));
  EXPECT_EQ(SendMessageW(plain, WM_GETFONT, 0, 0), 0);
  EXPECT_FALSE(MapDialogRect(parent_, &plainRect));  // not a dialog
}

TEST_F(DialogTest, TheProcedureAnswersThroughDwlMsgResultExceptForColoursAndInit) {
  HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  // Captured by reference, so the test can change the procedure's answer while the page exists.
  bool handleColour = true;
  onDialog([&](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
    switch (message) {
      case WM_NOTIFY:
        // TRUE only says that the message was handled; the value the sender gets is the one stored
        // here.
        SetWindowLongW(dialog, DWL_MSGRESULT, 1234);
        return TRUE;
      case WM_APP:
        SetWindowLongW(dialog, DWL_MSGRESULT, 99);
        return FALSE;  // not handled: the default answer counts
      case WM_CTLCOLORSTATIC:
        // For the colour messages the return value is itself the answer, so the brush is returned
        // directly and FALSE asks for the default one.
        return handleColour ? reinterpret_cast<INT_PTR>(black) : FALSE;
      default:
        return FALSE;
    }
  });
  TemplateBuilder builder = pageTemplate();
  HWND page = CreateDialogIndirectParamW(nullptr, builder.get(), parent_, dialogProcedure, 0);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(GetWindowLongW(page, DWL_DLGPROC), reinterpret_cast<LONG_PTR>(&dialogProcedure));
  // The same three fields in the same order as NMHDR, which is what WM_NOTIFY's lParam points to.
  struct {
    HWND from;
    UINT_PTR id;
    UINT code;
  } header{GetDlgItem(page, 102), 102, 0};
  EXPECT_EQ(SendMessageW(page, WM_NOTIFY, 102, reinterpret_cast<LPARAM>(&header)), 1234);
  // The stored 99 must not leak out: after FALSE the sender gets the default procedure's 0.
  EXPECT_EQ(SendMessageW(page, WM_APP, 0, 0), 0);
  HDC dc = GetDC(page);
  EXPECT_EQ(SendMessageW(page, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), 0), reinterpret_cast<LRESULT>(black));
  handleColour = false;
  // With the procedure declining, the default brush is the white one, which cannot be confused
  // with the black one above.
  EXPECT_EQ(SendMessageW(page, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), 0),
            reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH)));
  ReleaseDC(page, dc);
}

TEST_F(DialogTest, AControlOfAClassThatDoesNotExistFailsTheDialogWithADebugLine) {
  bool initialised = false;
  onDialog([&](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR {
    // Accumulates over all messages, so one WM_INITDIALOG anywhere in the sequence is enough to
    // set it.
    initialised |= message == WM_INITDIALOG;
    return FALSE;
  });
  TemplateBuilder builder = pageTemplate();
  // The unknown class comes fourth, after three valid controls, so the failure happens with part
  // of the dialog possibly built.
  builder.control(u"NoSuchControlClass", 104, u"", 0, 0, 10, 10, 0);
  // Cleared first, so that the code read below comes from this call.
  SetLastError(0);
  EXPECT_EQ(CreateDialogIndirectParamW(nullptr, builder.get(), parent_, dialogProcedure, 0), nullptr);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_CANNOT_FIND_WND_CLASS});
  EXPECT_FALSE(initialised);
  EXPECT_EQ(GetWindow(parent_, GW_CHILD), nullptr);  // nothing is left behind
  EXPECT_TRUE(logged("NoSuchControlClass"));
  // The modal call fails as well.
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, builder.get(), parent_, dialogProcedure, 0), -1);
  EXPECT_TRUE(IsWindowEnabled(parent_));
}

TEST_F(DialogTest, TheIndirectCallsRefuseNoTemplate) {
  EXPECT_EQ(CreateDialogIndirectParamW(nullptr, nullptr, parent_, dialogProcedure, 0), nullptr);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, nullptr, parent_, dialogProcedure, 0), -1);
  // A template looked up by name fails with a different error from a null template pointer.
  EXPECT_EQ(CreateDialogParamW(nullptr, u"named", parent_, dialogProcedure, 0), nullptr);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_RESOURCE_NAME_NOT_FOUND});
}

// Puts the module into the phone's Windows directory and loads it by its bare name, so the copy
// must come before LoadLibraryW. copy_file is given no overwrite option and throws if the target
// exists, so the phone's root must not hold the module yet.
class ModuleDialogTest : public DialogTest {
 protected:
  ModuleDialogTest() {
    std::filesystem::create_directories(phone_.root() / "Windows");
    std::filesystem::copy_file(std::filesystem::path(KELO_USER_TEST_MODULE_DIR) / "UserDialogs.dll",
                               phone_.root() / "Windows" / "UserDialogs.dll");
    module_ = LoadLibraryW(u"UserDialogs.dll");
    EXPECT_NE(module_, nullptr);
  }
  // Runs before the base destructors, so the module is released while the rest of the fixture
  // still exists.
  ~ModuleDialogTest() override { FreeLibrary(module_); }
  HMODULE module_ = nullptr;
};

TEST_F(ModuleDialogTest, APageFromTheModulesResourcesIsAChildDialog) {
  onDialog([](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR { return message == WM_INITDIALOG; });
  HWND page = CreateDialogParamW(module_, MAKEINTRESOURCE(200), parent_, dialogProcedure, 0);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(className(page), u"Dialog");
  EXPECT_EQ(GetParent(page), parent_);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, 302)));
  EXPECT_EQ(GetFocus(), GetDlgItem(page, 301));
  // Tab goes from 301 straight to 303 because 302 is disabled.
  EXPECT_EQ(GetNextDlgTabItem(page, GetDlgItem(page, 301), FALSE), GetDlgItem(page, 303));
  // The module has no dialog 201. The creation fails, and the debug line names the id that was
  // asked for.
  EXPECT_EQ(CreateDialogParamW(module_, MAKEINTRESOURCE(201), parent_, dialogProcedure, 0), nullptr);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_RESOURCE_NAME_NOT_FOUND});
  EXPECT_TRUE(logged("dialog 201 is not in the module"));
}

TEST_F(ModuleDialogTest, TheSameTemplateRunsAsAModalBoxOfItsOwn) {
  LONG_PTR style = 0;
  HWND owner = nullptr;
  onDialog([&](HWND dialog, UINT message, WPARAM, LPARAM lParam) -> INT_PTR {
    if (message != WM_INITDIALOG) return FALSE;
    style = GetWindowLongW(dialog, GWL_STYLE);
    owner = GetParent(dialog);
    // The result is built from the creation parameter, 41 + 1 = 42, so one number checks both the
    // way in and the way out.
    EndDialog(dialog, lParam + 1);
    return TRUE;
  });
  EXPECT_EQ(DialogBoxParamW(module_, MAKEINTRESOURCE(200), parent_, dialogProcedure, 41), 42);
  // Template 200 gives a child page in the test above. A modal box needs an owner and not a
  // parent, so here the window is a popup, and GetParent reports the owner.
  EXPECT_FALSE(style & WS_CHILD);
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_EQ(owner, parent_);
  // A missing template gives -1 here, where the modeless call gives a null window.
  EXPECT_EQ(DialogBoxParamW(module_, MAKEINTRESOURCE(201), parent_, dialogProcedure, 0), -1);
}

}  // namespace
}  // namespace kelo::test
