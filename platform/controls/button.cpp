// "Button": push buttons, check boxes and radio buttons.
#include <algorithm>
#include <vector>

#include "controls/control_classes.h"
#include "controls/control_support.h"
#include "user/user_api.h"

namespace kelo::controls {

namespace {

// Per-window state of a button. The stylus and the space bar each have their own flag for a press
// that has begun, while pushed is only what is drawn: during a stylus press it goes false when the
// stylus slides off the button, yet tracking stays true.
struct ButtonState : ControlState {
  UINT check = BST_UNCHECKED;
  bool pushed = false;    // drawn pressed
  bool tracking = false;  // the stylus went down on the button and is not up yet
  // Set by the press of the space bar; its release clicks only while this still holds.
  bool spaceDown = false;
};

constexpr int kBoxSize = 13;

// The type is a number in the low style bits, not a set of flags, so kinds are compared with ==
// and never tested bit by bit.
DWORD kindOf(HWND window) { return styleOf(window) & BS_TYPEMASK; }
bool isPush(DWORD kind) { return kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON; }
bool isRadio(DWORD kind) { return kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON; }
bool isCheck(DWORD kind) {
  return kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE || kind == BS_AUTO3STATE;
}

// Leaves early when nothing changes, so stylus moves that stay on one side of the button's edge
// cause no repaint.
void setPushed(HWND window, ButtonState& s, bool pushed) {
  if (s.pushed == pushed) return;
  s.pushed = pushed;
  InvalidateRect(window, nullptr, TRUE);
}

// Unchecks the other auto radio buttons of the group the button is in: among
// its siblings in the order they were made (the order of a dialog template),
// from the one with WS_GROUP up to the next WS_GROUP.
void uncheckGroup(HWND window) {
  std::vector<HWND> group;
  // Only handles are gathered in here. The messages go out after the callback has returned,
  // because each one runs a sibling's window procedure, which looks up windows itself.
  user::withWindow(window, false, [&](user::WindowManager&, user::Lock&, user::Window& w) {
    if (!w.parent) return false;
    std::vector<const user::Window*> siblings(w.parent->children.begin(), w.parent->children.end());
    std::sort(siblings.begin(), siblings.end(), [](auto* a, auto* b) { return a->serial < b->serial; });
    const auto at = std::find(siblings.begin(), siblings.end(), &w);
    // With siblings A (WS_GROUP), B, C, D (WS_GROUP) and a click on C, this walks back to A, and
    // the loop below stops at D, so A and B are candidates. Without any WS_GROUP before the button
    // the group starts at the first sibling.
    auto first = at;
    while (first != siblings.begin() && !((*first)->style & WS_GROUP)) --first;
    for (auto it = first; it != siblings.end(); ++it) {
      // The starting button normally has WS_GROUP itself and must not end its own group.
      if (it != first && ((*it)->style & WS_GROUP)) break;
      if (*it != &w && ((*it)->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON) group.push_back((*it)->handle);
    }
    return true;
  });
  for (HWND other : group) SendMessageW(other, BM_SETCHECK, BST_UNCHECKED, 0);
}

// Changes the check state first and notifies last, so the parent reads the new state when it
// handles BN_CLICKED. The kinds without "AUTO" keep their state here; changing it is left to
// BM_SETCHECK.
void click(HWND window, ButtonState& s) {
  switch (kindOf(window)) {
    case BS_AUTOCHECKBOX:
      s.check = s.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
      InvalidateRect(window, nullptr, TRUE);
      break;
    case BS_AUTO3STATE:
      // Cycles 0, 1, 2, 0: unchecked, checked, indeterminate.
      s.check = (s.check + 1) % 3;
      InvalidateRect(window, nullptr, TRUE);
      break;
    case BS_AUTORADIOBUTTON:
      if (s.check != BST_CHECKED) {
        s.check = BST_CHECKED;
        InvalidateRect(window, nullptr, TRUE);
      }
      uncheckGroup(window);
      break;
    default:
      break;
  }
  notifyParent(window, BN_CLICKED);
}

void paintButton(HWND window, ButtonState& s) {
  Painter p(window, s);
  if (!p) return;
  HDC dc = p.dc();
  const RECT client = p.client();
  const DWORD style = styleOf(window);
  const DWORD kind = style & BS_TYPEMASK;
  const bool on = enabled(window);
  const std::u16string text = windowText(window);
  UINT format = DT_VCENTER | ((style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE);

  if (isPush(kind) || kind == BS_OWNERDRAW) {
    fill(dc, client, !on ? kDisabledFace : s.pushed ? kHighlight : kFace);
    frame(dc, client, on ? kFrame : kDisabledText, kind == BS_DEFPUSHBUTTON ? 2 : 1);
    // The focus frame lies just inside the border, so it starts 2 pixels in on a default button,
    // whose border is thicker, and 1 pixel in on others.
    if (s.focused) frame(dc, inset(client, kind == BS_DEFPUSHBUTTON ? 2 : 1), kHighlight, 2);
    SetTextColor(dc, !on ? kDisabledText : s.pushed ? kHighlightText : kText);
    RECT area = inset(client, 3);
    // BS_CENTER is BS_LEFT and BS_RIGHT together, so it serves as the mask; both bits or neither
    // centre the text.
    const DWORD align = style & BS_CENTER;
    format |= align == BS_LEFT ? DT_LEFT : align == BS_RIGHT ? DT_RIGHT : DT_CENTER;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area, format);
    return;
  }

  HBRUSH brush = askParentForBrush(window, dc, WM_CTLCOLORSTATIC);
  if (brush) FillRect(dc, &client, brush);
  else fill(dc, client, kBackground);
  if (kind == BS_GROUPBOX) {
    // The frame's top edge is lowered by 7 pixels to run at mid-height of the 15-pixel caption
    // strip.
    frame(dc, RECT{client.left, client.top + 7, client.right, client.bottom}, on ? kFrame : kDisabledText);
    RECT caption{client.left + 6, client.top, client.right - 6, client.top + 15};
    if (!on) SetTextColor(dc, kDisabledText);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &caption, DT_LEFT | DT_TOP | DT_SINGLELINE);
    return;
  }

  const bool boxRight = (style & BS_LEFTTEXT) != 0;
  const LONG middle = (client.top + client.bottom) / 2;
  // The bottom is computed from the top, not from the middle, so the odd size survives the integer
  // division: in a client area 20 high, middle is 10 and the box spans 4 to 17, 13 pixels.
  RECT box{client.left, middle - kBoxSize / 2, client.left + kBoxSize, middle - kBoxSize / 2 + kBoxSize};
  if (boxRight) box = RECT{client.right - kBoxSize, box.top, client.right, box.bottom};
  const COLORREF ink = on ? kText : kDisabledText;
  if (isRadio(kind)) {
    HBRUSH inside = CreateSolidBrush(s.pushed ? kDisabledFace : kBackground);
    HPEN pen = CreatePen(PS_SOLID, 1, ink);
    HGDIOBJ oldBrush = SelectObject(dc, inside);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    Ellipse(dc, box.left, box.top, box.right, box.bottom);
    // A brush or pen has to be selected out of the device context before it is deleted.
    SelectObject(dc, oldBrush);
    DeleteObject(inside);
    if (s.check == BST_CHECKED) {
      HBRUSH dot = CreateSolidBrush(on ? kHighlight : kDisabledText);
      oldBrush = SelectObject(dc, dot);
      Ellipse(dc, box.left + 3, box.top + 3, box.right - 3, box.bottom - 3);
      SelectObject(dc, oldBrush);
      DeleteObject(dot);
    }
    SelectObject(dc, oldPen);
    DeleteObject(pen);
  } else {
    fill(dc, box, s.pushed ? kDisabledFace : kBackground);
    frame(dc, box, ink);
    if (s.check == BST_CHECKED) {
      // A check mark, two pixels thick.
      HPEN pen = CreatePen(PS_SOLID, 2, on ? kHighlight : kDisabledText);
      HGDIOBJ oldPen = SelectObject(dc, pen);
      // For a box at 0, 4, 13, 17 with middle 10 the stroke runs (3, 10), (5, 13), (10, 7).
      const POINT mark[] = {{box.left + 3, middle}, {box.left + 5, box.bottom - 4}, {box.right - 3, box.top + 3}};
      Polyline(dc, mark, 3);
      SelectObject(dc, oldPen);
      DeleteObject(pen);
    } else if (s.check == BST_INDETERMINATE) {
      fill(dc, inset(box, 3), kDisabledText);
    }
  }
  RECT label = boxRight ? RECT{client.left, client.top, box.left - 4, client.bottom}
                        : RECT{box.right + 4, client.top, client.right, client.bottom};
  // When enabled, the text colour already in the device context is kept, so one set by the parent
  // while answering WM_CTLCOLORSTATIC applies.
  SetTextColor(dc, on ? GetTextColor(dc) : kDisabledText);
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &label, format | DT_LEFT);
  if (s.focused) frame(dc, RECT{label.left - 2, client.top, client.right, client.bottom}, kHighlight);
}

}  // namespace

LRESULT CALLBACK buttonProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    if (!attach<ButtonState>(window)) return FALSE;
    return DefWindowProcW(window, message, wParam, lParam);
  }
  // Messages that arrive before the state is attached or after it is dropped get default handling.
  auto s = state<ButtonState>(window);
  if (!s) return DefWindowProcW(window, message, wParam, lParam);
  LRESULT result = 0;
  const DWORD kind = kindOf(window);
  switch (message) {
    case WM_NCDESTROY:
      dropState(window);
      return 0;
    case WM_GETDLGCODE:
      if (kind == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (kind == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      if (isRadio(kind)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      if (kind == BS_GROUPBOX) return DLGC_STATIC;
      return DLGC_BUTTON;
    case BM_GETCHECK:
      return isCheck(kind) || isRadio(kind) ? s->check : BST_UNCHECKED;
    case BM_SETCHECK: {
      if (!isCheck(kind) && !isRadio(kind)) return 0;
      UINT check = static_cast<UINT>(wParam);
      // The indeterminate state exists only for three-state kinds: a 2 sent to a plain check box
      // or radio button is stored as 1, and so is any value above 2 for every kind.
      if (check == BST_INDETERMINATE && kind != BS_3STATE && kind != BS_AUTO3STATE) check = BST_CHECKED;
      if (check > BST_INDETERMINATE) check = BST_CHECKED;
      if (s->check != check) {
        s->check = check;
        InvalidateRect(window, nullptr, TRUE);
      }
      return 0;
    }
    case BM_GETSTATE:
      // The parts use separate bits: checked, pushed and focused together give 1 | 4 | 8 = 13.
      return s->check | (s->pushed ? BST_PUSHED : 0) | (s->focused ? BST_FOCUS : 0);
    case BM_SETSTATE:
      setPushed(window, *s, wParam != 0);
      return 0;
    case BM_SETSTYLE: {
      const DWORD style = styleOf(window);
      // Replaces only the low 16 bits, which hold the button styles; the window styles above them,
      // such as WS_CHILD and WS_VISIBLE, stay.
      SetWindowLongW(window, GWL_STYLE, static_cast<LONG>((style & ~0xFFFFu) | (wParam & 0xFFFF)));
      if (LOWORD(lParam)) InvalidateRect(window, nullptr, TRUE);
      return 0;
    }
    case BM_CLICK:
      if (enabled(window)) click(window, *s);
      return 0;
    case WM_LBUTTONDOWN:
      if (!enabled(window)) return 0;
      SetFocus(window);
      // Capture keeps moves and the release coming here after the stylus has left the button.
      SetCapture(window);
      s->tracking = true;
      setPushed(window, *s, true);
      return 0;
    case WM_MOUSEMOVE:
      if (s->tracking) {
        RECT client;
        GetClientRect(window, &client);
        setPushed(window, *s, contains(client, pointOf(lParam)));
      }
      return 0;
    case WM_LBUTTONUP: {
      if (!s->tracking) return 0;
      // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back to this procedure; that
      // handler would otherwise take the normal release for a cancelled press.
      s->tracking = false;
      RECT client;
      GetClientRect(window, &client);
      const bool inside = contains(client, pointOf(lParam));
      setPushed(window, *s, false);
      if (GetCapture() == window) ReleaseCapture();
      if (inside && enabled(window)) click(window, *s);
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Losing the capture to another window cancels the press without a click.
      if (s->tracking && reinterpret_cast<HWND>(lParam) != window) {
        s->tracking = false;
        setPushed(window, *s, false);
      }
      return 0;
    case WM_KEYDOWN:
      if (!enabled(window)) return 0;
      // Space clicks on release, like the stylus, whereas Return clicks at once.
      if (wParam == VK_SPACE) {
        s->spaceDown = true;
        setPushed(window, *s, true);
      } else if (wParam == VK_RETURN) {
        click(window, *s);
      }
      return 0;
    case WM_KEYUP:
      if (wParam == VK_SPACE && s->spaceDown) {
        s->spaceDown = false;
        setPushed(window, *s, false);
        if (enabled(window)) click(window, *s);
      }
      return 0;
    case WM_SETTEXT:
      // The default procedure stores the text first, so the repaint shows the new one.
      result = DefWindowProcW(window, message, wParam, lParam);
      InvalidateRect(window, nullptr, TRUE);
      return result;
    case WM_ENABLE:
      // Disabling abandons a press in progress, so a later release does not click.
      if (!wParam) {
        s->tracking = s->spaceDown = false;
        s->pushed = false;
      }
      break;
    case WM_KILLFOCUS:
      s->spaceDown = false;
      // A stylus press outlives the loss of focus, since it ends with the release or the loss of
      // capture.
      if (!s->tracking) s->pushed = false;
      if (styleOf(window) & BS_NOTIFY) {
        // The common focus handling runs before the parent is notified, and the message ends here
        // so that it does not run twice.
        handleCommon(window, *s, message, wParam, lParam, result);
        notifyParent(window, BN_KILLFOCUS);
        return 0;
      }
      break;
    case WM_SETFOCUS:
      if (styleOf(window) & BS_NOTIFY) {
        handleCommon(window, *s, message, wParam, lParam, result);
        notifyParent(window, BN_SETFOCUS);
        return 0;
      }
      break;
    case WM_PAINT:
      paintButton(window, *s);
      return 0;
    default:
      break;
  }
  if (handleCommon(window, *s, message, wParam, lParam, result)) return result;
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace kelo::controls
