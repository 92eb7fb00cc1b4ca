/*
 * Takes a snapshot of the texts the panel shows and answers script queries from it. readScreen
 * builds a vector of lines and paragraphs; the finding and describing functions work on that
 * vector alone and keep no state between calls. Rows and neighbours are judged in reading
 * direction: viewOf turns a box upright for its reader, and rowNumbers groups the turned boxes.
 * Paragraphs can match a query but are not counted as rows; they take the row of their first line.
 */
#include "screen_text.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <numeric>

#include "strings/unicode.h"

namespace kelo::sim {

namespace {

// The top bits are repeated in the low ones so that full intensity stays full: 0x1F gives 0xF8 |
// 0x07 = 0xFF, where a plain shift would stop at 0xF8.
uint32_t rgbFrom565(uint16_t pixel) {
  const uint32_t r = (pixel >> 11) & 0x1F, g = (pixel >> 5) & 0x3F, b = pixel & 0x1F;
  return ((r << 3) | (r >> 2)) << 16 | ((g << 2) | (g >> 4)) << 8 | ((b << 3) | (b >> 2));
}

// The panel keeps 5, 6 and 5 bits: colours are compared as it shows them.
uint32_t asShown(uint32_t rgb) {
  // Cuts to 565 and widens again, the same way readScreen makes its colours, so both sides of a
  // comparison lose the same bits. FF8000 becomes FF8200: green 0x80 is kept as 32, and 32 widens
  // to 0x82.
  return rgbFrom565(static_cast<uint16_t>(((rgb >> 19) & 0x1F) << 11 | ((rgb >> 10) & 0x3F) << 5 | ((rgb >> 3) & 0x1F)));
}

// Goes through UTF-16 because toUtf8 takes that. Characters from U+10000 up need a surrogate pair:
// U+1F600 less 0x10000 is 0xF600, which gives D83D and DE00.
std::string utf8(const std::u32string& text) {
  std::u16string units;
  for (char32_t c : text) {
    if (c >= 0x10000) {
      units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(c));
    }
  }
  return toUtf8(units);
}

// A box in the coordinates of a user who reads text of that turn upright.
struct ViewBox {
  int top, bottom, left, right;
};

// Axes swap for the sideways turns, and an edge measured from the far side is subtracted from the
// panel's size, so that top < bottom and left < right still hold. With a panel 240 wide, a box
// from x 40 to 54 at turn 270 gets top 186 and bottom 200.
ViewBox viewOf(const RECT& b, int turn) {
  switch (turn) {
    case 90: return {b.left, b.right, kPanelHeight - b.bottom, kPanelHeight - b.top};
    case 180: return {kPanelHeight - b.bottom, kPanelHeight - b.top, kPanelWidth - b.right, kPanelWidth - b.left};
    case 270: return {kPanelWidth - b.right, kPanelWidth - b.left, b.top, b.bottom};
    default: return {b.top, b.bottom, b.left, b.right};
  }
}

bool sameBox(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The far edges are outside the area, so two areas that touch do not both claim a text. A text may
// stick out of the area as long as its centre is inside.
bool centreIn(const RECT& box, const TextArea& area) {
  const int x = (box.left + box.right) / 2, y = (box.top + box.bottom) / 2;
  return x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height;
}

// "*" matches any run of characters, everything else itself.
bool matches(std::string_view pattern, std::string_view text) {
  // The whole text must match, byte for byte and with case. On a mismatch the last star swallows
  // one more character and matching resumes after it; going back to the last star is enough. "a*c"
  // on "abcc" first stops at the inner c, then retries and ends on the last one.
  size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Row numbers (from 1) of the lines, each line of the view holding the texts
// whose middle lies within it.
std::vector<int> rowNumbers(const std::vector<const ScreenText*>& lines) {
  // Sorting an index vector leaves the input alone, so the result lines up with `lines`, entry for
  // entry. Order is by top edge, then left.
  std::vector<size_t> order(lines.size());
  std::iota(order.begin(), order.end(), 0);
  std::vector<ViewBox> views;
  for (const ScreenText* line : lines) views.push_back(viewOf(line->box, line->turn));
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return views[a].top != views[b].top ? views[a].top < views[b].top : views[a].left < views[b].left;
  });
  std::vector<int> rows(lines.size(), 0);
  int row = 0, bottom = -1;
  for (size_t i : order) {
    const int middle = (views[i].top + views[i].bottom) / 2;
    // A text whose middle is at or below the row's bottom opens a new row. After a box from 10 to
    // 24, one from 14 to 20 (middle 17) joins it, and one from 26 to 40 (middle 33) starts row 2.
    if (row == 0 || middle >= bottom) {
      ++row;
      bottom = views[i].bottom;
    } else {
      bottom = std::max(bottom, views[i].bottom);
    }
    rows[i] = row;
  }
  return rows;
}

// The row of `text` among the screen's lines of its turn inside the area; 0
// when its first line is not one of them. `count` gets the number of rows.
int rowOf(const std::vector<ScreenText>& screen, const ScreenText& text, const std::optional<TextArea>& area,
          int* count) {
  // Only texts of the same turn are compared, since view coordinates of different turns do not
  // share axes.
  std::vector<const ScreenText*> lines;
  for (const ScreenText& line : screen)
    if (!line.paragraph && line.turn == text.turn && (!area || centreIn(line.box, *area))) lines.push_back(&line);
  const std::vector<int> rows = rowNumbers(lines);
  *count = rows.empty() ? 0 : *std::max_element(rows.begin(), rows.end());
  // Lines are recognised by their box, which is how a paragraph finds its row through firstLine. A
  // paragraph whose centre is in the area but whose first line is not gets 0.
  for (size_t i = 0; i < lines.size(); ++i)
    if (sameBox(lines[i]->box, text.firstLine)) return rows[i];
  return 0;
}

std::string hex(uint32_t rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "%06X", rgb & 0xFFFFFF);
  return text;
}

// Whether `text` lies on the line of a text matching `label`, after it.
bool besideOne(const std::vector<ScreenText>& screen, const ScreenText& text, const std::string& label) {
  // Either middle may lie within the other's height, so a small label beside tall text still
  // counts as the same line. The label may hold "*" too. `text` must be an element of `screen`,
  // because it is told apart from the others by address.
  const ViewBox at = viewOf(text.box, text.turn);
  const int middle = (at.top + at.bottom) / 2;
  for (const ScreenText& other : screen) {
    if (other.paragraph || other.turn != text.turn || &other == &text || !matches(label, other.text)) continue;
    const ViewBox anchor = viewOf(other.box, other.turn);
    const int anchorMiddle = (anchor.top + anchor.bottom) / 2;
    const bool sameLine = (middle >= anchor.top && middle < anchor.bottom) ||
                          (anchorMiddle >= at.top && anchorMiddle < at.bottom);
    if (sameLine && at.left >= anchor.right) return true;
  }
  return false;
}

}  // namespace

std::vector<ScreenText> readScreen(const Panel& panel) {
  const std::vector<ShownText> shown = panel.shownTexts();
  std::vector<ScreenText> screen;
  // Lines are pushed in the order of `shown`, so one index serves both vectors in the grouping
  // below. Paragraphs must be appended after this loop.
  for (const ShownText& text : shown) {
    ScreenText line;
    line.text = utf8(text.text);
    line.box = text.box;
    line.turn = text.turn;
    line.colour = rgbFrom565(text.colour);
    line.background = rgbFrom565(text.background);
    line.firstLine = text.box;
    screen.push_back(std::move(line));
  }
  // Paragraphs: the shown lines of one call, in order, when none between is missing.
  std::map<uint64_t, std::vector<size_t>> groups;
  for (size_t i = 0; i < shown.size(); ++i) groups[shown[i].group].push_back(i);
  for (auto& [group, members] : groups) {
    if (members.size() < 2) continue;
    std::sort(members.begin(), members.end(), [&](size_t a, size_t b) { return shown[a].line < shown[b].line; });
    bool whole = true;
    for (size_t k = 1; k < members.size(); ++k)
      whole = whole && shown[members[k]].line == shown[members[k - 1]].line + 1 &&
              shown[members[k]].turn == shown[members[0]].turn;
    if (!whole) continue;
    // A copy of the first line, which supplies the turn, the colours and firstLine; text and box
    // then grow with the other lines.
    ScreenText paragraph = screen[members[0]];
    paragraph.paragraph = true;
    for (size_t k = 1; k < members.size(); ++k) {
      const ScreenText& line = screen[members[k]];
      paragraph.text += " " + line.text;
      paragraph.box = RECT{std::min(paragraph.box.left, line.box.left), std::min(paragraph.box.top, line.box.top),
                           std::max(paragraph.box.right, line.box.right),
                           std::max(paragraph.box.bottom, line.box.bottom)};
    }
    screen.push_back(std::move(paragraph));
  }
  return screen;
}

std::vector<FoundText> findTexts(const std::vector<ScreenText>& screen, const TextQuery& query) {
  std::vector<FoundText> found;
  for (const ScreenText& text : screen) {
    if (!matches(query.pattern, text.text)) continue;
    if (query.area && !centreIn(text.box, *query.area)) continue;
    if (query.colour && asShown(*query.colour) != text.colour) continue;
    if (query.background && asShown(*query.background) != text.background) continue;
    if (query.beside && !besideOne(screen, text, *query.beside)) continue;
    int rows = 0;
    const int row = rowOf(screen, text, query.area, &rows);
    // Negative rows count from the bottom: with 5 rows, row 5 gives 5 - 5 - 1 = -1 and row 4 gives
    // -2. Row 0 fails whichever row was asked for.
    if (query.row && (row == 0 || (*query.row > 0 ? row != *query.row : row - rows - 1 != *query.row))) continue;
    found.push_back(FoundText{text, row});
  }
  return found;
}

std::vector<FoundText> rowsOf(const std::vector<ScreenText>& screen) {
  std::vector<FoundText> all;
  for (const ScreenText& text : screen) {
    int rows = 0;
    all.push_back(FoundText{text, rowOf(screen, text, std::nullopt, &rows)});
  }
  return all;
}

// Box is printed as x, y, width and height, the form a query's "in" takes, so it can be copied
// into a script.
std::string describeText(const FoundText& found) {
  const ScreenText& t = found.text;
  return "\"" + t.text + "\" box " + std::to_string(t.box.left) + " " + std::to_string(t.box.top) + " " +
         std::to_string(t.box.right - t.box.left) + " " + std::to_string(t.box.bottom - t.box.top) + " turn " +
         std::to_string(t.turn) + " colour " + hex(t.colour) + " background " + hex(t.background) + " row " +
         std::to_string(found.row);
}

std::string describeQuery(const TextQuery& query) {
  std::string out = "\"" + query.pattern + "\"";
  if (query.area)
    out += " in " + std::to_string(query.area->x) + " " + std::to_string(query.area->y) + " " +
           std::to_string(query.area->width) + " " + std::to_string(query.area->height);
  if (query.row) out += " row " + std::to_string(*query.row);
  if (query.colour) out += " colour " + hex(*query.colour);
  if (query.background) out += " background " + hex(*query.background);
  if (query.beside) out += " beside \"" + *query.beside + "\"";
  return out;
}

// Searches again with the pattern alone, so a text that failed on its place, row, colour or
// neighbour is listed with its real values. Failing that, the screen's lines are listed, without
// paragraphs, which would repeat them.
std::string explainMissing(const std::vector<ScreenText>& screen, const TextQuery& query) {
  TextQuery anywhere;
  anywhere.pattern = query.pattern;
  std::vector<FoundText> elsewhere = findTexts(screen, anywhere);
  std::string out;
  constexpr size_t kMost = 24;
  if (!elsewhere.empty()) {
    out = "it is shown as ";
    for (size_t i = 0; i < elsewhere.size() && i < kMost; ++i) out += (i ? "; " : "") + describeText(elsewhere[i]);
    return out;
  }
  std::vector<FoundText> all = rowsOf(screen);
  std::erase_if(all, [](const FoundText& t) { return t.text.paragraph; });
  if (all.empty()) return "the screen shows no text";
  out = "the screen shows ";
  for (size_t i = 0; i < all.size() && i < kMost; ++i) out += (i ? "; " : "") + describeText(all[i]);
  if (all.size() > kMost) out += "; ...";
  return out;
}

}  // namespace kelo::sim
