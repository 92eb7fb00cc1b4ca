// System values, cursors, icons and beeps.
#include <cstring>
#include <memory>
#include <string>

#include "display/panel.h"
#include "modules/resource_format.h"
#include "modules/resources.h"
#include "phone/phone.h"
#include "user/user_api.h"
#include "winerror.h"

using namespace kelo;
using namespace kelo::user;

namespace {

// In pixels. The caption and menu metrics, the full-screen height and the top of the work area all
// use it, so a change here keeps them in step.
constexpr int kTaskBarHeight = 26;
constexpr uintptr_t kSystemCursorTag = 0x01000000;
constexpr uintptr_t kSystemIconTag = 0x02000000;

// System cursors and icons have fixed odd handle values, which no handle table
// hands out, so they never need freeing and never name another object.
template <class Handle>
Handle systemHandle(uintptr_t tag, uint16_t id) {
  // The id moves up one bit to make room for the odd bit and still ends below the tags: the
  // largest, 0xFFFF, becomes 0x1FFFF. Cursor 32512 (0x7F00) gives 0x0100FE01, and the icon of the
  // same number 0x0200FE01, so the two kinds stay apart.
  return reinterpret_cast<Handle>(tag | (uintptr_t{id} << 1) | 1);
}

// Accepts both ways to write a number: the value in the pointer itself, or a text such as "#123".
// Null is refused first because IS_INTRESOURCE would take it for number 0. Other names, and "#"
// alone, give no number.
std::optional<uint16_t> resourceNumber(LPCWSTR name) {
  if (!name) return std::nullopt;
  if (IS_INTRESOURCE(name)) return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name));
  if (name[0] != u'#' || name[1] == 0) return std::nullopt;
  uint32_t value = 0;
  for (const char16_t* p = name + 1; *p; ++p) {
    // The limit is tested at each digit, so value is at most 65535 before the next step and cannot
    // wrap, however long the text is. "#65535" passes; "#65536" fails at its last digit.
    if (*p < u'0' || *p > u'9' || (value = value * 10 + (*p - u'0')) > 0xFFFF) return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

// An icon of a module: the resource stays alive with the handle.
class IconObject : public KernelObject {
 public:
  explicit IconObject(FoundResource resource) : resource_(std::move(resource)) {}

 private:
  FoundResource resource_;
};

// Copies all or nothing, unlike copyText, which cuts. The size is in bytes and includes the
// terminator: "Phone" needs (5 + 1) * 2 = 12, and with 11 the buffer stays untouched.
BOOL copyWide(const std::u16string& text, UINT bytes, PVOID buffer) {
  const size_t needed = (text.size() + 1) * sizeof(char16_t);
  if (!buffer || bytes < needed) {
    api::setLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, text.c_str(), needed);
  return TRUE;
}

}  // namespace

KELO_API int WINAPI GetSystemMetrics(int nIndex) {
  switch (nIndex) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
    case SM_CXVIRTUALSCREEN:
      return kPanelWidth;
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN:
      return kPanelHeight;
    case SM_CYFULLSCREEN:
      // Only the height loses the task bar; the full-screen width is the whole panel's.
      return kPanelHeight - kTaskBarHeight;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB:
      return 13;
    case SM_CYCAPTION:
    case SM_CYMENU:
      return kTaskBarHeight;
    case SM_CXBORDER:
    case SM_CYBORDER:
      return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
      return 3;
    case SM_CXEDGE:
    case SM_CYEDGE:
      return 2;
    case SM_CXFRAME:
    case SM_CYFRAME:
      return 4;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
      return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
      return 16;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
      return 4;
    case SM_CXICONSPACING:
    case SM_CYICONSPACING:
      return 64;
    case SM_CXMIN:
    case SM_CYMIN:
    case SM_CXSIZE:
    case SM_CYSIZE:
      return 16;
    case SM_CMONITORS:
      return 1;
    default:  // no mouse, no debug build, no swapped buttons, the screen at 0, 0
      return 0;
  }
}

// For the two text actions uiParam is the size of the buffer in bytes. The last argument is
// ignored, as the actions handled here only read values.
KELO_API BOOL WINAPI SystemParametersInfoW(UINT uiAction, UINT uiParam, PVOID pvParam, UINT) {
  Phone* phone = currentPhone();
  if (!phone) {
    api::setLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  switch (uiAction) {
    case SPI_GETOEMINFO:
      return copyWide(phone->config().model, uiParam, pvParam);
    case SPI_GETPLATFORMTYPE:
      return copyWide(u"Phone", uiParam, pvParam);
    case SPI_GETWORKAREA:
      // uiParam is not looked at for this action, so the caller must provide room for a whole
      // RECT. The area begins below the task bar, and its height equals SM_CYFULLSCREEN.
      if (!pvParam) {
        api::setLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      *static_cast<RECT*>(pvParam) = RECT{0, kTaskBarHeight, kPanelWidth, kPanelHeight};
      return TRUE;
    default:
      phone->kernel().log("SystemParametersInfoW: action " + std::to_string(uiAction) + " is not supported");
      api::setLastError(ERROR_NOT_SUPPORTED);
      return FALSE;
  }
}

KELO_API BOOL WINAPI IsAPIReady(DWORD hAPI) {
  // The phone's system services are up from the moment it has booted.
  if (!currentPhone()) return FALSE;
  return hAPI == SH_GDI || hAPI == SH_WMGR || hAPI == SH_SHELL ? TRUE : FALSE;
}

// The kind of beep is ignored; the call is only reported to the window manager.
KELO_API BOOL WINAPI MessageBeep(UINT) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return FALSE;
  auto lock = manager->lock();
  manager->countBeep(lock);
  return TRUE;
}

// Only system cursors can be loaded. An unlisted number, a name without a module and any cursor of
// a module all end at the shared error below.
KELO_API HCURSOR WINAPI LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName) {
  const auto id = resourceNumber(lpCursorName);
  if (!hInstance && id) {
    switch (*id) {
      case 32512:  // IDC_ARROW
      case 32513:  // IDC_IBEAM
      case 32514:  // IDC_WAIT
      case 32515:  // IDC_CROSS
      case 32516:  // IDC_UPARROW
      case 32646:  // IDC_SIZEALL
      case 32648:  // IDC_NO
      case 32650:  // IDC_APPSTARTING
      case 32651:  // IDC_HELP
        return systemHandle<HCURSOR>(kSystemCursorTag, *id);
      default:
        break;
    }
  } else if (hInstance) {
    if (Phone* phone = currentPhone()) phone->kernel().log("LoadCursorW: cursors of modules are not supported");
  }
  api::setLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

KELO_API HCURSOR WINAPI SetCursor(HCURSOR hCursor) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return nullptr;
  auto lock = manager->lock();
  // Read and replaced under one lock, so a concurrent SetCursor cannot slip in between and make
  // the returned cursor wrong.
  const HCURSOR previous = manager->cursor(lock);
  manager->setCursor(lock, hCursor);
  return previous;
}

KELO_API HCURSOR WINAPI GetCursor(void) {
  WindowManager* manager = WindowManager::ofCaller();
  if (!manager) return nullptr;
  auto lock = manager->lock();
  return manager->cursor(lock);
}

// The number is worked out before the module is considered, so an icon with a textual name is not
// found in a module either.
KELO_API HICON WINAPI LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName) {
  const auto id = resourceNumber(lpIconName);
  if (!id) {
    api::setLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  if (!hInstance) {
    if (*id >= 32512 && *id <= 32516) return systemHandle<HICON>(kSystemIconTag, *id);
    api::setLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  Phone* phone = currentPhone();
  if (!phone) {
    api::setLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto found = findResource(hInstance, resource_format::kIcon, *id);
  if (!found) {
    api::setLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // Each successful call makes a new object with its own handle, even for the same icon, so each
  // handle needs its own DestroyIcon.
  return static_cast<HICON>(phone->kernel().handles().insert(std::make_shared<IconObject>(std::move(*found))));
}

KELO_API BOOL WINAPI DestroyIcon(HICON hIcon) {
  const auto value = reinterpret_cast<uintptr_t>(hIcon);
  if (value & 1) return TRUE;  // a system icon
  Phone* phone = currentPhone();
  // The type is checked before closing; otherwise a handle to some other kernel object, passed by
  // mistake, would be closed here.
  if (!phone || !phone->kernel().handles().getAs<IconObject>(hIcon) || !phone->kernel().handles().close(hIcon)) {
    api::setLastError(ERROR_INVALID_ICON_HANDLE);
    return FALSE;
  }
  return TRUE;
}
