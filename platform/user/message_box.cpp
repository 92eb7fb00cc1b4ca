// MessageBoxW: a modal box of the platform's "MessageBox" class, centred on the
// screen, drawn with GDI and answered by taps on its buttons, by the keys, or by
// WM_COMMAND with a button's id.
#include <algorithm>
#include <string>
#include <vector>

#include "display/panel.h"
#include "kernel/api_support.h"
#include "phone/phone.h"
#include "strings/unicode.h"
#include "user/message_box.h"
#include "user/message_pump.h"
#include "user/window_manager.h"
#include "winerror.h"
#include "wingdi.h"

using namespace kelo;
using namespace kelo::user;

namespace {

// Shows a message box and blocks its caller until a button is chosen, then returns that button's
// id. MessageBoxW fills a BoxState on its own stack, lays it out, creates the window and lists the
// state in openBoxes, where the window procedure finds it by handle. Keys, taps, WM_COMMAND and
// WM_CLOSE all end in answer, which sets the flag the modal loop polls. Layout must come before
// creation, since it gives the window's height and the button rectangles that painting and hit
// testing share.
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr int kWidth = 224;
constexpr int kMargin = 8;
constexpr int kCaptionHeight = 22;
constexpr int kIconSize = 28;
constexpr int kButtonHeight = 26;
constexpr int kButtonGap = 6;

struct Button {
  int id;
  const char16_t* label;
  RECT rect{};
};

// State of one open box, owned by the MessageBoxW call that shows it. The rectangles are in client
// coordinates, and selected stays a valid index into buttons, which is never empty once buttonsFor
// has succeeded.
struct BoxState {
  HWND window = nullptr;
  std::u16string caption;
  std::u16string text;
  UINT icon = 0;
  std::vector<Button> buttons;
  int escapeId = 0;  // 0: Escape does nothing
  size_t selected = 0;
  int pressed = -1;  // the button under a stylus press
  RECT textRect{};
  bool done = false;
  int result = 0;
};

// The boxes of the calling thread, innermost last; a box's procedure runs on the
// thread that shows it.
thread_local std::vector<BoxState*> openBoxes;

BoxState* stateOf(HWND window) {
  for (BoxState* box : openBoxes)
    if (box->window == window) return box;
  return nullptr;
}

// Fills in the buttons in display order and the id that Escape and WM_CLOSE answer with.
// Abort/Retry/Ignore sets no such id, so that box can only be left through one of its buttons. An
// unknown type gives false and leaves the box without buttons.
bool buttonsFor(UINT type, BoxState& box) {
  switch (type & MB_TYPEMASK) {
    case MB_OK:
      box.buttons = {{IDOK, u"OK"}};
      box.escapeId = IDOK;
      return true;
    case MB_OKCANCEL:
      box.buttons = {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}};
      box.escapeId = IDCANCEL;
      return true;
    case MB_ABORTRETRYIGNORE:
      box.buttons = {{IDABORT, u"Abort"}, {IDRETRY, u"Retry"}, {IDIGNORE, u"Ignore"}};
      return true;
    case MB_YESNOCANCEL:
      box.buttons = {{IDYES, u"Yes"}, {IDNO, u"No"}, {IDCANCEL, u"Cancel"}};
      box.escapeId = IDCANCEL;
      return true;
    case MB_YESNO:
      box.buttons = {{IDYES, u"Yes"}, {IDNO, u"No"}};
      box.escapeId = IDNO;
      return true;
    case MB_RETRYCANCEL:
      box.buttons = {{IDRETRY, u"Retry"}, {IDCANCEL, u"Cancel"}};
      box.escapeId = IDCANCEL;
      return true;
    default:
      return false;
  }
}

void answer(BoxState& box, int id) {
  // The first answer wins: messages handled before the loop notices the flag cannot change the
  // result.
  if (box.done) return;
  box.done = true;
  box.result = id;
}

void drawIcon(HDC dc, UINT icon, int x, int y) {
  COLORREF colour;
  const char16_t* sign;
  switch (icon) {
    case MB_ICONHAND:
      colour = RGB(220, 0, 0);
      sign = u"X";
      break;
    case MB_ICONQUESTION:
      colour = kBlue;
      sign = u"?";
      break;
    case MB_ICONEXCLAMATION:
      colour = RGB(240, 170, 0);
      sign = u"!";
      break;
    case MB_ICONASTERISK:
      colour = kBlue;
      sign = u"i";
      break;
    default:
      // Leaves before any GDI object is made, so nothing needs to be released for an unknown icon.
      return;
  }
  HBRUSH brush = CreateSolidBrush(colour);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  Ellipse(dc, x, y, x + kIconSize, y + kIconSize);
  SelectObject(dc, oldPen);
  // The brush has to be out of the device context before it is deleted, as GDI does not delete a
  // selected object properly.
  SelectObject(dc, oldBrush);
  DeleteObject(brush);
  RECT area{x, y, x + kIconSize, y + kIconSize};
  SetTextColor(dc, kWhite);
  // Relies on the transparent background mode paint has set, so the disc's colour shows around the
  // sign. The text colour stays white afterwards, which is why paint sets black before the body
  // text.
  DrawTextW(dc, sign, 1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

void paint(BoxState& box) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(box.window, &ps);
  if (!dc) return;
  RECT client;
  GetClientRect(box.window, &client);
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  HBRUSH blue = CreateSolidBrush(kBlue);
  HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  // A frame of one pixel and the caption bar.
  RECT caption{0, 0, client.right, kCaptionHeight};
  FillRect(dc, &caption, blue);
  // Drawn after the caption bar, so the black frame also runs along its top and sides.
  for (const RECT& edge : {RECT{0, 0, client.right, 1}, RECT{0, client.bottom - 1, client.right, client.bottom},
                           RECT{0, 0, 1, client.bottom}, RECT{client.right - 1, 0, client.right, client.bottom}}) {
    FillRect(dc, &edge, black);
  }
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kWhite);
  RECT captionText{kMargin, 0, client.right - kMargin, kCaptionHeight};
  DrawTextW(dc, box.caption.c_str(), static_cast<int>(box.caption.size()), &captionText,
            DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  if (box.icon) drawIcon(dc, box.icon, kMargin, kCaptionHeight + kMargin);
  SetTextColor(dc, kBlack);
  RECT text = box.textRect;
  DrawTextW(dc, box.text.c_str(), static_cast<int>(box.text.size()), &text, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
  for (size_t i = 0; i < box.buttons.size(); ++i) {
    const Button& button = box.buttons[i];
    const bool highlighted = i == box.selected;
    RECT inner{button.rect.left + 1, button.rect.top + 1, button.rect.right - 1, button.rect.bottom - 1};
    FillRect(dc, &button.rect, highlighted ? blue : black);
    // White inset by one pixel leaves the black fill visible as a border; the selected button
    // stays solid blue.
    if (!highlighted) FillRect(dc, &inner, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetTextColor(dc, highlighted ? kWhite : kBlack);
    RECT label = button.rect;
    DrawTextW(dc, button.label, -1, &label, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  DeleteObject(blue);
  EndPaint(box.window, &ps);
}

int buttonAt(const BoxState& box, LPARAM lParam) {
  // The halves are read as signed because a captured stylus can be left of or above the window:
  // 0xFFFB means -5, not 65531.
  const POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  for (size_t i = 0; i < box.buttons.size(); ++i) {
    const RECT& r = box.buttons[i].rect;
    if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom) return static_cast<int>(i);
  }
  return -1;
}

void select(BoxState& box, size_t index) {
  if (index == box.selected || index >= box.buttons.size()) return;
  box.selected = index;
  // The whole window is repainted without an erase, since WM_PAINT covers every pixel itself.
  InvalidateRect(box.window, nullptr, FALSE);
}

LRESULT CALLBACK messageBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  BoxState* box = stateOf(window);
  // Messages sent during CreateWindowExW arrive before the box is listed in openBoxes and get
  // default handling.
  if (!box) return DefWindowProcW(window, message, wParam, lParam);
  const size_t count = box->buttons.size();
  switch (message) {
    case WM_PAINT:
      paint(*box);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT fills it all
    case WM_GETDLGCODE:
      // Claims the keys for the box, so Tab, the arrows, Enter and Escape reach the cases below
      // instead of dialog navigation.
      return DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_RETURN:
        case VK_SPACE:
          answer(*box, box->buttons[box->selected].id);
          break;
        case VK_ESCAPE:
          if (box->escapeId) answer(*box, box->escapeId);
          break;
        case VK_LEFT:
        case VK_UP:
          // Adding count first keeps the unsigned index from wrapping below zero: with 3 buttons,
          // 0 becomes (0 + 2) % 3 = 2, the last one.
          select(*box, (box->selected + count - 1) % count);
          break;
        case VK_RIGHT:
        case VK_DOWN:
        case VK_TAB:
          select(*box, (box->selected + 1) % count);
          break;
        default:
          break;
      }
      return 0;
    case WM_LBUTTONDOWN:
      box->pressed = buttonAt(*box, lParam);
      if (box->pressed >= 0) select(*box, static_cast<size_t>(box->pressed));
      // Capture brings the release here even when the stylus has left the window, so a press is
      // always matched with its end.
      SetCapture(window);
      return 0;
    case WM_LBUTTONUP: {
      ReleaseCapture();
      const int released = buttonAt(*box, lParam);
      // Only a release on the button that was pressed counts; sliding off before lifting cancels
      // the tap, though the selection has already moved.
      if (released >= 0 && released == box->pressed) answer(*box, box->buttons[static_cast<size_t>(released)].id);
      box->pressed = -1;
      return 0;
    }
    case WM_COMMAND:
      for (const Button& button : box->buttons) {
        if (button.id == static_cast<int>(LOWORD(wParam))) answer(*box, button.id);
      }
      return 0;
    case kMessageBoxGetButtonRect:
      for (const Button& button : box->buttons) {
        if (button.id != static_cast<int>(wParam) || !lParam) continue;
        auto* rect = reinterpret_cast<RECT*>(lParam);
        *rect = button.rect;
        // A RECT is two consecutive POINTs, hence the count of 2; the caller gets screen
        // coordinates.
        MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(rect), 2);
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      // Not passed to DefWindowProcW, which would destroy the window without an answer. With no
      // escape id the close request is ignored.
      if (box->escapeId) answer(*box, box->escapeId);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

void ensureMessageBoxClass(Phone& phone) {
  WindowClass wc;
  wc.name = kMessageBoxClass;
  wc.proc = messageBoxProc;
  WindowManager::of(phone).ensurePlatformClass(std::move(wc));
}

// Places the text, the icon and the buttons; returns the box's height.
int layOut(BoxState& box) {
  const int textLeft = kMargin + (box.icon ? kIconSize + kMargin : 0);
  // The width is fixed and DT_CALCRECT extends the bottom to fit the wrapped text; without a
  // device context the height stays 0.
  RECT measured{textLeft, 0, kWidth - kMargin, 0};
  HDC dc = GetDC(nullptr);
  if (dc) {
    DrawTextW(dc, box.text.c_str(), static_cast<int>(box.text.size()), &measured,
              DT_LEFT | DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
    ReleaseDC(nullptr, dc);
  }
  const int buttonsTop = kPanelHeight - 2 * kMargin - kButtonHeight;  // the most the text may take
  const int textTop = kCaptionHeight + kMargin;
  // Longer text is cut off so that the buttons stay on the panel; at this limit the box is kMargin
  // pixels shorter than the panel.
  const int textHeight = std::min<int>(measured.bottom - measured.top, buttonsTop - textTop - kMargin);
  const int bodyHeight = std::max(textHeight, box.icon ? kIconSize : 0);
  box.textRect = RECT{textLeft, textTop, kWidth - kMargin, textTop + textHeight};
  const int top = textTop + bodyHeight + kMargin;
  const int count = static_cast<int>(box.buttons.size());
  // Needs at least one button. Three give (224 - 16 - 12) / 3 = 65, capped to 64; the row is then
  // 204 wide and starts at x = 10.
  const int width = std::min(64, (kWidth - 2 * kMargin - (count - 1) * kButtonGap) / count);
  int left = (kWidth - (count * width + (count - 1) * kButtonGap)) / 2;
  for (Button& button : box.buttons) {
    button.rect = RECT{left, top, left + width, top + kButtonHeight};
    left += width + kButtonGap;
  }
  return top + kButtonHeight + kMargin;
}

}  // namespace

KELO_API int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  Phone* phone = currentPhone();
  if (!phone) {
    api::setLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  BoxState box;
  if (!buttonsFor(uType, box) || (hWnd && !IsWindow(hWnd))) {
    // A bad window is reported ahead of a bad type when both are wrong.
    api::setLastError(hWnd && !IsWindow(hWnd) ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return 0;
  }
  box.caption = lpCaption ? lpCaption : u"Error";
  box.text = lpText ? lpText : u"";
  box.icon = uType & MB_ICONMASK;
  // The default-button bits become an index: MB_DEFBUTTON2 (0x100) gives 1. The cap turns a third
  // default on an OK box into 0.
  box.selected = std::min<size_t>((uType & MB_DEFMASK) >> 8, box.buttons.size() - 1);
  WindowManager& manager = WindowManager::of(*phone);
  ensureMessageBoxClass(*phone);

  const int height = layOut(box);
  // The top-level window is disabled, not just the child passed in, so the rest of it takes no
  // input either.
  HWND owner = hWnd ? GetAncestor(hWnd, GA_ROOT) : nullptr;
  const DWORD exStyle = (uType & MB_TOPMOST) ? WS_EX_TOPMOST : 0;
  box.window = CreateWindowExW(exStyle, kMessageBoxClass, box.caption.c_str(), WS_POPUP, (kPanelWidth - kWidth) / 2,
                               (kPanelHeight - height) / 2, kWidth, height, owner, nullptr, nullptr, nullptr);
  if (!box.window) return 0;
  openBoxes.push_back(&box);
  manager.log("MessageBoxW: " + toUtf8(box.caption) + " | " + toUtf8(box.text));

  // An owner that was already disabled, for example by an outer modal box, is left that way at the
  // end.
  const bool disableOwner = owner && IsWindowEnabled(owner);
  if (disableOwner) EnableWindow(owner, FALSE);
  ShowWindow(box.window, SW_SHOWNORMAL);
  if (uType & MB_SETFOREGROUND) SetForegroundWindow(box.window);
  SetFocus(box.window);

  ModalLoop loop;
  // Also ends when the window is destroyed from elsewhere, since no answer could come then; the
  // result is 0 in that case.
  loop.done = [&box] { return box.done || !IsWindow(box.window); };
  runModalLoop(loop);
  const int result = box.done ? box.result : 0;
  // Enabled before the box is destroyed, so the owner can become active again when the box
  // disappears.
  if (disableOwner) EnableWindow(owner, TRUE);
  DestroyWindow(box.window);
  // The list holds a pointer to this stack frame, so it must be removed before returning. It is
  // kept until now so that messages during destruction still find their state.
  std::erase(openBoxes, &box);
  return result;
}
