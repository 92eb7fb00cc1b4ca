// The dialog manager of one phone: the "Dialog" window class, dialogs made from
// templates, the default dialog procedure, modal loops and the dialog keys.
//
// A dialog's own state (its font and base units, the control that had the focus,
// the end of a modal loop) is kept here by window handle together with the
// window's creation serial, so a record that outlived its window (whose thread
// ended without WM_NCDESTROY) is never taken for a new window's.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "modules/resources.h"
#include "windef.h"
#include "winuser.h"

namespace kelo {
class Phone;
}  // namespace kelo

namespace kelo::user {

inline constexpr const char16_t* kDialogClass = u"Dialog";

struct DialogState {
  uint64_t serial = 0;  // of the window the record belongs to
  HFONT font = nullptr;
  bool ownsFont = false;  // made from the template, deleted with the dialog
  int baseX = 0;          // dialog base units in pixels
  int baseY = 0;
  HWND focus = nullptr;  // the control that had the focus last
  bool modal = false;
  HWND disabledOwner = nullptr;  // the owner a modal loop disabled
  bool ended = false;
  INT_PTR result = 0;
  WORD defaultId = 0;  // DM_SETDEFID; 0 until set
};

class DialogTable {
 public:
  static DialogTable& of(Phone& phone);
  // The table of the calling thread's phone, or null.
  static DialogTable* ofCaller();

  void add(HWND dialog, DialogState state);
  // The dialog's state when the window is a live dialog.
  std::optional<DialogState> find(HWND dialog);
  // Changes a live dialog's state; false when it is none.
  template <class Change>
  bool update(HWND dialog, Change&& change) {
    const uint64_t serial = serialOf(dialog);
    std::lock_guard guard(mutex_);
    auto it = dialogs_.find(dialog);
    if (it == dialogs_.end() || serial == 0 || it->second.serial != serial) return false;
    change(it->second);
    return true;
  }
  std::optional<DialogState> remove(HWND dialog);

  // The creation serial of a live window, 0 for none.
  static uint64_t serialOf(HWND window);

 private:
  std::mutex mutex_;
  std::unordered_map<HWND, DialogState> dialogs_;
};

// Registers the platform's "Dialog" class once per phone.
void ensureDialogClass(Phone& phone);

// Base units of a font (null: the system font).
POINT fontBaseUnits(HFONT font);

enum class DialogKind { Modeless, Modal };
// Makes a dialog from a parsed template; null (with the last error set and a
// debug line written) on failure.
HWND createDialog(const DialogTemplate& dialogTemplate, HINSTANCE instance, HWND parent, DLGPROC procedure,
                  LPARAM initParam, DialogKind kind, const char* caller);
// Runs a modal dialog that createDialog made and destroys it; its result.
INT_PTR runModalDialog(HWND dialog);

// The outermost dialog that holds a window (or is it), or null.
HWND dialogOf(HWND window);
// The dialog keys of IsDialogMessageW; true when the message was used.
bool handleDialogKey(HWND dialog, const MSG& message);
// For DispatchMessageW: true when a key message of a dialog's control was used
// by its dialog and must not be dispatched.
bool preDispatchDialogKey(const MSG& message);

}  // namespace kelo::user
