/*
 * Makes the soft-key bar at the bottom of a window and turns taps and soft keys into WM_COMMAND
 * messages for the window that asked for it. Creating a bar builds a record of its parent, colour
 * and up to two items, and stores it in the phone's MenuBars once the window exists. Painting,
 * taps and key delivery look the record up again and work on copies, so the list's mutex is not
 * held while they draw or post. The record goes when the bar gets WM_DESTROY.
 */
#include "shell/menu_bar.h"

#include <algorithm>

#include "aygshell.h"
#include "debug/debug_log.h"
#include "kernel/api_support.h"
#include "modules/resources.h"
#include "shell/shell_calls.h"
#include "shell/shell_state.h"
#include "strings/unicode.h"
#include "user/window_manager.h"
#include "wingdi.h"
#include "winuser.h"

namespace kelo {

namespace {

constexpr const char16_t* kMenuBarClass = u"menu_worker";
constexpr int kBarHeight = 26;
constexpr DWORD kMenuBarFlags = SHCMBF_EMPTYBAR | SHCMBF_HIDDEN | SHCMBF_HIDESIPBUTTON | SHCMBF_COLORBK | SHCMBF_HMENU;
constexpr COLORREF kDefaultBackground = RGB(0, 0, 0);
constexpr COLORREF kTextColour = RGB(255, 255, 255);

// The result indexes both a record's overrides and its items: 0 is the left label, 1 the right,
// and -1 means the key is no soft key.
int softKeyIndex(UINT key) { return key == VK_TSOFT1 ? 0 : key == VK_TSOFT2 ? 1 : -1; }

BOOL fail(DWORD error) {
  api::setLastError(error);
  return FALSE;
}

// A bar without a record is filled with the default background and gets no labels, which covers a
// paint that comes before the record is added.
void paint(HWND bar) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(bar, &ps);
  if (!dc) return;
  Phone* phone = currentPhone();
  const auto record = phone ? ShellState::of(*phone).menuBars().find(bar) : std::nullopt;
  RECT client;
  GetClientRect(bar, &client);
  HBRUSH brush = CreateSolidBrush(record ? record->background : kDefaultBackground);
  FillRect(dc, &client, brush);
  DeleteObject(brush);
  if (record) {
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kTextColour);
    RECT half = client;
    half.right = client.right / 2;
    for (size_t i = 0; i < record->items.size(); ++i) {
      // Item 0 gets the left half and item 1 the right: in a client 240 wide, 0 to 120 and 120 to
      // 240.
      RECT area = i == 0 ? half : RECT{client.right / 2, client.top, client.right, client.bottom};
      DrawTextW(dc, record->items[i].text.c_str(), static_cast<int>(record->items[i].text.size()), &area,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
  }
  EndPaint(bar, &ps);
}

LRESULT CALLBACK menuBarProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam) {
  Phone* phone = currentPhone();
  switch (message) {
    case SHCMBM_OVERRIDEKEY:
      return phone && ShellState::of(*phone).menuBars().overrideKey(bar, static_cast<UINT>(wParam), LOWORD(lParam),
                                                                      HIWORD(lParam))
                 ? TRUE
                 : FALSE;
    case SHCMBM_GETMENU:
    case SHCMBM_GETSUBMENU:
      if (phone) phone->debug().write("menu bar: SHCMBM_GETMENU and SHCMBM_GETSUBMENU are not supported");
      return 0;
    case WM_PAINT:
      paint(bar);
      return 0;
    case WM_LBUTTONUP:
      // A tap on a label chooses its item, as its soft key does.
      if (phone) {
        const auto record = ShellState::of(*phone).menuBars().find(bar);
        RECT client;
        GetClientRect(bar, &client);
        // The x coordinate is signed. Read without the cast, -1 would be 65535 and choose the
        // right item instead of the left.
        const size_t index = static_cast<short>(LOWORD(lParam)) < client.right / 2 ? 0 : 1;
        if (record && index < record->items.size()) {
          const SoftKeyItem& item = record->items[index];
          if (item.popup)
            user::WindowManager::of(*phone).log("menu bar: the popup menu \"" + toUtf8(item.text) +
                                                "\" cannot be opened: menus are not supported");
          else
            PostMessageW(record->parent, WM_COMMAND, MAKEWPARAM(item.id, 0), reinterpret_cast<LPARAM>(bar));
        }
      }
      return 0;
    case WM_DESTROY:
      if (phone) ShellState::of(*phone).menuBars().remove(bar);
      break;
    default:
      break;
  }
  return DefWindowProcW(bar, message, wParam, lParam);
}

// The bar's class is the platform's, so every process of the phone has it.
void registerMenuBarClass(Phone& phone) {
  user::WindowManager& manager = user::WindowManager::of(phone);
  user::WindowClass wc;
  wc.name = kMenuBarClass;
  wc.processId = 0;
  wc.proc = menuBarProc;
  DWORD error = 0;
  // The lock lasts until this function returns, so it is released before the caller creates the
  // window.
  auto lock = manager.lock();
  manager.registerClass(lock, std::move(wc), error);  // ERROR_CLASS_ALREADY_EXISTS after the first bar
}

}  // namespace

void MenuBars::add(MenuBarRecord record) {
  std::lock_guard lock(mutex_);
  // Records stay in order of creation; deliverSoftKey relies on this to try the newest bar first.
  bars_.push_back(std::move(record));
}

void MenuBars::remove(HWND bar) {
  std::lock_guard lock(mutex_);
  std::erase_if(bars_, [bar](const MenuBarRecord& record) { return record.bar == bar; });
}

std::optional<MenuBarRecord> MenuBars::find(HWND bar) const {
  std::lock_guard lock(mutex_);
  for (const auto& record : bars_)
    if (record.bar == bar) return record;
  return std::nullopt;
}

bool MenuBars::overrideKey(HWND bar, UINT key, uint16_t mask, uint16_t value) {
  const int index = softKeyIndex(key);
  if (index < 0) return false;
  std::lock_guard lock(mutex_);
  for (auto& record : bars_) {
    if (record.bar != bar) continue;
    uint16_t& flags = record.overrides[index];
    // Only bits set in mask change, and they take their state from value: flags 01 with mask 10
    // and value 10 become 11, while mask 11 and value 10 give 10.
    flags = static_cast<uint16_t>((flags & ~mask) | (value & mask));
    return true;
  }
  return false;
}

std::vector<MenuBarRecord> MenuBars::all() const {
  std::lock_guard lock(mutex_);
  return bars_;
}

// Returns true when a bar of the active window takes the key, even if nothing is posted, and false
// when the key is no soft key or no such bar exists.
bool deliverSoftKey(Phone& phone, UINT key, KeyAction action) {
  const int index = softKeyIndex(key);
  if (index < 0) return false;
  // A copy, taken before the window manager's lock, so the two locks are never held together here.
  const std::vector<MenuBarRecord> bars = ShellState::of(phone).menuBars().all();
  user::WindowManager& manager = user::WindowManager::of(phone);
  std::optional<MenuBarRecord> chosen;
  {
    auto lock = manager.lock();
    const HWND front = manager.activeWindow(lock);
    if (!front) return false;
    bool chosenVisible = false;
    for (auto it = bars.rbegin(); it != bars.rend(); ++it) {
      user::Window* parent = manager.window(lock, it->parent);
      // A record can outlast its windows for a moment, so both handles are looked up again under
      // the lock.
      if (!parent || !manager.window(lock, it->bar)) continue;
      if (user::WindowManager::topLevelOf(parent)->handle != front) continue;
      const bool visible = manager.visible(*parent);
      // The newest bar with a visible parent wins; failing that, the newest one of any. If the
      // newest bar's parent is hidden and an older one's is visible, the first is chosen, then
      // replaced, and the search ends.
      if (!chosen || (visible && !chosenVisible)) {
        chosen = *it;
        chosenVisible = visible;
      }
      if (chosenVisible) break;
    }
  }
  if (!chosen) return false;
  const uint16_t overrides = chosen->overrides[index];
  // Notification is independent of the default action: without SHMBOF_NODEFAULT, a release posts
  // WM_HOTKEY and then goes on to the item's command.
  if (overrides & SHMBOF_NOTIFY) {
    const WORD modifiers = action == KeyAction::Release ? MOD_KEYUP : 0;
    manager.postToWindow(chosen->parent, WM_HOTKEY, key, MAKELPARAM(modifiers, key));
  }
  // The command waits for the release, so one press and release gives one WM_COMMAND; other
  // actions are consumed here.
  if ((overrides & SHMBOF_NODEFAULT) || action != KeyAction::Release) return true;
  if (static_cast<size_t>(index) >= chosen->items.size()) return true;  // no item on this key
  const SoftKeyItem& item = chosen->items[index];
  if (item.popup) {
    manager.log("menu bar: the popup menu \"" + toUtf8(item.text) + "\" cannot be opened: menus are not supported");
    return true;
  }
  manager.postToWindow(chosen->parent, WM_COMMAND, MAKEWPARAM(item.id, 0), reinterpret_cast<LPARAM>(chosen->bar));
  return true;
}

namespace shell {

BOOL createMenuBar(SHMENUBARINFO* info) {
  Phone* phone = currentPhone();
  if (!phone) return fail(ERROR_INVALID_HANDLE);
  if (!info || info->cbSize != sizeof(SHMENUBARINFO) || (info->dwFlags & ~kMenuBarFlags))
    return fail(ERROR_INVALID_PARAMETER);
  // Cleared once the structure has been checked, so each later failure leaves the caller a null
  // bar handle.
  info->hwndMB = nullptr;
  if (!IsWindow(info->hwndParent)) return fail(ERROR_INVALID_WINDOW_HANDLE);

  MenuBarRecord record;
  record.parent = info->hwndParent;
  record.background = (info->dwFlags & SHCMBF_COLORBK) ? info->clrBk : kDefaultBackground;
  if (!(info->dwFlags & SHCMBF_EMPTYBAR)) {
    if (!(info->dwFlags & SHCMBF_HMENU)) {
      phone->debug().write("SHCreateMenuBar: a bar from a toolbar resource is not supported");
      return fail(ERROR_NOT_SUPPORTED);
    }
    const auto menu = findMenu(info->hInstRes, static_cast<uint16_t>(info->nToolBarId));
    if (!menu) {
      phone->debug().write("SHCreateMenuBar: menu " + std::to_string(info->nToolBarId) + " cannot be loaded");
      return fail(ERROR_RESOURCE_NAME_NOT_FOUND);
    }
    for (const MenuItem& item : menu->items) {
      // Separators are skipped before the limit is tested and take no soft key: a popup, a
      // separator and a command fill the left and right keys. A popup's id is stored as 0, since
      // it is not sent as a command.
      if (item.separator) continue;
      if (record.items.size() == 2) break;
      record.items.push_back({item.text, item.popup ? uint16_t{0} : item.id, item.popup});
    }
  }

  registerMenuBarClass(*phone);
  const DWORD visible = (info->dwFlags & SHCMBF_HIDDEN) ? 0 : WS_VISIBLE;
  HWND bar = nullptr;
  if (GetWindowLongW(info->hwndParent, GWL_STYLE) & WS_CHILD) {
    // A bar asked for by a child window (a property page) sits in the screen's
    // bottom band, owned by that window's top-level window, and speaks to the child.
    HWND top = info->hwndParent;
    while (HWND up = GetParent(top)) top = up;
    // A popup is placed in screen coordinates: on a screen 800 high the bar starts at 800 - 26 =
    // 774. The record's parent is still the child window, so commands go there and not to the
    // owner.
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    bar = CreateWindowExW(0, kMenuBarClass, nullptr, WS_POPUP | visible, 0, height - kBarHeight, width, kBarHeight,
                          top, nullptr, nullptr, nullptr);
  } else {
    // A child bar is placed in the parent's client coordinates and spans its width: a client 294
    // high puts it at 268. It is not moved here if the parent is resized later.
    RECT client{};
    GetClientRect(info->hwndParent, &client);
    bar = CreateWindowExW(0, kMenuBarClass, nullptr, WS_CHILD | visible, 0, client.bottom - kBarHeight, client.right,
                          kBarHeight, info->hwndParent, nullptr, nullptr, nullptr);
  }
  if (!bar) return FALSE;  // the window area's error stays
  // The record needs the window's handle, so it can be added only now. The invalidation below then
  // makes the bar paint again with its labels and colour.
  record.bar = bar;
  ShellState::of(*phone).menuBars().add(std::move(record));
  InvalidateRect(bar, nullptr, TRUE);
  info->hwndMB = bar;
  return TRUE;
}

}  // namespace shell

}  // namespace kelo

KELO_API BOOL WINAPI SHCreateMenuBar(PSHMENUBARINFO pmbi) { return kelo::shell::createMenuBar(pmbi); }
