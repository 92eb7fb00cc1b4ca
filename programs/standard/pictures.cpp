// "\Windows\pimg.exe", the Pictures application: the pictures of a folder as
// thumbnails in a list view (default "\My Documents\My Pictures",
// "-directory:FOLDER" chooses another), with the browser helper objects and the
// context-menu extensions of the registry loaded around it. A tap opens a
// picture on the whole screen; holding the stylus on one shows its context
// menu. The left soft key switches between the thumbnails and the details (a
// row for each picture: name, size, date). With "-choose" it is the picture chooser: a tap takes the picture as
// the choice, which "-result:FILE" writes to FILE (UTF-16, phone path), and
// the chooser ends. Every command line it is given and every choice is
// recorded. A start while Pictures runs hands its command line to the running
// instance (which opens the folder "-directory:" names) and ends.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <objidl.h>
#include <picturesapp.h>
#include <shobjidl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "com/com_object.h"
#include "numbered_records.h"
#include "pictures_list.h"
#include "single_instance.h"
#include "standard_programs.h"
#include "strings/unicode.h"

namespace kelo::programs {

namespace {

// A chooser's main window gets a class of its own, so the single-instance lookup, which is given
// kWindowClass, finds a running Pictures and not a chooser.
constexpr char16_t kWindowClass[] = u"PICTURESAPP";
constexpr char16_t kChooserClass[] = u"PICTURESCHOOSER";
constexpr char16_t kListParentClass[] = u"PICTURESLIST";
constexpr char16_t kViewerClass[] = u"PICTURESVIEW";
constexpr char16_t kInstanceMutex[] = u"PicturesApplicationInstance";
constexpr char16_t kDefaultFolder[] = u"\\My Documents\\My Pictures";
// Both helper keys are under HKEY_LOCAL_MACHINE and hold one subkey per class, named by its CLSID.
// loadHelpers reads one or the other, so a helper registered for Pictures alone does not show up
// in the chooser.
constexpr char16_t kPicturesHelpers[] = u"System\\Pictures\\Browser Helper Objects";
constexpr char16_t kChooserHelpers[] = u"System\\ChoosePicture\\Browser Helper Objects";
constexpr char16_t kMenuExtensions[] = u"SOFTWARE\\Microsoft\\Shell\\Extensions\\ContextMenus\\Pictures\\allfiles";
// Marks the WM_COPYDATA that hands a later start's command line to the running instance.
constexpr ULONG_PTR kForwardCommandLine = 0x50494D47;
// Posted to the main window while thumbnails are still to be made.
constexpr UINT kMakeThumbnail = WM_APP + 0x102;
// The main window paints its title in this band itself. The list's parent starts right below it
// and gets the rest of the height, 320 - 24 = 296 pixels.
constexpr int kTitleHeight = 24;
constexpr int kListId = 100;
// The program's own context-menu items, below the extensions'.
constexpr UINT kMenuOpen = 1;
// Extension items take their ids from 100 to 0x7FFF. That keeps them clear of kMenuOpen and of 0,
// which TrackPopupMenuEx returns when the menu is left without a choice.
constexpr UINT kExtensionFirstId = 100;
constexpr UINT kExtensionLastId = 0x7FFF;

// What a command line asks for. folder holds the default when none was named, so folderGiven is
// what tells a running instance whether to rebuild its list or only to come to the front.
struct Options {
  std::u16string folder = kDefaultFolder;
  bool folderGiven = false;
  bool choose = false;
  std::u16string resultFile;
};

// "-choose", "-result:FILE" (quoted when it has blanks) and "-directory:FOLDER",
// which takes the rest of the line (it may hold blanks unquoted).
Options parseOptions(std::u16string_view line) {
  Options options;
  // The line is split here before any word is parsed: whatever follows "-directory:" belongs to
  // the folder, so "-choose" and "-result:" count only when they stand before it. Without
  // "-directory:" the position is npos and the whole line is parsed as words.
  const size_t directory = line.find(u"-directory:");
  std::u16string_view before = line.substr(0, directory);
  if (directory != std::u16string_view::npos) {
    // 11 is the length of "-directory:". The loops below strip blanks and quotes at both ends and
    // then trailing backslashes: "\My Documents\Trip\" in quotes becomes \My Documents\Trip. A
    // lone "\" stays, as the root needs it, and an empty rest leaves the default folder in place.
    std::u16string folder(line.substr(directory + 11));
    while (!folder.empty() && (folder.back() == u' ' || folder.back() == u'"')) folder.pop_back();
    while (!folder.empty() && (folder.front() == u' ' || folder.front() == u'"')) folder.erase(0, 1);
    while (folder.size() > 1 && folder.back() == u'\\') folder.pop_back();
    if (!folder.empty()) {
      options.folder = folder;
      options.folderGiven = true;
    }
  }
  for (const std::u16string& word : commandWords(before)) {
    if (word == u"-choose")
      options.choose = true;
    else if (word.rfind(u"-result:", 0) == 0)
      options.resultFile = word.substr(8);
  }
  return options;
}

// The instance word tells how the request arrived: "new" for a first start, "chooser" for a
// chooser, "running" for a line handed over by a later start.
void recordRequest(std::u16string_view commandLine, const char* instance) {
  writeNumberedRecord(kPicturesRequests,
                      std::string("instance: ") + instance + "\ncommand line: " + toUtf8(commandLine) + "\n");
}

// The site given to the browser helper objects: its window is the list view.
class Site final : public SingleInterfaceObject<IOleWindow, IID_IOleWindow> {
 public:
  explicit Site(HWND list) : list_(list) {}
  HRESULT GetWindow(HWND* window) override {
    if (!window) return E_POINTER;
    *window = list_;
    // The handle is filled in even when the list is already destroyed; the result is what tells
    // the caller whether it still names a window.
    return IsWindow(list_) ? S_OK : E_FAIL;
  }
  HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

 private:
  ~Site() override = default;
  HWND list_;
};

// The selected file as CF_HDROP, for the context-menu extensions.
class FileData final : public SingleInterfaceObject<IDataObject, IID_IDataObject> {
 public:
  explicit FileData(std::u16string path) : path_(std::move(path)) {}
  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (!format || !medium) return E_POINTER;
    if (format->cfFormat != CF_HDROP || !(format->tymed & TYMED_HGLOBAL)) return DV_E_FORMATETC;
    // Room for the header, the path and two zero characters: one ends the path, the second ends
    // the list of files. A path of 10 characters takes 12 * 2 = 24 bytes after the header. LPTR
    // zeroes the block, so copying the path alone leaves both terminators in place.
    const size_t bytes = sizeof(DROPFILES) + (path_.size() + 2) * sizeof(WCHAR);
    auto* block = static_cast<BYTE*>(LocalAlloc(LPTR, bytes));
    if (!block) return E_OUTOFMEMORY;
    auto* files = reinterpret_cast<DROPFILES*>(block);
    files->pFiles = sizeof(DROPFILES);
    files->fWide = TRUE;
    std::memcpy(block + sizeof(DROPFILES), path_.data(), path_.size() * sizeof(WCHAR));
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = block;
    // With no release object set, the block belongs to the receiver, who frees it with
    // ReleaseStgMedium. Each GetData call makes a fresh block, so receivers do not share one.
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT QueryGetData(FORMATETC* format) override {
    return format && format->cfFormat == CF_HDROP ? S_OK : DV_E_FORMATETC;
  }
  HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

 private:
  ~FileData() override = default;
  std::u16string path_;
};

// The classes listed as subkeys of an HKLM key.
std::vector<CLSID> classesUnder(const char16_t* path) {
  std::vector<CLSID> classes;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, 0, &key) != ERROR_SUCCESS) return classes;
  for (DWORD index = 0;; ++index) {
    WCHAR name[64];
    // The length goes in as the buffer's capacity and comes back as the name's length, so it has
    // to be set again for each subkey.
    DWORD length = 64;
    if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    CLSID clsid{};
    // Subkeys whose names are not class ids are passed over, and the rest keep the order in which
    // the registry lists them. That order decides the order of the helpers and of the menu's
    // extension items.
    if (SUCCEEDED(CLSIDFromString(name, &clsid))) classes.push_back(clsid);
  }
  RegCloseKey(key);
  return classes;
}

// The state of one instance. It lives on the stack of picturesMain and is reached through the
// thread's app pointer. Each entry of helpers holds one reference, dropped by releaseHelpers; site
// holds the creator's reference, dropped at the end of picturesMain. viewer is null while no
// picture is open.
struct App {
  Options options;
  HWND main = nullptr;
  HWND listParent = nullptr;
  HWND list = nullptr;
  HWND viewer = nullptr;
  std::unique_ptr<PictureList> pictures;
  Site* site = nullptr;
  std::vector<IObjectWithSite*> helpers;
  bool choiceMade = false;
};
// The programs of the phone share the host's memory: each instance (Pictures,
// a chooser) keeps its state with its thread, which runs its windows.
thread_local App* app = nullptr;

// Gives the helpers the same site once more. listParentProc calls this for every newly filled
// list, so that they can add their entries to it again.
void hookHelpers() {
  for (IObjectWithSite* helper : app->helpers) helper->SetSite(app->site);
}

// Creates the registered helpers and keeps those that accept the site. A class that cannot be
// created is skipped, and one that refuses the site is detached and released, so a bad
// registration does not stop the program. It needs app->site and COM to be ready.
void loadHelpers() {
  for (const CLSID& clsid : classesUnder(app->options.choose ? kChooserHelpers : kPicturesHelpers)) {
    IObjectWithSite* helper = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IObjectWithSite,
                                reinterpret_cast<void**>(&helper))) ||
        !helper)
      continue;
    if (SUCCEEDED(helper->SetSite(app->site))) {
      app->helpers.push_back(helper);
    } else {
      helper->SetSite(nullptr);
      helper->Release();
    }
  }
}

// The site is taken away before the reference is dropped, so a helper lets go of the list even if
// something else still holds the helper.
void releaseHelpers() {
  for (IObjectWithSite* helper : app->helpers) {
    helper->SetSite(nullptr);
    helper->Release();
  }
  app->helpers.clear();
}

// The camera entries the helpers added carry no text: their label is in the
// main window's camera record.
void labelCameraEntries() {
  const auto* record = static_cast<const PICTURESCAMERARECORD*>(GetPropW(app->main, PICTURES_PROP_CAMERA_DEVICES));
  if (!record) return;
  const int count = static_cast<int>(SendMessageW(app->list, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = i;
    SendMessageW(app->list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    // An entry is recognised by its lParam, which for a camera entry is the address of the
    // record's item. Comparing addresses leaves the picture entries untouched.
    if (item.lParam != reinterpret_cast<LPARAM>(record->item)) continue;
    std::u16string label(record->label);
    LVITEMW text{};
    text.mask = LVIF_TEXT;
    text.iItem = i;
    text.pszText = label.data();
    SendMessageW(app->list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&text));
  }
}

void fitColumns();

// Shows another folder, at the start and when a later start names one. The order matters: the list
// is filled, then PICTURES_LISTBUILT is sent, which returns only after the helpers have been
// hooked again, and only then can the camera entries be labelled. Thumbnails follow through a
// posted message, so the list appears without waiting for them.
void buildList(const std::u16string& folder) {
  app->pictures->fill(folder);
  fitColumns();
  SetWindowTextW(app->main, folder.c_str());
  InvalidateRect(app->main, nullptr, TRUE);
  SendMessageW(app->listParent, PICTURES_LISTBUILT, 0, 0);
  labelCameraEntries();
  PostMessageW(app->main, kMakeThumbnail, 0, 0);
}

bool isCameraItem(LPARAM param) {
  // An lParam that PictureList knows is a picture. Only others are looked up in the chain of
  // camera records, and a record counts only when its item is of the camera kind.
  if (!param || app->pictures->entryOf(param)) return false;
  const auto* record = static_cast<const PICTURESCAMERARECORD*>(GetPropW(app->main, PICTURES_PROP_CAMERA_DEVICES));
  for (; record; record = record->next)
    if (reinterpret_cast<LPARAM>(record->item) == param) return record->item->kind == PICTURES_ITEM_CAMERA;
  return false;
}

void choose(const std::u16string& path) {
  // A choice can come from a tap or from PICTURES_CMD_CHOOSE; the first one wins, and later ones
  // neither write a file nor add a record.
  if (app->choiceMade) return;
  app->choiceMade = true;
  writeNumberedRecord(kPicturesRequests, "choice: " + toUtf8(path) + "\n");
  if (!app->options.resultFile.empty()) {
    // The path is written to a second file that is renamed when complete, so the result file never
    // holds half a path. MoveFileW does not replace an existing file, hence the delete before it.
    // No terminator is written: a path of 30 characters gives 60 bytes, and the reader takes the
    // length from the size.
    const std::u16string temporary = app->options.resultFile + u".new";
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      const auto bytes = static_cast<DWORD>(path.size() * sizeof(WCHAR));
      const bool whole = WriteFile(file, path.data(), bytes, &written, nullptr) && written == bytes;
      CloseHandle(file);
      DeleteFileW(app->options.resultFile.c_str());
      if (!whole || !MoveFileW(temporary.c_str(), app->options.resultFile.c_str())) DeleteFileW(temporary.c_str());
    }
  }
  // Destroying the main window posts the quit message that ends the loop in picturesMain, which
  // then returns 0 because choiceMade is set.
  DestroyWindow(app->main);
}

LRESULT CALLBACK viewerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      RECT client{};
      GetClientRect(window, &client);
      FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      auto* image = reinterpret_cast<IImage*>(GetWindowLongW(window, GWL_USERDATA));
      ImageInfo info{};
      // The picture is first fitted to the width and, if that is too high, to the height. On a
      // 240x320 window, 1600x1200 becomes 240x180 with its top at 70, while 480x1280 would be 640
      // high and becomes 120x320 with its left edge at 60. The products are taken in 64 bits so
      // that large dimensions do not overflow. Without an image, or with a zero dimension, the
      // window stays black.
      if (image && SUCCEEDED(image->GetImageInfo(&info)) && info.Width && info.Height) {
        // Whole on the screen, its shape kept.
        LONG width = client.right, height = static_cast<LONG>(static_cast<uint64_t>(info.Height) * width / info.Width);
        if (height > client.bottom) {
          height = client.bottom;
          width = static_cast<LONG>(static_cast<uint64_t>(info.Width) * height / info.Height);
        }
        const RECT target{(client.right - width) / 2, (client.bottom - height) / 2, (client.right + width) / 2,
                          (client.bottom + height) / 2};
        image->Draw(dc, &target, nullptr);
      }
      EndPaint(window, &ps);
      return 0;
    }
    case WM_LBUTTONUP:
    case WM_KEYDOWN:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      // The window owns one reference to its image through GWL_USERDATA. It is released here,
      // whichever way the window goes, and the slot is cleared so that nothing draws from it
      // afterwards.
      if (auto* image = reinterpret_cast<IImage*>(GetWindowLongW(window, GWL_USERDATA))) image->Release();
      SetWindowLongW(window, GWL_USERDATA, 0);
      // Only the current viewer clears app->viewer and returns the focus to the list, where the
      // keys are handled again.
      if (app && app->viewer == window) {
        app->viewer = nullptr;
        SetFocus(app->list);
      }
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

void openPicture(const PictureEntry& entry) {
  IImagingFactory* factory = nullptr;
  IImage* image = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                                 reinterpret_cast<void**>(&factory)))) {
    // A file that does not decode leaves image null. The viewer still opens, black, and closes on
    // a tap or a key like any other.
    factory->CreateImageFromFile(entry.path.c_str(), &image);
    factory->Release();
  }
  // The old viewer goes first: its WM_DESTROY sets app->viewer to null and releases its image,
  // before the new window takes the same field.
  if (app->viewer) DestroyWindow(app->viewer);
  app->viewer = CreateWindowExW(0, kViewerClass, entry.name.c_str(), WS_CHILD | WS_VISIBLE, 0, 0, 240, 320, app->main,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!app->viewer) {
    if (image) image->Release();
    return;
  }
  // From here on the window owns the image. Until this call it belongs to this function, which is
  // why the failure path above releases it.
  SetWindowLongW(app->viewer, GWL_USERDATA, reinterpret_cast<LONG_PTR>(image));
  SetFocus(app->viewer);
  NKDbgPrintfW(u"Pictures: showing %s\r\n", entry.path.c_str());
}

// The picture's context menu: the extensions' items, then the program's own.
void showContextMenu(const PictureEntry& entry, POINT at) {
  // An extension that added items, with the ids [first, first + count) it was given. menu holds a
  // reference until the command has been run.
  struct Extension {
    IContextMenu* menu;
    UINT first;
    UINT count;
  };
  std::vector<Extension> extensions;
  HMENU menu = CreatePopupMenu();
  UINT next = kExtensionFirstId;
  for (const CLSID& clsid : classesUnder(kMenuExtensions)) {
    IContextMenu* extension = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IContextMenu,
                                reinterpret_cast<void**>(&extension))) ||
        !extension)
      continue;
    IObjectWithSite* withSite = nullptr;
    if (SUCCEEDED(extension->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&withSite)))) {
      // The extension learns which file is meant through its site, which is a data object here and
      // not a window. The creator's reference is dropped right after SetSite, so the object lives
      // on only as long as the extension holds it.
      auto* data = new FileData(entry.path);
      withSite->SetSite(data);
      data->Release();
      withSite->Release();
    }
    const int before = GetMenuItemCount(menu);
    const HRESULT result =
        extension->QueryContextMenu(menu, static_cast<UINT>(before), next, kExtensionLastId, CMF_NORMAL);
    // On success the code part of the result is the number of ids used. If the first extension
    // returns 3, it owns 100 to 102 and the next one starts at 103. One that adds nothing is
    // released at once.
    if (SUCCEEDED(result) && HRESULT_CODE(result) > 0) {
      extensions.push_back({extension, next, static_cast<UINT>(HRESULT_CODE(result))});
      next += static_cast<UINT>(HRESULT_CODE(result));
    } else {
      extension->Release();
    }
  }
  if (GetMenuItemCount(menu) > 0) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kMenuOpen, u"Open");
  const UINT chosen = static_cast<UINT>(TrackPopupMenuEx(menu, TPM_RETURNCMD, at.x, at.y, app->main, nullptr));
  DestroyMenu(menu);
  for (const Extension& extension : extensions) {
    if (chosen >= extension.first && chosen < extension.first + extension.count) {
      CMINVOKECOMMANDINFO info{};
      info.cbSize = sizeof info;
      info.hwnd = app->main;
      // The command is passed as an offset from the extension's first id, in the place of a verb
      // string. With a range starting at 103, a choice of 104 is sent as 1.
      info.lpVerb = reinterpret_cast<LPCSTR>(static_cast<UINT_PTR>(chosen - extension.first));
      info.nShow = SW_SHOWNORMAL;
      extension.menu->InvokeCommand(&info);
    }
  }
  for (const Extension& extension : extensions) extension.menu->Release();
  if (chosen == kMenuOpen) openPicture(entry);
}

void addColumns(HWND list) {
  // The order here fixes the column numbers, which must agree with kNameColumn, kSizeColumn and
  // kDateColumn as fitColumns uses them. The widths are starting values that fitColumns replaces
  // in the details view.
  const struct {
    const char16_t* title;
    int width;
    int format;
  } columns[] = {{u"Name", 110, LVCFMT_LEFT}, {u"Size", 50, LVCFMT_RIGHT}, {u"Date", 72, LVCFMT_LEFT}};
  for (int i = 0; i < 3; ++i) {
    std::u16string title = columns[i].title;
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
    column.pszText = title.data();
    column.cx = columns[i].width;
    column.fmt = columns[i].format;
    column.iSubItem = i;
    SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
  }
}

// The details' size and date whole, the name in what is left beside the scroll bar.
void fitColumns() {
  // Column widths matter only in the details view, so the call does nothing for thumbnails and
  // callers need not check.
  if ((GetWindowLongW(app->list, GWL_STYLE) & LVS_TYPEMASK) != LVS_REPORT) return;
  SendMessageW(app->list, LVM_SETCOLUMNWIDTH, kSizeColumn, MAKELPARAM(LVSCW_AUTOSIZE_USEHEADER, 0));
  SendMessageW(app->list, LVM_SETCOLUMNWIDTH, kDateColumn, MAKELPARAM(LVSCW_AUTOSIZE, 0));
  RECT client{};
  GetClientRect(app->list, &client);
  // Size and date must have been sized before their widths are read back here. With a list 240
  // wide, a scroll bar of 13 and columns of 50 and 72, the name gets 105. It never gets less than
  // 40, even if the columns together are then wider than the list.
  const int rest = client.right - GetSystemMetrics(SM_CXVSCROLL) -
                   static_cast<int>(SendMessageW(app->list, LVM_GETCOLUMNWIDTH, kSizeColumn, 0)) -
                   static_cast<int>(SendMessageW(app->list, LVM_GETCOLUMNWIDTH, kDateColumn, 0));
  SendMessageW(app->list, LVM_SETCOLUMNWIDTH, kNameColumn, MAKELPARAM(std::max(rest, 40), 0));
}

// Thumbnails or details, the selected picture kept in sight.
void switchView() {
  const LONG style = GetWindowLongW(app->list, GWL_STYLE);
  const LONG view = (style & LVS_TYPEMASK) == LVS_REPORT ? LVS_ICON : LVS_REPORT;
  // Only the view bits change; the other style bits, such as single selection, are kept. The new
  // style has to be set before fitColumns, which looks at it.
  SetWindowLongW(app->list, GWL_STYLE, (style & ~LVS_TYPEMASK) | view);
  fitColumns();
  const int selected =
      static_cast<int>(SendMessageW(app->list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  if (selected >= 0) SendMessageW(app->list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(selected), FALSE);
  InvalidateRect(app->list, nullptr, TRUE);
}

// Null when nothing is selected or when the selected entry is not a picture, such as a camera
// entry. The entry belongs to app->pictures, so a caller that lets messages run in between should
// copy it.
const PictureEntry* selectedPicture() {
  const int index = static_cast<int>(SendMessageW(app->list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  if (index < 0) return nullptr;
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = index;
  SendMessageW(app->list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  return app->pictures->entryOf(item.lParam);
}

LRESULT CALLBACK listParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // Sent by buildList after each fill. The camera properties are cleared before the helpers are
    // hooked, since afterwards they may carry what the helpers have just set.
    case PICTURES_LISTBUILT:
      // The list is new: the camera entries of the old one are gone.
      SetPropW(app->main, PICTURES_PROP_CAMERA_DEVICES, nullptr);
      SetPropW(app->main, PICTURES_PROP_CAMERA_COUNTS, nullptr);
      hookHelpers();
      return 0;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->hwndFrom == app->list && header->code == LVN_KEYDOWN) {
        const WORD key = reinterpret_cast<const NMLVKEYDOWN*>(lParam)->wVKey;
        if (key == VK_F1) switchView();
        // The back key leaves (the chooser without a choice).
        if (key == VK_ESCAPE) PostMessageW(app->main, WM_CLOSE, 0, 0);
        return 0;
      }
      if (header->hwndFrom != app->list || header->code != LVN_ITEMACTIVATE) return 0;
      const auto* activated = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
      // Camera entries are tested first and only reported to the main window as a command. For a
      // picture, the same tap means a choice in the chooser and the viewer otherwise.
      if (isCameraItem(activated->lParam)) {
        SendMessageW(app->main, WM_COMMAND, PICTURES_CMD_CAMERA, 0);
      } else if (const PictureEntry* entry = app->pictures->entryOf(activated->lParam)) {
        if (app->options.choose)
          choose(entry->path);
        else
          openPicture(*entry);
      }
      return 0;
    }
    case WM_CONTEXTMENU:
      if (const PictureEntry* entry = selectedPicture(); entry && !app->options.choose) {
        // The menu runs its own message loop, in which a handed-over command line can refill the
        // list. The copy keeps the path and name valid until the chosen command has run.
        const PictureEntry copy = *entry;
        // The coordinates are signed 16-bit values: without the cast to short, a position of -1
        // would become 65535.
        showContextMenu(copy, POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
      }
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

// The folder for the title band: whole when it fits, else its last names after
// "...\", so that the folder itself stays readable.
std::u16string fittedFolder(HDC dc, int width) {
  const std::u16string& folder = app->pictures->folder();
  const auto fits = [&](const std::u16string& text) {
    // The text is measured with the prefix that picturesProc puts before it, so the width tested
    // is the width drawn.
    const std::u16string line = u"Pictures: " + text;
    SIZE size{};
    GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &size);
    return size.cx <= width;
  };
  if (fits(folder)) return folder;
  // The search starts at 1 to skip the leading backslash. For \My Documents\My Pictures\Trip it
  // tries ...\My Pictures\Trip, then ...\Trip, and takes the first that fits. If neither does, the
  // bare name Trip is returned and DrawTextW shortens it with an ellipsis.
  for (size_t cut = folder.find(u'\\', 1); cut != std::u16string::npos; cut = folder.find(u'\\', cut + 1)) {
    const std::u16string shorter = u"...\\" + folder.substr(cut + 1);
    if (fits(shorter)) return shorter;
  }
  const size_t last = folder.rfind(u'\\');
  return last == std::u16string::npos ? folder : folder.substr(last + 1);  // cut at the band's end
}

LRESULT CALLBACK picturesProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COPYDATA: {
      const std::optional<std::u16string> line = handedCommandLine(kForwardCommandLine, lParam);
      // WM_COPYDATA that is not a handed-over command line is refused and leaves no record.
      if (!line) return FALSE;
      recordRequest(*line, "running");
      const Options options = parseOptions(*line);
      if (options.folderGiven && app) buildList(options.folder);
      SetForegroundWindow(window);
      return TRUE;
    }
    case PICTURES_QUERYMODE:
      // 0 stands for the chooser and 1 for Pictures; 1 is also the answer while the thread has no
      // App.
      return app && app->options.choose ? 0 : 1;
    case WM_COMMAND:
      // Lets a choice be made by command, with lParam pointing to the zero-terminated path. It
      // counts only in a chooser; every other command is answered with 0 and has no effect here.
      if (wParam == PICTURES_CMD_CHOOSE && app && app->options.choose && lParam) {
        choose(reinterpret_cast<const WCHAR*>(lParam));
        return 0;
      }
      return 0;
    case kMakeThumbnail:
      // Makes one thumbnail per message and posts the next as long as makeNextThumbnail returns
      // true, so the chain ends by itself. pictures is checked because the window exists before
      // the list does.
      if (app && app->pictures && app->pictures->makeNextThumbnail()) PostMessageW(window, kMakeThumbnail, 0, 0);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      RECT band{0, 0, 240, kTitleHeight};
      HBRUSH brush = CreateSolidBrush(RGB(0, 0, 128));
      FillRect(dc, &band, brush);
      DeleteObject(brush);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, RGB(255, 255, 255));
      std::u16string title = u"Pictures";
      if (app && app->options.choose) title = u"Choose a picture";
      RECT text{6, 0, 234, kTitleHeight};
      if (app && !app->options.choose && app->pictures)
        title = u"Pictures: " + fittedFolder(dc, text.right - text.left);
      DrawTextW(dc, title.c_str(), static_cast<int>(title.size()), &text,
                DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

// The class is registered for the process's own module, the same handle that picturesMain uses to
// create the windows and to unregister the classes.
void registerClass(const char16_t* name, WNDPROC proc, HBRUSH background) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = background;
  wc.lpszClassName = name;
  RegisterClassW(&wc);
}

}  // namespace

int picturesMain(const std::u16string& commandLine) {
  App state;
  state.options = parseOptions(commandLine);
  std::unique_ptr<InstanceLock> held;
  int exitCode = 0;
  // A chooser takes no instance lock, so it can run beside Pictures and beside other choosers. For
  // Pictures, an empty result from claimInstance means this start is over and exitCode holds what
  // to return; otherwise held keeps the claim until the function returns.
  if (!state.options.choose) {
    const InstanceRules rules{u"pimg.exe", kInstanceMutex, kWindowClass, nullptr, kForwardCommandLine};
    held = claimInstance(rules, commandLine, exitCode);
    if (!held) return exitCode;
  }
  // Remembered because CoUninitialize may only balance a successful start.
  const bool comStarted = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  HINSTANCE module = GetModuleHandleW(nullptr);
  const char16_t* mainClass = state.options.choose ? kChooserClass : kWindowClass;
  registerClass(mainClass, picturesProc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  registerClass(kListParentClass, listParentProc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  registerClass(kViewerClass, viewerProc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  // Recorded before the window can be found, so it comes before any request
  // that a later start hands over.
  recordRequest(commandLine, state.options.choose ? "chooser" : "new");
  // Set before the first window is created, because the window procedures read app as soon as
  // messages reach them.
  app = &state;
  state.main =
      CreateWindowExW(0, mainClass, u"Pictures", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, module, nullptr);
  if (state.main) {
    state.listParent = CreateWindowExW(0, kListParentClass, u"", WS_CHILD | WS_VISIBLE, 0, kTitleHeight, 240,
                                       320 - kTitleHeight, state.main, nullptr, module, nullptr);
    state.list = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_ICON | LVS_SINGLESEL, 0, 0, 240,
                                 320 - kTitleHeight, state.listParent,
                                 reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kListId)), module, nullptr);
  }
  // The handles start as null, so this one test covers a failure of any of the three windows. The
  // main window is destroyed while app is still set.
  if (!state.list) {
    if (state.main) DestroyWindow(state.main);
    app = nullptr;
    if (comStarted) CoUninitialize();
    return 1;
  }
  addColumns(state.list);
  // Each step needs the one before: PictureList and Site need the list window, loadHelpers hands
  // out the site, and buildList has the loaded helpers hooked to the filled list.
  state.pictures = std::make_unique<PictureList>(state.list);
  state.site = new Site(state.list);
  loadHelpers();
  buildList(state.options.folder);
  SetForegroundWindow(state.main);
  SetFocus(state.list);
  runMessageLoop();
  // Taken down in reverse: the helpers go while the site and COM still exist, then the site, then
  // the pictures, and app is cleared last. The loop ends only after the main window is destroyed,
  // so the classes are free to be unregistered.
  releaseHelpers();
  state.site->Release();
  state.pictures.reset();
  app = nullptr;
  UnregisterClassW(mainClass, module);
  UnregisterClassW(kListParentClass, module);
  UnregisterClassW(kViewerClass, module);
  if (comStarted) CoUninitialize();
  // A chooser left without a choice returns 1, so its caller can tell that from a choice made;
  // Pictures itself returns 0.
  return state.options.choose && !state.choiceMade ? 1 : 0;
}

}  // namespace kelo::programs
