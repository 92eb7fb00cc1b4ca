// Resources of a loaded module: LoadStringW's size rules, the language rule,
// menus, dialog templates and raw data. The test module's scripts are in
// test_module/.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "module_fixture.h"
#include "modules/module_table.h"
#include "modules/resources.h"
#include "phone/phone.h"
#include "strings/unicode.h"
#include "windows.h"

namespace kelo::test {
namespace {

// Looks up texts, menus, dialogs and raw data in KeloTest.dll, both through the Win32 calls and
// through the platform's own find functions. The fixture holds one reference to the module, and
// its text() helper loads a string and checks the reported length on the way. Language tests write
// the CurLang registry value with setLanguage() and look up again without reloading the module, so
// the choice is made at lookup time. Error checks read the thread's last error through this
// helper, usually after clearing it.
DWORD lastError() { return threadContext().lastError; }

class ResourceTest : public ModuleTest {
 protected:
  ResourceTest() : module_(LoadLibraryW(u"KeloTest.dll")) {}
  ~ResourceTest() override {
    // Skipped after a failed load, or when a test has already unloaded the module and cleared the
    // member.
    if (module_) FreeLibrary(module_);
  }

  // Sets the phone's user-interface language, as the settings program does.
  void setLanguage(DWORD language) {
    HKEY key = nullptr;
    // Creating a key that exists just opens it, so a test can call this repeatedly. A failed
    // ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"MUI", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, u"CurLang", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&language),
                             sizeof language),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  std::string text(UINT id) {
    std::array<WCHAR, 300> buffer;
    // With no zeros in the buffer beforehand, the terminator that wcslen finds must come from the
    // call.
    buffer.fill(u'#');
    const int length = LoadStringW(module_, id, buffer.data(), static_cast<int>(buffer.size()));
    EXPECT_EQ(static_cast<size_t>(length), wcslen(buffer.data()));
    return toUtf8(buffer.data());
  }

  HMODULE module_;
};

TEST_F(ResourceTest, LoadStringCopiesWhatFitsAndTerminates) {
  ASSERT_NE(module_, nullptr);
  struct Case {
    int max;
    int result;
    std::string stored;
  };
  // The size includes the terminator: 6 holds all of "Hello", 5 leaves room for "Hell". The result
  // is the number of characters stored, so a cut text returns 4 for size 5, not 5.
  const Case cases[] = {
      {300, 5, "Hello"},
      {6, 5, "Hello"},
      {5, 4, "Hell"},
      {2, 1, "H"},
      {1, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max);
    // One element more than the largest size, so buffer[300] can be checked.
    std::array<WCHAR, 301> buffer;
    buffer.fill(u'#');
    EXPECT_EQ(LoadStringW(module_, 100, buffer.data(), c.max), c.result);
    EXPECT_EQ(toUtf8(buffer.data()), c.stored);
    EXPECT_EQ(buffer[static_cast<size_t>(c.max)], u'#');  // nothing written past the size given
  }
}

TEST_F(ResourceTest, LoadStringWithoutABufferSizeGivesTheTextItself) {
  ASSERT_NE(module_, nullptr);
  const WCHAR* pointer = nullptr;
  // With size 0 the buffer argument is really the address of a pointer, which the call sets to the
  // text instead of copying it. The result is the full length, here 15 characters.
  EXPECT_EQ(LoadStringW(module_, 101, reinterpret_cast<LPWSTR>(&pointer), 0), 15);
  ASSERT_NE(pointer, nullptr);
  EXPECT_EQ(toUtf8(pointer), "Only in English");
}

TEST_F(ResourceTest, AMissingTextIsAnEmptyString) {
  ASSERT_NE(module_, nullptr);
  struct Case {
    HMODULE module;
    UINT id;
    DWORD error;
  };
  HMODULE plain = LoadLibraryW(u"KeloPlain.dll");
  ASSERT_NE(plain, nullptr);
  // An empty text counts as missing. 0x10064 has 0x64, which is 100, in its low 16 bits, so
  // cutting the id down would wrongly find "Hello".
  const Case cases[] = {
      {module_, 999, ERROR_RESOURCE_NAME_NOT_FOUND},
      {module_, 103, ERROR_RESOURCE_NAME_NOT_FOUND},   // defined as ""
      {module_, 0x10064, ERROR_RESOURCE_NAME_NOT_FOUND},  // beyond 16 bits, not text 100
      {plain, 100, ERROR_RESOURCE_NAME_NOT_FOUND},       // a module without resources
      {nullptr, 100, ERROR_INVALID_HANDLE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    WCHAR buffer[8] = {u'#', u'#'};
    threadContext().lastError = 0;
    EXPECT_EQ(LoadStringW(c.module, c.id, buffer, 8), 0);
    // The '#' put there before the call must be gone: a caller that ignores the result still gets
    // an empty string.
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(lastError(), c.error);
  }
  // A null buffer with a nonzero size can take neither characters nor a pointer, so it is refused
  // as a bad parameter.
  EXPECT_EQ(LoadStringW(module_, 100, nullptr, 8), 0);
  EXPECT_EQ(lastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  FreeLibrary(plain);
}

TEST_F(ResourceTest, EscapesAndCharactersOfTheScriptArrive) {
  ASSERT_NE(module_, nullptr);
  // The expected bytes are UTF-8, while text() checks the length in UTF-16 units. The four-byte
  // character takes two of those units.
  EXPECT_EQ(text(104), "Tab\tquote\" backslash\\ line\nbreak A\xC3\xA9 \xF0\x9F\x98\x80 caf\xC3\xA9 Caf\xC3\xA9");
}

TEST_F(ResourceTest, TheLanguageRulePicksEachTextOnItsOwn) {
  ASSERT_NE(module_, nullptr);
  struct Case {
    DWORD language;  // 0: CurLang not set
    UINT id;
    std::string expected;
  };
  // The row with 0 has to come first, because a language stays set for the rows after it. The low
  // ten bits of a LANGID are its primary language: 0x0407, 0x0807 and 0x0C07 all give 7. So
  // 0x0C07, which has no text 100 of its own, chooses between 0x0407 and 0x0807 and takes the
  // lower, "Hallo".
  const Case cases[] = {
      {0, 100, "Hello"},
      {0x0409, 100, "Hello"},
      {0x0407, 100, "Hallo"},
      {0x0407, 101, "Only in English"},      // missing in German: English
      {0x0807, 100, "Gr\xC3\xBC" "ezi"},     // exact
      {0x0807, 102, "Deutscher langer Text"},  // same primary language
      {0x0807, 101, "Only in English"},
      {0x0C07, 100, "Hallo"},                // same primary: the lowest LANGID
      {0x040C, 100, "Hello"},                // no French: English
      {0x040C, 106, "Nur auf Deutsch"},      // neither: any
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.language) + " / " + std::to_string(c.id));
    if (c.language) setLanguage(c.language);
    EXPECT_EQ(text(c.id), c.expected);
  }
}

TEST_F(ResourceTest, TheUserInterfaceLanguageComesFromTheRegistry) {
  EXPECT_EQ(GetUserDefaultUILanguage(), 0x0409);
  setLanguage(0x0407);
  EXPECT_EQ(GetUserDefaultUILanguage(), 0x0407);
  // A value that is no DWORD is taken as unset.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"MUI", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  const WCHAR german[] = u"0407";
  // Replaces the number with a string under the same name. The result must fall back to 0x0409,
  // not keep the 0x0407 set before.
  RegSetValueExW(key, u"CurLang", 0, REG_SZ, reinterpret_cast<const BYTE*>(german), sizeof german);
  RegCloseKey(key);
  EXPECT_EQ(GetUserDefaultUILanguage(), 0x0409);
}

TEST_F(ResourceTest, MenusAreTreesInThePhonesLanguage) {
  ASSERT_NE(module_, nullptr);
  const auto menu = findMenu(module_, 104);
  ASSERT_TRUE(menu);
  // Asserted, not just expected, because the lines below index into the items.
  ASSERT_EQ(menu->items.size(), 2u);
  EXPECT_EQ(toUtf8(menu->items[0].text), "Capture");
  EXPECT_EQ(menu->items[0].id, 40001);
  EXPECT_FALSE(menu->items[0].popup);

  const MenuItem& options = menu->items[1];
  EXPECT_TRUE(options.popup);
  EXPECT_EQ(toUtf8(options.text), "Options");
  // The separator counts as an item: two commands, the separator and the nested popup make four.
  ASSERT_EQ(options.items.size(), 4u);
  EXPECT_EQ(options.items[0].id, 40010);
  EXPECT_EQ(options.items[0].flags, 0x8);  // checked
  EXPECT_EQ(options.items[1].flags, 0x1);  // grayed
  EXPECT_TRUE(options.items[2].separator);
  const MenuItem& more = options.items[3];
  ASSERT_TRUE(more.popup);
  ASSERT_EQ(more.items.size(), 1u);
  EXPECT_EQ(toUtf8(more.items[0].text), "About");
  EXPECT_EQ(more.items[0].id, 40020);
  EXPECT_EQ(more.items[0].flags, 0x2);  // disabled

  // The next lookup returns the German menu as a whole. It has one item, so nothing is filled in
  // from the English tree.
  setLanguage(0x0407);
  const auto german = findMenu(module_, 104);
  ASSERT_TRUE(german);
  ASSERT_EQ(german->items.size(), 1u);
  EXPECT_EQ(toUtf8(german->items[0].text), "Aufnahme");

  EXPECT_FALSE(findMenu(module_, 999));
  EXPECT_FALSE(findMenu(nullptr, 104));
}

TEST_F(ResourceTest, DialogTemplatesKeepTheirControls) {
  ASSERT_NE(module_, nullptr);
  const auto dialog = findDialog(module_, 105);
  ASSERT_TRUE(dialog);
  constexpr uint32_t kChild = 0x40000000, kVisible = 0x10000000, kControl = 0x400, kSetFont = 0x40;
  EXPECT_EQ(dialog->style, kChild | kVisible | kControl | kSetFont);
  EXPECT_EQ(dialog->cx, 240);
  EXPECT_EQ(dialog->cy, 268);
  EXPECT_EQ(toUtf8(dialog->title), "General");
  EXPECT_EQ(dialog->pointSize, 9);
  EXPECT_EQ(toUtf8(dialog->fontFace), "Tahoma");
  // The loop below runs over the controls found but indexes the four expected rows, so a different
  // count must stop the test here.
  ASSERT_EQ(dialog->controls.size(), 4u);

  struct Expected {
    const char* className;
    uint16_t atom;
    uint16_t id;
    const char* text;
    int16_t x, y, cx, cy;
    uint32_t style;
    uint32_t exStyle;
  };
  // Predefined window classes carry an atom next to their name, while the trackbar has only a name
  // and atom 0. The rows also cover a negative x, an id of 0xFFFF and a button without the visible
  // bit, which must not be added.
  const Expected expected[] = {
      {"STATIC", 0x82, 0xFFFF, "Quality:", 6, 8, 60, 10, kChild | kVisible, 0},
      {"COMBOBOX", 0x85, 1001, "", 70, 6, 100, 60, kChild | kVisible | 0x3 | 0x00200000 | 0x00010000, 0},
      {"BUTTON", 0x80, 1002, "Sound", 6, 24, 100, 12, kChild | 0x3 | 0x00010000, 0},
      {"msctls_trackbar32", 0, 1003, "", -6, 40, 120, 16, kChild | kVisible | 0x10, 0x20000},
  };
  for (size_t i = 0; i < dialog->controls.size(); ++i) {
    SCOPED_TRACE(i);
    const DialogControl& control = dialog->controls[i];
    EXPECT_EQ(toUtf8(control.className), expected[i].className);
    EXPECT_EQ(control.classAtom, expected[i].atom);
    EXPECT_EQ(control.id, expected[i].id);
    EXPECT_EQ(toUtf8(control.text), expected[i].text);
    EXPECT_EQ(control.x, expected[i].x);
    EXPECT_EQ(control.y, expected[i].y);
    EXPECT_EQ(control.cx, expected[i].cx);
    EXPECT_EQ(control.cy, expected[i].cy);
    EXPECT_EQ(control.style, expected[i].style);
    EXPECT_EQ(control.exStyle, expected[i].exStyle);
  }
}

TEST_F(ResourceTest, RawDataReadsBackAsStored) {
  ASSERT_NE(module_, nullptr);
  std::ifstream file(std::string(KELO_TEST_DATA_DIR) + "/data.bin", std::ios::binary);
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  const std::vector<char> stored((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // A file that cannot be opened also gives an empty vector, which would leave nothing to compare.
  ASSERT_FALSE(stored.empty());
  // A number can be given as an integer in the pointer or as text after a '#'; both must find the
  // same resource.
  const LPCWSTR names[] = {MAKEINTRESOURCE(300), u"#300"};
  for (LPCWSTR name : names) {
    HRSRC resource = FindResourceW(module_, name, RT_RCDATA);
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(SizeofResource(module_, resource), stored.size());
    HGLOBAL loaded = LoadResource(module_, resource);
    ASSERT_NE(loaded, nullptr);
    const auto* bytes = static_cast<const char*>(LockResource(loaded));
    // LockResource returns only a pointer, so the length comes from the file and was compared with
    // SizeofResource above.
    EXPECT_EQ(std::vector<char>(bytes, bytes + stored.size()), stored);
  }
  // A text's bytes are its UTF-16 characters.
  HRSRC hello = FindResourceExW(module_, RT_STRING, MAKEINTRESOURCE(100), 0x0407);
  ASSERT_NE(hello, nullptr);
  // Five UTF-16 characters take 10 bytes, so the size leaves out any terminator. That is why the
  // next line passes the length 5.
  EXPECT_EQ(SizeofResource(module_, hello), 10u);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(LockResource(LoadResource(module_, hello))), 5), u"Hallo");
}

TEST_F(ResourceTest, FindResourceTellsWhatIsMissing) {
  ASSERT_NE(module_, nullptr);
  struct Case {
    LPCWSTR name;
    LPCWSTR type;
    DWORD error;
  };
  // The type is judged first: a type the module lacks gives the type error, though 300 exists as
  // raw data. A '#' without digits and a number above 65535 are simply names that are not found.
  const Case cases[] = {
      {MAKEINTRESOURCE(301), RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
      {u"CAMERA", RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
      {u"#", RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
      {u"#99999", RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
      {MAKEINTRESOURCE(300), RT_BITMAP, ERROR_RESOURCE_TYPE_NOT_FOUND},
      {MAKEINTRESOURCE(300), u"CUSTOM", ERROR_RESOURCE_TYPE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    threadContext().lastError = 0;
    EXPECT_EQ(FindResourceW(module_, c.name, c.type), nullptr);
    EXPECT_EQ(lastError(), c.error);
  }
  EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCE(300), RT_RCDATA), nullptr);
  EXPECT_EQ(lastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // A resource handle of one module means nothing to another.
  HMODULE plain = LoadLibraryW(u"KeloPlain.dll");
  HRSRC resource = FindResourceW(module_, MAKEINTRESOURCE(300), RT_RCDATA);
  // The handle is good for its own module, so the failures below come from passing the other one.
  ASSERT_NE(resource, nullptr);
  EXPECT_EQ(LoadResource(plain, resource), nullptr);
  EXPECT_EQ(SizeofResource(plain, resource), 0u);
  EXPECT_EQ(lastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
  FreeLibrary(plain);
}

TEST_F(ResourceTest, FoundResourcesOutliveTheModule) {
  ASSERT_NE(module_, nullptr);
  const auto icon = findResource(module_, 3, 102);
  ASSERT_TRUE(icon);
  // Taken while the module is loaded, to compare with the size after it is gone.
  const size_t size = icon->bytes().size();
  // Drops the only reference. The resource found earlier must still give its bytes, so it cannot
  // depend on the module staying loaded.
  EXPECT_TRUE(FreeLibrary(module_));
  module_ = nullptr;
  ASSERT_EQ(icon->bytes().size(), size);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(icon->bytes().data()), 8), "raw data");
}

}  // namespace
}  // namespace kelo::test
