// PropertySheetW: a modal sheet of pages over a tab control, run on the calling
// thread's queue; CreatePropertySheetPageW and DestroyPropertySheetPage.
//
// The sheet is a top-level window of its own class with a caption bar (the
// caption and an "ok" button) above the tab control; the pages are child
// dialogs made from their templates when first shown and laid over the tab
// control's display area. The sheet's record lives on PropertySheetW's stack
// and the window points at it until WM_NCDESTROY.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "commctl/commctl_classes.h"
#include "commctl/dialog_template.h"
#include "commctl/tab_control.h"
#include "commctrl.h"
#include "debug/debug_log.h"
#include "kernel/api_support.h"
#include "kernel/kernel.h"
#include "libloaderapi.h"
#include "modules/resources.h"
#include "phone/phone.h"
#include "prsht.h"
#include "strings/unicode.h"
#include "user/message_pump.h"
#include "user/window_manager.h"
#include "wingdi.h"
#include "winuser.h"

namespace kelo::commctl {

namespace {

constexpr int kTabControlId = 0x3020;
constexpr int kCaptionHeight = 26;
constexpr int kOkWidth = 34;
constexpr size_t kMaxPageRecord = 0x10000;  // dwSize beyond this is taken as garbage
// The most dialogTemplateSize may read through a caller's pointer, which comes without a length.
constexpr size_t kMaxTemplate = 0x10000;
constexpr int kSheetVersion = 0x0500;  // PSCB_GETVERSION's lParam: the version of the sheet

// Records come from std::malloc in copyRecord, so they must go back through std::free and not
// delete.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using PageRecord = std::unique_ptr<PROPSHEETPAGEW, FreeDeleter>;

// A copy of a PROPSHEETPAGEW with every byte of its dwSize.
PageRecord copyRecord(const PROPSHEETPAGEW& page) {
  // dwSize may exceed the structure, as a caller can append data of its own for the page procedure
  // to find. The size must have passed validRecordSize. The copy is flat: strings and templates it
  // points to still belong to the caller. Null means out of memory.
  PageRecord copy(static_cast<PROPSHEETPAGEW*>(std::malloc(page.dwSize)));
  if (copy) std::memcpy(copy.get(), &page, page.dwSize);
  return copy;
}

// The lower bound lets every field be read from the copy; the upper one limits what a wrong dwSize
// can make copyRecord allocate and read.
bool validRecordSize(DWORD size) {
  return size >= sizeof(PROPSHEETPAGEW) && size <= kMaxPageRecord;
}

// What CreatePropertySheetPageW hands out: a kernel handle to the page's copy.
class PageObject : public KernelObject {
 public:
  // The record must not be null, since record() dereferences it; CreatePropertySheetPageW checks
  // that before it makes the object.
  explicit PageObject(PageRecord record) : record_(std::move(record)) {}
  const PROPSHEETPAGEW& record() const { return *record_; }

 private:
  PageRecord record_;
};

struct Page {
  // An allocation of its own, so the address given to the page's callback and dialog procedure
  // stays the same when the vector moves its elements.
  PageRecord record;
  HPROPSHEETPAGE handle = nullptr;      // when the header gave the page by handle
  std::vector<uint8_t> dialogTemplate;  // made into a child dialog's
  std::u16string title;
  // Null until createPage succeeds. Pages without a window receive no notifications.
  HWND window = nullptr;
  bool changed = false;
};

// The state of one running sheet, shared by runSheet, its modal loop and the window procedure. All
// of them work on the calling thread, so there is no lock.
struct Sheet {
  HWND window = nullptr;
  HWND tab = nullptr;
  HINSTANCE instance = nullptr;
  std::vector<Page> pages;
  // Index into pages, or -1 until showPage first succeeds; code that uses it must test for that.
  int current = -1;
  std::u16string caption;
  // Ends the modal loop at its next check. The buttons set it instead of destroying the window,
  // which is left to runSheet.
  bool done = false;
  // Becomes 1 when OK goes through and otherwise stays 0.
  INT_PTR result = 0;
  bool okPressed = false;
  // The control that had the focus when the sheet was deactivated, to get it back on activation.
  // It may have been destroyed since, so it is tested before use.
  HWND lastFocus = nullptr;
};

void debugLine(const std::string& line) {
  if (Phone* phone = currentPhone()) phone->debug().write("PropertySheetW: " + line);
}

std::string resourceName(LPCWSTR name) {
  if (!name) return "(none)";
  // An integer resource is a small number in place of a pointer and must not be read as text:
  // MAKEINTRESOURCE(101) is shown as "#101".
  if (IS_INTRESOURCE(name)) return "#" + std::to_string(reinterpret_cast<uintptr_t>(name));
  return "\"" + toUtf8(name) + "\"";
}

// A text that may be a string id of a module.
std::u16string textOrString(HINSTANCE module, LPCWSTR text) {
  if (!text) return {};
  if (!IS_INTRESOURCE(text)) return text;
  // With a buffer size of 0, LoadStringW stores a pointer to the resource's own text instead of
  // copying it. That text need not be terminated, so the returned length decides where it ends.
  const WCHAR* found = nullptr;
  const int length =
      LoadStringW(module, static_cast<UINT>(reinterpret_cast<uintptr_t>(text)), reinterpret_cast<LPWSTR>(&found), 0);
  return length > 0 && found ? std::u16string(found, static_cast<size_t>(length)) : std::u16string();
}

// The page's template, made a child dialog's, and its caption; false (with the
// reason) when it cannot be had.
bool loadTemplate(Page& page, std::string& error) {
  const PROPSHEETPAGEW& psp = *page.record;
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  // A template in memory carries no length and has to be measured first; a resource brings its
  // size with it. Both then go through the same parsing and restyling.
  if (psp.dwFlags & PSP_DLGINDIRECT) {
    bytes = static_cast<const uint8_t*>(psp.pResource);
    if (!bytes) {
      error = "a page with PSP_DLGINDIRECT has no template";
      return false;
    }
    const auto length = dialogTemplateSize(bytes, kMaxTemplate);
    if (!length) {
      error = "a page's template in memory is malformed";
      return false;
    }
    size = *length;
  } else {
    HRSRC found = psp.pszTemplate ? FindResourceW(psp.hInstance, psp.pszTemplate, RT_DIALOG) : nullptr;
    HGLOBAL loaded = found ? LoadResource(psp.hInstance, found) : nullptr;
    bytes = loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
    size = found ? SizeofResource(psp.hInstance, found) : 0;
    if (!bytes || size == 0) {
      error = "the page template " + resourceName(psp.pszTemplate) + " cannot be loaded";
      return false;
    }
  }
  // Parsed before it is used, both to turn down a malformed template here and to get the caption
  // for pages without PSP_USETITLE.
  const auto parsed = parseDialogTemplate(std::span<const uint8_t>(bytes, size));
  if (!parsed) {
    error = "the page template " + resourceName(psp.pszTemplate) + " is malformed";
    return false;
  }
  page.dialogTemplate = pageTemplate(bytes, size);
  page.title = (psp.dwFlags & PSP_USETITLE) ? textOrString(psp.hInstance, psp.pszTitle) : parsed->title;
  return true;
}

// Null before WM_NCCREATE has stored the pointer and after WM_NCDESTROY has cleared it.
Sheet* sheetOf(HWND window) {
  return reinterpret_cast<Sheet*>(GetWindowLongW(window, 0));
}

RECT okRect(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  // In a client area 240 wide, this runs from 203 to 237 across and from 3 to 23 down. Painting
  // and hit-testing both ask here, so they agree.
  return RECT{client.right - kOkWidth - 3, 3, client.right - 3, kCaptionHeight - 3};
}

// The right and bottom edges are outside, as usual for a RECT.
bool contains(const RECT& r, POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Sends a page a notification; its answer (the page's DWL_MSGRESULT, which the
// dialog manager returns for a message the page handled).
LRESULT notifyPage(Sheet& sheet, HWND page, UINT code, LPARAM lParam) {
  // A page that was never created cannot object: 0 reads as consent to PSN_KILLACTIVE and
  // PSN_QUERYCANCEL.
  if (!page) return 0;
  // May live on the stack because SendMessageW returns after the page has handled it.
  PSHNOTIFY notify{{sheet.window, 0, code}, lParam};
  return SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
}

// The display area of the tab control in the sheet's client coordinates.
RECT displayArea(const Sheet& sheet) {
  RECT area{};
  GetWindowRect(sheet.tab, &area);
  // Converts both corners in one call, treating the RECT as two points; the null window stands for
  // the screen.
  MapWindowPoints(nullptr, sheet.window, reinterpret_cast<POINT*>(&area), 2);
  // FALSE asks for the display area that belongs to a given window rectangle, not the reverse.
  SendMessageW(sheet.tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
  return area;
}

bool createPage(Sheet& sheet, Page& page) {
  PROPSHEETPAGEW* psp = page.record.get();
  // A zero answer to PSPCB_CREATE forbids the page. It stays without a window, so the next attempt
  // to show it asks the callback again.
  if ((psp->dwFlags & PSP_USECALLBACK) && psp->pfnCallback && !psp->pfnCallback(nullptr, PSPCB_CREATE, psp)) {
    debugLine("the page \"" + toUtf8(page.title) + "\" refused to be created");
    return false;
  }
  // The page's dialog procedure gets the address of the sheet's copy of the record as the lParam
  // of WM_INITDIALOG, not the caller's original.
  page.window =
      CreateDialogIndirectParamW(psp->hInstance, reinterpret_cast<LPCDLGTEMPLATEW>(page.dialogTemplate.data()),
                                 sheet.window, psp->pfnDlgProc, reinterpret_cast<LPARAM>(psp));
  if (!page.window) {
    debugLine("the page \"" + toUtf8(page.title) + "\" cannot be created");
    return false;
  }
  return true;
}

// Shows a page in place of the current one: the current one is hidden, the new
// one created when it has no window yet, laid over the display area, shown and
// told PSN_SETACTIVE. When it cannot be created the current page stays.
bool showPage(Sheet& sheet, int index) {
  // The index must be in range; callers check it or take it from the page list.
  Page& page = sheet.pages[index];
  const int previous = sheet.current;
  // Null as well when the page is already the current one, so that laying it out again does not
  // hide it.
  HWND old = previous >= 0 && previous != index ? sheet.pages[previous].window : nullptr;
  if (old) ShowWindow(old, SW_HIDE);
  if (!page.window && !createPage(sheet, page)) {
    if (old) ShowWindow(old, SW_SHOW);
    // The tab control may have moved its selection already, so it is set back to the page that
    // remains. TCM_SETCURSEL sends no TCN_SELCHANGING or TCN_SELCHANGE, so this does not come back
    // here.
    if (previous >= 0) SendMessageW(sheet.tab, TCM_SETCURSEL, static_cast<WPARAM>(previous), 0);
    return false;
  }
  const RECT area = displayArea(sheet);
  SetWindowPos(page.window, HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
               SWP_NOACTIVATE);
  ShowWindow(page.window, SW_SHOW);
  // Set before PSN_SETACTIVE, so that a page asking for PSM_GETCURRENTPAGEHWND from that
  // notification gets itself.
  sheet.current = index;
  // Already equal when the user tapped the tab; differs when the change came from PSM_SETCURSEL or
  // a refused apply.
  if (SendMessageW(sheet.tab, TCM_GETCURSEL, 0, 0) != index)
    SendMessageW(sheet.tab, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
  notifyPage(sheet, page.window, PSN_SETACTIVE, 0);
  return true;
}

// PSN_KILLACTIVE to the current page: true when it refuses to be left.
bool currentRefusesToLeave(Sheet& sheet) {
  if (sheet.current < 0) return false;
  return notifyPage(sheet, sheet.pages[sheet.current].window, PSN_KILLACTIVE, 0) != 0;
}

// The way for changes asked for by message. It keeps the order a tap has through TCN_SELCHANGING
// and TCN_SELCHANGE: the old page may refuse before anything is hidden.
bool switchTo(Sheet& sheet, int index) {
  if (index < 0 || index >= static_cast<int>(sheet.pages.size())) return false;
  // Counts as success, and the page hears neither PSN_KILLACTIVE nor PSN_SETACTIVE.
  if (index == sheet.current) return true;
  if (currentRefusesToLeave(sheet)) return false;
  return showPage(sheet, index);
}

// PSN_APPLY to every page created so far; false when one refused, which then
// (PSNRET_INVALID) becomes the current page.
bool applyAll(Sheet& sheet, bool closing) {
  for (size_t i = 0; i < sheet.pages.size(); ++i) {
    HWND page = sheet.pages[i].window;
    if (!page) continue;
    // Pages are asked in tab order, and the first refusal stops the round. Those asked before it
    // have applied their settings by then.
    const LRESULT answer = notifyPage(sheet, page, PSN_APPLY, closing ? TRUE : FALSE);
    if (answer == PSNRET_INVALID) {
      // Goes straight to showPage, without PSN_KILLACTIVE: pressOk and pressApply have asked the
      // current page already.
      if (static_cast<int>(i) != sheet.current) showPage(sheet, static_cast<int>(i));
      return false;
    }
    if (answer == PSNRET_INVALID_NOCHANGEPAGE) return false;
  }
  for (Page& page : sheet.pages) page.changed = false;
  return true;
}

void pressOk(Sheet& sheet) {
  // The order matters: the current page validates its input first, then all created pages apply. A
  // refusal at either step leaves the sheet open with its result unchanged.
  if (sheet.done || currentRefusesToLeave(sheet) || !applyAll(sheet, true)) return;
  sheet.result = 1;
  sheet.done = true;
}

void pressCancel(Sheet& sheet) {
  if (sheet.done) return;
  // Only the current page can veto the cancel. Once it agrees, every created page is told
  // PSN_RESET and cannot stop it.
  if (sheet.current >= 0 && notifyPage(sheet, sheet.pages[sheet.current].window, PSN_QUERYCANCEL, 0) != 0) return;
  for (Page& page : sheet.pages)
    if (page.window) notifyPage(sheet, page.window, PSN_RESET, FALSE);
  sheet.result = 0;
  sheet.done = true;
}

// Runs the same two steps as OK but leaves done alone, so the sheet stays open.
bool pressApply(Sheet& sheet) {
  return !sheet.done && !currentRefusesToLeave(sheet) && applyAll(sheet, false);
}

// Accepts the page's window or any window inside it, and gives -1 for null or a stranger. The null
// test comes first because pages not yet created have a null window too.
int pageOfWindow(const Sheet& sheet, HWND window) {
  for (size_t i = 0; i < sheet.pages.size(); ++i)
    if (window && (sheet.pages[i].window == window || IsChild(sheet.pages[i].window, window)))
      return static_cast<int>(i);
  return -1;
}

void fill(HDC dc, RECT rect, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

// Lays the current page over the display area again when the tab control's
// style moved it (TCS_BOTTOM set after the page was shown): the control then
// has its part of the sheet repainted, which brings the sheet here.
void followDisplayArea(Sheet& sheet) {
  // Painting can come before the first page is shown or after the tab control is gone; there is
  // nothing to lay out then.
  if (sheet.current < 0 || !sheet.pages[sheet.current].window || !IsWindow(sheet.tab)) return;
  HWND page = sheet.pages[sheet.current].window;
  const RECT area = displayArea(sheet);
  RECT placed{};
  GetWindowRect(page, &placed);
  MapWindowPoints(nullptr, sheet.window, reinterpret_cast<POINT*>(&placed), 2);
  // A page already in place is not moved, so ordinary repaints do not cause further layout work.
  if (placed.left == area.left && placed.top == area.top && placed.right == area.right && placed.bottom == area.bottom)
    return;
  SetWindowPos(page, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
               SWP_NOACTIVATE | SWP_NOZORDER);
}

void paintSheet(HWND window, Sheet& sheet) {
  // Comes before BeginPaint takes the update region, so that what the move uncovers can be painted
  // in the same pass.
  followDisplayArea(sheet);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  if (!dc) return;
  RECT client{};
  GetClientRect(window, &client);
  fill(dc, client, kControlBackground);
  RECT bar{0, 0, client.right, kCaptionHeight};
  fill(dc, bar, kHighlight);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kHighlightText);
  const RECT ok = okRect(window);
  // Ends 4 pixels before the button, so a long caption does not run under it.
  RECT title{4, 0, ok.left - 4, kCaptionHeight};
  DrawTextW(dc, sheet.caption.c_str(), static_cast<int>(sheet.caption.size()), &title,
            DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  // The "ok" button: a white frame, filled while the stylus holds it.
  fill(dc, ok, kHighlightText);
  RECT inner{ok.left + 1, ok.top + 1, ok.right - 1, ok.bottom - 1};
  // While pressed, the inside keeps the frame's colour and the text takes the bar's, which inverts
  // the button.
  if (!sheet.okPressed) fill(dc, inner, kHighlight);
  SetTextColor(dc, sheet.okPressed ? kHighlight : kHighlightText);
  DrawTextW(dc, u"ok", 2, &inner, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  EndPaint(window, &ps);
}

void setOkPressed(HWND window, Sheet& sheet, bool pressed) {
  // Repaints on a change only, and then just the button.
  if (sheet.okPressed == pressed) return;
  sheet.okPressed = pressed;
  const RECT ok = okRect(window);
  InvalidateRect(window, &ok, TRUE);
}

LRESULT sheetMessage(HWND window, Sheet& sheet, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      paintSheet(window, sheet);
      return 0;
    case WM_LBUTTONDOWN:
      // The cast to SHORT keeps coordinates signed: a low word of 0xFFFB is -5, not 65531.
      setOkPressed(
          window, sheet,
          contains(okRect(window), POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))}));
      return 0;
    case WM_LBUTTONUP: {
      // Read before the next line clears it. A click counts when the stylus went down and came up
      // on the button; lifting it elsewhere in the window just releases the button.
      const bool wasPressed = sheet.okPressed;
      setOkPressed(window, sheet, false);
      if (wasPressed &&
          contains(okRect(window), POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))}))
        SendMessageW(window, WM_COMMAND, IDOK, 0);
      return 0;
    }
    case WM_ACTIVATE:
      // Remembered here because the focus is about to go to another window.
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(window, focus)) sheet.lastFocus = focus;
      } else {
        // Falls back to the tab control when nothing was remembered or the remembered window is no
        // longer inside the sheet.
        SetFocus(sheet.lastFocus && IsChild(window, sheet.lastFocus) ? sheet.lastFocus : sheet.tab);
      }
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK)
        pressOk(sheet);
      else if (LOWORD(wParam) == IDCANCEL)
        pressCancel(sheet);
      return 0;
    case WM_CLOSE:
      // Not passed on to DefWindowProcW, which would destroy the window even when a page vetoes
      // the cancel.
      pressCancel(sheet);
      return 0;
    case WM_DESTROY:
      sheet.done = true;  // also when someone else destroys the sheet
      return 0;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      // Other controls' notifications get the default handling.
      if (!header || header->hwndFrom != sheet.tab) break;
      // TRUE makes the tab control keep its selection, so TCN_SELCHANGE does not follow.
      if (header->code == TCN_SELCHANGING) return currentRefusesToLeave(sheet) ? TRUE : FALSE;
      if (header->code == TCN_SELCHANGE) {
        // The control has changed its selection by now, so the new index can be read from it.
        const int index = static_cast<int>(SendMessageW(sheet.tab, TCM_GETCURSEL, 0, 0));
        if (index >= 0 && index < static_cast<int>(sheet.pages.size())) showPage(sheet, index);
      }
      return 0;
    }
    case PSM_SETCURSEL: {
      int index = -1;
      // lParam may name the page by window or by handle, with the window tried first. When it is
      // null or matches nothing, the index in wParam decides, and switchTo checks its range.
      if (lParam) {
        index = pageOfWindow(sheet, reinterpret_cast<HWND>(lParam));
        for (size_t i = 0; index < 0 && i < sheet.pages.size(); ++i)
          if (sheet.pages[i].handle && sheet.pages[i].handle == reinterpret_cast<HPROPSHEETPAGE>(lParam))
            index = static_cast<int>(i);
      }
      if (index < 0) index = static_cast<int>(wParam);
      return switchTo(sheet, index) ? TRUE : FALSE;
    }
    case PSM_GETCURRENTPAGEHWND:
      return sheet.current >= 0 ? reinterpret_cast<LRESULT>(sheet.pages[sheet.current].window) : 0;
    case PSM_GETTABCONTROL:
      return reinterpret_cast<LRESULT>(sheet.tab);
    case PSM_PRESSBUTTON:
      // Posted, so that a page may press a button from inside a notification.
      if (wParam == PSBTN_OK) return PostMessageW(window, WM_COMMAND, IDOK, 0);
      if (wParam == PSBTN_CANCEL) return PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
      // Handled at once, unlike the other two, because applying leaves the sheet open and the
      // caller wants the answer.
      if (wParam == PSBTN_APPLYNOW) return pressApply(sheet) ? TRUE : FALSE;
      return FALSE;
    case PSM_APPLY:
      return pressApply(sheet) ? TRUE : FALSE;
    case PSM_CHANGED:
    case PSM_UNCHANGED: {
      const int index = pageOfWindow(sheet, reinterpret_cast<HWND>(wParam));
      // Messages from windows that belong to no page are ignored.
      if (index >= 0) sheet.pages[index].changed = message == PSM_CHANGED;
      return 0;
    }
    case PSM_CANCELTOCLOSE:
    case PSM_RESTARTWINDOWS:
    case PSM_REBOOTSYSTEM:
      return 0;
    case PSM_QUERYSIBLINGS:
      for (Page& page : sheet.pages) {
        if (!page.window) continue;
        // The first page with a nonzero answer ends the round, and its answer goes back to the
        // page that asked.
        if (const LRESULT answer = SendMessageW(page.window, PSM_QUERYSIBLINGS, wParam, lParam)) return answer;
      }
      return 0;
    case PSM_SETTITLEW: {
      std::u16string title = textOrString(sheet.instance, reinterpret_cast<LPCWSTR>(lParam));
      sheet.caption = (wParam & PSH_PROPTITLE) ? u"Properties for " + title : title;
      // The window text is kept equal to the caption, but the bar is drawn by paintSheet from the
      // record, so it has to be invalidated separately.
      SetWindowTextW(window, sheet.caption.c_str());
      RECT bar{0, 0, 0, kCaptionHeight};
      GetClientRect(window, &bar);
      // GetClientRect has overwritten the whole rectangle, so the height is cut back to the bar
      // here.
      bar.bottom = kCaptionHeight;
      InvalidateRect(window, &bar, TRUE);
      return 0;
    }
    case PSM_ISDIALOGMESSAGE: {
      auto* msg = reinterpret_cast<MSG*>(lParam);
      if (!msg || sheet.current < 0) return FALSE;
      HWND page = sheet.pages[sheet.current].window;
      // Messages for the tab control or the sheet itself give FALSE and are dispatched normally;
      // dialog keys such as Tab work among the current page's controls.
      return page && (msg->hwnd == page || IsChild(page, msg->hwnd)) && IsDialogMessageW(page, msg);
    }
    case PSM_ADDPAGE:
    case PSM_REMOVEPAGE:
    case PSM_SETCURSELID:
    case PSM_SETWIZBUTTONS:
      debugLine("message " + std::to_string(message - WM_USER) + " above WM_USER is not supported");
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK sheetProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    // The creation parameter is the Sheet that runSheet passed to CreateWindowExW. Stored at the
    // first chance, so that later creation messages find the record.
    SetWindowLongW(window, 0, reinterpret_cast<LONG_PTR>(create ? create->lpCreateParams : nullptr));
    return DefWindowProcW(window, message, wParam, lParam);
  }
  Sheet* sheet = sheetOf(window);
  if (message == WM_NCDESTROY) {
    // The record is freed when runSheet returns; clearing the pointer keeps late messages from
    // reaching it.
    SetWindowLongW(window, 0, 0);
    return DefWindowProcW(window, message, wParam, lParam);
  }
  if (!sheet) return DefWindowProcW(window, message, wParam, lParam);
  return sheetMessage(window, *sheet, message, wParam, lParam);
}

// Where the sheet goes: with PSH_MAXIMIZE the whole screen above the band of a
// full-screen window's menu bar; else the work area above that band.
RECT sheetRect(DWORD flags) {
  const LONG width = GetSystemMetrics(SM_CXSCREEN);
  const LONG height = GetSystemMetrics(SM_CYSCREEN);
  const LONG menuBand = GetSystemMetrics(SM_CYMENU);
  // On a screen of 240 by 320 with a menu bar of 26, the maximised sheet is 240 by 294.
  RECT rect{0, 0, width, height - menuBand};
  if (!(flags & PSH_MAXIMIZE)) {
    RECT work{};
    // If the work area cannot be had, the rectangle above stays in use.
    if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0))
      rect = RECT{work.left, work.top, work.right, work.bottom - menuBand};
  }
  return rect;
}

// The sheet's own template for PSCB_PRECREATE: a DLGTEMPLATE without items,
// menu, class or title.
struct SheetTemplate {
  // The header takes 18 bytes; the remaining 6 are three zero words for no menu, no class and an
  // empty title. The item count at offset 8 stays zero too. Aligned to four because a DLGTEMPLATE
  // has to be.
  alignas(4) uint8_t bytes[24] = {};
  void set(DWORD style, DWORD exStyle, const RECT& rect) {
    std::memcpy(bytes, &style, 4);
    std::memcpy(bytes + 4, &exStyle, 4);
    const int16_t values[4] = {static_cast<int16_t>(rect.left), static_cast<int16_t>(rect.top),
                               static_cast<int16_t>(rect.right - rect.left),
                               static_cast<int16_t>(rect.bottom - rect.top)};
    // Position and size follow the style (4 bytes), the extended style (4) and the item count (2).
    std::memcpy(bytes + 10, values, sizeof values);
  }
  // Read back from the bytes, as the PSCB_PRECREATE callback may have changed them.
  DWORD style() const {
    DWORD value;
    std::memcpy(&value, bytes, 4);
    return value;
  }
  DWORD exStyle() const {
    DWORD value;
    std::memcpy(&value, bytes + 4, 4);
    return value;
  }
};

// Logs the reason and gives the -1 that PropertySheetW returns for an error.
INT_PTR failure(const std::string& why) {
  debugLine(why);
  return -1;
}

// The pages of a header, copied; false (with the reason) for a bad one.
bool collectPages(const PROPSHEETHEADERW& header, Sheet& sheet, std::string& error) {
  if (header.nPages == 0 || header.nPages > MAXPROPPAGES) {
    error = "a sheet of " + std::to_string(header.nPages) + " pages";
    return false;
  }
  if (header.dwFlags & PSH_PROPSHEETPAGE) {
    if (!header.ppsp) {
      error = "PSH_PROPSHEETPAGE without pages";
      return false;
    }
    // Records lie dwSize bytes apart, which may be more than the structure, so the walk goes by
    // bytes; indexing ppsp as an array would land inside a longer record. Each size is checked
    // before it is used for copying or stepping.
    const auto* at = reinterpret_cast<const uint8_t*>(header.ppsp);
    for (UINT i = 0; i < header.nPages; ++i) {
      const auto* psp = reinterpret_cast<const PROPSHEETPAGEW*>(at);
      if (!validRecordSize(psp->dwSize)) {
        error = "page " + std::to_string(i) + " has the size " + std::to_string(psp->dwSize);
        return false;
      }
      Page page;
      page.record = copyRecord(*psp);
      if (!page.record) {
        error = "out of memory";
        return false;
      }
      // Pages go in one by one, so after a failure releasePages deals with exactly those collected
      // so far.
      sheet.pages.push_back(std::move(page));
      at += psp->dwSize;
    }
  } else {
    Phone* phone = currentPhone();
    if (!header.phpage || !phone) {
      error = "no page handles";
      return false;
    }
    for (UINT i = 0; i < header.nPages; ++i) {
      // Null for a handle that is closed or belongs to another kind of object.
      auto object = phone->kernel().handles().getAs<PageObject>(header.phpage[i]);
      if (!object) {
        error = "page " + std::to_string(i) + " is no page handle";
        return false;
      }
      Page page;
      page.record = copyRecord(object->record());
      // From here on the sheet owns the handle, and releasePages closes it on failure as well as
      // after a normal end.
      page.handle = header.phpage[i];
      if (!page.record) {
        error = "out of memory";
        return false;
      }
      sheet.pages.push_back(std::move(page));
    }
  }
  // Every template is loaded now, although windows are made later: the tabs and startPage need all
  // the titles, and a bad page stops the sheet before it appears.
  for (Page& page : sheet.pages)
    if (!loadTemplate(page, error)) return false;
  return true;
}

int startPage(const PROPSHEETHEADERW& header, const Sheet& sheet) {
  if (header.dwFlags & PSH_USEPSTARTPAGE) {
    // Compares titles without regard to case, so collectPages must have run. An unknown title or
    // an index out of range selects the first page.
    const std::u16string wanted = textOrString(header.hInstance, header.pStartPage);
    for (size_t i = 0; i < sheet.pages.size(); ++i)
      if (equalsIgnoreCase(sheet.pages[i].title, wanted)) return static_cast<int>(i);
    return 0;
  }
  return header.nStartPage < sheet.pages.size() ? static_cast<int>(header.nStartPage) : 0;
}

// The pages' callbacks hear PSPCB_RELEASE, and the handles the sheet took go.
void releasePages(Sheet& sheet) {
  Phone* phone = currentPhone();
  for (Page& page : sheet.pages) {
    PROPSHEETPAGEW* psp = page.record.get();
    // Heard by every collected page, including those that were never shown. The record is still
    // alive here and goes with the Sheet.
    if (psp && (psp->dwFlags & PSP_USECALLBACK) && psp->pfnCallback) psp->pfnCallback(nullptr, PSPCB_RELEASE, psp);
    if (page.handle && phone) phone->kernel().handles().close(page.handle);
  }
}

// Runs a sheet from header to result: copy the pages, create the frame and tabs, show the start
// page, loop until done, then tear down. Each early return after collectPages has begun must call
// releasePages, or handles would stay open and callbacks would miss PSPCB_RELEASE.
INT_PTR runSheet(const PROPSHEETHEADERW& header) {
  if (header.dwSize < sizeof(PROPSHEETHEADERW)) return failure("the header's size is " + std::to_string(header.dwSize));
  if (header.dwFlags & (PSH_MODELESS | PSH_WIZARD)) return failure("modeless sheets and wizards are not supported");
  // Kept on the heap and owned by this function until it returns. The window and the loop's
  // lambdas refer to it, so the window has to be gone before then.
  auto sheet = std::make_unique<Sheet>();
  sheet->instance = header.hInstance;
  std::string error;
  if (!collectPages(header, *sheet, error)) {
    releasePages(*sheet);
    return failure(error);
  }
  const PFNPROPSHEETCALLBACK callback = (header.dwFlags & PSH_USECALLBACK) ? header.pfnCallback : nullptr;

  std::u16string caption = textOrString(header.hInstance, header.pszCaption);
  sheet->caption = (header.dwFlags & PSH_PROPTITLE) ? u"Properties for " + caption : caption;
  const RECT rect = sheetRect(header.dwFlags);
  SheetTemplate sheetTemplate;
  sheetTemplate.set(WS_POPUP | WS_CLIPSIBLINGS, 0, rect);
  if (callback) {
    callback(nullptr, PSCB_GETVERSION, kSheetVersion);
    // The callback may edit the template's styles in place; they are read back below, whereas the
    // position still comes from rect.
    callback(nullptr, PSCB_PRECREATE, reinterpret_cast<LPARAM>(sheetTemplate.bytes));
  }
  // Whatever the callback chose, the sheet is a pop-up, has no system caption because it draws its
  // own bar, and stays hidden until the first page is laid out.
  const DWORD style = (sheetTemplate.style() & ~(WS_VISIBLE | WS_CHILD | WS_CAPTION)) | WS_POPUP;

  // The given parent may be a child control; its top-level ancestor is the window to disable while
  // the sheet runs.
  HWND owner = header.hwndParent && IsWindow(header.hwndParent) ? GetAncestor(header.hwndParent, GA_ROOT) : nullptr;
  sheet->window =
      CreateWindowExW(sheetTemplate.exStyle(), kPropertySheetClass, sheet->caption.c_str(), style, rect.left, rect.top,
                      rect.right - rect.left, rect.bottom - rect.top, owner, nullptr, header.hInstance, sheet.get());
  if (!sheet->window) {
    releasePages(*sheet);
    return failure("the sheet's window cannot be created");
  }
  RECT client{};
  GetClientRect(sheet->window, &client);
  sheet->tab =
      CreateWindowExW(0, WC_TABCONTROLW, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS, 0, kCaptionHeight,
                      client.right, std::max<LONG>(client.bottom - kCaptionHeight, 0), sheet->window,
                      reinterpret_cast<HMENU>(static_cast<uintptr_t>(kTabControlId)), header.hInstance, nullptr);
  if (!sheet->tab) {
    DestroyWindow(sheet->window);
    releasePages(*sheet);
    return failure("the sheet's tab control cannot be created");
  }
  // Inserted in page order, so a tab's index equals its page's index; TCN_SELCHANGE relies on
  // that.
  for (size_t i = 0; i < sheet->pages.size(); ++i) {
    TCITEMW item{};
    item.mask = TCIF_TEXT | TCIF_PARAM;
    item.pszText = sheet->pages[i].title.data();
    item.lParam = static_cast<LPARAM>(i);
    SendMessageW(sheet->tab, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
  }
  const int start = startPage(header, *sheet);
  SendMessageW(sheet->tab, TCM_SETCURSEL, static_cast<WPARAM>(start), 0);
  // The callback gets the real window, with its tabs in place, and could even destroy it, hence
  // the IsWindow tests that follow.
  if (callback) callback(sheet->window, PSCB_INITIALIZED, 0);

  // EnableWindow returns nonzero when the window was disabled before. So this is true only if the
  // call here disabled the owner; an owner someone else had disabled is left that way.
  const bool disabledOwner = owner && IsWindow(owner) && !EnableWindow(owner, FALSE);
  auto close = [&](INT_PTR result) {
    if (disabledOwner && IsWindow(owner)) EnableWindow(owner, TRUE);  // first, so that it is activated again
    // Page windows are destroyed along with the sheet before releasePages runs, so their
    // WM_DESTROY handlers still find valid records.
    if (IsWindow(sheet->window)) DestroyWindow(sheet->window);
    releasePages(*sheet);
    return result;
  };
  if (!IsWindow(sheet->window) || !showPage(*sheet, start)) return close(failure("the first page cannot be shown"));
  ShowWindow(sheet->window, SW_SHOW);
  // A focus that creating the page has put inside the sheet is left where it is.
  if (IsWindow(sheet->tab) && GetFocus() != sheet->tab && !IsChild(sheet->window, GetFocus())) SetFocus(sheet->tab);

  Sheet& running = *sheet;
  user::ModalLoop loop;
  // The IsWindow test also covers a sheet window that has been destroyed from outside.
  loop.done = [&running] { return running.done || !IsWindow(running.window); };
  loop.preTranslate = [&running](MSG& msg) {
    // Messages for other windows of the thread are dispatched unchanged.
    if (!msg.hwnd || (msg.hwnd != running.window && !IsChild(running.window, msg.hwnd))) return false;
    // Taken before the page's dialog handling sees the key. It goes through pressCancel, so the
    // current page can still veto it.
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
      SendMessageW(running.window, WM_COMMAND, IDCANCEL, 0);
      return true;
    }
    return SendMessageW(running.window, PSM_ISDIALOGMESSAGE, 0, reinterpret_cast<LPARAM>(&msg)) != FALSE;
  };
  const user::LoopEnd end = user::runModalLoop(loop);
  if (end == user::LoopEnd::Quit) debugLine("WM_QUIT ended the sheet");
  // After WM_QUIT this is 0, unless OK had already gone through.
  return close(running.result);
}

}  // namespace

LRESULT CALLBACK propertySheetProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return sheetProc(window, message, wParam, lParam);
}

}  // namespace kelo::commctl

using namespace kelo;
using namespace kelo::commctl;

KELO_API INT_PTR WINAPI PropertySheetW(LPCPROPSHEETHEADERW lppsph) {
  if (!lppsph) {
    api::setLastError(ERROR_INVALID_PARAMETER);
    return failure("no header");
  }
  return runSheet(*lppsph);
}

// The caller may free its structure afterwards, but strings and templates it points to must
// outlive the page, as the copy is flat.
KELO_API HPROPSHEETPAGE WINAPI CreatePropertySheetPageW(LPCPROPSHEETPAGEW lppsp) {
  Phone* phone = currentPhone();
  if (!phone || !lppsp || !validRecordSize(lppsp->dwSize)) {
    api::setLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  PageRecord record = copyRecord(*lppsp);
  if (!record) {
    api::setLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return static_cast<HPROPSHEETPAGE>(phone->kernel().handles().insert(std::make_shared<PageObject>(std::move(record))));
}

// For pages that were not handed to a sheet; PropertySheetW closes the handles it took. The type
// test keeps other kernel handles from being closed through this call.
KELO_API BOOL WINAPI DestroyPropertySheetPage(HPROPSHEETPAGE hPSPage) {
  Phone* phone = currentPhone();
  if (!phone || !phone->kernel().handles().getAs<PageObject>(hPSPage)) {
    api::setLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return phone->kernel().handles().close(hPSPage) ? TRUE : FALSE;
}
