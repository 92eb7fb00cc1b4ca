// Albumhook: a browser helper object of the Pictures application. It adds a
// camera entry to the picture list by subclassing the list's parent, starts
// \Windows\Camera.exe for the Camera command and acts on what the camera sends
// back: the chooser gets the new file as its choice, Pictures is reopened at
// the folder of the new file.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <objidl.h>
#include <picturesapp.h>
#include <processthreadsapi.h>
#include <cstring>
#include <initializer_list>
#include <new>

namespace {

// {AC96DDA4-BC1A-4803-A98B-480C92FF4C33}
constexpr CLSID kClassId = {0xAC96DDA4, 0xBC1A, 0x4803, {0xA9, 0x8B, 0x48, 0x0C, 0x92, 0xFF, 0x4C, 0x33}};
constexpr WCHAR kClassIdText[] = u"{AC96DDA4-BC1A-4803-A98B-480C92FF4C33}";
constexpr WCHAR kCameraIdentifier[] = u"{030D681B-1DFC-4bd0-A72A-A9B3CCCDA653}";
constexpr DWORD kRecordHeaderSize = 1584;
constexpr UINT kLabelText = 2100;
constexpr int kTextChars = 260;
constexpr LPARAM kCommandFlag = 1 << 28;

HINSTANCE moduleHandle = nullptr;
LONG objectCount = 0;

IUnknown* hookedSite = nullptr;
HWND listView = nullptr;
HWND listParent = nullptr;
HWND picturesMain = nullptr;
WNDPROC originalListParentProc = nullptr;
WNDPROC originalMainProc = nullptr;
WNDPROC originalMainCloseProc = nullptr;
PICTURESCAMERARECORD* cameraRecords = nullptr;
WCHAR capturedPath[MAX_PATH] = {};

LRESULT CALLBACK PicturesCloseProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK PicturesMainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ListParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The site's fourth slot gives the list-view window.
HRESULT siteWindow(IUnknown* site, HWND* window) {
  *window = nullptr;
  return reinterpret_cast<IOleWindow*>(site)->GetWindow(window);
}

// Puts `proc` in as the window's procedure and keeps the one it replaces. A
// window whose procedure is one of `ours` already runs this library's chain and
// keeps it as it is: subclassing it again would make the chain call itself.
void subclass(HWND window, WNDPROC proc, WNDPROC& original, std::initializer_list<WNDPROC> ours) {
  const auto current = reinterpret_cast<WNDPROC>(GetWindowLongW(window, GWL_WNDPROC));
  for (WNDPROC own : ours)
    if (current == own) return;
  const auto previous =
      reinterpret_cast<WNDPROC>(SetWindowLongW(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(proc)));
  if (previous) original = previous;
}

void freeCameraRecords() {
  while (cameraRecords) {
    PICTURESCAMERARECORD* next = cameraRecords->next;
    LocalFree(cameraRecords->item);
    delete cameraRecords;
    cameraRecords = next;
  }
}

void clearCameraProperties(HWND window) {
  if (!window) return;
  SetPropW(window, PICTURES_PROP_CAMERA_DEVICES, nullptr);
  SetPropW(window, PICTURES_PROP_CAMERA_COUNTS, nullptr);
}

HRESULT hookPicturesWindows(IUnknown* site) {
  clearCameraProperties(picturesMain);
  freeCameraRecords();
  if (hookedSite) hookedSite->Release();
  hookedSite = site;
  if (!site) return E_INVALIDARG;
  site->AddRef();
  const HRESULT result = siteWindow(site, &listView);
  if (FAILED(result)) return result;
  listParent = GetParent(listView);
  picturesMain = listParent ? GetParent(listParent) : nullptr;
  if (listParent) subclass(listParent, ListParentProc, originalListParentProc, {ListParentProc});
  if (picturesMain) subclass(picturesMain, PicturesCloseProc, originalMainCloseProc, {PicturesCloseProc});
  return result;
}

// Text 2100 of the camera's resource library: the language's own library
// beside this module when there is one, else the English one; "Camera" from
// this module's own table when neither has it.
void loadLabel(WCHAR* label) {
  label[0] = 0;
  WCHAR folder[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(moduleHandle, folder, MAX_PATH);
  if (length > 0 && length < MAX_PATH) {
    for (DWORD i = length; i > 0; --i) {
      if (folder[i - 1] == u'\\') {
        folder[i] = 0;
        break;
      }
    }
    const LCID locale = GetSystemDefaultLCID();
    WCHAR languageFile[MAX_PATH];
    if (SUCCEEDED(StringCchPrintfW(languageFile, MAX_PATH, u"%sCAMERA.EXE.%02x%02x.MUI", folder, (locale >> 8) & 0xFF,
                                   locale & 0xFF)) &&
        GetFileAttributesW(languageFile) != INVALID_FILE_ATTRIBUTES) {
      if (HMODULE library = LoadLibraryW(languageFile)) {
        LoadStringW(library, kLabelText, label, kTextChars);
        FreeLibrary(library);
      }
    }
  }
  if (!label[0]) {
    if (HMODULE library = LoadLibraryW(u"KeloCameraRs.dll")) {
      LoadStringW(library, kLabelText, label, kTextChars);
      FreeLibrary(library);
    }
  }
  if (!label[0]) LoadStringW(moduleHandle, kLabelText, label, kTextChars);
}

// The item the selection mark is kept on: nearest the corner in the icon
// views, the top one otherwise.
int referenceItem() {
  const LONG style = GetWindowLongW(listView, GWL_STYLE);
  const LONG view = style & 3;
  if (view == LVS_ICON || view == LVS_SMALLICON) {
    LVFINDINFOW find = {};
    find.flags = LVFI_NEARESTXY;
    return static_cast<int>(
        SendMessageW(listView, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
  }
  return static_cast<int>(SendMessageW(listView, LVM_GETTOPINDEX, 0, 0));
}

void markReferenceItem(UINT state) {
  LVITEMW item = {};
  item.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
  item.state = state;
  SendMessageW(listView, LVM_SETITEMSTATE, static_cast<WPARAM>(referenceItem()), reinterpret_cast<LPARAM>(&item));
  PostMessageW(listView, WM_SETREDRAW, TRUE, 0);
}

PICTURESCAMERAITEM* makeCameraItem() {
  auto* item = static_cast<PICTURESCAMERAITEM*>(LocalAlloc(LMEM_FIXED, sizeof(PICTURESCAMERAITEM)));
  if (!item) return nullptr;
  std::memset(item, 0, sizeof(PICTURESCAMERAITEM));
  item->cb = sizeof(PICTURESCAMERAITEM) - sizeof(WORD);
  item->kind = PICTURES_ITEM_CAMERA;
  WCHAR identifier[40];
  StringCchCopyW(identifier, 40, kCameraIdentifier);
  std::memcpy(item->identifier, identifier, sizeof identifier);
  return item;
}

LRESULT addCameraEntry(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  SetPropW(picturesMain, PICTURES_PROP_CAMERA_COUNTS, reinterpret_cast<HANDLE>(1));
  const LRESULT handled = CallWindowProcW(originalListParentProc, window, message, wParam, lParam);
  if (GetPropW(picturesMain, PICTURES_PROP_CAMERA_DEVICES) || GetPropW(picturesMain, PICTURES_PROP_CAMERA_COUNTS))
    return handled;

  auto* record = new (std::nothrow) PICTURESCAMERARECORD();
  if (!record) return handled;
  record->headerSize = kRecordHeaderSize;
  record->next = cameraRecords;
  cameraRecords = record;
  PICTURESCAMERAITEM* item = makeCameraItem();
  if (!item) return handled;

  markReferenceItem(0);
  WCHAR label[kTextChars];
  loadLabel(label);
  if (FAILED(StringCchCopyW(record->identifier, kTextChars, kCameraIdentifier)) ||
      FAILED(StringCchCopyW(record->label, kTextChars, label))) {
    LocalFree(item);
    return handled;
  }
  record->item = item;
  SetPropW(picturesMain, PICTURES_PROP_CAMERA_DEVICES, record);
  SetPropW(picturesMain, PICTURES_PROP_CAMERA_COUNTS, reinterpret_cast<HANDLE>(1));

  LVITEMW entry = {};
  entry.mask = LVIF_IMAGE | LVIF_PARAM | LVIF_STATE;
  entry.iItem = static_cast<int>(SendMessageW(listView, LVM_GETITEMCOUNT, 0, 0));
  entry.stateMask = 0xF000;
  entry.lParam = reinterpret_cast<LPARAM>(item);
  SendMessageW(listView, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&entry));

  SendMessageW(listParent, WM_COMMAND, static_cast<WPARAM>(lParam & ~kCommandFlag), (lParam & kCommandFlag) ? 1 : 0);
  markReferenceItem(LVIS_FOCUSED | LVIS_SELECTED);
  return handled;
}

void startProgram(const WCHAR* program, const WCHAR* arguments) {
  WCHAR commandLine[MAX_PATH + 16];
  if (FAILED(StringCchCopyW(commandLine, MAX_PATH + 16, arguments))) return;
  PROCESS_INFORMATION started = {};
  if (CreateProcessW(program, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &started)) {
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
  }
}

LRESULT CALLBACK PicturesCloseProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const WNDPROC next = originalMainCloseProc;
  if (message == WM_CLOSE) {
    clearCameraProperties(window);
    freeCameraRecords();
  } else if (message == WM_DESTROY) {
    // A window destroyed without WM_CLOSE takes its camera entry along too.
    clearCameraProperties(window);
    freeCameraRecords();
    SetWindowLongW(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(next));
  }
  return CallWindowProcW(next, window, message, wParam, lParam);
}

LRESULT CALLBACK PicturesMainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const WNDPROC next = originalMainProc;
  switch (message) {
    case WM_COPYDATA:
      if (reinterpret_cast<HWND>(wParam) == window) {
        std::memset(capturedPath, 0, sizeof capturedPath);
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (data && data->lpData) {
          DWORD chars = data->cbData / sizeof(WCHAR);
          if (chars > MAX_PATH - 1) chars = MAX_PATH - 1;
          std::memcpy(capturedPath, data->lpData, chars * sizeof(WCHAR));
          capturedPath[chars] = 0;
        }
        return 0;
      }
      break;
    case PICTURES_CAPTURED:
      if (wParam == 1) {
        PostMessageW(window, WM_COMMAND, PICTURES_CMD_CHOOSE, reinterpret_cast<LPARAM>(capturedPath));
      } else if (capturedPath[0] && wcsncmp(capturedPath, u"\\Windows\\", 9) != 0) {
        WCHAR folder[MAX_PATH];
        StringCchCopyW(folder, MAX_PATH, capturedPath);
        if (WCHAR* last = wcsrchr(folder, u'\\')) last[1] = 0;
        WCHAR arguments[MAX_PATH + 16];
        if (SUCCEEDED(StringCchPrintfW(arguments, MAX_PATH + 16, u"-directory:%s", folder)))
          startProgram(u"\\Windows\\pimg.exe", arguments);
      }
      return 0;
    case WM_COMMAND:
      if (wParam == PICTURES_CMD_CAMERA) {
        const LRESULT mode = SendMessageW(window, PICTURES_QUERYMODE, 4, 0);
        WCHAR arguments[32];
        StringCchPrintfW(arguments, 32, mode ? u"PICTURES:%u" : u"PICKER:%u",
                         static_cast<unsigned>(reinterpret_cast<UINT_PTR>(window)));
        startProgram(u"\\Windows\\Camera.exe", arguments);
        return 1;
      }
      break;
    case WM_DESTROY:
      SetWindowLongW(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(next));
      break;
    default:
      break;
  }
  return CallWindowProcW(next, window, message, wParam, lParam);
}

LRESULT CALLBACK ListParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const WNDPROC next = originalListParentProc;
  if (message == PICTURES_LISTBUILT) return addCameraEntry(window, message, wParam, lParam);
  if (message == WM_DESTROY) SetWindowLongW(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(next));
  return CallWindowProcW(next, window, message, wParam, lParam);
}

class CAlbumhook final : public IObjectWithSite {
 public:
  CAlbumhook() { InterlockedIncrement(&objectCount); }

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IObjectWithSite) {
      *object = static_cast<IObjectWithSite*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
  ULONG Release() override {
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  HRESULT SetSite(IUnknown* site) override {
    if (site_) site_->Release();
    site_ = site;
    if (site_) {
      site_->AddRef();
      HWND window = nullptr;
      if (SUCCEEDED(siteWindow(site_, &window)) && window) {
        HWND parent = GetParent(window);
        picturesMain = parent ? GetParent(parent) : nullptr;
        if (picturesMain)
          subclass(picturesMain, PicturesMainProc, originalMainProc, {PicturesMainProc, PicturesCloseProc});
      }
    }
    return hookPicturesWindows(site);
  }

  HRESULT GetSite(REFIID iid, void** site) override {
    if (!site) return E_POINTER;
    if (site_) return site_->QueryInterface(iid, site);
    *site = nullptr;
    return E_FAIL;
  }

 private:
  ~CAlbumhook() {
    if (site_) site_->Release();
    InterlockedDecrement(&objectCount);
  }

  LONG references_ = 1;
  IUnknown* site_ = nullptr;
};

class ClassFactory final : public IClassFactory {
 public:
  ClassFactory() { InterlockedIncrement(&objectCount); }

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_INVALIDARG;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
  ULONG Release() override {
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* hook = new (std::nothrow) CAlbumhook();
    if (!hook) return E_OUTOFMEMORY;
    const HRESULT result = hook->QueryInterface(iid, object);
    hook->Release();
    return result;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  ~ClassFactory() { InterlockedDecrement(&objectCount); }
  LONG references_ = 1;
};

// Writes a string value with its terminator.
bool setString(HKEY key, const WCHAR* name, const WCHAR* value) {
  const DWORD bytes = static_cast<DWORD>((wcslen(value) + 1) * sizeof(WCHAR));
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), bytes) == ERROR_SUCCESS;
}

bool createKey(HKEY root, const WCHAR* path, HKEY* key) {
  DWORD disposition = 0;
  return RegCreateKeyExW(root, path, 0, nullptr, 0, 0, nullptr, key, &disposition) == ERROR_SUCCESS;
}

bool createSubKey(HKEY parent, const WCHAR* name, const WCHAR* defaultValue) {
  HKEY key = nullptr;
  if (!createKey(parent, name, &key)) return false;
  const bool written = setString(key, nullptr, defaultValue);
  RegCloseKey(key);
  return written;
}

bool registerServer() {
  WCHAR path[MAX_PATH];
  HKEY classKey = nullptr;
  if (FAILED(StringCchPrintfW(path, MAX_PATH, u"\\CLSID\\%s", kClassIdText)) ||
      !createKey(HKEY_CLASSES_ROOT, path, &classKey))
    return false;
  bool done = setString(classKey, nullptr, u"IBHOObj Class");
  HKEY server = nullptr;
  done = done && createKey(classKey, u"InprocServer32", &server);
  if (server) {
    done = done && setString(server, nullptr, u"Albumhook.dll") && setString(server, u"ThreadingModel", u"Both");
    RegCloseKey(server);
  }
  done = done && createSubKey(classKey, u"ProgID", u"IBHOObj.IBHOObj.1");
  done = done && createSubKey(classKey, u"VersionIndependentProgID", u"IBHOObj.IBHOObj");
  RegCloseKey(classKey);
  for (const WCHAR* format :
       {u"System\\Pictures\\Browser Helper Objects\\%s", u"System\\ChoosePicture\\Browser Helper Objects\\%s"}) {
    HKEY key = nullptr;
    done = done && SUCCEEDED(StringCchPrintfW(path, MAX_PATH, format, kClassIdText)) &&
           createKey(HKEY_LOCAL_MACHINE, path, &key);
    if (key) RegCloseKey(key);
  }
  return done;
}

}  // namespace

KELO_EXPORT BOOL DllMain(HANDLE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) moduleHandle = static_cast<HINSTANCE>(instance);
  return TRUE;
}

KELO_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
  if (!object) return E_INVALIDARG;
  *object = nullptr;
  if (clsid != kClassId) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) ClassFactory();
  if (!factory) return E_OUTOFMEMORY;
  const HRESULT result = factory->QueryInterface(iid, object);
  factory->Release();
  return result;
}

KELO_EXPORT HRESULT DllCanUnloadNow() {
  return objectCount != 0 ? S_FALSE : S_OK;
}

KELO_EXPORT HRESULT DllRegisterServer() {
  return registerServer() ? S_OK : E_FAIL;
}
