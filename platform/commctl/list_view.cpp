// The list-view control: items laid out as a grid of icons (LVS_ICON) or as
// rows (the other views; the report view's rows under a header row of its
// columns), scrolled vertically with a scroll bar at the right edge while they
// do not fit, chosen with the arrow keys and the stylus. A tap opens an item
// (NM_CLICK, then LVN_ITEMACTIVATE), as does the action key; holding the
// stylus on an item asks the parent about the gesture (NM_RECOGNIZEGESTURE)
// and, unless it takes it, sends it WM_CONTEXTMENU. A drag scrolls. Each key
// is told to the parent (LVN_KEYDOWN) before the list uses it. The state lives
// with the window record and is only touched on the window's own thread.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "commctl/commctl_classes.h"
#include "commctrl.h"
#include "controls/control_support.h"
#include "wingdi.h"
#include "winuser.h"

namespace kelo::commctl {

namespace {

constexpr UINT_PTR kHoldTimer = 1;
constexpr int kDragSlop = 6;     // pixels the stylus may move before a tap becomes a drag
constexpr int kTextHeight = 16;  // one line of an item's text
constexpr int kIconCellMinWidth = 72;
constexpr int kDefaultIcon = 32;
constexpr int kDefaultSmallIcon = 16;
constexpr int kHeaderHeight = 20;  // the report view's header row
constexpr int kCellPadding = 4;    // either side of a column's text
constexpr int kDefaultColumnWidth = 60;

// A column of the report view. Which text it shows is decided by subItem, not by its place in the
// row, so two columns may show the same text.
struct Column {
  std::u16string text;
  int width = kDefaultColumnWidth;
  int format = LVCFMT_LEFT;
  int subItem = 0;
};

// An item in any view. An image of -1 draws nothing, and state holds the LVIS_ bits that selection
// and focus are read from.
struct Item {
  std::u16string text;
  int image = -1;
  LPARAM param = 0;
  UINT state = 0;
  std::vector<std::u16string> subItems;  // [k - 1]: the text of sub-item k
};

// The static empty string lets a missing sub-item be answered by reference too: subItems may be
// shorter than the row of columns. The reference holds until the item changes.
const std::u16string& textOf(const Item& item, int subItem) {
  static const std::u16string none;
  if (subItem <= 0) return item.text;
  const auto k = static_cast<size_t>(subItem - 1);
  return k < item.subItems.size() ? item.subItems[k] : none;
}

// Grows the sub-items as far as needed: setting sub-item 3 on an item without any makes three
// entries, the first two empty. A null text stores an empty one.
void setText(Item& item, int subItem, const WCHAR* text) {
  std::u16string value = text ? std::u16string(text) : std::u16string();
  if (subItem <= 0) {
    item.text = std::move(value);
    return;
  }
  const auto k = static_cast<size_t>(subItem - 1);
  if (item.subItems.size() <= k) item.subItems.resize(k + 1);
  item.subItems[k] = std::move(value);
}

// Everything one list window remembers. The scroll is meant to stay between 0 and maxScroll of the
// current layout, so a change that can shrink the content goes through setScroll again.
struct ListState : controls::ControlState {
  std::vector<Item> items;
  std::vector<Column> columns;
  // Borrowed handles: the list draws with them and hands the old one back from LVM_SETIMAGELIST,
  // but never destroys them.
  HIMAGELIST normal = nullptr;
  HIMAGELIST small = nullptr;
  int scroll = 0;  // pixels scrolled down
  // Cleared by WM_SETREDRAW to hold back repaints during many changes; the scroll bar is still
  // kept up to date.
  bool redraw = true;
  // The stylus: where it went down, on which item, and what it became.
  bool down = false;
  bool dragging = false;
  // Set once the hold timer has fired, so that lifting the stylus afterwards does not count as a
  // tap as well.
  bool held = false;
  int pressed = -1;
  POINT downAt{};
  // A drag is reckoned from this value and the first point, not from move to move, so lost or
  // merged moves add no error.
  int scrollAtDown = 0;
};

std::shared_ptr<ListState> stateOf(HWND window) {
  return controls::state<ListState>(window);
}

UINT viewOf(HWND window) {
  return static_cast<UINT>(GetWindowLongW(window, GWL_STYLE)) & LVS_TYPEMASK;
}

// The fallback also sizes the cells of a list without images, so the layout never has an empty
// picture box.
SIZE imageSize(HIMAGELIST list, int fallback) {
  SIZE size{fallback, fallback};
  int cx = 0, cy = 0;
  if (list && ImageList_GetIconSize(list, &cx, &cy)) size = SIZE{cx, cy};
  return size;
}

RECT clientOf(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return client;
}

// The layout: cells of one size, `columns` to a row, below the header row (the
// report view's, else none), in the width the scroll bar leaves.
struct Layout {
  int cellWidth = 0;
  int cellHeight = 0;
  int columns = 1;
  SIZE image{};
  bool icons = false;
  bool report = false;
  int top = 0;       // the header row's height
  int width = 0;     // beside the scroll bar
  int viewport = 0;  // the height the rows are shown in
  bool scrollBar = false;
};

// Rounds up so that a part-filled last row counts: 7 items in 3 columns give (7 + 2) / 3 = 3 rows,
// and no items give 0.
int rowCount(const Layout& layout, const ListState& state) {
  return (static_cast<int>(state.items.size()) + layout.columns - 1) / layout.columns;
}

int contentHeight(const Layout& layout, const ListState& state) {
  return rowCount(layout, state) * layout.cellHeight;
}

// Works out the layout for a given width without deciding on the scroll bar; layoutOf calls it
// with the full width and, if need be, with the narrower one.
Layout layoutIn(HWND window, const ListState& state, int width) {
  Layout layout;
  const RECT client = clientOf(window);
  // At least 1, which keeps the cell width above zero for the division in hitTest.
  layout.width = std::max(1, width);
  const UINT view = viewOf(window);
  if (view == LVS_ICON) {
    layout.icons = true;
    layout.image = imageSize(state.normal, kDefaultIcon);
    // With 32-pixel icons the cell wants max(72, 40) = 72 pixels, so a width of 240 holds 3
    // columns. Each is then widened to 80, and the cell is 32 + 16 + 8 = 56 high.
    const int wanted = std::max<int>(kIconCellMinWidth, layout.image.cx + 8);
    layout.columns = std::max(1, layout.width / wanted);
    layout.cellWidth = layout.width / layout.columns;
    layout.cellHeight = layout.image.cy + kTextHeight + 8;
  } else {
    layout.image = imageSize(state.small, kDefaultSmallIcon);
    layout.columns = 1;
    layout.cellWidth = layout.width;
    // A 16-pixel image beside a 16-pixel line of text gives rows 20 pixels high, with 2 pixels
    // above and below the image.
    layout.cellHeight = std::max<int>(layout.image.cy, kTextHeight) + 4;
    // A report view without columns is laid out and painted as plain rows, with no header.
    if (view == LVS_REPORT && !state.columns.empty()) {
      layout.report = true;
      if (!(GetWindowLongW(window, GWL_STYLE) & LVS_NOCOLUMNHEADER)) layout.top = kHeaderHeight;
    }
  }
  // A window shorter than the header row shows no rows; the height must not turn negative, for
  // maxScroll and the page size build on it.
  layout.viewport = std::max<int>(0, client.bottom - layout.top);
  return layout;
}

// Two passes, because the bar's width depends on the rows and the rows on the width. With 56-pixel
// cells in 3 columns, 13 items need 5 rows or 280 pixels; in a 268-pixel viewport the bar appears
// and the cells are worked out again. The narrower width can only keep or lower the number of
// columns, so the content never gets shorter and the bar stays needed.
Layout layoutOf(HWND window, const ListState& state) {
  const int width = clientOf(window).right;
  Layout layout = layoutIn(window, state, width);
  if (contentHeight(layout, state) > layout.viewport) {
    // The scroll bar takes its strip at the right edge.
    layout = layoutIn(window, state, width - GetSystemMetrics(SM_CXVSCROLL));
    layout.scrollBar = true;
  }
  return layout;
}

// An item's rectangle in client coordinates (the scroll taken off).
RECT itemRect(const Layout& layout, const ListState& state, int index) {
  const int column = index % layout.columns;
  const int row = index / layout.columns;
  const int left = column * layout.cellWidth;
  // With 3 columns of 80 by 56 cells, no header and a scroll of 20, item 7 is in column 1 and row
  // 2: left 80, top 112 - 20 = 92.
  const int top = layout.top + row * layout.cellHeight - state.scroll;
  return RECT{left, top, left + layout.cellWidth, top + layout.cellHeight};
}

int maxScroll(const Layout& layout, const ListState& state) {
  return std::max(0, contentHeight(layout, state) - layout.viewport);
}

// The scroll bar as the rows stand: shown while they do not fit.
void syncScrollBar(HWND window, const ListState& state) {
  const Layout layout = layoutOf(window, state);
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  info.nMin = 0;
  // The range's end is inclusive, hence the minus one. Content of 280 in a viewport of 268 gives a
  // last position of 279 - 268 + 1 = 12, the same as maxScroll.
  info.nMax = layout.scrollBar ? contentHeight(layout, state) - 1 : 0;
  info.nPage = layout.scrollBar ? static_cast<UINT>(layout.viewport) : 0;
  info.nPos = state.scroll;
  SetScrollInfo(window, SB_VERT, &info, FALSE);
}

// The reverse of itemRect: gives the item under a client point, or -1 over the header, the scroll
// bar strip or an empty place.
int hitTest(HWND window, const ListState& state, POINT point) {
  const Layout layout = layoutOf(window, state);
  if (point.x < 0 || point.y < layout.top || point.x >= layout.width) return -1;
  const int column = point.x / layout.cellWidth;
  const int row = (point.y - layout.top + state.scroll) / layout.cellHeight;
  // Dividing the width leaves a few pixels over: 227 in 3 columns makes cells of 75, so 225 and
  // 226 belong to no cell.
  if (column >= layout.columns) return -1;
  const int index = row * layout.columns + column;
  return index < static_cast<int>(state.items.size()) ? index : -1;
}

// Changes to items, columns or scroll end here: the bar is brought in line first, then the whole
// window is marked for painting unless WM_SETREDRAW turned that off.
void invalidate(HWND window, const ListState& state) {
  syncScrollBar(window, state);
  if (state.redraw) InvalidateRect(window, nullptr, TRUE);
}

// Moves to the nearest allowed position. Calling it with the present scroll pulls the list back
// after the content shrank; since it returns early when nothing moves, such callers invalidate on
// their own as well.
void setScroll(HWND window, ListState& state, int scroll) {
  const Layout layout = layoutOf(window, state);
  scroll = std::clamp(scroll, 0, maxScroll(layout, state));
  if (scroll == state.scroll) return;
  state.scroll = scroll;
  invalidate(window, state);
}

// Scrolls by the least that shows the item. The rectangle already has the scroll taken off, so the
// overhang is the distance to move: a bottom at 300 in a window 268 high scrolls 32 further.
void ensureVisible(HWND window, ListState& state, int index) {
  if (index < 0 || index >= static_cast<int>(state.items.size())) return;
  const Layout layout = layoutOf(window, state);
  const RECT rect = itemRect(layout, state, index);
  const LONG height = clientOf(window).bottom;
  if (rect.top < layout.top)
    setScroll(window, state, state.scroll + rect.top - layout.top);
  else if (rect.bottom > height)
    setScroll(window, state, state.scroll + (rect.bottom - height));
}

// Sends synchronously, so by the time this returns the parent may have changed the items or
// destroyed the window. Whoever goes on working afterwards has to check again. Without a parent
// the answer is 0, as if it had declined.
LRESULT notify(HWND window, NMHDR& header) {
  HWND parent = GetParent(window);
  if (!parent) return 0;
  header.hwndFrom = window;
  header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(window));
  return SendMessageW(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

LRESULT notifyItem(HWND window, UINT code, int index, POINT at, LPARAM param) {
  NMITEMACTIVATE info{};
  info.hdr.code = code;
  info.iItem = index;
  info.ptAction = at;
  info.lParam = param;
  return notify(window, info.hdr);
}

// Changes the state bits of one item, telling the parent (LVN_ITEMCHANGED).
void changeState(HWND window, ListState& state, int index, UINT value, UINT mask) {
  Item& item = state.items[static_cast<size_t>(index)];
  const UINT next = (item.state & ~mask) | (value & mask);
  if (next == item.state) return;
  NMLISTVIEW change{};
  change.hdr.code = LVN_ITEMCHANGED;
  change.iItem = index;
  change.uOldState = item.state;
  change.uNewState = next;
  change.uChanged = LVIF_STATE;
  change.lParam = item.param;
  item.state = next;
  invalidate(window, state);
  // Last, with the new state already stored: a parent that asks back sees it, and the item
  // reference, which its answer could leave dangling, is not used again.
  notify(window, change.hdr);
}

// The user's choice of one item: it alone is selected and has the focus.
void selectOnly(HWND window, const std::shared_ptr<ListState>& state, int index) {
  // The others are cleared before the new one is set, so the parent hears of the loss first. The
  // size is read anew on each round and again below, because each notification lets the parent
  // change the items.
  for (int i = 0; i < static_cast<int>(state->items.size()); ++i)
    if (i != index) changeState(window, *state, i, 0, LVIS_SELECTED | LVIS_FOCUSED);
  if (index >= 0 && index < static_cast<int>(state->items.size())) {
    changeState(window, *state, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ensureVisible(window, *state, index);
  }
}

// The item the keys start from: the one with the focus, else the first selected one, which a
// program may have set without focus, else -1.
int focusedItem(const ListState& state) {
  for (int i = 0; i < static_cast<int>(state.items.size()); ++i)
    if (state.items[static_cast<size_t>(i)].state & LVIS_FOCUSED) return i;
  for (int i = 0; i < static_cast<int>(state.items.size()); ++i)
    if (state.items[static_cast<size_t>(i)].state & LVIS_SELECTED) return i;
  return -1;
}

// The range is tested here because the parent may have removed items while handling the NM_CLICK
// that comes before.
void activate(HWND window, const std::shared_ptr<ListState>& state, int index, POINT at) {
  if (index < 0 || index >= static_cast<int>(state->items.size())) return;
  notifyItem(window, LVN_ITEMACTIVATE, index, at, state->items[static_cast<size_t>(index)].param);
}

void fill(HDC dc, const RECT& rect, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

UINT alignmentOf(int format) {
  switch (format & LVCFMT_JUSTIFYMASK) {
    case LVCFMT_RIGHT:
      return DT_RIGHT;
    case LVCFMT_CENTER:
      return DT_CENTER;
    default:
      return DT_LEFT;
  }
}

// One row of the report: the image and the item's text in the first column,
// each column's text in its own, cut at its edge.
void paintReportRow(HDC dc, const Layout& layout, const ListState& state, const Item& item, const RECT& cell) {
  const bool selected = (item.state & LVIS_SELECTED) != 0;
  int left = cell.left;
  for (size_t c = 0; c < state.columns.size(); ++c) {
    const Column& column = state.columns[c];
    // Cut at the row's end: columns of 100, 100 and 80 in a row 227 wide get 0 to 100, 100 to 200
    // and 200 to 227. The running left edge still advances by the full width, so later columns do
    // not slide in.
    RECT box{left, cell.top, std::min<LONG>(left + column.width, cell.right), cell.bottom};
    left += column.width;
    if (box.right <= box.left) continue;
    RECT textRect{box.left + kCellPadding, box.top, box.right - kCellPadding, box.bottom};
    if (c == 0) {
      const RECT imageRect{box.left + 2, box.top + 2, box.left + 2 + layout.image.cx, box.top + 2 + layout.image.cy};
      if (state.small && item.image >= 0)
        ImageList_Draw(state.small, item.image, dc, imageRect.left, imageRect.top, ILD_NORMAL);
      // The room is kept even for an item without an image, so that the texts of all rows line up.
      if (state.small) textRect.left = imageRect.right + kCellPadding;
    }
    if (selected) {
      // In the first column the highlight begins just before the text and leaves the image
      // uncovered; in the others it fills the column.
      const RECT mark{c == 0 ? textRect.left - 2 : box.left, box.top, box.right, box.bottom};
      fill(dc, mark, controls::kHighlight);
    }
    if (textRect.right <= textRect.left) continue;
    const std::u16string& text = textOf(item, column.subItem);
    SetTextColor(dc, selected ? controls::kHighlightText : controls::kText);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &textRect,
              DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | alignmentOf(column.format));
  }
}

void paintHeader(HDC dc, const Layout& layout, const ListState& state) {
  const RECT band{0, 0, layout.width, layout.top};
  fill(dc, band, controls::kFace);
  SetTextColor(dc, controls::kText);
  int left = 0;
  for (const Column& column : state.columns) {
    const RECT box{left, 0, left + column.width, layout.top};
    left += column.width;
    // Columns run left to right, so nothing after this one can be seen either.
    if (box.left >= band.right) break;
    RECT textRect{box.left + kCellPadding, 0, std::min<LONG>(box.right, band.right) - kCellPadding, layout.top};
    if (textRect.right > textRect.left)
      DrawTextW(dc, column.text.c_str(), static_cast<int>(column.text.size()), &textRect,
                DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | alignmentOf(column.format));
    // The divider at the column's right edge.
    const RECT divider{box.right - 1, 2, box.right, layout.top - 2};
    if (divider.left < band.right) fill(dc, divider, controls::kDisabledText);
  }
  const RECT line{0, layout.top - 1, layout.width, layout.top};
  fill(dc, line, controls::kDisabledText);
}

void paint(HWND window, ListState& state) {
  controls::Painter painter(window, state);
  HDC dc = painter.dc();
  if (!dc) return;
  const RECT client = painter.client();
  // The whole client area is painted here because WM_ERASEBKGND leaves the background alone.
  fill(dc, client, controls::kBackground);
  const Layout layout = layoutOf(window, state);
  SetBkMode(dc, TRANSPARENT);
  HIMAGELIST images = layout.icons ? state.normal : state.small;
  for (int i = 0; i < static_cast<int>(state.items.size()); ++i) {
    const RECT cell = itemRect(layout, state, i);
    // Rows wholly under the header or below the window are skipped; one that is partly in sight is
    // drawn in full.
    if (cell.bottom <= layout.top || cell.top >= client.bottom) continue;
    if (layout.report) {
      paintReportRow(dc, layout, state, state.items[static_cast<size_t>(i)], cell);
      continue;
    }
    const Item& item = state.items[static_cast<size_t>(i)];
    const bool selected = (item.state & LVIS_SELECTED) != 0;
    RECT imageRect{}, textRect{};
    if (layout.icons) {
      // Centred in the cell: a 32-pixel icon in an 80-pixel cell starts 24 pixels in. Its text
      // then takes pixels 38 to 54 of the 56-pixel cell height.
      const int x = cell.left + (layout.cellWidth - layout.image.cx) / 2;
      imageRect = RECT{x, cell.top + 4, x + layout.image.cx, cell.top + 4 + layout.image.cy};
      textRect = RECT{cell.left + 2, imageRect.bottom + 2, cell.right - 2, imageRect.bottom + 2 + kTextHeight};
    } else {
      imageRect = RECT{cell.left + 2, cell.top + 2, cell.left + 2 + layout.image.cx, cell.top + 2 + layout.image.cy};
      textRect = RECT{imageRect.right + 4, cell.top, cell.right - 2, cell.bottom};
    }
    if (selected) {
      // The highlight goes down before the image and shows as a 2-pixel border around it.
      const RECT frame{imageRect.left - 2, imageRect.top - 2, imageRect.right + 2, imageRect.bottom + 2};
      fill(dc, frame, controls::kHighlight);
      fill(dc, textRect, controls::kHighlight);
    }
    if (images && item.image >= 0) ImageList_Draw(images, item.image, dc, imageRect.left, imageRect.top, ILD_NORMAL);
    SetTextColor(dc, selected ? controls::kHighlightText : controls::kText);
    UINT format = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | (layout.icons ? DT_CENTER : DT_LEFT);
    DrawTextW(dc, item.text.c_str(), static_cast<int>(item.text.size()), &textRect, format);
  }
  // Rows scrolled up pass under the header.
  if (layout.top > 0) paintHeader(dc, layout, state);
}

// The width LVSCW_AUTOSIZE gives a column: its widest text (with the header's
// for LVSCW_AUTOSIZE_USEHEADER), padded.
int autoWidth(HWND window, const ListState& state, size_t column, bool withHeader) {
  HDC dc = GetDC(window);
  if (!dc) return kDefaultColumnWidth;
  // Measured in the control's own font; without one set, the device context's default font is
  // used.
  HGDIOBJ old = state.font ? SelectObject(dc, state.font) : nullptr;
  const Column& c = state.columns[column];
  auto widthOf = [&](const std::u16string& text) {
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return static_cast<int>(size.cx);
  };
  int widest = withHeader ? widthOf(c.text) : 0;
  for (const Item& item : state.items) widest = std::max(widest, widthOf(textOf(item, c.subItem)));
  if (old) SelectObject(dc, old);
  ReleaseDC(window, dc);
  int width = widest + 2 * kCellPadding;
  // The same room that paintReportRow takes for the image. A widest text of 50 gives 50 + 8 = 58,
  // and with a 16-pixel image 58 + 16 + 2 + 4 = 80.
  if (column == 0 && state.small) width += imageSize(state.small, kDefaultSmallIcon).cx + 2 + kCellPadding;
  return width;
}

// Takes over only the fields the mask names, so it serves a new column with its defaults as well
// as a change to an existing one. A negative width becomes 0.
void applyColumn(Column& column, const LVCOLUMNW& in) {
  if (in.mask & LVCF_TEXT) column.text = in.pszText ? std::u16string(in.pszText) : std::u16string();
  if (in.mask & LVCF_WIDTH) column.width = std::max(0, in.cx);
  if (in.mask & LVCF_FMT) column.format = in.fmt;
  if (in.mask & LVCF_SUBITEM) column.subItem = in.iSubItem;
}

// The text of the item (or of its sub-item out.iSubItem); its length as copied.
int copyItemText(const Item& item, LVITEMW& out) {
  if (!out.pszText || out.cchTextMax <= 0) return 0;
  const std::u16string& text = textOf(item, out.iSubItem);
  // One place is kept for the terminating zero: "Inbox" into a buffer of 4 is copied as "Inb" and
  // 3 is returned.
  const size_t count = std::min(text.size(), static_cast<size_t>(out.cchTextMax - 1));
  std::copy_n(text.data(), count, out.pszText);
  out.pszText[count] = 0;
  return static_cast<int>(count);
}

void applyItem(Item& item, const LVITEMW& in) {
  if (in.mask & LVIF_TEXT) setText(item, in.iSubItem, in.pszText);
  if (in.iSubItem > 0) return;  // a sub-item has only its text
  if (in.mask & LVIF_IMAGE) item.image = in.iImage;
  if (in.mask & LVIF_PARAM) item.param = in.lParam;
  // Bits outside stateMask keep their value; on a new item they stay 0.
  if (in.mask & LVIF_STATE) item.state = (item.state & ~in.stateMask) | (in.state & in.stateMask);
}

int findItem(HWND window, const ListState& state, int start, const LVFINDINFOW& find) {
  const int count = static_cast<int>(state.items.size());
  // The nearest item is judged by the squared distance to its top-left corner as scrolled, and the
  // lowest index wins a tie. Start is ignored here.
  if (find.flags & LVFI_NEARESTXY) {
    const Layout layout = layoutOf(window, state);
    int best = -1;
    long bestDistance = 0;
    for (int i = 0; i < count; ++i) {
      const RECT rect = itemRect(layout, state, i);
      const long dx = rect.left - find.pt.x, dy = rect.top - find.pt.y;
      const long distance = dx * dx + dy * dy;
      if (best < 0 || distance < bestDistance) {
        best = i;
        bestDistance = distance;
      }
    }
    return best;
  }
  // The search begins after start, so -1 covers the whole list. When both a parameter and a string
  // are asked for, either match is enough; the string must equal the item's whole text, case
  // included.
  for (int i = std::max(start + 1, 0); i < count; ++i) {
    const Item& item = state.items[static_cast<size_t>(i)];
    if ((find.flags & LVFI_PARAM) && item.param == find.lParam) return i;
    if ((find.flags & LVFI_STRING) && find.psz && item.text == find.psz) return i;
  }
  return -1;
}

// The first item after start that has every state asked for, with -1 to begin at the top. Without
// state flags it is simply the next item.
int nextItem(const ListState& state, int start, UINT flags) {
  const int count = static_cast<int>(state.items.size());
  for (int i = std::max(start + 1, 0); i < count; ++i) {
    const UINT itemState = state.items[static_cast<size_t>(i)].state;
    if ((flags & LVNI_SELECTED) && !(itemState & LVIS_SELECTED)) continue;
    if ((flags & LVNI_FOCUSED) && !(itemState & LVIS_FOCUSED)) continue;
    return i;
  }
  return -1;
}

POINT pointOf(LPARAM lParam) {
  // The halves are signed: with the mouse captured, the stylus can be left of or above the window,
  // where 0xFFFF means -1.
  return POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

}  // namespace

LRESULT CALLBACK listViewProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    // Without its state the control cannot work, and FALSE here makes the window's creation fail.
    if (!controls::attach<ListState>(window)) return FALSE;
    return DefWindowProcW(window, message, wParam, lParam);
  }
  if (message == WM_NCDESTROY) {
    controls::dropState(window);
    return DefWindowProcW(window, message, wParam, lParam);
  }
  // Held for the whole message: a parent that destroys the window during a notification drops the
  // window's record, but this pointer keeps the state alive until the handler returns.
  const std::shared_ptr<ListState> state = stateOf(window);
  if (!state) return DefWindowProcW(window, message, wParam, lParam);
  // The count as the message begins; it may be out of date once the parent has been notified,
  // which is why the key handler counts again.
  const int count = static_cast<int>(state->items.size());
  // The item or column that many LVM_ messages carry in wParam, read as signed so that -1 arrives
  // as -1.
  const auto index = static_cast<int>(static_cast<INT_PTR>(wParam));
  switch (message) {
    case WM_PAINT:
      paint(window, *state);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_GETDLGCODE:
      // Inside a dialog this keeps the arrow keys coming to the list instead of moving the focus
      // between controls.
      return DLGC_WANTARROWS;
    case WM_SETFONT:
      state->font = reinterpret_cast<HFONT>(wParam);
      if (LOWORD(lParam)) invalidate(window, *state);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(state->font);
    case WM_SETREDRAW:
      state->redraw = wParam != 0;
      if (state->redraw) InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_SIZE:
      // A larger window may leave the old scroll too far down. The invalidate after it is still
      // needed, since the layout changes even when the scroll does not.
      setScroll(window, *state, state->scroll);
      invalidate(window, *state);
      return 0;
    case WM_STYLECHANGED:  // another view lays the items out anew
      setScroll(window, *state, state->scroll);
      invalidate(window, *state);
      return 0;

    case LVM_GETITEMCOUNT:
      return count;
    case LVM_INSERTITEMW: {
      const auto* in = reinterpret_cast<const LVITEMW*>(lParam);
      if (!in || in->iSubItem != 0) return -1;
      Item item;
      applyItem(item, *in);
      // An index past the end appends: 5 in a list of 3 items becomes 3. The caller learns the
      // real place from the result.
      const int at = std::clamp(in->iItem, 0, count);
      state->items.insert(state->items.begin() + at, std::move(item));
      invalidate(window, *state);
      return at;
    }
    case LVM_DELETEITEM:
      if (index < 0 || index >= count) return FALSE;
      state->items.erase(state->items.begin() + index);
      // One item fewer can take a row away, so the scroll is brought back into range.
      setScroll(window, *state, state->scroll);
      invalidate(window, *state);
      return TRUE;
    case LVM_DELETEALLITEMS:
      state->items.clear();
      state->scroll = 0;
      // The item under the stylus is gone, so neither the hold timer nor the release may act on
      // it.
      state->pressed = -1;
      invalidate(window, *state);
      return TRUE;
    case LVM_GETITEMW: {
      auto* out = reinterpret_cast<LVITEMW*>(lParam);
      if (!out || out->iItem < 0 || out->iItem >= count) return FALSE;
      const Item& item = state->items[static_cast<size_t>(out->iItem)];
      if (out->mask & LVIF_TEXT) copyItemText(item, *out);
      if (out->mask & LVIF_IMAGE) out->iImage = item.image;
      if (out->mask & LVIF_PARAM) out->lParam = item.param;
      if (out->mask & LVIF_STATE) out->state = item.state & out->stateMask;
      return TRUE;
    }
    case LVM_SETITEMW: {
      const auto* in = reinterpret_cast<const LVITEMW*>(lParam);
      if (!in || in->iItem < 0 || in->iItem >= count) return FALSE;
      applyItem(state->items[static_cast<size_t>(in->iItem)], *in);
      invalidate(window, *state);
      return TRUE;
    }
    case LVM_SETITEMSTATE: {
      const auto* in = reinterpret_cast<const LVITEMW*>(lParam);
      if (!in) return FALSE;
      // Minus one addresses every item; the parent is told only about those whose bits really
      // change.
      if (index == -1) {
        for (int i = 0; i < count; ++i) changeState(window, *state, i, in->state, in->stateMask);
        return TRUE;
      }
      if (index < 0 || index >= count) return FALSE;
      changeState(window, *state, index, in->state, in->stateMask);
      return TRUE;
    }
    case LVM_GETITEMSTATE:
      if (index < 0 || index >= count) return 0;
      return state->items[static_cast<size_t>(index)].state & static_cast<UINT>(lParam);
    case LVM_GETNEXTITEM:
      return nextItem(*state, index, LOWORD(lParam));
    case LVM_FINDITEMW: {
      const auto* find = reinterpret_cast<const LVFINDINFOW*>(lParam);
      return find ? findItem(window, *state, index, *find) : -1;
    }
    case LVM_SETITEMTEXTW: {
      auto* in = reinterpret_cast<const LVITEMW*>(lParam);
      if (!in || index < 0 || index >= count || in->iSubItem < 0) return FALSE;
      setText(state->items[static_cast<size_t>(index)], in->iSubItem, in->pszText);
      invalidate(window, *state);
      return TRUE;
    }
    case LVM_GETITEMTEXTW: {
      auto* out = reinterpret_cast<LVITEMW*>(lParam);
      if (!out || index < 0 || index >= count) return 0;
      return copyItemText(state->items[static_cast<size_t>(index)], *out);
    }
    case LVM_INSERTCOLUMNW: {
      const auto* in = reinterpret_cast<const LVCOLUMNW*>(lParam);
      if (!in || index < 0) return -1;
      const int at = std::min(index, static_cast<int>(state->columns.size()));
      Column column;
      // The default ties the column to the sub-item of its own position. It is set first so that a
      // sub-item named in the message wins.
      column.subItem = at;
      applyColumn(column, *in);
      state->columns.insert(state->columns.begin() + at, std::move(column));
      invalidate(window, *state);
      return at;
    }
    case LVM_DELETECOLUMN:
      if (index < 0 || index >= static_cast<int>(state->columns.size())) return FALSE;
      // The items keep their sub-item texts, and the remaining columns go on showing theirs, bound
      // by subItem. Without a last column the view falls back to plain rows.
      state->columns.erase(state->columns.begin() + index);
      setScroll(window, *state, state->scroll);
      invalidate(window, *state);
      return TRUE;
    case LVM_GETCOLUMNW: {
      auto* out = reinterpret_cast<LVCOLUMNW*>(lParam);
      if (!out || index < 0 || index >= static_cast<int>(state->columns.size())) return FALSE;
      const Column& column = state->columns[static_cast<size_t>(index)];
      if (out->mask & LVCF_FMT) out->fmt = column.format;
      if (out->mask & LVCF_WIDTH) out->cx = column.width;
      if (out->mask & LVCF_SUBITEM) out->iSubItem = column.subItem;
      if ((out->mask & LVCF_TEXT) && out->pszText && out->cchTextMax > 0) {
        const size_t n = std::min(column.text.size(), static_cast<size_t>(out->cchTextMax - 1));
        std::copy_n(column.text.data(), n, out->pszText);
        out->pszText[n] = 0;
      }
      return TRUE;
    }
    case LVM_SETCOLUMNW: {
      const auto* in = reinterpret_cast<const LVCOLUMNW*>(lParam);
      if (!in || index < 0 || index >= static_cast<int>(state->columns.size())) return FALSE;
      applyColumn(state->columns[static_cast<size_t>(index)], *in);
      invalidate(window, *state);
      return TRUE;
    }
    case LVM_GETCOLUMNWIDTH:
      if (index < 0 || index >= static_cast<int>(state->columns.size())) return 0;
      return state->columns[static_cast<size_t>(index)].width;
    case LVM_SETCOLUMNWIDTH: {
      if (index < 0 || index >= static_cast<int>(state->columns.size())) return FALSE;
      const auto column = static_cast<size_t>(index);
      // Read as a signed 16-bit value, since the two autosize requests are negative numbers.
      const int asked = static_cast<short>(LOWORD(lParam));
      int width = std::max(0, asked);
      if (asked == LVSCW_AUTOSIZE || asked == LVSCW_AUTOSIZE_USEHEADER) {
        width = autoWidth(window, *state, column, asked == LVSCW_AUTOSIZE_USEHEADER);
        if (asked == LVSCW_AUTOSIZE_USEHEADER && column + 1 == state->columns.size()) {
          // The last column reaches the list's right edge.
          int before = 0;
          for (size_t c = 0; c < column; ++c) before += state->columns[c].width;
          // Columns of 60 and 60 before it in a list 227 wide leave 107, so a text width of 50 is
          // widened to 107; a wider text keeps its own width.
          width = std::max(width, layoutOf(window, *state).width - before);
        }
      }
      state->columns[column].width = width;
      invalidate(window, *state);
      return TRUE;
    }
    case LVM_GETTOPINDEX: {
      if (count == 0) return 0;
      const Layout layout = layoutOf(window, *state);
      // A row partly scrolled out still counts as the top one: a scroll of 130 with 56-pixel rows
      // of 3 gives row 2 and item 6.
      return std::min(count - 1, (state->scroll / layout.cellHeight) * layout.columns);
    }
    case WM_VSCROLL: {
      // The steps below need no range checks, because setScroll clamps them. A line is one row, a
      // page is the height the rows are shown in.
      const Layout layout = layoutOf(window, *state);
      switch (LOWORD(wParam)) {
        case SB_LINEUP:
          setScroll(window, *state, state->scroll - layout.cellHeight);
          break;
        case SB_LINEDOWN:
          setScroll(window, *state, state->scroll + layout.cellHeight);
          break;
        case SB_PAGEUP:
          setScroll(window, *state, state->scroll - layout.viewport);
          break;
        case SB_PAGEDOWN:
          setScroll(window, *state, state->scroll + layout.viewport);
          break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
          // The bar's range was set in pixels by syncScrollBar, so the thumb's position is the
          // scroll itself.
          setScroll(window, *state, static_cast<int>(HIWORD(wParam)));
          break;
        case SB_TOP:
          setScroll(window, *state, 0);
          break;
        case SB_BOTTOM:
          setScroll(window, *state, maxScroll(layout, *state));
          break;
        default:
          break;
      }
      return 0;
    }
    case LVM_ENSUREVISIBLE:
      if (index < 0 || index >= count) return FALSE;
      ensureVisible(window, *state, index);
      return TRUE;
    case LVM_GETITEMRECT: {
      auto* rect = reinterpret_cast<RECT*>(lParam);
      if (!rect || index < 0 || index >= count) return FALSE;
      *rect = itemRect(layoutOf(window, *state), *state, index);
      return TRUE;
    }
    case LVM_SETIMAGELIST: {
      HIMAGELIST& slot = wParam == LVSIL_SMALL ? state->small : state->normal;
      HIMAGELIST previous = slot;
      slot = reinterpret_cast<HIMAGELIST>(lParam);
      // Images of another size change the cell size, and with it how far the list can scroll.
      setScroll(window, *state, state->scroll);
      invalidate(window, *state);
      return reinterpret_cast<LRESULT>(previous);
    }

    case WM_LBUTTONDOWN: {
      SetFocus(window);
      // Capture brings in the moves and the release even when the stylus leaves the window, so a
      // press always finds its end here.
      SetCapture(window);
      state->down = true;
      state->dragging = false;
      state->held = false;
      state->downAt = pointOf(lParam);
      state->scrollAtDown = state->scroll;
      // Looked up before selectOnly, which may scroll a half-hidden item into view and put another
      // one under the same point.
      state->pressed = hitTest(window, *state, state->downAt);
      // A press on an empty place keeps the selection and starts no hold, but can still turn into
      // a drag.
      if (state->pressed >= 0) {
        selectOnly(window, state, state->pressed);
        SetTimer(window, kHoldTimer, kListHoldMilliseconds, nullptr);
      }
      return 0;
    }
    case WM_MOUSEMOVE: {
      if (!state->down) return 0;
      const POINT at = pointOf(lParam);
      // Only vertical movement counts. From 100, a move to 106 is still a tap and 107 starts a
      // drag; from then on it stays one until release, even back at the start.
      if (!state->dragging && std::abs(at.y - state->downAt.y) > kDragSlop) {
        state->dragging = true;
        KillTimer(window, kHoldTimer);
      }
      // The content follows the stylus: down at 200 with a scroll of 50, now at 170, gives 50 + 30
      // = 80.
      if (state->dragging) setScroll(window, *state, state->scrollAtDown - (at.y - state->downAt.y));
      return 0;
    }
    case WM_TIMER:
      if (wParam != kHoldTimer) break;
      // Windows timers repeat, and one press may be a hold only once.
      KillTimer(window, kHoldTimer);
      if (state->down && !state->dragging && state->pressed >= 0) {
        // Set before the parent is asked, because it may run a menu in there and the release can
        // arrive before the call returns.
        state->held = true;
        NMHDR gesture{};
        gesture.code = NM_RECOGNIZEGESTURE;
        // Zero means the parent did not take the gesture. It may also have destroyed the list
        // while answering, so the window is checked before it is used again.
        if (notify(window, gesture) == 0 && IsWindow(window)) {
          // WM_CONTEXTMENU carries screen coordinates, while the stored point is relative to the
          // client area.
          POINT screen = state->downAt;
          ClientToScreen(window, &screen);
          SendMessageW(GetParent(window), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window),
                       MAKELPARAM(screen.x, screen.y));
        }
      }
      return 0;
    case WM_LBUTTONUP: {
      if (!state->down) return 0;
      // The press is over before anyone is notified, so a stray move or timer message during the
      // calls below does nothing.
      state->down = false;
      KillTimer(window, kHoldTimer);
      ReleaseCapture();
      const POINT at = pointOf(lParam);
      // Copied, since the parent may clear the list, and the field with it, while it handles the
      // click.
      const int pressed = state->pressed;
      // A tap must end on the item it began on, without a drag or a hold between. A match from
      // hitTest also proves that the index is still in range for the next line.
      if (state->dragging || state->held || pressed < 0 || hitTest(window, *state, at) != pressed) return 0;
      const LPARAM param = state->items[static_cast<size_t>(pressed)].param;
      notifyItem(window, NM_CLICK, pressed, at, param);
      if (IsWindow(window)) activate(window, state, pressed, at);
      return 0;
    }
    case WM_KEYDOWN: {
      NMLVKEYDOWN key{};
      key.hdr.code = LVN_KEYDOWN;
      key.wVKey = static_cast<WORD>(wParam);
      key.flags = static_cast<UINT>(HIWORD(lParam));
      notify(window, key.hdr);
      if (!IsWindow(window)) return 0;
      // Layout and current item are read after the notification, so they reflect what the parent
      // did to the list.
      const Layout layout = layoutOf(window, *state);
      const int current = focusedItem(*state);
      int next = current;
      switch (wParam) {
        case VK_LEFT:
          // These steps may leave the range on purpose; the clamp at the end catches them. Left
          // with no current item gives -2 and so selects item 0.
          next = current - 1;
          break;
        case VK_RIGHT:
          next = current + 1;
          break;
        case VK_UP:
          next = current - layout.columns;
          break;
        case VK_DOWN:
          // With no current item, down starts at the first one; adding the columns to -1 would
          // land in the middle of the first row.
          next = current < 0 ? 0 : current + layout.columns;
          break;
        case VK_RETURN:
          // A key has no place on the screen, so the parent gets the point 0, 0.
          if (current >= 0) activate(window, state, current, POINT{0, 0});
          return 0;
        default:
          return DefWindowProcW(window, message, wParam, lParam);
      }
      // The parent may have changed the items while it heard of the key.
      const int items = static_cast<int>(state->items.size());
      // Down from item 6 of 8 in 3 columns asks for 9 and ends on 7; up from item 1 asks for -2
      // and ends on 0. An empty list selects nothing.
      if (items > 0 && next != current) selectOnly(window, state, std::clamp(next, 0, items - 1));
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace kelo::commctl
