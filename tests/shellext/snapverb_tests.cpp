// Snapverb as the Pictures application's context menu uses it: a data object
// with the selected file as its site, a popup menu, the invoking window.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "debug/debug_log.h"
#include "objidl.h"
#include "picturesapp.h"
#include "shellext_fixture.h"
#include "shobjidl.h"
#include "user/input.h"

namespace {

using kelo::test::CountedObject;
using kelo::test::ShellExtTest;

// {947B6FA2-D6F9-4dbf-BCE5-742644B08B29}
constexpr CLSID kSnapverb = {0x947B6FA2, 0xD6F9, 0x4DBF, {0xBC, 0xE5, 0x74, 0x26, 0x44, 0xB0, 0x8B, 0x29}};
// One digit away from kSnapverb in the first field (A3 for A2), so a class check that compares
// less than the whole id would accept it.
constexpr CLSID kOtherClass = {0x947B6FA3, 0xD6F9, 0x4DBF, {0xBC, 0xE5, 0x74, 0x26, 0x44, 0xB0, 0x8B, 0x29}};

// The selection: one file as CF_HDROP in a new LocalAlloc block for each call.
class Selection final : public CountedObject<IDataObject, IID_IDataObject> {
 public:
  // With `offers` false GetData refuses every format, which gives the extension a site that is a
  // data object but has no file to hand over.
  explicit Selection(std::u16string file, bool offers = true) : file_(std::move(file)), offers_(offers) {}
  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (!offers_ || format->cfFormat != CF_HDROP || !(format->tymed & TYMED_HGLOBAL)) return DV_E_FORMATETC;
    // The two extra characters are the file's terminator and the empty string that ends a CF_HDROP
    // list. The fixture's path has 38 characters, so 40 characters, or 80 bytes, follow the
    // header. LPTR zeroes the block, which is why the copy below writes neither terminator.
    const size_t bytes = sizeof(DROPFILES) + (file_.size() + 2) * sizeof(WCHAR);
    auto* block = static_cast<BYTE*>(LocalAlloc(LPTR, bytes));
    auto* files = reinterpret_cast<DROPFILES*>(block);
    files->pFiles = sizeof(DROPFILES);
    files->fWide = TRUE;
    std::memcpy(block + sizeof(DROPFILES), file_.data(), file_.size() * sizeof(WCHAR));
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = block;
    // A null pUnkForRelease leaves the block to the receiver, who frees it with the medium. No
    // pointer to it is kept here.
    medium->pUnkForRelease = nullptr;
    ++handedOut_;
    return S_OK;
  }
  HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
  HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

 private:
  std::u16string file_;
  bool offers_;
  int handedOut_ = 0;
};

// Registers the extension, creates it through COM and gives it a popup that already holds one
// item, id 7. The tests tell the extension's item from that one by id and position.
class SnapverbTest : public ShellExtTest {
 protected:
  SnapverbTest() {
    HMODULE module = LoadLibraryW(u"Snapverb.dll");
    EXPECT_NE(module, nullptr);
    // Has to come before CoCreateInstance, which finds the DLL through the class's registry key.
    EXPECT_EQ(moduleExport<HRESULT (*)()>(module, "DllRegisterServer")(), S_OK);
    FreeLibrary(module);
    EXPECT_EQ(
        CoCreateInstance(kSnapverb, nullptr, CLSCTX_INPROC_SERVER, IID_IContextMenu, reinterpret_cast<void**>(&menu_)),
        S_OK);
    // A second reference to the same object, counted apart from menu_, so both pointers have to be
    // released before the object can go.
    if (menu_) menu_->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&withSite_));
    popup_ = CreatePopupMenu();
    AppendMenuW(popup_, MF_STRING, 7, u"Send");
  }
  // The null checks serve tests that release the pointers themselves. This body runs before
  // selection_ is destroyed and before the base class calls CoUninitialize, so the extension can
  // still let go of its site.
  ~SnapverbTest() override {
    if (withSite_) withSite_->Release();
    if (menu_) menu_->Release();
    DestroyMenu(popup_);
  }

  std::u16string itemText(int position) {
    WCHAR text[64] = {};
    GetMenuStringW(popup_, static_cast<UINT>(position), text, 64, MF_BYPOSITION);
    return text;
  }

  CMINVOKECOMMANDINFO invocation(HWND window) {
    CMINVOKECOMMANDINFO info{};
    info.cbSize = sizeof info;
    info.hwnd = window;
    // A verb with a zero high word is an offset from the first id given to QueryContextMenu, not a
    // string. With a first id of 100, offset 1 is the item with id 101.
    info.lpVerb = reinterpret_cast<LPCSTR>(1);
    return info;
  }

  IContextMenu* menu_ = nullptr;
  IObjectWithSite* withSite_ = nullptr;
  HMENU popup_ = nullptr;
  Selection selection_{u"\\My Documents\\My Pictures\\IMG_0001.jpg"};
};

TEST_F(SnapverbTest, ItemGoesOnTopWithTheIdAfterTheFirst) {
  ASSERT_EQ(withSite_->SetSite(&selection_), S_OK);
  const HRESULT result = menu_->QueryContextMenu(popup_, 1, 100, 200, CMF_NORMAL);
  EXPECT_TRUE(SUCCEEDED(result));
  // A successful QueryContextMenu returns its largest offset plus one. The item sits at offset 1,
  // so anything below 2 would let the next extension take id 101 again.
  EXPECT_GT(HRESULT_CODE(result), 1);  // covers the item's id
  ASSERT_EQ(GetMenuItemCount(popup_), 2);
  EXPECT_EQ(GetMenuItemID(popup_, 0), 101u);
  EXPECT_EQ(itemText(0), u"Camera");
  EXPECT_EQ(GetMenuItemID(popup_, 1), 7u);
  // One reference is the test's own and one is the site's. A third would mean that the query for
  // the data object was not released.
  EXPECT_EQ(selection_.references(), 2u);  // the data object is let go again; the site is held
}

TEST_F(SnapverbTest, MenuIsLeftAloneWhenItCannotBeBuilt) {
  Selection refusing(u"", false);
  struct Case {
    IUnknown* site;
    UINT first, last;
    HRESULT result;
  };
  // Each case breaks one thing: an id range of 100 to 99, which is empty, with a good selection;
  // no site at all; and a site whose GetData fails. In the last one the caller gets
  // STG_E_INVALIDPARAMETER, not the DV_E_FORMATETC that the selection returned.
  for (const Case& c :
       {Case{&selection_, 100, 99, E_INVALIDARG}, Case{nullptr, 100, 200, static_cast<HRESULT>(0x800004E1)},
        Case{&refusing, 100, 200, STG_E_INVALIDPARAMETER}}) {
    withSite_->SetSite(c.site);
    EXPECT_EQ(menu_->QueryContextMenu(popup_, 0, c.first, c.last, CMF_NORMAL), c.result);
    // Only "Send" may be left, so a failed query must not leave a half-made item behind.
    EXPECT_EQ(GetMenuItemCount(popup_), 1);
  }
  withSite_->SetSite(nullptr);  // `refusing` goes before the extension does
}

TEST_F(SnapverbTest, LabelWithoutTheResourceLibraryIsCamera) {
  // Both rounds use the same extension object, so the label has to be looked up at each query: one
  // kept from the first round would still read "Kamera" in the second.
  for (const char* library : {"test", "none"}) {
    if (std::string(library) == "test")
      installLabelLibrary("KeloCameraRs.dll");
    else
      removeFile("KeloCameraRs.dll");
    // Takes out the item of the round before, so that a stale label cannot be read at position 0.
    // In the first round there is no item 101 yet.
    DeleteMenu(popup_, 101, MF_BYCOMMAND);
    withSite_->SetSite(&selection_);
    ASSERT_TRUE(SUCCEEDED(menu_->QueryContextMenu(popup_, 0, 100, 200, CMF_NORMAL)));
    EXPECT_EQ(itemText(0), std::string(library) == "test" ? u"Kamera" : u"Camera");
  }
}

TEST_F(SnapverbTest, InvokePostsTheCameraCommandToTheWindow) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"SnapverbTestWindow";
  RegisterClassW(&wc);
  HWND window =
      CreateWindowExW(0, u"SnapverbTestWindow", u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
  withSite_->SetSite(&selection_);
  CMINVOKECOMMANDINFO wrong = invocation(window);
  wrong.cbSize = sizeof(CMINVOKECOMMANDINFO) + 4;
  EXPECT_EQ(menu_->InvokeCommand(&wrong), E_INVALIDARG);
  EXPECT_EQ(menu_->InvokeCommand(nullptr), E_POINTER);
  MSG msg;
  // Shows that neither refused call posted anything. Otherwise the message taken below could come
  // from one of them.
  EXPECT_FALSE(PeekMessageW(&msg, window, WM_COMMAND, WM_COMMAND, PM_NOREMOVE));

  CMINVOKECOMMANDINFO info = invocation(window);
  EXPECT_EQ(menu_->InvokeCommand(&info), S_OK);
  // PeekMessageW returns posted messages only; a sent one would go straight to DefWindowProcW and
  // not be found here. The filter keeps the new window's other messages out.
  ASSERT_TRUE(PeekMessageW(&msg, window, WM_COMMAND, WM_COMMAND, PM_REMOVE));
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>(PICTURES_CMD_CAMERA));
  EXPECT_EQ(msg.lParam, 0);
  DestroyWindow(window);
}

// Closes the message box that runs meanwhile, from a timer of its thread.
kelo::Phone* boxPhone = nullptr;
// A timer callback gets no pointer of the caller's, hence the global phone. The timer repeats
// until it is killed, so that comes first, and Return then presses the box's default button.
void CALLBACK closeBox(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  kelo::user::keyEvent(*boxPhone, VK_RETURN, kelo::user::KeyAction::Down);
  kelo::user::keyEvent(*boxPhone, VK_RETURN, kelo::user::KeyAction::Up);
}

TEST_F(SnapverbTest, InvokeWithoutAWindowShowsTheSelectedFile) {
  withSite_->SetSite(&selection_);
  boxPhone = &phone();
  // Set before InvokeCommand, because that call does not return until the box is closed. The box's
  // own message loop dispatches the timer.
  SetTimer(nullptr, 0, 50, closeBox);
  CMINVOKECOMMANDINFO info = invocation(nullptr);
  EXPECT_EQ(menu_->InvokeCommand(&info), S_OK);
  EXPECT_TRUE(phone().debug().contains("MessageBoxW: CME Sample | \\My Documents\\My Pictures\\IMG_0001.jpg"));
}

TEST_F(SnapverbTest, CommandStringsNameTheItem) {
  withSite_->SetSite(&selection_);
  char verb[32] = "x";
  EXPECT_EQ(menu_->GetCommandString(1, GCS_VALIDATEA, nullptr, nullptr, 0), S_FALSE);  // no menu built yet
  ASSERT_TRUE(SUCCEEDED(menu_->QueryContextMenu(popup_, 0, 100, 200, CMF_NORMAL)));
  EXPECT_EQ(menu_->GetCommandString(1, GCS_VERBA, nullptr, verb, sizeof verb), S_OK);
  EXPECT_STREQ(verb, "CME Sample");
  // Four bytes hold three letters and the terminator, so "CME Sample" is cut to "CME" and the call
  // still succeeds.
  EXPECT_EQ(menu_->GetCommandString(1, GCS_VERBA, nullptr, verb, 4), S_OK);
  EXPECT_STREQ(verb, "CME");
  // Offset 0 is id 100, which the extension leaves unused; its item is at offset 1.
  EXPECT_EQ(menu_->GetCommandString(0, GCS_VERBA, nullptr, verb, sizeof verb), E_FAIL);
  EXPECT_EQ(menu_->GetCommandString(1, GCS_HELPTEXTA, nullptr, verb, sizeof verb), S_OK);
  // The help text is empty but is still written: the buffer held "CME" from the call before.
  EXPECT_STREQ(verb, "");
  EXPECT_EQ(menu_->GetCommandString(1, GCS_VALIDATEA, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(menu_->GetCommandString(1, GCS_VERBW, nullptr, verb, sizeof verb), E_NOTIMPL);
}

TEST_F(SnapverbTest, BothInterfacesAreOneObject) {
  IUnknown* fromMenu = nullptr;
  IUnknown* fromSite = nullptr;
  ASSERT_EQ(menu_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromMenu)), S_OK);
  ASSERT_EQ(withSite_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromSite)), S_OK);
  // COM identity: asking any interface of an object for IUnknown must give the same pointer.
  EXPECT_EQ(fromMenu, fromSite);
  fromMenu->Release();
  fromSite->Release();
  EXPECT_EQ(menu_->QueryInterface(IID_IContextMenu, nullptr), E_POINTER);
  // Starts as non-null, so that the null below proves that the failed query cleared it.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(menu_->QueryInterface(IID_IDataObject, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
}

TEST_F(SnapverbTest, ClassObjectAndUnloading) {
  // This reference keeps the module loaded after the last object is gone, so that canUnloadNow can
  // still be called.
  HMODULE module = LoadLibraryW(u"Snapverb.dll");
  ASSERT_NE(module, nullptr);
  auto getClassObject = moduleExport<HRESULT (*)(REFCLSID, REFIID, LPVOID*)>(module, "DllGetClassObject");
  auto canUnloadNow = moduleExport<HRESULT (*)()>(module, "DllCanUnloadNow");
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(getClassObject(kOtherClass, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(canUnloadNow(), S_FALSE);  // the fixture's object lives
  withSite_->Release();
  // Cleared so that the fixture's destructor does not release it a second time.
  withSite_ = nullptr;
  menu_->Release();
  menu_ = nullptr;
  EXPECT_EQ(canUnloadNow(), S_OK);
  FreeLibrary(module);
}

TEST_F(SnapverbTest, RegistrationWritesItsKeys) {
  // The fixture's constructor did the registering. The whole text is compared, so an extra value
  // or subkey fails as well as a missing one.
  EXPECT_EQ(exported("HKEY_CLASSES_ROOT\\CLSID\\{947B6FA2-D6F9-4dbf-BCE5-742644B08B29}"),
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\{947B6FA2-D6F9-4dbf-BCE5-742644B08B29}]\r\n"
            "@=\"CME Plugin Sample\"\r\n\r\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\{947B6FA2-D6F9-4dbf-BCE5-742644B08B29}\\InprocServer32]\r\n"
            "@=\"Snapverb.dll\"\r\n\"ThreadingModel\"=\"Free\"\r\n\r\n");
  EXPECT_EQ(exported("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Shell\\Extensions\\ContextMenus\\Pictures\\allfiles\\"
                     "{947B6FA2-D6F9-4dbf-BCE5-742644B08B29}"),
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Shell\\Extensions\\ContextMenus\\Pictures\\allfiles\\"
            "{947B6FA2-D6F9-4dbf-BCE5-742644B08B29}]\r\n@=\"Sample CME\"\r\n\r\n");
}

}  // namespace
