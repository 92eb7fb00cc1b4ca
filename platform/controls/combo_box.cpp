// "ComboBox" with CBS_DROPDOWNLIST, and its drop-down list "ComboLBox": a
// top-level window over the screen that holds the stylus (capture) while it is
// open, so that a tap anywhere else closes it.
#include <algorithm>
#include <utility>
#include <vector>

#include "controls/control_classes.h"
#include "controls/control_support.h"
#include "display/panel.h"
#include "strings/unicode.h"

namespace kelo::controls {

namespace {

// Width of the arrow field at the right end of the closed box; paintCombo ends the text area one
// pixel before it.
constexpr int kArrowWidth = 16;
// Taken from the right of the list only when there are more items than it shows. Painting, itemAt
// and the tap handler must agree on this width, or a tap would land on something other than what
// is drawn there.
constexpr int kScrollWidth = 10;
// Lower bound for heights derived from the font; a height set with CB_SETITEMHEIGHT is used as
// given, even below this.
constexpr int kMinItemHeight = 18;

struct Item {
  std::u16string text;
  LPARAM data = 0;
};

// State of the closed box and of its open list together. The list window has only a ListState that
// leads back here, so keys sent to the box and taps sent to the list change the same highlight and
// top.
struct ComboState : ControlState {
  std::vector<Item> items;
  // Index into items, or CB_ERR for none. Inserting or deleting before it must shift it, so that
  // it stays on the same item.
  int selection = CB_ERR;
  HWND list = nullptr;  // the open drop-down list
  int highlight = -1;   // in the open list
  int top = 0;          // first item shown in the list
  // Fixed when the list opens. Items added later do not enlarge the window; once count() exceeds
  // this, the scroll bar appears.
  int visibleItems = 0;
  int itemHeight = 0;   // 0: from the font
  // True while the list is being torn down, so that messages caused by the teardown do not enter
  // closeList again.
  bool closing = false;
  int count() const { return static_cast<int>(items.size()); }
  // The index is compared as a signed number, so a WPARAM of -1 (CB_ERR) is rejected instead of
  // passing as a huge value.
  bool valid(WPARAM index) const { return static_cast<intptr_t>(index) >= 0 && static_cast<intptr_t>(index) < count(); }
};

struct ListState : ControlState {
  HWND combo = nullptr;
  // The stylus went down on the list and is not up yet. The tap that opens the list went down on
  // the box, so its release arrives here with this still false and chooses nothing.
  bool tracking = false;
};

// Measured anew on each call, so a changed font takes effect at once. A font 16 high gives 20, one
// 12 high gives 16 and is raised to 18; without a DC the result is also 18. The box, painting and
// hit testing all rely on this one value.
int itemHeightOf(HWND combo, const ComboState& s) {
  if (s.itemHeight > 0) return s.itemHeight;
  int height = kMinItemHeight;
  if (HDC dc = GetDC(combo)) {
    HGDIOBJ old = SelectObject(dc, s.font ? static_cast<HGDIOBJ>(s.font) : GetStockObject(SYSTEM_FONT));
    TEXTMETRICW metrics{};
    if (GetTextMetricsW(dc, &metrics)) height = std::max<int>(height, metrics.tmHeight + 4);
    SelectObject(dc, old);
    ReleaseDC(combo, dc);
  }
  return height;
}

// The closed box is one item high, whatever height it was made with (a
// template gives the height of the box and its list together).
void fitClosedHeight(HWND combo, const ComboState& s) {
  RECT box{};
  GetWindowRect(combo, &box);
  // The 2 is the frame, one pixel at the top and one at the bottom.
  const int height = itemHeightOf(combo, s) + 2;
  if (box.bottom - box.top == height) return;
  SetWindowPos(combo, nullptr, 0, 0, box.right - box.left, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Makes the window text follow the selection, so that reading the control's text gives the chosen
// item, or an empty text for CB_ERR. It tells the parent nothing; callers that act for the user
// send CBN_SELCHANGE themselves.
void showSelection(HWND combo, ComboState& s) {
  const std::u16string text = s.valid(static_cast<WPARAM>(s.selection)) ? s.items[s.selection].text : u"";
  DefWindowProcW(combo, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  InvalidateRect(combo, nullptr, TRUE);
}

// Scrolls by the least amount that shows the highlight. With 10 items, 5 visible, top 0 and
// highlight 7, top becomes 7 - 5 + 1 = 3. The final clamp keeps the last page full, here at most
// top 5. Without a highlight, top stays as it is.
void keepHighlightVisible(ComboState& s) {
  if (s.visibleItems <= 0 || s.highlight < 0) return;
  if (s.highlight < s.top) s.top = s.highlight;
  if (s.highlight >= s.top + s.visibleItems) s.top = s.highlight - s.visibleItems + 1;
  s.top = std::clamp(s.top, 0, std::max(0, s.count() - s.visibleItems));
}

void openList(HWND combo, ComboState& s) {
  if (s.list) return;
  // Sent before anything is measured, so items the parent adds in answer are counted in the list's
  // size.
  notifyParent(combo, CBN_DROPDOWN);
  RECT box;
  if (!GetWindowRect(combo, &box)) return;
  const int itemHeight = itemHeightOf(combo, s);
  // An empty list still opens, one blank row high.
  const int wanted = std::max(s.count(), 1);
  const int below = kPanelHeight - box.bottom, above = box.top;
  // Opens downwards if all items fit there or if there is at least as much room as above. Say the
  // panel is 320 high, the box spans 280 to 300 and 5 items are 18 high: 92 are wanted, 20 are
  // below and 280 above, so the list opens upwards, from 188 to 280.
  const bool down = below >= std::min(wanted * itemHeight + 2, kPanelHeight) || below >= above;
  // Room for at least one item is assumed even when neither side has it; the height passed to
  // CreateWindowExW is cut at the panel's edge.
  const int room = std::max(down ? below : above, itemHeight + 2);
  s.visibleItems = std::max(1, std::min(wanted, (room - 2) / itemHeight));
  const int height = s.visibleItems * itemHeight + 2;
  const int width = std::min<int>(box.right - box.left, kPanelWidth);
  // Shifts a list that would stick out at the side back onto the panel.
  const int x = std::clamp<int>(box.left, 0, kPanelWidth - width);
  const int y = down ? box.bottom : std::max<int>(box.top - height, 0);
  s.highlight = s.selection;
  s.top = 0;
  keepHighlightVisible(s);
  // The list must not take the activation, here or in ShowWindow: the keys go to the box, and its
  // WM_KILLFOCUS would close the list. The last argument hands the box to the list's WM_NCCREATE.
  HWND list = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kComboListClass, u"", WS_POPUP, x, y, width,
                              std::min(height, kPanelHeight - y), combo, nullptr, nullptr, combo);
  if (!list) return;
  // Stored before the capture is taken, so that closeList can already find the list if the capture
  // is lost again.
  s.list = list;
  ShowWindow(list, SW_SHOWNA);
  SetCapture(list);
  InvalidateRect(combo, nullptr, TRUE);
}

// Closes the list; with a choice that differs from the selection, the choice
// becomes the selection and the parent hears CBN_SELCHANGE. CBN_CLOSEUP follows.
void closeList(HWND combo, ComboState& s, int choice) {
  // Several paths can ask for the same closing, such as a loss of focus after a choice; only the
  // first one acts and notifies.
  if (!s.list || s.closing) return;
  s.closing = true;
  // Cleared before the capture is released and the window destroyed: both can send
  // WM_CAPTURECHANGED to the list, whose handler calls closeList again and must find nothing to
  // do.
  HWND list = std::exchange(s.list, nullptr);
  // If another window has taken the capture meanwhile, it keeps it.
  if (GetCapture() == list) ReleaseCapture();
  DestroyWindow(list);
  s.closing = false;
  s.highlight = -1;
  InvalidateRect(combo, nullptr, TRUE);
  // The list is gone and the state settled before the parent is told, because its handler may send
  // messages back to the box. A choice of -1 means closing without a change.
  if (choice >= 0 && choice < s.count() && choice != s.selection) {
    s.selection = choice;
    showSelection(combo, s);
    notifyParent(combo, CBN_SELCHANGE);
  }
  notifyParent(combo, CBN_CLOSEUP);
}

// Changes the selection by key while the list is closed. An index past an end is clamped: with 5
// items and the last one selected, 5 becomes 4, equals the selection and sends no notification.
void choose(HWND combo, ComboState& s, int index) {
  index = std::clamp(index, 0, s.count() - 1);
  if (s.count() == 0 || index == s.selection) return;
  s.selection = index;
  showSelection(combo, s);
  notifyParent(combo, CBN_SELCHANGE);
}

// Searches circularly, beginning after start and trying start itself last. With 4 items and start
// 1 the order is 2, 3, 0, 1. An invalid start, such as -1, begins at item 0. Unless exact is set,
// an item matches when it begins with the text.
int findString(const ComboState& s, WPARAM start, LPARAM text, bool exact) {
  if (!text || s.items.empty()) return CB_ERR;
  const std::u16string_view wanted(reinterpret_cast<LPCWSTR>(text));
  const int from = s.valid(start) ? static_cast<int>(start) + 1 : 0;
  for (int n = 0; n < s.count(); ++n) {
    const int i = (from + n) % s.count();
    const std::u16string_view item = s.items[i].text;
    if (exact ? equalsIgnoreCase(item, wanted)
              : item.size() >= wanted.size() && equalsIgnoreCase(item.substr(0, wanted.size()), wanted)) {
      return i;
    }
  }
  return CB_ERR;
}

void paintCombo(HWND combo, ComboState& s) {
  Painter p(combo, s);
  if (!p) return;
  HDC dc = p.dc();
  const RECT client = p.client();
  const bool on = enabled(combo);
  fill(dc, client, on ? kBackground : kDisabledFace);
  const RECT arrow{client.right - kArrowWidth, client.top, client.right, client.bottom};
  fill(dc, arrow, on ? kFace : kDisabledFace);
  fill(dc, RECT{arrow.left, client.top, arrow.left + 1, client.bottom}, on ? kFrame : kDisabledText);
  // The arrow: a small triangle pointing down.
  const LONG cx = (arrow.left + arrow.right) / 2, cy = (client.top + client.bottom) / 2;
  // The rows are 7, 5, 3 and 1 pixels wide, as the right edge of a rectangle is not filled.
  for (int row = 0; row < 4; ++row)
    fill(dc, RECT{cx - 3 + row, cy - 2 + row, cx + 4 - row, cy - 1 + row}, on ? kText : kDisabledText);
  RECT text{client.left + 2, client.top + 2, arrow.left - 1, client.bottom - 2};
  // While the list is open the highlight is shown there, so the box is drawn unmarked, with just
  // its frame in the focus colour.
  const bool marked = on && s.focused && !s.list;
  if (marked) fill(dc, text, kHighlight);
  SetTextColor(dc, !on ? kDisabledText : marked ? kHighlightText : kText);
  if (s.valid(static_cast<WPARAM>(s.selection))) {
    RECT area{text.left + 2, text.top, text.right - 1, text.bottom};
    const std::u16string& label = s.items[s.selection].text;
    DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &area,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
  // Drawn last, so that the fills above do not cover it.
  frame(dc, client, !on ? kDisabledText : s.focused ? kHighlight : kFrame);
}

void paintList(HWND list, ListState& ls) {
  Painter p(list, ls);
  if (!p) return;
  auto s = state<ComboState>(ls.combo);
  HDC dc = p.dc();
  const RECT client = p.client();
  fill(dc, client, kBackground);
  if (s) {
    // The list's own state has no font, so the Painter selected the default one; the box's font
    // replaces it here. The Painter still puts the DC's former font back at the end.
    if (s->font) SelectObject(dc, s->font);
    const int height = itemHeightOf(ls.combo, *s);
    const bool scrolls = s->count() > s->visibleItems;
    const LONG right = client.right - 1 - (scrolls ? kScrollWidth : 0);
    // Bounded by the count as well, since items can be deleted while the list is open.
    for (int row = 0; row < s->visibleItems && s->top + row < s->count(); ++row) {
      const int index = s->top + row;
      RECT band{client.left + 1, client.top + 1 + row * height, right, client.top + 1 + (row + 1) * height};
      const bool lit = index == s->highlight;
      if (lit) fill(dc, band, kHighlight);
      SetTextColor(dc, lit ? kHighlightText : kText);
      RECT area{band.left + 3, band.top, band.right - 2, band.bottom};
      const std::u16string& label = s->items[index].text;
      DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &area,
                DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    if (scrolls) {
      const RECT track{right, client.top + 1, client.right - 1, client.bottom - 1};
      fill(dc, track, kFace);
      // The thumb covers the visible share of the items. With a track of 90, 20 items, 5 visible
      // and top 10, it runs from 45 to 67. Multiplying before dividing keeps the fraction, and a
      // very long list still gets a thumb 4 pixels high.
      const LONG length = track.bottom - track.top;
      const LONG thumbTop = track.top + length * s->top / s->count();
      const LONG thumbBottom = track.top + length * (s->top + s->visibleItems) / s->count();
      fill(dc, RECT{track.left + 2, thumbTop, track.right - 2, std::max(thumbBottom, thumbTop + 4)}, kDisabledText);
    }
  }
  frame(dc, client, kFrame);
}

// The item under a point of the list, or -1 (also on its scroll bar).
int itemAt(HWND list, HWND combo, const ComboState& s, POINT at) {
  RECT client;
  GetClientRect(list, &client);
  if (!contains(client, at)) return -1;
  if (s.count() > s.visibleItems && at.x >= client.right - 1 - kScrollWidth) return -1;
  // The 1 is the frame. A point on the top frame line gives -1 / height, which rounds to row 0;
  // one on the bottom line of a full-height list gives row visibleItems, which is refused below.
  const int row = (at.y - 1) / std::max(itemHeightOf(combo, s), 1);
  const int index = s.top + row;
  return row >= 0 && row < s.visibleItems && index < s.count() ? index : -1;
}

}  // namespace

// Cases that break, and messages not listed, go on to handleCommon and then to DefWindowProcW.
// Before WM_NCCREATE has attached a state, and after WM_NCDESTROY has dropped it, DefWindowProcW
// handles everything.
LRESULT CALLBACK comboBoxProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    if (!attach<ComboState>(window)) return FALSE;
    return DefWindowProcW(window, message, wParam, lParam);
  }
  auto s = state<ComboState>(window);
  if (!s) return DefWindowProcW(window, message, wParam, lParam);
  LRESULT result = 0;
  switch (message) {
    case WM_NCDESTROY:
      dropState(window);
      return 0;
    // The list goes with the box, without closeList and so without notifications to the parent.
    // The handle is cleared before the call, so a WM_CAPTURECHANGED from the destruction finds no
    // open list.
    case WM_DESTROY:
      if (s->list) {
        s->closing = true;
        DestroyWindow(std::exchange(s->list, nullptr));
      }
      return 0;
    case WM_CREATE:
      fitClosedHeight(window, *s);
      return 0;
    // The font must be stored first, because the new height is measured with it.
    case WM_SETFONT:
      handleCommon(window, *s, message, wParam, lParam, result);
      fitClosedHeight(window, *s);
      return 0;
    // With the list open the box also claims Enter and Escape, which a dialog would otherwise take
    // for its default and cancel buttons.
    case WM_GETDLGCODE:
      return s->list ? DLGC_WANTARROWS | DLGC_WANTALLKEYS : DLGC_WANTARROWS;
    case CB_ADDSTRING: {
      Item item{lParam ? std::u16string(reinterpret_cast<LPCWSTR>(lParam)) : std::u16string(), 0};
      int index = s->count();
      if (styleOf(window) & CBS_SORT) {
        // The new item goes after its equals: adding "Apple" to "apple", "pear" gives index 1.
        // This relies on the items being in order already; CB_INSERTSTRING places items without
        // regard to CBS_SORT.
        index = 0;
        while (index < s->count() && compareIgnoreCase(s->items[index].text, item.text) <= 0) ++index;
        // With selection 2, an insertion at 1 moves it to 3. CB_ERR is below every index and
        // stays.
        if (s->selection >= index) ++s->selection;
      }
      s->items.insert(s->items.begin() + index, std::move(item));
      if (s->list) InvalidateRect(s->list, nullptr, TRUE);
      return index;
    }
    case CB_INSERTSTRING: {
      const auto at = static_cast<intptr_t>(wParam);
      // -1 appends, as does an index equal to the count; anything beyond is refused.
      if (at < -1 || at > s->count()) return CB_ERR;
      const int index = at == -1 ? s->count() : static_cast<int>(at);
      s->items.insert(s->items.begin() + index,
                      Item{lParam ? std::u16string(reinterpret_cast<LPCWSTR>(lParam)) : std::u16string(), 0});
      if (s->selection >= index) ++s->selection;
      if (s->list) InvalidateRect(s->list, nullptr, TRUE);
      return index;
    }
    case CB_DELETESTRING: {
      if (!s->valid(wParam)) return CB_ERR;
      const int index = static_cast<int>(wParam);
      s->items.erase(s->items.begin() + index);
      // Deleting the selected item leaves no selection and an empty text; deleting an earlier one
      // moves the selection down with its item.
      if (s->selection == index) {
        s->selection = CB_ERR;
        showSelection(window, *s);
      } else if (s->selection > index) {
        --s->selection;
      }
      if (s->list) InvalidateRect(s->list, nullptr, TRUE);
      return s->count();
    }
    case CB_RESETCONTENT:
      s->items.clear();
      s->selection = CB_ERR;
      s->highlight = -1;
      s->top = 0;
      showSelection(window, *s);
      if (s->list) InvalidateRect(s->list, nullptr, TRUE);
      return CB_OKAY;
    case CB_GETCOUNT:
      return s->count();
    // An invalid index, -1 included, clears the selection and returns CB_ERR. The parent is not
    // notified, since the program made the change itself.
    case CB_SETCURSEL:
      s->selection = s->valid(wParam) ? static_cast<int>(wParam) : CB_ERR;
      showSelection(window, *s);
      return s->selection;
    case CB_GETCURSEL:
      return s->selection;
    // The message carries no buffer size: the caller must provide room for the CB_GETLBTEXTLEN
    // result plus one for the terminating zero.
    case CB_GETLBTEXT: {
      if (!s->valid(wParam) || !lParam) return CB_ERR;
      const std::u16string& text = s->items[wParam].text;
      auto* buffer = reinterpret_cast<LPWSTR>(lParam);
      std::copy(text.begin(), text.end(), buffer);
      buffer[text.size()] = 0;
      return static_cast<LRESULT>(text.size());
    }
    case CB_GETLBTEXTLEN:
      return s->valid(wParam) ? static_cast<LRESULT>(s->items[wParam].text.size()) : CB_ERR;
    case CB_SETITEMDATA:
      if (!s->valid(wParam)) return CB_ERR;
      s->items[wParam].data = lParam;
      return CB_OKAY;
    // A stored value of -1 looks the same as the CB_ERR of an invalid index.
    case CB_GETITEMDATA:
      return s->valid(wParam) ? s->items[wParam].data : CB_ERR;
    case CB_FINDSTRING:
      return findString(*s, wParam, lParam, false);
    case CB_FINDSTRINGEXACT:
      return findString(*s, wParam, lParam, true);
    // Selects by prefix, without notifying the parent; if nothing matches, the selection stays.
    case CB_SELECTSTRING: {
      const int found = findString(*s, wParam, lParam, false);
      if (found != CB_ERR) {
        s->selection = found;
        showSelection(window, *s);
      }
      return found;
    }
    case CB_SHOWDROPDOWN:
      if (wParam) openList(window, *s);
      else closeList(window, *s, -1);
      return TRUE;
    case CB_GETDROPPEDSTATE:
      return s->list ? TRUE : FALSE;
    case CB_GETITEMHEIGHT:
      return itemHeightOf(window, *s);
    case CB_SETITEMHEIGHT:
      if (static_cast<intptr_t>(wParam) >= 0 && lParam > 0) s->itemHeight = static_cast<int>(lParam);
      return lParam > 0 ? CB_OKAY : CB_ERR;
    case CB_GETTOPINDEX:
      return s->top;
    // While the list is closed this gives the rectangle of the box itself.
    case CB_GETDROPPEDCONTROLRECT:
      if (lParam) GetWindowRect(s->list ? s->list : window, reinterpret_cast<RECT*>(lParam));
      return TRUE;
    case WM_SETTEXT:
      return DefWindowProcW(window, message, wParam, lParam);
    case WM_LBUTTONDOWN:
      if (!enabled(window)) return 0;
      // Taking the focus first closes the open list of another combo box, through its
      // WM_KILLFOCUS. While this box's own list holds the capture, a tap here goes to the list
      // instead, which closes itself.
      SetFocus(window);
      if (s->list) closeList(window, *s, -1);
      else openList(window, *s);
      return 0;
    case WM_KEYDOWN: {
      if (!enabled(window)) return 0;
      // With the list open, keys move only the highlight; Enter or F4 makes it the selection and
      // Escape drops it. From no highlight (-1), up and down both lead to item 0 if there is one.
      if (s->list) {
        switch (wParam) {
          case VK_UP:
          case VK_LEFT:
            s->highlight = std::max(s->highlight - 1, 0);
            break;
          case VK_DOWN:
          case VK_RIGHT:
            s->highlight = std::min(s->highlight + 1, s->count() - 1);
            break;
          case VK_HOME:
            s->highlight = 0;
            break;
          case VK_END:
            s->highlight = s->count() - 1;
            break;
          case VK_RETURN:
          case VK_F4:
            closeList(window, *s, s->highlight);
            return 0;
          case VK_ESCAPE:
            closeList(window, *s, -1);
            return 0;
          default:
            return 0;
        }
        keepHighlightVisible(*s);
        InvalidateRect(s->list, nullptr, TRUE);
        return 0;
      }
      // With the list closed, a movement key changes the selection at once, and the parent hears
      // of each change.
      switch (wParam) {
        case VK_UP:
        case VK_LEFT:
          choose(window, *s, s->selection < 0 ? 0 : s->selection - 1);
          break;
        case VK_DOWN:
        case VK_RIGHT:
          choose(window, *s, s->selection + 1);
          break;
        case VK_HOME:
          choose(window, *s, 0);
          break;
        case VK_END:
          choose(window, *s, s->count() - 1);
          break;
        case VK_RETURN:
        case VK_F4:
          openList(window, *s);
          break;
        default:
          break;
      }
      return 0;
    }
    case WM_SETFOCUS:
      handleCommon(window, *s, message, wParam, lParam, result);
      notifyParent(window, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      // Closed first, so that the parent gets CBN_CLOSEUP before CBN_KILLFOCUS.
      closeList(window, *s, -1);
      handleCommon(window, *s, message, wParam, lParam, result);
      notifyParent(window, CBN_KILLFOCUS);
      return 0;
    case WM_ENABLE:
      if (!wParam) closeList(window, *s, -1);
      // Goes on to handleCommon, which repaints the box in its new colours.
      break;
    case WM_PAINT:
      paintCombo(window, *s);
      return 0;
    default:
      break;
  }
  if (handleCommon(window, *s, message, wParam, lParam, result)) return result;
  return DefWindowProcW(window, message, wParam, lParam);
}

// Handles the stylus and painting for the open list. Choices and closings go through closeList on
// the box's state, which destroys this window while its message is still running; the references
// ls and s keep both states valid until the return.
LRESULT CALLBACK comboListProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto ls = attach<ListState>(window);
    if (!ls) return FALSE;
    const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    ls->combo = cs ? static_cast<HWND>(cs->lpCreateParams) : nullptr;
    return DefWindowProcW(window, message, wParam, lParam);
  }
  auto ls = state<ListState>(window);
  if (!ls) return DefWindowProcW(window, message, wParam, lParam);
  // Null once the box has lost its state; the stylus handlers then do nothing.
  auto s = state<ComboState>(ls->combo);
  switch (message) {
    case WM_NCDESTROY:
      dropState(window);
      return 0;
    case WM_ERASEBKGND:
      // Nothing to erase: paintList fills the whole client area.
      return 1;
    case WM_PAINT:
      paintList(window, *ls);
      return 0;
    case WM_LBUTTONDOWN: {
      if (!s) return 0;
      const POINT at = pointOf(lParam);
      RECT client;
      GetClientRect(window, &client);
      // Through the capture, taps anywhere on the screen arrive here, in coordinates relative to
      // the list.
      if (!contains(client, at)) {
        closeList(ls->combo, *s, -1);
        return 0;
      }
      if (s->count() > s->visibleItems && at.x >= client.right - 1 - kScrollWidth) {
        // The scroll bar pages.
        const int page = std::max(s->visibleItems - 1, 1);
        s->top = at.y < client.bottom / 2 ? s->top - page : s->top + page;
        s->top = std::clamp(s->top, 0, std::max(0, s->count() - s->visibleItems));
        InvalidateRect(window, nullptr, TRUE);
        return 0;
      }
      ls->tracking = true;
      s->highlight = itemAt(window, ls->combo, *s, at);
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (s && ls->tracking) {
        const int index = itemAt(window, ls->combo, *s, pointOf(lParam));
        // Off the items the last highlight stays, so sliding out of the list does not clear it.
        if (index >= 0 && index != s->highlight) {
          s->highlight = index;
          InvalidateRect(window, nullptr, TRUE);
        }
      }
      return 0;
    case WM_LBUTTONUP: {
      if (!s || !ls->tracking) return 0;
      ls->tracking = false;
      const int index = itemAt(window, ls->combo, *s, pointOf(lParam));
      // A release off the items chooses nothing and leaves the list open for another tap.
      if (index >= 0) closeList(ls->combo, *s, index);
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Someone else took the stylus: the list closes unchanged.
      if (s && reinterpret_cast<HWND>(lParam) != window) closeList(ls->combo, *s, -1);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace kelo::controls
