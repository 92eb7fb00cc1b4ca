// Snapverb: a context-menu extension for pictures. It puts one item, the
// camera's name, at the top of the menu; choosing it posts the Camera command
// to the window that runs the menu.
#include <windows.h>

#include <objbase.h>
#include <objidl.h>
#include <picturesapp.h>
#include <shobjidl.h>
#include <algorithm>
#include <cstring>
#include <new>

namespace {

// {947B6FA2-D6F9-4dbf-BCE5-742644B08B29}
constexpr CLSID kClassId = {0x947B6FA2, 0xD6F9, 0x4DBF, {0xBC, 0xE5, 0x74, 0x26, 0x44, 0xB0, 0x8B, 0x29}};
constexpr WCHAR kClassIdText[] = u"{947B6FA2-D6F9-4dbf-BCE5-742644B08B29}";
constexpr UINT kLabelText = 2100;
constexpr int kTextChars = 260;
constexpr char kVerb[] = "CME Sample";
constexpr HRESULT kNoDataObject = static_cast<HRESULT>(0x800004E1L);
// The item's command id is the first id + 1, so it is this far from the first.
constexpr UINT_PTR kItemOffset = 1;

HINSTANCE moduleHandle = nullptr;
LONG objectCount = 0;
UINT commandFirst = 0;
bool itemInserted = false;

// Text 2100 of the camera's resource library (the language's own library beside
// this module first), or "Camera".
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
  if (!label[0]) StringCchCopyW(label, kTextChars, u"Camera");
}

class CContextMenuExt final : public IContextMenu, public IObjectWithSite {
 public:
  CContextMenuExt() { InterlockedIncrement(&objectCount); }

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IContextMenu) {
      *object = static_cast<IContextMenu*>(this);
    } else if (iid == IID_IObjectWithSite) {
      *object = static_cast<IObjectWithSite*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
  ULONG Release() override {
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  HRESULT SetSite(IUnknown* site) override {
    if (site) site->AddRef();
    if (site_) site_->Release();
    site_ = site;
    return S_OK;
  }
  HRESULT GetSite(REFIID iid, void** site) override {
    if (!site) return E_POINTER;
    if (site_) return site_->QueryInterface(iid, site);
    *site = nullptr;
    return E_FAIL;
  }

  HRESULT QueryContextMenu(HMENU menu, UINT /*index*/, UINT firstId, UINT lastId, UINT /*flags*/) override {
    if (lastId < firstId) return E_INVALIDARG;
    STGMEDIUM selection = {};
    const HRESULT got = getSelection(selection);
    if (FAILED(got)) return got;
    WCHAR label[kTextChars];
    loadLabel(label);
    commandFirst = firstId;
    itemInserted = InsertMenuW(menu, 0, MF_BYPOSITION | MF_STRING, firstId + kItemOffset, label) != FALSE;
    LocalFree(selection.hGlobal);
    // The ids used run from the first to the item's own.
    return itemInserted ? MAKE_HRESULT(SEVERITY_SUCCESS, 0, kItemOffset + 1) : MAKE_HRESULT(SEVERITY_SUCCESS, 0, 0);
  }

  HRESULT InvokeCommand(LPCMINVOKECOMMANDINFO info) override {
    if (!info) return E_POINTER;
    if (info->cbSize != sizeof(CMINVOKECOMMANDINFO)) return E_INVALIDARG;
    STGMEDIUM selection = {};
    const HRESULT got = getSelection(selection);
    if (FAILED(got)) return got;
    if (info->hwnd) {
      PostMessageW(info->hwnd, WM_COMMAND, PICTURES_CMD_CAMERA, 0);
    } else {
      const auto* files = static_cast<const DROPFILES*>(selection.hGlobal);
      const auto* first = reinterpret_cast<const WCHAR*>(static_cast<const BYTE*>(selection.hGlobal) + files->pFiles);
      MessageBoxW(nullptr, first, u"CME Sample", MB_OK);
    }
    LocalFree(selection.hGlobal);
    return S_OK;
  }

  // The command is the item's offset from the first id, as the menu's host
  // numbers the commands of each extension.
  HRESULT GetCommandString(UINT_PTR command, UINT type, UINT* /*reserved*/, LPSTR name, UINT size) override {
    const bool ours = itemInserted && command == kItemOffset;
    switch (type) {
      case GCS_VERBA:
        if (!ours) return E_FAIL;
        if (name && size > 0) {
          const size_t count = std::min<size_t>(std::strlen(kVerb), size - 1);
          std::memcpy(name, kVerb, count);
          name[count] = 0;
        }
        return S_OK;
      case GCS_HELPTEXTA:
        if (name && size > 0) name[0] = 0;
        return S_OK;
      case GCS_VALIDATEA:
        return ours ? S_OK : S_FALSE;
      default:
        return E_NOTIMPL;
    }
  }

 private:
  ~CContextMenuExt() {
    if (site_) site_->Release();
    InterlockedDecrement(&objectCount);
  }

  // The selected files as a DROPFILES block of the site's data object; the
  // caller frees it with LocalFree.
  HRESULT getSelection(STGMEDIUM& selection) {
    IDataObject* data = nullptr;
    if (FAILED(GetSite(IID_IDataObject, reinterpret_cast<void**>(&data))) || !data) return kNoDataObject;
    FORMATETC format = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    HRESULT result = data->GetData(&format, &selection);
    if (FAILED(result) || selection.tymed != TYMED_HGLOBAL || !selection.hGlobal) {
      if (SUCCEEDED(result)) ReleaseStgMedium(&selection);
      result = STG_E_INVALIDPARAMETER;
    } else if (selection.pUnkForRelease) {
      // Kept by the data object's owner: a copy of our own to free.
      const SIZE_T bytes = LocalSize(selection.hGlobal);
      void* copy = bytes ? LocalAlloc(LMEM_FIXED, bytes) : nullptr;
      if (copy) std::memcpy(copy, selection.hGlobal, bytes);
      ReleaseStgMedium(&selection);
      selection.tymed = TYMED_HGLOBAL;
      selection.hGlobal = copy;
      result = copy ? S_OK : STG_E_INVALIDPARAMETER;
    }
    data->Release();
    return result;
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
    auto* menu = new (std::nothrow) CContextMenuExt();
    if (!menu) return E_OUTOFMEMORY;
    const HRESULT result = menu->QueryInterface(iid, object);
    static_cast<IContextMenu*>(menu)->Release();
    return result;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  ~ClassFactory() { InterlockedDecrement(&objectCount); }
  LONG references_ = 1;
};

bool setString(HKEY key, const WCHAR* name, const WCHAR* value) {
  const DWORD bytes = static_cast<DWORD>((wcslen(value) + 1) * sizeof(WCHAR));
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), bytes) == ERROR_SUCCESS;
}

bool createKey(HKEY root, const WCHAR* path, HKEY* key) {
  DWORD disposition = 0;
  return RegCreateKeyExW(root, path, 0, nullptr, 0, 0, nullptr, key, &disposition) == ERROR_SUCCESS;
}

bool registerServer() {
  WCHAR path[MAX_PATH];
  HKEY classKey = nullptr;
  if (FAILED(StringCchPrintfW(path, MAX_PATH, u"\\CLSID\\%s", kClassIdText)) ||
      !createKey(HKEY_CLASSES_ROOT, path, &classKey))
    return false;
  bool done = setString(classKey, nullptr, u"CME Plugin Sample");
  HKEY server = nullptr;
  done = done && createKey(classKey, u"InprocServer32", &server);
  if (server) {
    done = done && setString(server, nullptr, u"Snapverb.dll") && setString(server, u"ThreadingModel", u"Free");
    RegCloseKey(server);
  }
  RegCloseKey(classKey);
  if (!done) return false;
  HKEY menus = nullptr;
  if (FAILED(StringCchPrintfW(path, MAX_PATH,
                              u"SOFTWARE\\Microsoft\\Shell\\Extensions\\ContextMenus\\Pictures\\allfiles\\%s",
                              kClassIdText)) ||
      !createKey(HKEY_LOCAL_MACHINE, path, &menus))
    return false;
  done = setString(menus, nullptr, u"Sample CME");
  RegCloseKey(menus);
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
