// "Edit": the single-line edit control.
#include <algorithm>
#include <vector>

#include "controls/control_classes.h"
#include "controls/control_support.h"
#include "strings/unicode.h"

namespace kelo::controls {

namespace {

// The limit holds for typed and replaced text. WM_SETTEXT and the text given at creation are
// stored whole, even when longer.
constexpr size_t kDefaultLimit = 32767;
// Stands in for the 0 of EM_LIMITTEXT, so the length check in replaceSelection needs no special
// case.
constexpr size_t kNoLimit = 0x7FFFFFFE;
constexpr int kMargin = 3;  // between the frame and the text

// Anchor and caret are places between characters, from 0 to text.size(), and either may be the
// larger. Code that changes the text must bring both back into that range, since low() and high()
// go straight into substr and erase.
struct EditState : ControlState {
  std::u16string text;
  size_t anchor = 0;  // the selection runs from anchor to caret
  size_t caret = 0;
  size_t limit = kDefaultLimit;
  LONG scroll = 0;  // pixels of the text scrolled out on the left
  bool modified = false;
  bool selecting = false;  // the stylus is down
  size_t low() const { return std::min(anchor, caret); }
  size_t high() const { return std::max(anchor, caret); }
};

// A password is drawn and measured as one star for each UTF-16 unit. The length stays equal to
// that of the real text, so caret and selection indices fit both strings.
std::u16string shown(HWND window, const EditState& s) {
  if (styleOf(window) & ES_PASSWORD) return std::u16string(s.text.size(), u'*');
  return s.text;
}

// x of each caret place 0..n of a text in the control's font.
std::vector<int> caretPlaces(HWND window, const EditState& s, const std::u16string& text) {
  // The table has one entry more than the text has units. Entry 0 stays 0 and the last entry is
  // the full width, so places.back() is valid even for an empty text. Without a device context all
  // the places are 0.
  std::vector<int> places(text.size() + 1, 0);
  HDC dc = GetDC(window);
  if (!dc) return places;
  HGDIOBJ old = SelectObject(dc, s.font ? static_cast<HGDIOBJ>(s.font) : GetStockObject(SYSTEM_FONT));
  if (!text.empty()) {
    std::vector<INT> extents(text.size(), 0);
    SIZE size;
    // With a null fit pointer the width limit is ignored and the extent of every unit is filled
    // in. Extents are running totals from the start of the text, which is why they can be stored
    // as places directly.
    GetTextExtentExPointW(dc, text.c_str(), static_cast<int>(text.size()), -1, nullptr, extents.data(), &size);
    for (size_t i = 0; i < text.size(); ++i) places[i + 1] = extents[i];
  }
  // The old font goes back into the context before its release, so the control's font is not left
  // selected there.
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return places;
}

// A box narrower than its two margins still gives 1, so callers never work with a zero or negative
// width.
LONG textWidthRoom(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  return std::max<LONG>(client.right - 2 * kMargin, 1);
}

// Where the text starts, before scrolling: ES_CENTER and ES_RIGHT place a text
// that fits.
LONG alignOffset(HWND window, int width) {
  // With a room of 100 and a text 40 wide, ES_RIGHT gives 60 and ES_CENTER gives 30. A text as
  // wide as the room or wider gets 0, and scrolling alone decides what is seen. ES_RIGHT wins if
  // both styles are set.
  const LONG room = textWidthRoom(window);
  if (width >= room) return 0;
  const DWORD style = styleOf(window);
  if (style & ES_RIGHT) return room - width;
  if (style & ES_CENTER) return (room - width) / 2;
  return 0;
}

// Changes the scroll only as far as needed to bring the caret into view. Run it after any change
// to the text, the caret or the box width. It does not invalidate the window; that is left to the
// caller.
void scrollToCaret(HWND window, EditState& s) {
  if (!(styleOf(window) & ES_AUTOHSCROLL)) {
    s.scroll = 0;
    return;
  }
  const std::vector<int> places = caretPlaces(window, s, shown(window, s));
  const LONG x = places[std::min(s.caret, places.size() - 1)];
  // One pixel is held back so that the caret line still fits after the last character.
  const LONG room = textWidthRoom(window) - 1;
  // With a room of 100 and a text 250 wide, a caret at 180 moves the scroll from 0 to 80. Going
  // back to a caret at 30 then sets it to 30.
  if (x - s.scroll > room) s.scroll = x - room;
  if (x < s.scroll) s.scroll = x;
  // Keeps the scroll from passing the end of the text, which matters after a deletion: if the text
  // shrinks to 120 with a room of 100, the scroll can be 20 at most.
  s.scroll = std::clamp<LONG>(s.scroll, 0, std::max<LONG>(places.back() - room, 0));
}

// Call this once text, caret and anchor are all set, because the parent may ask for them when it
// is notified. The text goes to DefWindowProcW directly, which updates the window's own copy
// without running this control's WM_SETTEXT case and resetting the caret.
void changed(HWND window, EditState& s, bool notify) {
  DefWindowProcW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s.text.c_str()));
  scrollToCaret(window, s);
  InvalidateRect(window, nullptr, TRUE);
  if (notify) {
    notifyParent(window, EN_UPDATE);
    notifyParent(window, EN_CHANGE);
  }
}

void moveCaret(HWND window, EditState& s, size_t caret, bool extend) {
  // The upper bound is applied here, so a caller may pass caret + 1 at the end of the text. There
  // is no lower bound: size_t would wrap, so callers must check for 0 before they subtract.
  s.caret = std::min(caret, s.text.size());
  // Leaving the anchor in place is what extends the selection; moving it along collapses the
  // selection to the caret.
  if (!extend) s.anchor = s.caret;
  scrollToCaret(window, s);
  InvalidateRect(window, nullptr, TRUE);
}

// Replaces the selection with what of the input fits the limit (and, without
// ES_AUTOHSCROLL, the width of the box); EN_MAXTEXT tells of a cut. False when
// nothing changed.
bool replaceSelection(HWND window, EditState& s, std::u16string input) {
  const DWORD style = styleOf(window);
  if (style & ES_UPPERCASE) for (char16_t& c : input) c = toUpperWide(c);
  if (style & ES_LOWERCASE) for (char16_t& c : input) c = toLowerWide(c);
  const size_t low = s.low(), high = s.high();
  // The selected text is about to go, so it does not count against the limit. With a limit of 10,
  // 8 units of text and 3 of them selected, 5 are kept and an input of 7 is cut to 5.
  const size_t kept = s.text.size() - (high - low);
  bool cut = false;
  if (kept + input.size() > s.limit) {
    // The text can already be over the limit, after WM_SETTEXT or a lowered limit. The comparison
    // avoids an unsigned wrap in that case and leaves no input at all.
    input.resize(s.limit > kept ? s.limit - kept : 0);
    cut = true;
  }
  std::u16string text = s.text.substr(0, low) + input + s.text.substr(high);
  if (!(style & ES_AUTOHSCROLL) && !input.empty()) {
    const LONG room = textWidthRoom(window);
    // Drops units from the end of the input until the whole line fits. Each try measures the
    // complete new text, since what stands on both sides of the selection takes up room too.
    while (!input.empty()) {
      text = s.text.substr(0, low) + input + s.text.substr(high);
      // Measuring reads only the font from the state, so a probe with just the font is enough and
      // the real state stays untouched.
      EditState probe;
      probe.font = s.font;
      const std::u16string probeText = (style & ES_PASSWORD) ? std::u16string(text.size(), u'*') : text;
      if (caretPlaces(window, probe, probeText).back() <= room) break;
      input.pop_back();
      cut = true;
    }
    // Needed when the loop ran out of input: text then still holds the last try, which was too
    // wide, with a unit that has since been dropped.
    text = s.text.substr(0, low) + input + s.text.substr(high);
  }
  if (cut) notifyParent(window, EN_MAXTEXT);
  // An empty input with a selection is a deletion and goes on. This also holds when the limit or
  // the width cut away the whole input: the selected text is still removed.
  if (input.empty() && low == high) return false;
  s.text = std::move(text);
  s.caret = s.anchor = low + input.size();
  s.modified = true;
  changed(window, s, true);
  return true;
}

// An empty range is ignored without a notification, so Delete at the end of the text neither sets
// the modified flag nor sends EN_CHANGE.
void eraseRange(HWND window, EditState& s, size_t from, size_t to) {
  if (from >= to) return;
  s.text.erase(from, to - from);
  s.caret = s.anchor = from;
  s.modified = true;
  changed(window, s, true);
}

void typeCharacter(HWND window, EditState& s, char16_t c) {
  const DWORD style = styleOf(window);
  // Comes before the backspace case so that a read-only box refuses deletion as well.
  // EM_REPLACESEL does not pass through here and still changes a read-only box.
  if (style & ES_READONLY) return;
  if (c == VK_BACK) {
    if (s.low() != s.high()) eraseRange(window, s, s.low(), s.high());
    else if (s.caret > 0) eraseRange(window, s, s.caret - 1, s.caret);
    return;
  }
  // Control codes such as Tab, Enter and the Ctrl+letter combinations arrive as WM_CHAR too and
  // must not end up in the text.
  if (c < 0x20 || c == 0x7F) return;
  if ((style & ES_NUMBER) && (c < u'0' || c > u'9')) {
    MessageBeep(MB_OK);
    return;
  }
  replaceSelection(window, s, std::u16string(1, c));
}

size_t placeAt(HWND window, const EditState& s, LONG x) {
  const std::u16string text = shown(window, s);
  const std::vector<int> places = caretPlaces(window, s, text);
  // Undoes the shift that paintEdit applies, turning a client x into an x within the text. Margin,
  // scroll and alignment must stay the same in both, or a tap lands beside the character it hits.
  const LONG at = x - kMargin + s.scroll - alignOffset(window, places.back());
  size_t best = 0;
  for (size_t i = 1; i < places.size(); ++i) {
    // Picks the nearest caret place, and on a tie the left one. With places 0, 8 and 16, an x of
    // 11 gives place 1, and 12, halfway between 8 and 16, also gives place 1.
    if (std::abs(places[i] - at) < std::abs(places[best] - at)) best = i;
  }
  return best;
}

void paintEdit(HWND window, EditState& s) {
  Painter p(window, s);
  if (!p) return;
  HDC dc = p.dc();
  const RECT client = p.client();
  const DWORD style = styleOf(window);
  const bool on = enabled(window);
  const bool readOnly = (style & ES_READONLY) != 0;
  // A disabled or read-only box asks for its colours as a static does, so a parent can tell the
  // two looks apart by the message.
  HBRUSH brush = askParentForBrush(window, dc, on && !readOnly ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC);
  if (brush) FillRect(dc, &client, brush);
  else fill(dc, client, !on ? kDisabledFace : readOnly ? kFace : kBackground);
  frame(dc, client, !on ? kDisabledText : s.focused ? kHighlight : kFrame, s.focused ? 2 : 1);

  const std::u16string text = shown(window, s);
  const std::vector<int> places = caretPlaces(window, s, text);
  const RECT inner{client.left + kMargin, client.top + 2, client.right - kMargin, client.bottom - 2};
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  const LONG height = metrics.tmHeight;
  const LONG y = std::max<LONG>(inner.top, (client.top + client.bottom - height) / 2);
  const LONG x0 = inner.left - s.scroll + alignOffset(window, places.back());
  // Read after the parent was asked for its brush, because the parent may set the text colour in
  // that same call. A disabled box ignores that colour.
  const COLORREF ink = on ? GetTextColor(dc) : kDisabledText;
  const bool showSelection = on && (s.focused || (style & ES_NOHIDESEL)) && s.low() != s.high();
  const size_t low = showSelection ? s.low() : 0, high = showSelection ? s.high() : 0;
  // Each run starts at its entry in the one table of places, so splitting the text in three does
  // not shift characters when the selection changes. Clipping to the inner rectangle keeps
  // scrolled text off the frame.
  auto run = [&](size_t from, size_t to, COLORREF colour) {
    if (from >= to) return;
    SetTextColor(dc, colour);
    ExtTextOutW(dc, x0 + places[from], y, ETO_CLIPPED, &inner, text.c_str() + from, static_cast<UINT>(to - from),
                nullptr);
  };
  if (showSelection) {
    // The band is cut to the inner rectangle by hand, since fill is not given a clip. A selection
    // scrolled wholly out of view gives right <= left and is skipped.
    RECT band{std::max<LONG>(x0 + places[low], inner.left), y, std::min<LONG>(x0 + places[high], inner.right),
              y + height};
    if (band.right > band.left) fill(dc, band, kHighlight);
  }
  run(0, low, ink);
  run(low, high, kHighlightText);
  run(high, text.size(), ink);
  if (s.focused && on) {
    // The caret is painted as a line one pixel wide, so each caret move has to invalidate the
    // window to show.
    const LONG x = x0 + places[std::min(s.caret, places.size() - 1)];
    if (x >= inner.left - 1 && x <= inner.right) fill(dc, RECT{x, y, x + 1, std::min<LONG>(y + height, inner.bottom)}, kText);
  }
}

}  // namespace

LRESULT CALLBACK editProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto s = attach<EditState>(window);
    if (!s) return FALSE;
    const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    // The name may be a resource ordinal instead of a pointer, and reading that as a string would
    // fault. This first text is stored without notifying the parent.
    if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) s->text = cs->lpszName;
    return DefWindowProcW(window, message, wParam, lParam);
  }
  auto s = state<EditState>(window);
  // Some messages, such as WM_GETMINMAXINFO, reach a window before WM_NCCREATE, when there is no
  // state yet.
  if (!s) return DefWindowProcW(window, message, wParam, lParam);
  LRESULT result = 0;
  switch (message) {
    case WM_NCDESTROY:
      dropState(window);
      return 0;
    case WM_GETDLGCODE:
      // Inside a dialog this keeps arrows and characters coming here instead of moving the focus.
      // DLGC_HASSETSEL lets the dialog manager select the whole text when the user tabs in.
      return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case WM_SETTEXT: {
      const auto* text = reinterpret_cast<LPCWSTR>(lParam);
      s->text = text ? std::u16string(text) : std::u16string();
      s->anchor = s->caret = 0;
      s->scroll = 0;
      s->modified = false;
      changed(window, *s, true);
      return TRUE;
    }
    case WM_GETTEXT: {
      if (wParam == 0 || !lParam) return 0;
      auto* buffer = reinterpret_cast<LPWSTR>(lParam);
      // wParam counts the terminating zero, so a buffer of 4 takes at most 3 units. The real text
      // is copied, also for ES_PASSWORD.
      const size_t count = std::min(s->text.size(), static_cast<size_t>(wParam) - 1);
      std::copy_n(s->text.data(), count, buffer);
      buffer[count] = 0;
      return static_cast<LRESULT>(count);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(s->text.size());
    case EM_LIMITTEXT:
      s->limit = wParam == 0 ? kNoLimit : static_cast<size_t>(wParam);
      return 0;
    case EM_GETLIMITTEXT:
      return static_cast<LRESULT>(s->limit);
    case EM_SETSEL: {
      const auto start = static_cast<int>(static_cast<intptr_t>(wParam));
      const auto end = static_cast<int>(lParam);
      const size_t length = s->text.size();
      // A start of -1 drops the selection and leaves the caret where it is. Otherwise a negative
      // value means the end of the text, so 0 and -1 select everything with the caret at the end.
      if (start == -1) {
        s->anchor = s->caret;
      } else {
        s->anchor = start < 0 ? length : std::min(static_cast<size_t>(start), length);
        s->caret = end < 0 ? length : std::min(static_cast<size_t>(end), length);
      }
      scrollToCaret(window, *s);
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    }
    case EM_GETSEL: {
      const auto low = static_cast<DWORD>(s->low()), high = static_cast<DWORD>(s->high());
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = low;
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = high;
      // The result has only 16 bits for each end. Beyond 65535 it is -1, and the caller must use
      // the two pointers.
      return low > 0xFFFF || high > 0xFFFF ? -1 : MAKELONG(low, high);
    }
    case EM_REPLACESEL: {
      const auto* text = reinterpret_cast<LPCWSTR>(lParam);
      replaceSelection(window, *s, text ? std::u16string(text) : std::u16string());
      return 0;
    }
    case EM_GETMODIFY:
      return s->modified ? TRUE : FALSE;
    case EM_SETMODIFY:
      s->modified = wParam != 0;
      return 0;
    case EM_SETREADONLY: {
      const DWORD style = styleOf(window);
      SetWindowLongW(window, GWL_STYLE,
                     static_cast<LONG>(wParam ? style | ES_READONLY : style & ~static_cast<DWORD>(ES_READONLY)));
      InvalidateRect(window, nullptr, TRUE);
      return TRUE;
    }
    case EM_GETLINECOUNT:
      return 1;
    case EM_LINELENGTH:
      return static_cast<LRESULT>(s->text.size());
    case EM_LINEINDEX:
      return 0;
    case EM_SCROLLCARET:
      scrollToCaret(window, *s);
      InvalidateRect(window, nullptr, TRUE);
      return TRUE;
    case EM_CANUNDO:
      return FALSE;
    case EM_POSFROMCHAR: {
      // Where a character starts in client coordinates, the scrolling counted;
      // -1 past the end of the text.
      if (wParam >= s->text.size()) return -1;
      const std::vector<int> places = caretPlaces(window, *s, shown(window, *s));
      // The same sum as in paintEdit. It is negative for a character scrolled out on the left,
      // hence the signed cast.
      const LONG x = kMargin - s->scroll + alignOffset(window, places.back()) + places[wParam];
      return MAKELONG(static_cast<SHORT>(x), 2);
    }
    case WM_CHAR:
      if (enabled(window)) typeCharacter(window, *s, static_cast<char16_t>(wParam));
      return 0;
    case WM_KEYDOWN: {
      if (!enabled(window)) return 0;
      const bool extend = GetKeyState(VK_SHIFT) < 0;
      const bool selection = s->low() != s->high();
      switch (wParam) {
        case VK_LEFT:
          // Without Shift an arrow first collapses a selection to the end it points at: with 1 to
          // 4 selected, left goes to 1 and right to 4, wherever the caret was.
          moveCaret(window, *s, selection && !extend ? s->low() : (s->caret > 0 ? s->caret - 1 : 0), extend);
          break;
        case VK_RIGHT:
          moveCaret(window, *s, selection && !extend ? s->high() : s->caret + 1, extend);
          break;
        case VK_HOME:
          moveCaret(window, *s, 0, extend);
          break;
        case VK_END:
          moveCaret(window, *s, s->text.size(), extend);
          break;
        case VK_DELETE:
          if (styleOf(window) & ES_READONLY) break;
          if (selection) eraseRange(window, *s, s->low(), s->high());
          else eraseRange(window, *s, s->caret, std::min(s->caret + 1, s->text.size()));
          break;
        default:
          break;
      }
      return 0;
    }
    case WM_LBUTTONDOWN:
      if (!enabled(window)) return 0;
      SetFocus(window);
      // Capture keeps the moves coming when the stylus leaves the box, which lets a drag select
      // and scroll past the edge.
      SetCapture(window);
      s->selecting = true;
      moveCaret(window, *s, placeAt(window, *s, pointOf(lParam).x), GetKeyState(VK_SHIFT) < 0);
      return 0;
    case WM_MOUSEMOVE:
      if (s->selecting) moveCaret(window, *s, placeAt(window, *s, pointOf(lParam).x), true);
      return 0;
    case WM_LBUTTONUP:
      if (s->selecting) {
        // Cleared before ReleaseCapture, which itself sends WM_CAPTURECHANGED to this window.
        s->selecting = false;
        if (GetCapture() == window) ReleaseCapture();
      }
      return 0;
    case WM_CAPTURECHANGED:
      // Ends the selecting if another window takes the capture, since the button-up may then never
      // arrive here.
      if (reinterpret_cast<HWND>(lParam) != window) s->selecting = false;
      return 0;
    case WM_SETFOCUS:
      handleCommon(window, *s, message, wParam, lParam, result);
      notifyParent(window, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      handleCommon(window, *s, message, wParam, lParam, result);
      notifyParent(window, EN_KILLFOCUS);
      return 0;
    case WM_SIZE:
      scrollToCaret(window, *s);
      return 0;
    case WM_PAINT:
      paintEdit(window, *s);
      return 0;
    default:
      break;
  }
  if (handleCommon(window, *s, message, wParam, lParam, result)) return result;
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace kelo::controls
