// The shell's menu bars (SHCreateMenuBar): what each bar shows on the two soft
// keys, how it was told to handle them (SHCMBM_OVERRIDEKEY), and the delivery of
// the phone's soft keys through the bar of the window in front.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "windef.h"

namespace kelo {

class Phone;

struct SoftKeyItem {
  std::u16string text;
  uint16_t id = 0;  // the command id (0 for a popup)
  bool popup = false;
};

struct MenuBarRecord {
  HWND bar = nullptr;
  HWND parent = nullptr;
  std::vector<SoftKeyItem> items;  // the first two items of the menu: left, right
  COLORREF background = 0;
  // SHMBOF_* per soft key: [0] VK_TSOFT1, [1] VK_TSOFT2.
  uint16_t overrides[2] = {0, 0};
};

// The menu bars of one phone, oldest first. Thread-safe.
class MenuBars {
 public:
  void add(MenuBarRecord record);
  void remove(HWND bar);
  std::optional<MenuBarRecord> find(HWND bar) const;
  // Changes the SHMBOF_* bits in mask to those of value; false for a key other
  // than the soft keys or a bar that is not there.
  bool overrideKey(HWND bar, UINT key, uint16_t mask, uint16_t value);
  std::vector<MenuBarRecord> all() const;

 private:
  mutable std::mutex mutex_;
  std::vector<MenuBarRecord> bars_;
};

// The phone's soft keys (VK_TSOFT1, VK_TSOFT2), pressed or released: they go to
// the newest menu bar in the window in front (a bar whose parent is in the
// foreground window, a visible parent before a hidden one). With SHMBOF_NOTIFY
// the parent gets WM_HOTKEY; unless SHMBOF_NODEFAULT, a release sends it
// WM_COMMAND with the item's id. False (nothing sent) when the window in front
// has no menu bar, or for another key: it is then an ordinary key. From any
// thread.
enum class KeyAction { Press, Release };
bool deliverSoftKey(Phone& phone, UINT key, KeyAction action);

}  // namespace kelo
