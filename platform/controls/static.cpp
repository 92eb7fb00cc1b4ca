// "Static": text, simple fills and etched lines.
#include "controls/control_classes.h"
#include "controls/control_support.h"

namespace kelo::controls {

namespace {

struct StaticState : ControlState {
  HANDLE image = nullptr;  // STM_SETIMAGE / STM_SETICON, kept for the getters
};

// The fill and frame types return early, without asking the parent for a brush or reading the
// window text. All other types take the text path below.
void paintStatic(HWND window, StaticState& s) {
  Painter p(window, s);
  if (!p) return;
  HDC dc = p.dc();
  const RECT client = p.client();
  const DWORD style = styleOf(window);
  // The low bits of the style hold one type number and not separate flags, so they are masked and
  // compared as a whole.
  switch (style & SS_TYPEMASK) {
    case SS_BLACKRECT:
      fill(dc, client, kFrame);
      return;
    case SS_GRAYRECT:
      fill(dc, client, kDisabledText);
      return;
    case SS_WHITERECT:
      fill(dc, client, kBackground);
      return;
    case SS_BLACKFRAME:
      frame(dc, client, kFrame);
      return;
    case SS_GRAYFRAME:
      frame(dc, client, kDisabledText);
      return;
    case SS_WHITEFRAME:
      frame(dc, client, kBackground);
      return;
    // Two lines of one pixel, dark above light, give the etched look. They lie at the top edge
    // whatever the height of the control.
    case SS_ETCHEDHORZ:
      fill(dc, RECT{client.left, client.top, client.right, client.top + 1}, kDisabledText);
      fill(dc, RECT{client.left, client.top + 1, client.right, client.top + 2}, kBackground);
      return;
    case SS_ETCHEDVERT:
      fill(dc, RECT{client.left, client.top, client.left + 1, client.bottom}, kDisabledText);
      fill(dc, RECT{client.left + 1, client.top, client.left + 2, client.bottom}, kBackground);
      return;
    case SS_ETCHEDFRAME:
      frame(dc, client, kDisabledText);
      // The light frame is drawn one pixel further in, so it lies beside the dark one instead of
      // over it.
      frame(dc, inset(client, 1), kBackground);
      return;
    default:
      break;
  }
  // Text: the parent chooses the background (and may set the text colour).
  HBRUSH brush = askParentForBrush(window, dc, WM_CTLCOLORSTATIC);
  if (brush) FillRect(dc, &client, brush);
  else fill(dc, client, kBackground);
  const std::u16string text = windowText(window);
  if (text.empty()) return;
  // Alignment and wrapping come from the type; the style bits tested after the switch then adjust
  // the result.
  UINT format = DT_TOP | DT_EXPANDTABS;
  switch (style & SS_TYPEMASK) {
    case SS_CENTER:
      format |= DT_CENTER | DT_WORDBREAK;
      break;
    case SS_RIGHT:
      format |= DT_RIGHT | DT_WORDBREAK;
      break;
    case SS_LEFTNOWORDWRAP:
    case SS_SIMPLE:
      format |= DT_LEFT | DT_SINGLELINE;
      break;
    // Plain SS_LEFT ends up here and wraps at word breaks, unlike SS_LEFTNOWORDWRAP and SS_SIMPLE.
    default:
      format |= DT_LEFT | DT_WORDBREAK;
      break;
  }
  // DT_VCENTER works only together with DT_SINGLELINE, so wrapping is taken out. A centred label
  // that would have wrapped stays on one line.
  if (style & SS_CENTERIMAGE) format = (format & ~static_cast<UINT>(DT_WORDBREAK)) | DT_SINGLELINE | DT_VCENTER;
  // Without this style an ampersand is not drawn but underlines the next character.
  if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
  if (style & SS_ENDELLIPSIS) format |= DT_END_ELLIPSIS;
  // Set after the parent was asked for the brush, so the disabled colour wins over one the parent
  // chose.
  if (!enabled(window)) SetTextColor(dc, kDisabledText);
  RECT area = client;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area, format);
}

}  // namespace

// Text lives with DefWindowProcW and not in the state; painting fetches it through windowText. The
// state has to be attached in WM_NCCREATE before any other case can run, and a FALSE there stops
// the creation.
LRESULT CALLBACK staticProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    if (!attach<StaticState>(window)) return FALSE;
    return DefWindowProcW(window, message, wParam, lParam);
  }
  auto s = state<StaticState>(window);
  if (!s) return DefWindowProcW(window, message, wParam, lParam);
  LRESULT result = 0;
  switch (message) {
    case WM_NCDESTROY:
      dropState(window);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_SETTEXT:
      // The new text must be stored before the repaint is asked for. The parent is not notified,
      // unlike with the edit control.
      result = DefWindowProcW(window, message, wParam, lParam);
      InvalidateRect(window, nullptr, TRUE);
      return result;
    case STM_SETIMAGE:
    case STM_SETICON: {
      HANDLE previous = s->image;
      // STM_SETICON carries the handle in wParam, while STM_SETIMAGE carries it in lParam and the
      // image type in wParam. The previous handle is returned and never destroyed here, so it
      // remains the caller's to free.
      s->image = reinterpret_cast<HANDLE>(message == STM_SETICON ? wParam : static_cast<WPARAM>(lParam));
      InvalidateRect(window, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(previous);
    }
    case STM_GETIMAGE:
    case STM_GETICON:
      return reinterpret_cast<LRESULT>(s->image);
    case WM_LBUTTONDOWN:
      // The click is reported on button down, and only with SS_NOTIFY.
      if (enabled(window) && (styleOf(window) & SS_NOTIFY)) notifyParent(window, STN_CLICKED);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // Returning here keeps both messages from handleCommon.
      return 0;  // a static takes no focus mark
    case WM_PAINT:
      paintStatic(window, *s);
      return 0;
    default:
      break;
  }
  if (handleCommon(window, *s, message, wParam, lParam, result)) return result;
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace kelo::controls
