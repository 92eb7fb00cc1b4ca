// Popup menus: CreatePopupMenu, InsertMenuW and the other item calls. Menus are
// kept in one table of the host process; a handle is a number never reused.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "kernel/thread_context.h"
#include "user/menus.h"
#include "user/user_api.h"
#include "winerror.h"
#include "winuser.h"

using kelo::user::MenuItem;

namespace {

// Menus are vectors of items in one mutex-guarded table keyed by handle number; the API functions
// find a menu there and read or change it while they hold the lock. A submenu is an item whose id
// is another menu's handle, so a menu tree exists only through lookups in this table. The mutex is
// not recursive, so code that holds it must not call a function here that locks it again.
struct MenuTable {
  std::mutex lock;
  uintptr_t next = 0x4D000;
  std::unordered_map<uintptr_t, std::vector<MenuItem>> menus;
};

// Allocated on first use and never deleted, so menu calls made while static objects are being
// destroyed still find a live table.
MenuTable& table() {
  static MenuTable* all = new MenuTable();
  return *all;
}

void setError(DWORD error) {
  kelo::threadContext().lastError = error;
}

HMENU makeMenu() {
  MenuTable& all = table();
  std::lock_guard guard(all.lock);
  const uintptr_t handle = all.next++;
  // Indexing creates an empty entry, which makes the handle valid before it has items. The first
  // menu gets 0x4D000, the next 0x4D001.
  all.menus[handle];
  return reinterpret_cast<HMENU>(handle);
}

// The caller must hold the table's lock and may use the pointer only while it does, since
// DestroyMenu erases the vector. An unknown handle sets the last error here, so callers only
// return their own failure value.
std::vector<MenuItem>* itemsOf(MenuTable& all, HMENU menu) {
  const auto found = all.menus.find(reinterpret_cast<uintptr_t>(menu));
  if (found == all.menus.end()) {
    setError(ERROR_INVALID_MENU_HANDLE);
    return nullptr;
  }
  return &found->second;
}

// The index an item argument names: a position with MF_BYPOSITION, else the
// first item with that command id (submenus searched is not needed here).
std::optional<size_t> itemIndex(const std::vector<MenuItem>& items, UINT item, UINT flags) {
  if (flags & MF_BYPOSITION) {
    if (item < items.size()) return item;
    return std::nullopt;
  }
  // Submenu items are skipped because their id is a menu handle, which could equal a command id by
  // chance.
  for (size_t i = 0; i < items.size(); ++i)
    if (!(items[i].flags & MF_POPUP) && items[i].id == item) return i;
  return std::nullopt;
}

constexpr UINT kItemFlags = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR;

}  // namespace

namespace kelo::user {

std::optional<std::vector<MenuItem>> menuItems(HMENU menu) {
  MenuTable& all = table();
  std::lock_guard guard(all.lock);
  const auto found = all.menus.find(reinterpret_cast<uintptr_t>(menu));
  if (found == all.menus.end()) return std::nullopt;
  return found->second;
}

}  // namespace kelo::user

KELO_API HMENU WINAPI CreatePopupMenu(void) {
  return makeMenu();
}
KELO_API HMENU WINAPI CreateMenu(void) {
  return makeMenu();
}

KELO_API BOOL WINAPI DestroyMenu(HMENU hMenu) {
  MenuTable& all = table();
  std::lock_guard guard(all.lock);
  std::vector<uintptr_t> doomed{reinterpret_cast<uintptr_t>(hMenu)};
  if (!all.menus.count(doomed.front())) {
    setError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  while (!doomed.empty()) {
    const uintptr_t menu = doomed.back();
    doomed.pop_back();
    const auto found = all.menus.find(menu);
    // A menu reached a second time is already erased and skipped, so a shared submenu or a menu
    // that contains itself cannot loop for ever.
    if (found == all.menus.end()) continue;
    for (const MenuItem& item : found->second)
      if (item.flags & MF_POPUP) doomed.push_back(item.id);
    all.menus.erase(found);
  }
  return TRUE;
}

KELO_API BOOL WINAPI InsertMenuW(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
  MenuTable& all = table();
  std::lock_guard guard(all.lock);
  std::vector<MenuItem>* items = itemsOf(all, hMenu);
  if (!items) return FALSE;
  if ((uFlags & MF_POPUP) && !all.menus.count(uIDNewItem)) {
    setError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  MenuItem item;
  item.flags = uFlags & kItemFlags;
  item.id = uIDNewItem;
  if (!(uFlags & MF_SEPARATOR) && lpNewItem) item.text = lpNewItem;
  // The end is the fallback. In a menu of 3 items, position 1 inserts before the second one, while
  // position 7 or an unknown command id leaves 3 and appends.
  size_t at = items->size();
  if (uFlags & MF_BYPOSITION) {
    if (uPosition < items->size()) at = uPosition;
  } else if (const auto found = itemIndex(*items, uPosition, MF_BYCOMMAND)) {
    at = *found;
  }
  items->insert(items->begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
  return TRUE;
}

KELO_API BOOL WINAPI AppendMenuW(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
  // The largest UINT is past the last index, so InsertMenuW falls back to appending.
  return InsertMenuW(hMenu, static_cast<UINT>(-1), uFlags | MF_BYPOSITION, uIDNewItem, lpNewItem);
}

KELO_API BOOL WINAPI DeleteMenu(HMENU hMenu, UINT uPosition, UINT uFlags) {
  // Noted under the lock but destroyed after the inner block releases it, because DestroyMenu
  // locks the same mutex.
  HMENU submenu = nullptr;
  {
    MenuTable& all = table();
    std::lock_guard guard(all.lock);
    std::vector<MenuItem>* items = itemsOf(all, hMenu);
    if (!items) return FALSE;
    const auto at = itemIndex(*items, uPosition, uFlags);
    if (!at) {
      setError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if ((*items)[*at].flags & MF_POPUP) submenu = reinterpret_cast<HMENU>((*items)[*at].id);
    items->erase(items->begin() + static_cast<std::ptrdiff_t>(*at));
  }
  if (submenu) DestroyMenu(submenu);
  return TRUE;
}

KELO_API int WINAPI GetMenuItemCount(HMENU hMenu) {
  MenuTable& all = table();
  std::lock_guard guard(all.lock);
  const std::vector<MenuItem>* items = itemsOf(all, hMenu);
  return items ? static_cast<int>(items->size()) : -1;
}

KELO_API UINT WINAPI GetMenuItemID(HMENU hMenu, int nPos) {
  MenuTable& all = table();
  std::lock_guard guard(all.lock);
  const std::vector<MenuItem>* items = itemsOf(all, hMenu);
  if (!items || nPos < 0 || static_cast<size_t>(nPos) >= items->size()) return static_cast<UINT>(-1);
  const MenuItem& item = (*items)[static_cast<size_t>(nPos)];
  // A submenu item has no command id, so it gives the same -1 as a bad position.
  return (item.flags & MF_POPUP) ? static_cast<UINT>(-1) : static_cast<UINT>(item.id);
}

KELO_API int WINAPI GetMenuStringW(HMENU hMenu, UINT uIDItem, LPWSTR lpString, int nMaxCount, UINT uFlag) {
  MenuTable& all = table();
  std::lock_guard guard(all.lock);
  const std::vector<MenuItem>* items = itemsOf(all, hMenu);
  if (!items) return 0;
  const auto at = itemIndex(*items, uIDItem, uFlag);
  if (!at) {
    if (lpString && nMaxCount > 0) lpString[0] = 0;
    return 0;
  }
  const std::u16string& text = (*items)[*at].text;
  // Without a buffer the result is the text's length in UTF-16 units, so a caller can size one.
  if (!lpString) return static_cast<int>(text.size());
  return kelo::user::copyText(text, lpString, nMaxCount);
}
