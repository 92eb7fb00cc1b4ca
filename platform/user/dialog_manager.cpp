/*
 * Creates dialog windows from parsed templates, runs the modal ones, and gives dialogs their
 * focus, colour, font and keyboard behaviour. createDialog makes the window and its controls,
 * records a DialogState in the phone's DialogTable and sends WM_INITDIALOG; runModalDialog then
 * pumps messages until that state is ended or gone. DefDlgProcW offers each message to the dialog
 * procedure first and leaves the rest to defaultHandling. Keys come in through IsDialogMessageW or
 * preDispatchDialogKey and meet in handleDialogKey. The table is keyed by window handle, with a
 * serial that tells a reused handle from the window the state was made for.
 */
#include "user/dialog_manager.h"

#include <algorithm>
#include <string>
#include <vector>

#include "kernel/api_support.h"
#include "phone/phone.h"
#include "power/phone_directory.h"
#include "strings/unicode.h"
#include "user/message_pump.h"
#include "user/window_manager.h"
#include "winbase.h"
#include "winerror.h"
#include "wingdi.h"

namespace kelo::user {

namespace {

PhoneDirectory<DialogTable>& directory() {
  static PhoneDirectory<DialogTable> instance;
  return instance;
}

// A range test is enough because the seven WM_CTLCOLOR messages have consecutive numbers, from
// 0x0132 (message box) to 0x0138 (static).
bool isColourMessage(UINT message) {
  return message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC;
}

// Messages whose answer is the dialog procedure's own value rather than
// DWL_MSGRESULT.
bool answersDirectly(UINT message) {
  return isColourMessage(message) || message == WM_INITDIALOG;
}

std::string narrow(std::u16string_view text) {
  return toUtf8(std::u16string(text));
}

void log(const std::string& line) {
  if (Phone* phone = currentPhone()) WindowManager::of(*phone).log(line);
}

// Null also when the dialog itself has the focus, as IsChild is false for a window and itself.
HWND focusedDescendant(HWND dialog) {
  HWND focus = GetFocus();
  return focus && IsChild(dialog, focus) ? focus : nullptr;
}

// Puts the focus on the control the dialog remembers, or on the first tab stop when that control
// is destroyed, disabled or no longer inside the dialog. The state is a copy, so the table's mutex
// is not held while SetFocus sends messages.
void restoreFocus(HWND dialog) {
  DialogTable* table = DialogTable::ofCaller();
  if (!table) return;
  const auto state = table->find(dialog);
  if (!state) return;
  HWND target = state->focus;
  if (!target || !IsWindow(target) || !IsChild(dialog, target) || !IsWindowEnabled(target)) {
    target = GetNextDlgTabItem(dialog, nullptr, FALSE);
  }
  if (!target) return;
  table->update(dialog, [&](DialogState& s) { s.focus = target; });
  if (GetFocus() != target) SetFocus(target);
}

// With the focus outside the dialog or nowhere, the control remembered earlier is kept.
void saveFocus(HWND dialog) {
  DialogTable* table = DialogTable::ofCaller();
  HWND focus = focusedDescendant(dialog);
  if (table && focus) table->update(dialog, [&](DialogState& s) { s.focus = focus; });
}

// Moves the focus to a control as the dialog keys do; an edit control gets its
// whole text selected.
void focusControl(HWND dialog, HWND control) {
  if (!control) return;
  if (DialogTable* table = DialogTable::ofCaller()) {
    // The innermost dialog holding the control keeps it as its focus.
    for (HWND holder = GetParent(control); holder; holder = GetParent(holder)) {
      // The walk goes on up to the given dialog, so when one dialog is nested in another, both
      // remember the same control.
      table->update(holder, [&](DialogState& s) { s.focus = control; });
      if (holder == dialog) break;
    }
  }
  SetFocus(control);
  if (SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(control, EM_SETSEL, 0, -1);
}

// The id of the default push button, or 0 for none. It is asked by message, so a dialog procedure
// can give its own answer to DM_GETDEFID before the default handling does.
WORD defaultButtonId(HWND dialog) {
  const LRESULT id = SendMessageW(dialog, DM_GETDEFID, 0, 0);
  return HIWORD(id) == DC_HASDEFID ? LOWORD(id) : 0;
}

// The command is sent even when the dialog has no control with this id; lParam is then null.
// Escape and Return thus work in a dialog without Cancel or OK buttons.
void sendCommand(HWND dialog, int id) {
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

LRESULT defaultHandling(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // The dialog asks itself for the brush, so that a procedure answering WM_CTLCOLORDLG decides
    // the background; otherwise the colour case below supplies the white one.
    case WM_ERASEBKGND: {
      auto brush =
          reinterpret_cast<HBRUSH>(SendMessageW(dialog, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(dialog)));
      if (!brush) brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
      RECT client;
      GetClientRect(dialog, &client);
      FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
      return 1;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, RGB(0, 0, 0));
      SetBkColor(dc, RGB(255, 255, 255));
      return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    }
    // Closing is turned into a Cancel command, and the window is not destroyed here. A disabled
    // Cancel button blocks closing; a missing one does not.
    case WM_CLOSE: {
      HWND cancel = GetDlgItem(dialog, IDCANCEL);
      if (!cancel || IsWindowEnabled(cancel)) {
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
      }
      return 0;
    }
    // Focus is saved on deactivation and put back on activation, but not if another window has
    // become the active one by then.
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE)
        saveFocus(dialog);
      else if (GetActiveWindow() == dialog)
        restoreFocus(dialog);
      return 0;
    case WM_SETFOCUS:
      restoreFocus(dialog);
      return 0;
    case WM_SHOWWINDOW:
      // Must come before DefWindowProcW, while the focus can still be inside the dialog that is
      // being hidden.
      if (!wParam) saveFocus(dialog);
      return DefWindowProcW(dialog, message, wParam, lParam);
    case WM_NEXTDLGCTL: {
      // The low word of lParam selects the meaning of wParam: non-zero makes it a control's
      // handle, zero makes it a direction, where non-zero means the previous tab stop.
      HWND target = LOWORD(lParam) ? reinterpret_cast<HWND>(wParam)
                                   : GetNextDlgTabItem(dialog, focusedDescendant(dialog), wParam != 0);
      focusControl(dialog, target);
      return 0;
    }
    case DM_GETDEFID: {
      DialogTable* table = DialogTable::ofCaller();
      const auto state = table ? table->find(dialog) : std::nullopt;
      // An id set by DM_SETDEFID wins, and 0 counts as not set. Id 1 is answered as 0x534B0001:
      // DC_HASDEFID (0x534B) in the high word, the id in the low one.
      if (state && state->defaultId) return MAKELONG(state->defaultId, DC_HASDEFID);
      // Else the first control that says it is the default push button.
      for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (SendMessageW(child, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) {
          return MAKELONG(GetDlgCtrlID(child), DC_HASDEFID);
        }
      }
      return 0;
    }
    case DM_SETDEFID: {
      DialogTable* table = DialogTable::ofCaller();
      return table && table->update(dialog, [&](DialogState& s) { s.defaultId = static_cast<WORD>(wParam); });
    }
    case DM_REPOSITION:
      return 0;
    case WM_SETFONT:
      if (DialogTable* table = DialogTable::ofCaller()) {
        HFONT replaced = nullptr;
        table->update(dialog, [&](DialogState& s) {
          // createDialog sends WM_SETFONT with the font it has just stored. Returning here keeps
          // ownsFont set, without which that font would not be deleted with the dialog.
          if (s.font == reinterpret_cast<HFONT>(wParam)) return;
          if (s.ownsFont) replaced = s.font;
          s.font = reinterpret_cast<HFONT>(wParam);
          s.ownsFont = false;
        });
        // A font the dialog owned is deleted once the state no longer refers to it; a font given
        // by a caller stays the caller's.
        if (replaced) DeleteObject(replaced);
      }
      return 0;
    case WM_GETFONT: {
      DialogTable* table = DialogTable::ofCaller();
      const auto state = table ? table->find(dialog) : std::nullopt;
      return state ? reinterpret_cast<LRESULT>(state->font) : 0;
    }
    // The end of the dialog's state: its own font is freed, and an owner still disabled is enabled
    // again. The latter covers a modal dialog destroyed from elsewhere, whose state runModalDialog
    // will no longer find.
    case WM_NCDESTROY: {
      DialogTable* table = DialogTable::ofCaller();
      const auto state = table ? table->remove(dialog) : std::nullopt;
      if (state && state->ownsFont && state->font) DeleteObject(state->font);
      if (state && state->disabledOwner) EnableWindow(state->disabledOwner, TRUE);
      return DefWindowProcW(dialog, message, wParam, lParam);
    }
    default:
      return DefWindowProcW(dialog, message, wParam, lParam);
  }
}

// Window procedure of the platform's dialog class. A template that names another class brings its
// own procedure, which gets the same behaviour by calling DefDlgProcW.
LRESULT CALLBACK dialogWindowProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefDlgProcW(dialog, message, wParam, lParam);
}

// The controls of a dialog in creation order, entering visible, enabled
// WS_EX_CONTROLPARENT children instead of taking them.
void collectControls(HWND parent, std::vector<HWND>& out, int depth) {
  struct Child {
    uint64_t serial;
    HWND handle;
  };
  std::vector<Child> children;
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    // The serial is read once per child, since each serialOf call takes the window manager's lock.
    children.push_back({DialogTable::serialOf(child), child});
  }
  // GetWindow walks in z-order, which changes when windows are raised; sorting by serial keeps the
  // tab order stable.
  std::sort(children.begin(), children.end(), [](const Child& a, const Child& b) { return a.serial < b.serial; });
  for (const Child& child : children) {
    const auto style = static_cast<DWORD>(GetWindowLongW(child.handle, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongW(child.handle, GWL_EXSTYLE));
    // The dialog's own children are at depth 0. A container met at depth 8 is listed as an
    // ordinary control instead of being entered, which bounds the recursion.
    if ((exStyle & WS_EX_CONTROLPARENT) && depth < 8) {
      // A hidden or disabled container is left out together with everything inside it.
      if ((style & WS_VISIBLE) && !(style & WS_DISABLED)) collectControls(child.handle, out, depth + 1);
      continue;
    }
    out.push_back(child.handle);
  }
}

// The control's own styles: a dialog that is still hidden has controls to focus.
bool takesInput(HWND control) {
  return (GetWindowLongW(control, GWL_STYLE) & (WS_VISIBLE | WS_DISABLED)) == WS_VISIBLE;
}

}  // namespace

// ---- The table

DialogTable& DialogTable::of(Phone& phone) {
  return directory().of(phone, [](Phone&) { return std::make_unique<DialogTable>(); });
}

DialogTable* DialogTable::ofCaller() {
  Phone* phone = currentPhone();
  return phone ? &of(*phone) : nullptr;
}

// 0 stands for no window, no phone or a null handle, and find and remove treat it as a dialog that
// is gone. The window manager's lock is released on return, before the table's methods take their
// own mutex, so the two are not nested.
uint64_t DialogTable::serialOf(HWND handle) {
  Phone* phone = currentPhone();
  if (!phone || !handle) return 0;
  WindowManager& manager = WindowManager::of(*phone);
  auto lock = manager.lock();
  const Window* w = manager.window(lock, handle);
  return w ? w->serial : 0;
}

// The serial is stamped here, whatever the caller put in the state, and an entry left under a
// reused handle is overwritten.
void DialogTable::add(HWND dialog, DialogState state) {
  state.serial = serialOf(dialog);
  std::lock_guard guard(mutex_);
  dialogs_[dialog] = state;
}

std::optional<DialogState> DialogTable::find(HWND dialog) {
  const uint64_t serial = serialOf(dialog);
  std::lock_guard guard(mutex_);
  auto it = dialogs_.find(dialog);
  // If the entry was stored with serial 12 and the handle now belongs to a window with serial 40,
  // the entry is stale and nothing is returned.
  if (it == dialogs_.end() || serial == 0 || it->second.serial != serial) return std::nullopt;
  return it->second;
}

std::optional<DialogState> DialogTable::remove(HWND dialog) {
  const uint64_t serial = serialOf(dialog);
  std::lock_guard guard(mutex_);
  auto it = dialogs_.find(dialog);
  if (it == dialogs_.end()) return std::nullopt;
  const DialogState state = it->second;
  // A stale entry is erased too but not returned, so the caller does not free a font or enable an
  // owner on behalf of another window.
  dialogs_.erase(it);
  if (serial == 0 || state.serial != serial) return std::nullopt;
  return state;
}

// ---- Classes, fonts

void ensureDialogClass(Phone& phone) {
  WindowClass wc;
  wc.name = kDialogClass;
  wc.proc = dialogWindowProc;
  // These extra bytes hold DWL_DLGPROC and DWL_MSGRESULT, which DefDlgProcW reads and writes on
  // every message it handles.
  wc.windowExtra = DLGWINDOWEXTRA;
  wc.style = CS_DBLCLKS;
  WindowManager::of(phone).ensurePlatformClass(std::move(wc));
}

// The average character width and the height of the font, the base for turning dialog units into
// pixels. The fallback of 4 by 8 makes one unit one pixel, and both values are at least 1 so that
// sizes do not collapse to zero.
POINT fontBaseUnits(HFONT font) {
  HDC dc = GetDC(nullptr);
  if (!dc) return POINT{4, 8};
  HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
  TEXTMETRICW metrics{};
  const bool measured = GetTextMetricsW(dc, &metrics);
  // The old font goes back before the DC is released, because a font still selected into a DC
  // should not be deleted.
  if (old) SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  if (!measured) return POINT{4, 8};
  return POINT{std::max<LONG>(metrics.tmAveCharWidth, 1), std::max<LONG>(metrics.tmHeight, 1)};
}

// ---- Creation

HWND createDialog(const DialogTemplate& dialogTemplate, HINSTANCE instance, HWND parent, DLGPROC procedure,
                  LPARAM initParam, DialogKind kind, const char* caller) {
  Phone* phone = currentPhone();
  if (!phone) {
    api::setLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  ensureDialogClass(*phone);
  DialogTable& table = DialogTable::of(*phone);

  DWORD style = dialogTemplate.style;
  DWORD exStyle = dialogTemplate.exStyle;
  // A dialog used as a page inside another loses its caption, and WS_EX_CONTROLPARENT lets
  // collectControls enter it. This has to precede clientInsets, which depends on the final style.
  if (style & DS_CONTROL) {
    style &= ~static_cast<DWORD>(WS_CAPTION | WS_SYSMENU);
    exStyle |= WS_EX_CONTROLPARENT;
  }
  if (style & DS_MODALFRAME) exStyle |= WS_EX_DLGMODALFRAME;
  const bool show = (style & WS_VISIBLE) != 0;
  // The window is created hidden, so controls are made and WM_INITDIALOG runs before anything
  // appears; the wish to be visible is kept in show.
  style &= ~static_cast<DWORD>(WS_VISIBLE);

  HFONT font = nullptr;
  if ((style & DS_SETFONT) && dialogTemplate.pointSize) {
    LOGFONTW description{};
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    // Points to pixels: 9 points at 96 dpi give -MulDiv(9, 96, 72) = -12. The negative sign asks
    // for a character height rather than a cell height.
    description.lfHeight = -MulDiv(dialogTemplate.pointSize, dpi > 0 ? dpi : 96, 72);
    description.lfWeight = FW_NORMAL;
    // A longer face name is cut, leaving room for the terminator that the zeroed structure already
    // holds.
    const size_t length = std::min<size_t>(dialogTemplate.fontFace.size(), LF_FACESIZE - 1);
    std::copy_n(dialogTemplate.fontFace.data(), length, description.lfFaceName);
    font = CreateFontIndirectW(&description);
  }
  const POINT base = fontBaseUnits(font);
  // A horizontal unit is a quarter of the base width, a vertical one an eighth of the base height.
  // With a base of 6 by 13, 100 units across are 150 pixels and 16 units down are 26.
  auto pixelsX = [&](int units) { return MulDiv(units, base.x, 4); };
  auto pixelsY = [&](int units) { return MulDiv(units, base.y, 8); };

  // The template gives the size of the client area, so the frame and caption are added on top.
  const RECT insets = WindowManager::clientInsets(style);
  const int width = pixelsX(dialogTemplate.cx) + insets.left + insets.right;
  const int height = pixelsY(dialogTemplate.cy) + insets.top + insets.bottom;
  int x = pixelsX(dialogTemplate.x);
  int y = pixelsY(dialogTemplate.y);
  // A child dialog keeps the template's position, which is already relative to its parent. Others
  // are centred in the work area or moved by the parent's client origin, unless DS_ABSALIGN asks
  // for screen coordinates.
  if (!(style & WS_CHILD)) {
    if (style & (DS_CENTER | DS_CENTERMOUSE)) {
      // The whole screen is the starting value, used if the work area cannot be read.
      RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
      SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
      x = area.left + (area.right - area.left - width) / 2;
      y = area.top + (area.bottom - area.top - height) / 2;
    } else if (parent && !(style & DS_ABSALIGN)) {
      POINT origin{0, 0};
      ClientToScreen(parent, &origin);
      x += origin.x;
      y += origin.y;
    }
  }

  // A class atom in the template goes before a class name, and the platform's dialog class is used
  // when it has neither.
  LPCWSTR className = kDialogClass;
  if (dialogTemplate.classAtom)
    className = MAKEINTATOM(dialogTemplate.classAtom);
  else if (!dialogTemplate.className.empty())
    className = dialogTemplate.className.c_str();
  if (dialogTemplate.menuId || !dialogTemplate.menuName.empty()) {
    log(std::string(caller) + ": the dialog's menu is left out: menus are not supported");
  }

  HWND dialog = CreateWindowExW(exStyle, className, dialogTemplate.title.c_str(), style, x, y, width, height, parent,
                                nullptr, instance, nullptr);
  if (!dialog) {
    // Kept aside because the cleanup and logging below may change the last error.
    const DWORD error = GetLastError();
    if (font) DeleteObject(font);
    log(std::string(caller) + ": the dialog window cannot be created, error " + std::to_string(error));
    api::setLastError(error);
    return nullptr;
  }
  DialogState state;
  state.font = font;
  state.ownsFont = font != nullptr;
  state.baseX = base.x;
  state.baseY = base.y;
  state.modal = kind == DialogKind::Modal;
  // The state must be in the table before the procedure is set and WM_SETFONT is sent, as the
  // default handling of that message looks it up.
  table.add(dialog, state);
  SetWindowLongW(dialog, DWL_DLGPROC, reinterpret_cast<LONG_PTR>(procedure));
  if (font) SendMessageW(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);

  for (const DialogControl& control : dialogTemplate.controls) {
    // Text that is a resource is passed as 0xFFFF followed by its ordinal, the form a template
    // uses for it.
    const char16_t ordinalText[] = {0xFFFF, control.textResource, 0};
    LPCWSTR text = control.textResource ? ordinalText : control.text.c_str();
    const DWORD controlStyle = control.style | WS_CHILD;
    // For a child window the menu argument carries the control id, which GetDlgItem later searches
    // for.
    HWND child =
        CreateWindowExW(control.exStyle | WS_EX_NOPARENTNOTIFY, control.className.c_str(), text, controlStyle,
                        pixelsX(control.x), pixelsY(control.y), pixelsX(control.cx), pixelsY(control.cy), dialog,
                        reinterpret_cast<HMENU>(static_cast<uintptr_t>(control.id)), instance,
                        control.creationData.empty() ? nullptr : const_cast<uint8_t*>(control.creationData.data()));
    if (!child) {
      const DWORD error = GetLastError();
      // With DS_NOFAILCREATE the dialog goes on without this control.
      if (style & DS_NOFAILCREATE) continue;
      log(std::string(caller) + ": control " + std::to_string(control.id) + " of class \"" + narrow(control.className) +
          "\" cannot be created (error " + std::to_string(error) + "), so the dialog is not created");
      // The font is not deleted here: the dialog's state owns it, and the default WM_NCDESTROY
      // handling frees it.
      DestroyWindow(dialog);
      api::setLastError(error);
      return nullptr;
    }
    if (font) SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }

  HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
  const LRESULT focusDefault = SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), initParam);
  // The procedure may have destroyed the dialog while handling WM_INITDIALOG.
  if (!IsWindow(dialog)) {
    api::setLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (focusDefault) {
    // A non-zero answer to WM_INITDIALOG leaves the focus to the dialog manager. The first tab
    // stop is looked up again, since the procedure may have shown, hidden, enabled or disabled
    // controls.
    HWND target = GetNextDlgTabItem(dialog, nullptr, FALSE);
    if (target) {
      table.update(dialog, [&](DialogState& s) { s.focus = target; });
      // Under a hidden top-level window the focus waits for its activation,
      // which must not come early.
      if (IsWindowVisible(GetAncestor(dialog, GA_ROOT))) SetFocus(target);
    }
  }
  // A modal dialog is shown by runModalDialog instead, after its owner has been disabled.
  if (show && kind == DialogKind::Modeless) ShowWindow(dialog, SW_SHOWNORMAL);
  return dialog;
}

// ---- Modal loops

INT_PTR runModalDialog(HWND dialog) {
  DialogTable* table = DialogTable::ofCaller();
  // A null handle ends here too, as its serial is 0 and find returns nothing.
  if (!table || !table->find(dialog)) return -1;
  HWND owner = GetWindow(dialog, GW_OWNER);
  // An owner that is already disabled, for example by another modal dialog, is not recorded and so
  // stays disabled afterwards.
  if (owner && IsWindowEnabled(owner)) {
    EnableWindow(owner, FALSE);
    table->update(dialog, [&](DialogState& s) { s.disabledOwner = owner; });
  }
  auto ended = [&] {
    const auto state = table->find(dialog);
    // A missing state counts as ended; otherwise the loop would wait for a dialog that was
    // destroyed directly.
    return !state || state->ended;
  };
  // A dialog ended during WM_INITDIALOG is not shown at all.
  if (!ended()) ShowWindow(dialog, SW_SHOWNORMAL);
  ModalLoop loop;
  loop.done = ended;
  loop.preTranslate = [dialog](MSG& message) { return IsDialogMessageW(dialog, &message) != FALSE; };
  runModalLoop(loop);
  const auto state = table->find(dialog);
  const INT_PTR result = state && state->ended ? state->result : 0;
  // The owner is enabled before the dialog is destroyed, so that activation can return to it. Its
  // record is cleared first, which keeps WM_NCDESTROY from enabling it a second time; state is a
  // copy and still holds the handle.
  if (state && state->disabledOwner) {
    table->update(dialog, [](DialogState& s) { s.disabledOwner = nullptr; });
    EnableWindow(state->disabledOwner, TRUE);
  }
  DestroyWindow(dialog);
  return result;
}

// ---- Keys

HWND dialogOf(HWND window) {
  DialogTable* table = DialogTable::ofCaller();
  if (!table) return nullptr;
  HWND outermost = nullptr;
  // Climbs through child windows and stops at the first one that is not a child, because GetParent
  // would then give its owner. The outermost dialog wins, so controls in nested pages share one
  // tab order.
  for (HWND w = window; w; w = (GetWindowLongW(w, GWL_STYLE) & WS_CHILD) ? GetParent(w) : nullptr) {
    if (table->find(w)) outermost = w;
  }
  return outermost;
}

// True means the key is used up and must not be dispatched. The control the message is for is
// asked first through WM_GETDLGCODE, and can claim the message, tabs, arrows or characters for
// itself.
bool handleDialogKey(HWND dialog, const MSG& message) {
  if (message.message != WM_KEYDOWN && message.message != WM_CHAR) return false;
  HWND target = message.hwnd;
  const LRESULT code = SendMessageW(target, WM_GETDLGCODE, message.wParam, reinterpret_cast<LPARAM>(&message));
  if (code & DLGC_WANTMESSAGE) return false;
  if (message.message == WM_CHAR) {
    // The characters of the keys the dialog uses go nowhere.
    const auto c = static_cast<char16_t>(message.wParam);
    if (c == u'\t') return !(code & (DLGC_WANTTAB | DLGC_WANTCHARS));
    if (c == u'\r' || c == 0x1B) return !(code & DLGC_WANTCHARS);
    return false;
  }
  HWND focus = focusedDescendant(dialog);
  switch (message.wParam) {
    case VK_TAB: {
      if (code & DLGC_WANTTAB) return false;
      // GetKeyState sets the high bit for a key that is down, which makes the result negative.
      const bool back = GetKeyState(VK_SHIFT) < 0;
      focusControl(dialog, GetNextDlgTabItem(dialog, focus, back));
      return true;
    }
    case VK_UP:
    case VK_DOWN:
      if (code & DLGC_WANTARROWS) return false;
      // Up and Down move through the tab stops like Shift+Tab and Tab, whereas Left and Right stay
      // within the control's group.
      focusControl(dialog, GetNextDlgTabItem(dialog, focus, message.wParam == VK_UP));
      return true;
    case VK_LEFT:
    case VK_RIGHT:
      if (code & DLGC_WANTARROWS) return false;
      // With no focused control the key is still consumed, but nothing moves.
      if (focus) focusControl(dialog, GetNextDlgGroupItem(dialog, focus, message.wParam == VK_LEFT));
      return true;
    case VK_RETURN: {
      // Return presses the focused push button itself, whichever button is the default. The
      // command goes to the button's own parent, which can be a nested page rather than this
      // dialog.
      if (focus && (SendMessageW(focus, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) &&
          IsWindowEnabled(focus)) {
        SendMessageW(GetParent(focus), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(focus), BN_CLICKED),
                     reinterpret_cast<LPARAM>(focus));
        return true;
      }
      const WORD id = defaultButtonId(dialog);
      HWND button = id ? GetDlgItem(dialog, id) : nullptr;
      // A disabled default button swallows the key; without a default id, IDOK is sent instead.
      if (id && button && !IsWindowEnabled(button)) return true;
      sendCommand(dialog, id ? id : IDOK);
      return true;
    }
    case VK_ESCAPE:
      sendCommand(dialog, IDCANCEL);
      return true;
    default:
      return false;
  }
}

namespace {
// The message IsDialogMessageW is dispatching, which its dialog has seen already.
thread_local const MSG* passedOn = nullptr;
}  // namespace

bool preDispatchDialogKey(const MSG& message) {
  // The comparison is by address, so it recognises the very MSG object that IsDialogMessageW
  // passed on, while a copy would count as a new message.
  if (&message == passedOn || (message.message != WM_KEYDOWN && message.message != WM_CHAR) || !message.hwnd) {
    return false;
  }
  HWND dialog = dialogOf(message.hwnd);
  if (!dialog) return false;
  return handleDialogKey(dialog, message);
}

}  // namespace kelo::user

using namespace kelo;
using namespace kelo::user;

KELO_API LRESULT WINAPI DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (!IsWindow(hDlg)) return 0;
  auto procedure = reinterpret_cast<DLGPROC>(GetWindowLongW(hDlg, DWL_DLGPROC));
  // Clears the result of an earlier message. A nested message to the same dialog clears it too, so
  // a procedure has to set DWL_MSGRESULT just before it returns.
  SetWindowLongW(hDlg, DWL_MSGRESULT, 0);
  const INT_PTR handled = procedure ? procedure(hDlg, Msg, wParam, lParam) : 0;
  // The procedure may have destroyed the dialog, and then there is no DWL_MSGRESULT left to read.
  if (!IsWindow(hDlg)) return answersDirectly(Msg) ? handled : 0;
  // A procedure that stores 5 in DWL_MSGRESULT and returns TRUE makes the answer 5; for
  // WM_CTLCOLORDLG the brush it returns is the answer itself.
  if (handled) return answersDirectly(Msg) ? handled : GetWindowLongW(hDlg, DWL_MSGRESULT);
  // A procedure that answered a colour message with FALSE leaves it to the default.
  return defaultHandling(hDlg, Msg, wParam, lParam);
}

KELO_API HWND WINAPI GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious) {
  if (!IsWindow(hDlg)) {
    api::setLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  std::vector<HWND> controls;
  collectControls(hDlg, controls, 0);
  if (controls.empty()) return nullptr;
  const auto count = static_cast<ptrdiff_t>(controls.size());
  auto at = std::find(controls.begin(), controls.end(), hCtl);
  // A control not in the list starts just outside it: -1 makes the first forward step reach index
  // 0, and count makes the first backward step reach count - 1.
  ptrdiff_t start = at == controls.end() ? (bPrevious ? count : -1) : at - controls.begin();
  for (ptrdiff_t step = 1; step <= count; ++step) {
    // The remainder of a negative number is negative in C++, hence the added count. With 3
    // controls, one step back from index 0 gives -1, then 2.
    const ptrdiff_t index = ((start + (bPrevious ? -step : step)) % count + count) % count;
    HWND candidate = controls[static_cast<size_t>(index)];
    if ((GetWindowLongW(candidate, GWL_STYLE) & WS_TABSTOP) && takesInput(candidate)) return candidate;
  }
  // With no usable tab stop the given control is returned, or null if it is not among the dialog's
  // controls.
  return at == controls.end() ? nullptr : hCtl;
}

KELO_API HWND WINAPI GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL bPrevious) {
  if (!IsWindow(hDlg)) {
    api::setLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // The group is sought among the control's direct siblings, which may lie in a nested page.
  HWND parent = hCtl && IsChild(hDlg, hCtl) ? GetParent(hCtl) : hDlg;
  std::vector<HWND> siblings;
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    siblings.push_back(child);
  std::sort(siblings.begin(), siblings.end(),
            [](HWND a, HWND b) { return DialogTable::serialOf(a) < DialogTable::serialOf(b); });
  if (siblings.empty()) return nullptr;
  auto at = std::find(siblings.begin(), siblings.end(), hCtl);
  // A null or unknown control is treated as the first sibling.
  if (at == siblings.end()) at = siblings.begin();
  // The group runs from the nearest WS_GROUP control at or before the control up
  // to the next WS_GROUP control.
  auto groupStart = at;
  while (groupStart != siblings.begin() && !(GetWindowLongW(*groupStart, GWL_STYLE) & WS_GROUP)) --groupStart;
  // For siblings A, B, C, D with WS_GROUP on A and C, starting at B gives the group A, B, and
  // starting at C gives C, D. The search for the end begins after the control, so its own WS_GROUP
  // does not close the group.
  auto groupEnd = at + 1;
  while (groupEnd != siblings.end() && !(GetWindowLongW(*groupEnd, GWL_STYLE) & WS_GROUP)) ++groupEnd;
  const std::vector<HWND> group(groupStart, groupEnd);
  const auto count = static_cast<ptrdiff_t>(group.size());
  const ptrdiff_t start = std::find(group.begin(), group.end(), *at) - group.begin();
  for (ptrdiff_t step = 1; step <= count; ++step) {
    const ptrdiff_t index = ((start + (bPrevious ? -step : step)) % count + count) % count;
    if (takesInput(group[static_cast<size_t>(index)])) return group[static_cast<size_t>(index)];
  }
  // No control in the group takes input, so the starting one is returned.
  return *at;
}

// TRUE means the message has been dealt with completely, either as a dialog key or by being
// dispatched here, so the caller must not dispatch it again.
KELO_API BOOL WINAPI IsDialogMessageW(HWND hDlg, LPMSG lpMsg) {
  if (!lpMsg || !hDlg || !IsWindow(hDlg)) return FALSE;
  if (lpMsg->hwnd != hDlg && !IsChild(hDlg, lpMsg->hwnd)) return FALSE;
  // A key the dialog uses is not translated, so this call produces no WM_CHAR from it.
  if (handleDialogKey(hDlg, *lpMsg)) return TRUE;
  TranslateMessage(lpMsg);
  // Dispatching can run a nested message loop that calls this function again on the same thread;
  // the outer message is put back afterwards.
  const MSG* outer = passedOn;
  passedOn = lpMsg;
  DispatchMessageW(lpMsg);
  passedOn = outer;
  return TRUE;
}
