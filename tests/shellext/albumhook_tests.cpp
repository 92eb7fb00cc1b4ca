// Albumhook in a small Pictures application of the test's own: a main window,
// a list parent and the platform's list view, hooked through a site object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commctrl.h"
#include "objidl.h"
#include "picturesapp.h"
#include "shellext_fixture.h"
#include "strings/unicode.h"

namespace {

using kelo::toUtf8;
using kelo::test::CountedObject;
using kelo::test::ShellExtTest;

// {AC96DDA4-BC1A-4803-A98B-480C92FF4C33}
constexpr CLSID kAlbumhook = {0xAC96DDA4, 0xBC1A, 0x4803, {0xA9, 0x8B, 0x48, 0x0C, 0x92, 0xFF, 0x4C, 0x33}};
// Differs from kAlbumhook in a single digit, the last of the first field (5 for 4), so a lookup
// that compares just part of the identifier would wrongly answer for it.
constexpr CLSID kOtherClass = {0xAC96DDA5, 0xBC1A, 0x4803, {0xA9, 0x8B, 0x48, 0x0C, 0x92, 0xFF, 0x4C, 0x33}};

// One row of the list view as items() reads it back, so that a test can compare rows after the
// list has changed.
struct ListItem {
  LPARAM param = 0;
  UINT state = 0;  // LVIS_FOCUSED | LVIS_SELECTED
};

// What the application's own windows saw.
struct App {
  LRESULT mode = 1;          // the answer to the mode question: 1 Pictures, 0 the chooser
  bool rebuildHooks = true;  // the list parent's own 1129 hooks the object again
  IObjectWithSite* hook = nullptr;
  IUnknown* site = nullptr;
  // The strings are copied when the command arrives, because the sender's buffer need not outlive
  // the message.
  std::vector<std::u16string> chosen;  // WM_COMMAND 4012 that reached the application
  // Filled before mainProc looks at the message, so a message missing here was swallowed on its
  // way and one listed twice was passed on twice.
  std::vector<UINT> mainMessages;
  std::vector<std::pair<WPARAM, LPARAM>> listCommands;
  // Makes mainProc swallow WM_CLOSE. The window then outlives the close, and its properties can
  // still be read afterwards.
  bool keepOnClose = false;
  LONG_PTR procedureAtDestroy = 0;
};
// The window procedures are plain functions without a context of their own and reach the running
// test through this pointer. They use it unchecked, so it has to be set for as long as the windows
// exist.
App* app = nullptr;

// Stands for the application's own procedure at the end of the hook chain. It records first and
// answers second, so even the messages it handles itself are counted.
LRESULT CALLBACK mainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  app->mainMessages.push_back(message);
  if (message == PICTURES_QUERYMODE) return app->mode;
  if (message == WM_CLOSE && app->keepOnClose) return 0;
  if (message == WM_DESTROY) app->procedureAtDestroy = GetWindowLongW(window, GWL_WNDPROC);
  if (message == WM_COMMAND && wParam == PICTURES_CMD_CHOOSE) {
    app->chosen.emplace_back(reinterpret_cast<const WCHAR*>(lParam));
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Plays the application's part in a rebuild. The answer 7 is an arbitrary mark by which the first
// test sees that the application's result comes back through the hook.
LRESULT CALLBACK listParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == PICTURES_LISTBUILT) {
    if (app->rebuildHooks) {
      HWND main = GetParent(window);
      // A rebuilt list has lost its camera entry, so both marks of the old one go before the
      // object is hooked again. With the count left at 1 the notice would add no entry, as the end
      // of the first test shows.
      SetPropW(main, PICTURES_PROP_CAMERA_DEVICES, nullptr);
      SetPropW(main, PICTURES_PROP_CAMERA_COUNTS, nullptr);
      // This runs inside the very notice that the test sent, so the object has to bear being
      // hooked again while that message is still being handled.
      app->hook->SetSite(app->site);
    }
    return 7;
  }
  if (message == WM_COMMAND) app->listCommands.emplace_back(wParam, lParam);
  return DefWindowProcW(window, message, wParam, lParam);
}

// The application's site: its fourth slot gives the list.
class Site final : public CountedObject<IOleWindow, IID_IOleWindow> {
 public:
  explicit Site(HWND list) : list_(list) {}
  HRESULT GetWindow(HWND* window) override {
    *window = list_;
    return S_OK;
  }
  HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  // The destructor is private, so a site lives on the heap and ends here, whatever its reference
  // count. The fixture calls this last, after the hook object has been unhooked and released and
  // the windows are gone.
  void Destroy() { delete this; }

 private:
  ~Site() = default;
  HWND list_;
};

// Builds the window chain main, parent, list with two pictures in it, but does not hook it. A test
// calls hook() when it wants the object, and the module tests do without it.
class AlbumhookTest : public ShellExtTest {
 protected:
  AlbumhookTest() {
    // Has to come before the windows are created, since CreateWindowExW already sends messages to
    // the procedures, and these use the pointer at once.
    app = &app_;
    using Class = std::pair<const char16_t*, WNDPROC>;
    for (auto [name, proc] : {Class{u"TestPicturesMain", mainProc}, Class{u"TestPicturesParent", listParentProc}}) {
      WNDCLASSW wc{};
      wc.lpfnWndProc = proc;
      wc.lpszClassName = name;
      RegisterClassW(&wc);
    }
    main_ = CreateWindowExW(0, u"TestPicturesMain", u"Pictures", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr,
                            nullptr);
    parent_ = CreateWindowExW(0, u"TestPicturesParent", u"", WS_CHILD | WS_VISIBLE, 0, 0, 240, 300, main_, nullptr,
                              nullptr, nullptr);
    list_ = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_ICON, 0, 0, 240, 300, parent_, nullptr,
                            nullptr, nullptr);
    setPictures(2);
    site_ = new Site(list_);
    app_.site = site_;
  }
  ~AlbumhookTest() override {
    // As the application leaves: the object unhooked and let go, then its windows.
    if (app_.hook) {
      // The hook pointer is still null in tests that never called hook(). Where a test has already
      // unhooked the object, this is a second SetSite(nullptr), which the object has to accept.
      app_.hook->SetSite(nullptr);
      app_.hook->Release();
    }
    // The close test destroys the main window itself. Otherwise it goes here, while app is still
    // set, because mainProc uses it during WM_DESTROY. The child windows go with it.
    if (IsWindow(main_)) DestroyWindow(main_);
    site_->Destroy();
    app = nullptr;
  }

  // Registers Albumhook and hooks the application with a new object.
  void hook() {
    // Registration comes first because CoCreateInstance finds the library through the registry.
    // The module is let go again afterwards, so the object comes from the library COM loads for
    // itself.
    HMODULE module = LoadLibraryW(u"Albumhook.dll");
    ASSERT_NE(module, nullptr);
    ASSERT_EQ(moduleExport<HRESULT (*)()>(module, "DllRegisterServer")(), S_OK);
    FreeLibrary(module);
    // The fixture owns this one reference and releases it in its destructor. A second call would
    // overwrite the pointer and lose the first object, which is why tests that loop check
    // app_.hook before calling.
    ASSERT_EQ(CoCreateInstance(kAlbumhook, nullptr, CLSCTX_INPROC_SERVER, IID_IObjectWithSite,
                               reinterpret_cast<void**>(&app_.hook)),
              S_OK);
    ASSERT_EQ(app_.hook->SetSite(site_), S_OK);
  }

  // The list rebuilt with that many pictures (item values 0x51, 0x52, ...).
  void setPictures(int count) {
    // Deleting everything also drops a camera entry left from an earlier round. No
    // PICTURES_LISTBUILT is sent from here; a test that wants the entry back sends it itself.
    SendMessageW(list_, LVM_DELETEALLITEMS, 0, 0);
    for (int i = 0; i < count; ++i) {
      LVITEMW item{};
      item.mask = LVIF_PARAM;
      item.iItem = i;
      item.lParam = 0x51 + i;
      SendMessageW(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
  }
  std::vector<ListItem> items() {
    std::vector<ListItem> all;
    const int count = static_cast<int>(SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      LVITEMW item{};
      item.mask = LVIF_PARAM | LVIF_STATE;
      item.iItem = i;
      // The list view reports just the state bits named in this mask, so without it the state
      // would read as 0 for a marked item too.
      item.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
      SendMessageW(list_, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
      all.push_back({item.lParam, item.state});
    }
    return all;
  }

  // Null when the property is not set. The record belongs to the hooked object, so the pointer
  // should be fetched anew after each rebuild, close or unhook rather than kept.
  const PICTURESCAMERARECORD* cameraRecord() {
    return static_cast<const PICTURESCAMERARECORD*>(GetPropW(main_, PICTURES_PROP_CAMERA_DEVICES));
  }
  // The count is stored as the property's value itself, not behind a pointer, so a missing
  // property reads as 0.
  UINT_PTR cameraCount() { return reinterpret_cast<UINT_PTR>(GetPropW(main_, PICTURES_PROP_CAMERA_COUNTS)); }

  // Camera.exe's answer: the captured path, then message 200.
  void sendCapture(std::u16string_view path, WPARAM how, HWND from = nullptr) {
    // The length is given in bytes and leaves out a closing zero: 300 characters make 600 bytes,
    // and an empty path makes 0. The receiver has to go by this length.
    COPYDATASTRUCT data{0, static_cast<DWORD>(path.size() * sizeof(WCHAR)), const_cast<char16_t*>(path.data())};
    // WM_COPYDATA has to be sent, not posted, since the data is valid only during the call. Its
    // wParam names the sending window, by default the main window itself.
    SendMessageW(main_, WM_COPYDATA, reinterpret_cast<WPARAM>(from ? from : main_), reinterpret_cast<LPARAM>(&data));
    // The value decides what becomes of the path just handed over: in these tests 0 reopens its
    // folder and 1 makes it the choice.
    SendMessageW(main_, PICTURES_CAPTURED, how, 0);
    pump();
  }

  // The main window's handle in decimal, as the camera's command line carries it after the prefix.
  // Digits are ASCII, so widening them one by one is enough.
  std::u16string windowNumber() {
    const std::string digits = std::to_string(reinterpret_cast<UINT_PTR>(main_));
    return std::u16string(digits.begin(), digits.end());
  }

  App app_;
  Site* site_ = nullptr;
  HWND main_ = nullptr;
  HWND parent_ = nullptr;
  HWND list_ = nullptr;
};

TEST_F(AlbumhookTest, RebuiltListGetsOneCameraEntryAtItsEnd) {
  hook();
  // The lParam packs two things, 0x100003E8 in all: the low part 0x3E8 comes out as the command's
  // wParam, and the flag bit 0x10000000 comes out as lParam 1, as checked below.
  EXPECT_EQ(SendMessageW(parent_, PICTURES_LISTBUILT, 0, 0x10000000 | 0x3E8), 7);  // the application's result
  const std::vector<ListItem> shown = items();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].param, 0x51);
  // The pictures carry small numbers such as 0x51 as their value, while the camera entry carries a
  // pointer to its item. It is the third row, after the two pictures.
  const auto* item = reinterpret_cast<const PICTURESCAMERAITEM*>(shown[2].param);
  // Read by value: the packed fields are not aligned.
  const WORD size = item->cb;
  const DWORD kind = item->kind;
  const WORD terminator = item->terminator;
  EXPECT_EQ(size, 94);
  EXPECT_EQ(kind, 0x1002u);
  EXPECT_EQ(std::u16string(item->identifier), u"{030D681B-1DFC-4bd0-A72A-A9B3CCCDA653}");
  EXPECT_EQ(terminator, 0);
  const PICTURESCAMERARECORD* record = cameraRecord();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->headerSize, 1584u);
  EXPECT_EQ(std::u16string(record->label), u"Camera");
  EXPECT_EQ(std::u16string(record->identifier), u"{030D681B-1DFC-4bd0-A72A-A9B3CCCDA653}");
  // The record and the list row point to the same item, so the two have to be made and dropped
  // together.
  EXPECT_EQ(record->item, item);
  EXPECT_EQ(record->next, nullptr);
  EXPECT_EQ(cameraCount(), 1u);
  // The command carried in lParam, its flag bit as lParam; the mark back on the first item.
  ASSERT_EQ(app_.listCommands.size(), 1u);
  EXPECT_EQ(app_.listCommands[0], (std::pair<WPARAM, LPARAM>{0x3E8, 1}));
  EXPECT_EQ(shown[0].state, static_cast<UINT>(LVIS_FOCUSED | LVIS_SELECTED));
  EXPECT_EQ(shown[2].state, 0u);

  // A second notice while the count is still 1 adds nothing.
  app_.rebuildHooks = false;
  SendMessageW(parent_, PICTURES_LISTBUILT, 0, 0);
  EXPECT_EQ(items().size(), 3u);
  EXPECT_EQ(app_.listCommands.size(), 1u);
}

// If hooking again stored the object's own procedure as the one to call next, a message would go
// round for ever or arrive more than once. Three rounds in a row would bring that out.
TEST_F(AlbumhookTest, EachRebuildHooksAgainWithoutLoopingTheChain) {
  hook();
  for (int rebuild = 0; rebuild < 3; ++rebuild) {
    setPictures(2);
    SendMessageW(parent_, PICTURES_LISTBUILT, 0, 0);
    // Always two pictures and one camera entry: entries do not pile up from round to round.
    EXPECT_EQ(items().size(), 3u);
  }
  // The main window's messages still reach the application, once each.
  app_.mainMessages.clear();
  SendMessageW(main_, WM_USER + 5, 0, 0);
  EXPECT_EQ(app_.mainMessages, std::vector<UINT>{WM_USER + 5});
}

TEST_F(AlbumhookTest, CameraCommandStartsTheCameraForTheMode) {
  struct Case {
    LRESULT mode;
    const char16_t* prefix;
  };
  for (const Case& c : {Case{1, u"PICTURES:"}, Case{0, u"PICKER:"}}) {
    // The object from the first round is kept for the second. The mode changes after it was
    // hooked, so it has to be asked for at the command, not remembered from the start.
    if (!app_.hook) hook();
    app_.mode = c.mode;
    // Starts add up over the rounds, so each round compares with the number before it.
    const size_t before = startsOf(u"\\Windows\\Camera.exe").size();
    EXPECT_EQ(SendMessageW(main_, WM_COMMAND, PICTURES_CMD_CAMERA, 0), 1);
    const auto starts = startsOf(u"\\Windows\\Camera.exe");
    ASSERT_EQ(starts.size(), before + 1);
    EXPECT_EQ(starts.back(), c.prefix + windowNumber());
  }
  // Another command id is the application's own.
  app_.mainMessages.clear();
  SendMessageW(main_, WM_COMMAND, PICTURES_CMD_CAMERA + 100, 0);
  // The exact list also shows that the object does not ask for the mode when the command is not
  // its own; that question would be recorded here too.
  EXPECT_EQ(app_.mainMessages, std::vector<UINT>{WM_COMMAND});
}

TEST_F(AlbumhookTest, CaptureInPicturesReopensItsFolderOnly) {
  hook();
  struct Case {
    const char16_t* path;
    const char16_t* reopened;  // the start of pimg.exe, or none
  };
  // The argument is the path up to and including its last backslash. A picture under \Windows and
  // an empty path start nothing.
  for (const Case& c : {Case{u"\\My Documents\\My Pictures\\IMG_0001.jpg", u"-directory:\\My Documents\\My Pictures\\"},
                        Case{u"\\Storage Card\\DCIM\\IMG_0002.jpg", u"-directory:\\Storage Card\\DCIM\\"},
                        Case{u"\\Windows\\IMG_0003.jpg", nullptr}, Case{u"", nullptr}}) {
    const size_t before = startsOf(u"\\Windows\\pimg.exe").size();
    sendCapture(c.path, 0);
    const auto starts = startsOf(u"\\Windows\\pimg.exe");
    if (c.reopened) {
      ASSERT_EQ(starts.size(), before + 1) << toUtf8(c.path);
      EXPECT_EQ(starts.back(), c.reopened);
    } else {
      EXPECT_EQ(starts.size(), before) << toUtf8(c.path);
    }
  }
  EXPECT_TRUE(app_.chosen.empty());
}

TEST_F(AlbumhookTest, CaptureInTheChooserBecomesTheChoiceCutToAPath) {
  hook();
  sendCapture(u"\\My Documents\\My Pictures\\IMG_0001.jpg", 1);
  ASSERT_EQ(app_.chosen.size(), 1u);
  EXPECT_EQ(app_.chosen[0], u"\\My Documents\\My Pictures\\IMG_0001.jpg");
  // 600 bytes: 300 characters, of which 259 are kept.
  const std::u16string longPath(300, u'x');
  sendCapture(longPath, 1);
  ASSERT_EQ(app_.chosen.size(), 2u);
  // The 259 characters and a closing zero fill a buffer of MAX_PATH, 260.
  EXPECT_EQ(app_.chosen[1], longPath.substr(0, 259));
  EXPECT_TRUE(startsOf(u"\\Windows\\pimg.exe").empty());
}

TEST_F(AlbumhookTest, DataFromAnotherWindowIsTheApplications) {
  hook();
  sendCapture(u"\\My Documents\\My Pictures\\IMG_0001.jpg", 1);
  app_.mainMessages.clear();
  // The data comes from the list's parent, so the object passes it on and keeps the path it had.
  // The message that follows still takes effect and chooses that earlier path a second time, which
  // makes two choices.
  sendCapture(u"\\My Documents\\Other.jpg", 1, parent_);
  EXPECT_EQ(app_.mainMessages.front(), static_cast<UINT>(WM_COPYDATA));
  ASSERT_EQ(app_.chosen.size(), 2u);
  EXPECT_EQ(app_.chosen[1], u"\\My Documents\\My Pictures\\IMG_0001.jpg");  // unchanged
}

TEST_F(AlbumhookTest, CloseClearsTheCameraEntryAndDestroyRestoresTheProcedures) {
  hook();
  SendMessageW(parent_, PICTURES_LISTBUILT, 0, 0);
  ASSERT_NE(cameraRecord(), nullptr);
  app_.keepOnClose = true;
  SendMessageW(main_, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(main_));
  // The entry is gone although the application refused to close, so the clearing hangs on WM_CLOSE
  // itself and does not wait for the window's end.
  EXPECT_EQ(cameraRecord(), nullptr);
  EXPECT_EQ(cameraCount(), 0u);
  DestroyWindow(main_);
  // By the time the application's own procedure hears WM_DESTROY it is the
  // window's procedure again.
  EXPECT_EQ(app_.procedureAtDestroy, reinterpret_cast<LONG_PTR>(mainProc));
}

TEST_F(AlbumhookTest, UnhookClearsTheEntryAndReleasesTheSite) {
  hook();
  SendMessageW(parent_, PICTURES_LISTBUILT, 0, 0);
  ASSERT_EQ(cameraCount(), 1u);
  // Taken while the object is hooked and holds the site. The later check asks for fewer
  // references, not for an exact number, so it does not depend on how many the object takes.
  const ULONG held = site_->references();
  // E_INVALIDARG is the expected answer to a null site even though the unhooking is carried out,
  // so a caller must not take it for a failed unhook.
  EXPECT_EQ(app_.hook->SetSite(nullptr), E_INVALIDARG);
  EXPECT_EQ(cameraRecord(), nullptr);
  EXPECT_EQ(cameraCount(), 0u);
  EXPECT_LT(site_->references(), held);
  // A pointer that is not null to begin with, so that the null found afterwards must have been
  // written by the failing GetSite.
  IUnknown* site = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(app_.hook->GetSite(IID_IUnknown, reinterpret_cast<void**>(&site)), E_FAIL);
  EXPECT_EQ(site, nullptr);
}

// The rounds build on one another: "real" leaves the camera's library as the fixture set it up, so
// it has to come before "test" replaces that file and "none" removes it.
TEST_F(AlbumhookTest, LabelComesFromTheLanguageLibraryThenTheCamerasThenItsOwn) {
  struct Case {
    const char* languageLibrary;  // installed as the per-language file, or none
    const char* cameraLibrary;    // "real", "test" or "none"
    const char16_t* label;
  };
  for (const Case& c : {Case{nullptr, "real", u"Camera"}, Case{nullptr, "test", u"Kamera"},
                        Case{nullptr, "none", u"Camera"}, Case{"CAMERA.EXE.0409.MUI", "none", u"Kamera"}}) {
    removeFile("CAMERA.EXE.0409.MUI");
    if (c.languageLibrary) installLabelLibrary(c.languageLibrary);
    if (std::string(c.cameraLibrary) == "none") removeFile("KeloCameraRs.dll");
    if (std::string(c.cameraLibrary) == "test") installLabelLibrary("KeloCameraRs.dll");
    if (!app_.hook) hook();
    setPictures(2);
    // The rebuild clears the old record and makes a new one, and with it the label is looked up
    // again. Without this step a later round would still see the first label.
    SendMessageW(parent_, PICTURES_LISTBUILT, 0, 0);
    ASSERT_NE(cameraRecord(), nullptr);
    EXPECT_EQ(std::u16string(cameraRecord()->label), c.label) << c.cameraLibrary;
  }
}

TEST_F(AlbumhookTest, LanguageLibraryIsTheOneOfThePhonesLanguage) {
  // German (0x0407): "CAMERA.EXE.0407.MUI" beside the module, high byte first.
  HKEY mui = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"MUI", 0, nullptr, 0, 0, nullptr, &mui, nullptr), ERROR_SUCCESS);
  const DWORD german = 0x0407;
  RegSetValueExW(mui, u"CurLang", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&german), sizeof german);
  RegCloseKey(mui);
  struct Case {
    const char* file;
    const char16_t* label;
  };
  // In the first round just the English file (0409) is there; it does not match the German setting
  // and is passed over, so the label stays "Camera". In the second the German file is found and
  // gives "Kamera".
  for (const Case& c : {Case{"CAMERA.EXE.0409.MUI", u"Camera"}, Case{"CAMERA.EXE.0407.MUI", u"Kamera"}}) {
    removeFile("CAMERA.EXE.0409.MUI");
    removeFile("CAMERA.EXE.0407.MUI");
    installLabelLibrary(c.file);
    if (!app_.hook) hook();
    setPictures(2);
    SendMessageW(parent_, PICTURES_LISTBUILT, 0, 0);
    ASSERT_NE(cameraRecord(), nullptr);
    EXPECT_EQ(std::u16string(cameraRecord()->label), c.label) << c.file;
  }
}

TEST_F(AlbumhookTest, ClassObjectAndUnloading) {
  HMODULE module = LoadLibraryW(u"Albumhook.dll");
  ASSERT_NE(module, nullptr);
  auto getClassObject = moduleExport<HRESULT (*)(REFCLSID, REFIID, LPVOID*)>(module, "DllGetClassObject");
  auto canUnloadNow = moduleExport<HRESULT (*)()>(module, "DllCanUnloadNow");
  // Starts as a value other than null, so that the refused call is seen to clear it.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(getClassObject(kOtherClass, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(getClassObject(kAlbumhook, IID_IClassFactory, nullptr), E_INVALIDARG);
  EXPECT_EQ(canUnloadNow(), S_OK);

  IClassFactory* factory = nullptr;
  ASSERT_EQ(getClassObject(kAlbumhook, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  // Aggregation is refused for an outer object that is not null, whichever it is, so the factory
  // itself serves as one.
  IUnknown* outer = reinterpret_cast<IUnknown*>(factory);
  object = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
  IObjectWithSite* hook = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IObjectWithSite, reinterpret_cast<void**>(&hook)), S_OK);
  // The factory goes first, so that the S_FALSE below is owed to the hook object alone.
  factory->Release();
  EXPECT_EQ(canUnloadNow(), S_FALSE);  // the object lives
  hook->Release();
  EXPECT_EQ(canUnloadNow(), S_OK);
  FreeLibrary(module);
}

TEST_F(AlbumhookTest, RegistrationWritesItsKeysAndFailsWhenOneCannotBeMade) {
  HMODULE module = LoadLibraryW(u"Albumhook.dll");
  ASSERT_NE(module, nullptr);
  auto registerServer = moduleExport<HRESULT (*)()>(module, "DllRegisterServer");
  ASSERT_EQ(registerServer(), S_OK);
  // The whole export is compared as text, so a key or value too many fails the test just as a
  // missing one does.
  EXPECT_EQ(exported("HKEY_CLASSES_ROOT\\CLSID\\{AC96DDA4-BC1A-4803-A98B-480C92FF4C33}"),
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\{AC96DDA4-BC1A-4803-A98B-480C92FF4C33}]\r\n"
            "@=\"IBHOObj Class\"\r\n\r\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\{AC96DDA4-BC1A-4803-A98B-480C92FF4C33}\\InprocServer32]\r\n"
            "@=\"Albumhook.dll\"\r\n\"ThreadingModel\"=\"Both\"\r\n\r\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\{AC96DDA4-BC1A-4803-A98B-480C92FF4C33}\\ProgID]\r\n"
            "@=\"IBHOObj.IBHOObj.1\"\r\n\r\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\{AC96DDA4-BC1A-4803-A98B-480C92FF4C33}\\VersionIndependentProgID]\r\n"
            "@=\"IBHOObj.IBHOObj\"\r\n\r\n");
  for (const char* key : {"HKEY_LOCAL_MACHINE\\System\\Pictures\\Browser Helper Objects",
                          "HKEY_LOCAL_MACHINE\\System\\ChoosePicture\\Browser Helper Objects"})
    EXPECT_EQ(exported(key), "Windows Registry Editor Version 5.00\r\n\r\n[" + std::string(key) + "]\r\n\r\n[" + key +
                                 "\\{AC96DDA4-BC1A-4803-A98B-480C92FF4C33}]\r\n\r\n");
  // The text values end with their zero.
  HKEY server = nullptr;
  ASSERT_EQ(
      RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{AC96DDA4-BC1A-4803-A98B-480C92FF4C33}\\InprocServer32", 0, 0, &server),
      ERROR_SUCCESS);
  DWORD bytes = 0;
  // Without a data buffer the query reports just the size. "Both" is 4 characters and its zero
  // makes 5, at 2 bytes each 10.
  EXPECT_EQ(RegQueryValueExW(server, u"ThreadingModel", nullptr, nullptr, nullptr, &bytes), ERROR_SUCCESS);
  EXPECT_EQ(bytes, 10u);
  RegCloseKey(server);

  // A key that cannot be made (a lasting key below a volatile one) fails the registration.
  phone().registry().removeKey(kelo::RegistryRoot::LocalMachine, u"System\\ChoosePicture");
  HKEY blocker = nullptr;
  // The first registration made this key as a lasting one, so it was removed before being made
  // again as volatile. The registry refuses a lasting key below a volatile one.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"System\\ChoosePicture", 0, nullptr, REG_OPTION_VOLATILE, 0, nullptr,
                            &blocker, nullptr),
            ERROR_SUCCESS);
  // Closing the handle does not remove the volatile key; it stays and blocks the registration that
  // follows.
  RegCloseKey(blocker);
  EXPECT_EQ(registerServer(), E_FAIL);
  FreeLibrary(module);
}

}  // namespace
