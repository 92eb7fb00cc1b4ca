// Dialogs: creation from templates, modal dialog boxes, dialog units, and the
// calls that address a dialog's controls by id.
#include <climits>
#include <cstring>
#include <string>

#include "kernel/api_support.h"
#include "modules/resources.h"
#include "phone/phone.h"
#include "user/dialog_manager.h"
#include "user/window_manager.h"
#include "winbase.h"
#include "winerror.h"

using namespace kelo;
using namespace kelo::user;

namespace {

// A template handed over by address carries no size: its extent is found by
// walking it the way the parser reads it, up to a bound no real template reaches.
constexpr size_t kMaxTemplateBytes = 1 << 20;

// Measures a template by stepping over its parts. position_ never passes kMaxTemplateBytes, and
// once ok_ is false it stays false, so callers may run several steps and test ok() at the end.
class Extent {
 public:
  explicit Extent(const uint8_t* base) : base_(base) {}
  bool ok() const { return ok_; }
  size_t size() const { return position_; }
  void skip(size_t count) {
    if (position_ + count > kMaxTemplateBytes)
      ok_ = false;
    else
      position_ += count;
  }
  uint16_t u16() {
    if (!ok_ || position_ + 2 > kMaxTemplateBytes) {
      ok_ = false;
      return 0;
    }
    uint16_t value;
    // memcpy reads the value without requiring the address to be aligned for a 16-bit load.
    std::memcpy(&value, base_ + position_, 2);
    position_ += 2;
    return value;
  }
  // Consumes the terminator too. A failed u16 returns 0, so the loop also ends when the bound is
  // reached.
  void text() {
    while (ok_ && u16() != 0) {
    }
  }
  // Peeks at the first word without moving. 0xFFFF announces an ordinal in the next word, 4 bytes
  // together; anything else is a string, and an empty one takes just its 2-byte terminator.
  void textOrOrdinal() {
    if (!ok_) return;
    uint16_t first;
    std::memcpy(&first, base_ + position_, 2);
    if (first == 0xFFFF)
      skip(4);
    else
      text();
  }
  // Padding is counted from the start of the template, not from the address. At position 18 with
  // alignment 4 it skips (4 - 2) % 4 = 2 bytes; at 20 the outer modulo turns 4 into 0.
  void align(size_t alignment) { skip((alignment - position_ % alignment) % alignment); }

 private:
  const uint8_t* base_;
  size_t position_ = 0;
  bool ok_ = true;
};

std::optional<DialogTemplate> readTemplate(LPCDLGTEMPLATEW dialogTemplate) {
  if (!dialogTemplate) return std::nullopt;
  const auto* bytes = reinterpret_cast<const uint8_t*>(dialogTemplate);
  Extent extent(bytes);
  extent.skip(sizeof(DLGTEMPLATE));
  extent.textOrOrdinal();  // menu
  extent.textOrOrdinal();  // class
  extent.text();           // title
  // The point size and face name are present only with this style, so skipping them without it
  // would shift every item that follows.
  if (dialogTemplate->style & DS_SETFONT) {
    extent.skip(2);
    extent.text();
  }
  // The ok() test ends the walk at the first failure, however large cdit is.
  for (WORD i = 0; i < dialogTemplate->cdit && extent.ok(); ++i) {
    extent.align(4);
    extent.skip(sizeof(DLGITEMTEMPLATE));
    extent.textOrOrdinal();  // class
    extent.textOrOrdinal();  // text
    // The count includes its own word, which u16 has already consumed: 6 leaves 4 bytes to skip,
    // while 0 and 2 leave none.
    const uint16_t extra = extent.u16();
    if (extra > 2) extent.skip(extra - 2u);
  }
  if (!extent.ok()) return std::nullopt;
  return parseDialogTemplate(std::span<const uint8_t>(bytes, extent.size()));
}

std::optional<DialogTemplate> loadTemplate(HINSTANCE instance, LPCWSTR name, const char* caller) {
  // IS_INTRESOURCE holds for null as well, so without the first test null would be looked up as
  // dialog 0.
  if (!name || !IS_INTRESOURCE(name)) {
    api::setLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    if (Phone* phone = currentPhone()) {
      WindowManager::of(*phone).log(std::string(caller) + ": dialog templates are found by number only");
    }
    return std::nullopt;
  }
  const auto id = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name));
  auto found = findDialog(instance, id);
  if (!found) {
    api::setLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    if (Phone* phone = currentPhone()) {
      WindowManager::of(*phone).log(std::string(caller) + ": dialog " + std::to_string(id) + " is not in the module");
    }
  }
  return found;
}

// Returns null so that a function creating a window can return the call itself;
// DialogBoxIndirectParamW uses it for the error code and returns -1.
HWND badTemplate() {
  api::setLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

// Returns -1 when the dialog cannot be set up, otherwise what runModalDialog gives. For an empty
// template the last error has already been set by the caller's side, so it is left alone.
INT_PTR modal(const std::optional<DialogTemplate>& dialogTemplate, HINSTANCE instance, HWND parent, DLGPROC procedure,
              LPARAM initParam, const char* caller) {
  if (!dialogTemplate) return -1;
  // The owner of a modal dialog is a top-level window.
  HWND owner = parent ? GetAncestor(parent, GA_ROOT) : nullptr;
  // A null parent is allowed and means no owner; only a parent without a root window is an error.
  if (parent && !owner) {
    api::setLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  // Works on a copy, since the template is const. WS_CHILD must go because runModalDialog reads
  // the owner of the window, which a child does not have, and DS_CONTROL because createDialog
  // would strip the caption for it.
  DialogTemplate popup = *dialogTemplate;
  popup.style &= ~static_cast<DWORD>(WS_CHILD | DS_CONTROL);
  popup.style |= WS_POPUP;
  HWND dialog = createDialog(popup, instance, owner, procedure, initParam, DialogKind::Modal, caller);
  if (!dialog) return -1;
  return runModalDialog(dialog);
}

}  // namespace

KELO_API HWND WINAPI CreateDialogParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                                        DLGPROC lpDialogFunc, LPARAM dwInitParam) {
  const auto dialogTemplate = loadTemplate(hInstance, lpTemplateName, "CreateDialogParamW");
  if (!dialogTemplate) return nullptr;
  return createDialog(*dialogTemplate, hInstance, hWndParent, lpDialogFunc, dwInitParam, DialogKind::Modeless,
                      "CreateDialogParamW");
}

KELO_API HWND WINAPI CreateDialogIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW lpTemplate, HWND hWndParent,
                                                DLGPROC lpDialogFunc, LPARAM dwInitParam) {
  const auto dialogTemplate = readTemplate(lpTemplate);
  if (!dialogTemplate) return badTemplate();
  return createDialog(*dialogTemplate, hInstance, hWndParent, lpDialogFunc, dwInitParam, DialogKind::Modeless,
                      "CreateDialogIndirectParamW");
}

KELO_API INT_PTR WINAPI DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                                        DLGPROC lpDialogFunc, LPARAM dwInitParam) {
  return modal(loadTemplate(hInstance, lpTemplateName, "DialogBoxParamW"), hInstance, hWndParent, lpDialogFunc,
               dwInitParam, "DialogBoxParamW");
}

KELO_API INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW hDialogTemplate, HWND hWndParent,
                                                DLGPROC lpDialogFunc, LPARAM dwInitParam) {
  const auto dialogTemplate = readTemplate(hDialogTemplate);
  if (!dialogTemplate) {
    badTemplate();
    return -1;
  }
  return modal(dialogTemplate, hInstance, hWndParent, lpDialogFunc, dwInitParam, "DialogBoxIndirectParamW");
}

// Only marks the dialog as ended. For a modal one, the loop in runModalDialog notices the mark,
// fetches the result and destroys the window; a modeless one is neither hidden nor destroyed here.
KELO_API BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult) {
  DialogTable* table = DialogTable::ofCaller();
  HWND owner = nullptr;
  bool modalDialog = false;
  if (!table || !table->update(hDlg, [&](DialogState& s) {
        s.ended = true;
        s.result = nResult;
        modalDialog = s.modal;
        // Taking the owner out of the state leaves runModalDialog and WM_NCDESTROY nothing to
        // enable a second time.
        owner = s.disabledOwner;
        s.disabledOwner = nullptr;
      })) {
    api::setLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The owner is enabled before the dialog goes out of sight, so that it is
  // the window activated next.
  if (owner) EnableWindow(owner, TRUE);
  if (modalDialog) ShowWindow(hDlg, SW_HIDE);
  return TRUE;
}

KELO_API BOOL WINAPI MapDialogRect(HWND hDlg, LPRECT lpRect) {
  DialogTable* table = DialogTable::ofCaller();
  const auto state = table ? table->find(hDlg) : std::nullopt;
  if (!state) {
    api::setLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!lpRect) {
    api::setLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Four horizontal units make one baseX and eight vertical units one baseY, both measured from
  // the dialog's font at creation. With a base of 6 by 13, left 10 becomes 15 and top 16 becomes
  // 26.
  lpRect->left = MulDiv(lpRect->left, state->baseX, 4);
  lpRect->right = MulDiv(lpRect->right, state->baseX, 4);
  lpRect->top = MulDiv(lpRect->top, state->baseY, 8);
  lpRect->bottom = MulDiv(lpRect->bottom, state->baseY, 8);
  return TRUE;
}

KELO_API LONG WINAPI GetDialogBaseUnits(void) {
  // With 4 and 8 one dialog unit equals one pixel; it is the same fallback that fontBaseUnits
  // uses.
  if (!currentPhone()) return MAKELONG(4, 8);
  const POINT base = fontBaseUnits(nullptr);
  return MAKELONG(base.x, base.y);
}

KELO_API BOOL WINAPI SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString) {
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  return item ? SetWindowTextW(item, lpString) : FALSE;
}

KELO_API UINT WINAPI GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax) {
  // Cleared first, so a missing item leaves an empty string rather than old buffer contents.
  if (lpString && cchMax > 0) lpString[0] = 0;
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  if (!item) return 0;
  return static_cast<UINT>(GetWindowTextW(item, lpString, cchMax));
}

KELO_API BOOL WINAPI SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned) {
  // The same bits read differently: 0xFFFFFFFF is written as "-1" when signed and as "4294967295"
  // otherwise.
  const std::string digits = bSigned ? std::to_string(static_cast<int>(uValue)) : std::to_string(uValue);
  const std::u16string text(digits.begin(), digits.end());
  return SetDlgItemTextW(hDlg, nIDDlgItem, text.c_str());
}

// A return of 0 is either the number zero or a failure; only lpTranslated tells them apart, and it
// turns TRUE on the last step alone. Blanks may surround the number, but "12x" and "+5" are
// refused.
KELO_API UINT WINAPI GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned) {
  if (lpTranslated) *lpTranslated = FALSE;
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  if (!item) return 0;
  const int length = GetWindowTextLengthW(item);
  // One extra unit holds the terminator. The second call's count then sets the size, so a text
  // that changed between the two calls does no harm.
  std::u16string text(static_cast<size_t>(std::max(length, 0)) + 1, u'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(item, text.data(), static_cast<int>(text.size()))));
  size_t at = 0;
  while (at < text.size() && (text[at] == u' ' || text[at] == u'\t')) ++at;
  bool negative = false;
  if (bSigned && at < text.size() && text[at] == u'-') {
    negative = true;
    ++at;
  }
  const size_t firstDigit = at;
  uint64_t value = 0;
  // The range test after each digit keeps value within 32 bits before the next multiplication, so
  // the 64-bit sum cannot overflow.
  for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
    value = value * 10 + static_cast<uint64_t>(text[at] - u'0');
    if (value > UINT_MAX) return 0;  // out of range, and more digits cannot help
  }
  // An empty field, blanks alone or a lone minus sign end here.
  if (at == firstDigit) return 0;
  while (at < text.size() && (text[at] == u' ' || text[at] == u'\t')) ++at;
  if (at != text.size()) return 0;
  UINT result;
  if (bSigned) {
    // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is not.
    // Negating in 64 bits avoids overflowing int at that value.
    const auto limit = negative ? uint64_t{1} << 31 : uint64_t{INT_MAX};
    if (value > limit) return 0;
    result = negative ? static_cast<UINT>(-static_cast<int64_t>(value)) : static_cast<UINT>(value);
  } else {
    result = static_cast<UINT>(value);
  }
  if (lpTranslated) *lpTranslated = TRUE;
  return result;
}

KELO_API LRESULT WINAPI SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  return item ? SendMessageW(item, Msg, wParam, lParam) : 0;
}

// TRUE says only that the item exists; the answer to BM_SETCHECK is not looked at.
KELO_API BOOL WINAPI CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck) {
  HWND item = GetDlgItem(hDlg, nIDButton);
  if (!item) return FALSE;
  SendMessageW(item, BM_SETCHECK, uCheck, 0);
  return TRUE;
}

KELO_API UINT WINAPI IsDlgButtonChecked(HWND hDlg, int nIDButton) {
  HWND item = GetDlgItem(hDlg, nIDButton);
  // A missing item gives 0, the same value as an unchecked button.
  return item ? static_cast<UINT>(SendMessageW(item, BM_GETCHECK, 0, 0)) : 0;
}
