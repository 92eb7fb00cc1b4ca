#include "gdi/text_record.h"

#include <algorithm>
#include <atomic>
#include <limits>

namespace kelo::gdi {

namespace {

// Older records are dropped past this many, first those that show no more.
constexpr size_t kPruneFrom = 48;
constexpr size_t kMostRecords = 256;
// A copy made by a program counts as carrying a text when this part of its
// pixels arrived.
constexpr float kCarriedPart = 0.6f;

bool shows(const std::vector<float>& shown) {
  return std::any_of(shown.begin(), shown.end(), [](float part) { return part >= kGlyphShown; });
}

uint32_t converted(PixelFormat from, PixelFormat to, uint32_t native) {
  return from == to ? native : toNative(to, fromNative(from, native));
}

}  // namespace

TextBox unite(const TextBox& a, const TextBox& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return TextBox{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                 std::max(a.bottom, b.bottom)};
}

TextBox meet(const TextBox& a, const TextBox& b) {
  TextBox box{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
  return box.empty() ? TextBox{} : box;
}

std::u32string TextRecord::text() const {
  std::u32string out;
  out.reserve(glyphs.size());
  for (const TextGlyph& glyph : glyphs) out.push_back(glyph.character);
  return out;
}

void TextRecord::updateInkBox() {
  inkBox = TextBox{};
  for (const TextPoint& p : ink) inkBox = unite(inkBox, TextBox{p.x, p.y, p.x + 1, p.y + 1});
}

uint64_t newTextGroup() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

std::vector<float> glyphsShown(const TextRecord& record, int width, int height, const PixelReader& read) {
  return glyphsShownBy(record, width, height, read);
}

void placeText(std::vector<TextRecord>& records, TextRecord record) {
  // The characters of older texts that the new one's drawn letters mostly
  // cover are gone, whatever of their pixels those letters happen to share (a
  // text over another, the passes of an outlined text). Letters a clip left
  // out of the new text, wholly or in part, wipe nothing: a repaint of part of
  // a line leaves the rest of the old one.
  for (TextRecord& old : records) {
    if (meet(old.inkBox, record.inkBox).empty()) continue;
    for (TextGlyph& glyph : old.glyphs) {
      int64_t covered = 0;
      for (const TextGlyph& fresh : record.glyphs)
        if (fresh.inkEnd > fresh.inkBegin && fresh.reached >= 1) covered += meet(glyph.cell, fresh.cell).area();
      if (covered == 0 || covered * 2 < glyph.cell.area()) continue;
      glyph.reached = 0;
      glyph.inkEnd = glyph.inkBegin;
    }
  }
  std::erase_if(records, [](const TextRecord& old) {
    return std::none_of(old.glyphs.begin(), old.glyphs.end(), [](const TextGlyph& g) { return g.inkEnd > g.inkBegin; });
  });
  records.push_back(std::move(record));
}

void TextRecords::add(TextRecord record, const Surface& surface) {
  placeText(records_, std::move(record));
  if (records_.size() < kPruneFrom) return;
  const auto read = [&surface](int x, int y) -> std::optional<uint32_t> { return surface.pixel(x, y); };
  std::erase_if(records_, [&](const TextRecord& old) {
    return !shows(glyphsShownBy(old, surface.width(), surface.height(), read));
  });
  if (records_.size() > kMostRecords)
    records_.erase(records_.begin(), records_.begin() + static_cast<ptrdiff_t>(records_.size() - kMostRecords));
}

std::vector<TextRecord> liveTexts(const Surface& surface) {
  std::vector<TextRecord> live;
  if (surface.texts().all().empty()) return live;
  const auto read = [&surface](int x, int y) -> std::optional<uint32_t> { return surface.pixel(x, y); };
  for (const TextRecord& record : surface.texts().all()) {
    const std::vector<float> shown = glyphsShownBy(record, surface.width(), surface.height(), read);
    if (!shows(shown)) continue;
    // The same record with the glyphs' pixels that still hold the colour.
    TextRecord kept = record;
    kept.ink.clear();
    for (size_t i = 0; i < record.glyphs.size(); ++i) {
      TextGlyph& glyph = kept.glyphs[i];
      const uint32_t begin = static_cast<uint32_t>(kept.ink.size());
      if (shown[i] > 0) {
        for (uint32_t k = record.glyphs[i].inkBegin; k < record.glyphs[i].inkEnd; ++k) {
          const TextPoint& p = record.ink[k];
          if (p.x >= 0 && p.y >= 0 && p.x < surface.width() && p.y < surface.height() &&
              surface.pixel(p.x, p.y) == record.native)
            kept.ink.push_back(p);
        }
      }
      glyph.inkBegin = begin;
      glyph.inkEnd = static_cast<uint32_t>(kept.ink.size());
      if (shown[i] >= 0) glyph.reached = shown[i];
    }
    kept.updateInkBox();
    live.push_back(std::move(kept));
  }
  return live;
}

void addTexts(Surface& surface, std::vector<TextRecord> records) {
  for (TextRecord& record : records) surface.texts().add(std::move(record), surface);
}

void carryTexts(const std::vector<TextRecord>& live, PixelFormat sourceFormat, Surface& dest, const TextBox& area,
                std::span<const int> columns, std::span<const int> rows) {
  // The source columns and rows the copy read.
  TextBox read{std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), std::numeric_limits<int>::min(),
               std::numeric_limits<int>::min()};
  for (int c : columns)
    if (c >= 0) read.left = std::min(read.left, c), read.right = std::max(read.right, c + 1);
  for (int r : rows)
    if (r >= 0) read.top = std::min(read.top, r), read.bottom = std::max(read.bottom, r + 1);
  if (read.empty()) return;
  std::vector<TextRecord> carried;
  for (const TextRecord& record : live) {
    const TextBox bounds = meet(detail::recordBounds(record), read);
    if (bounds.empty()) continue;
    // The destination columns and rows each source column and row went to.
    std::vector<std::vector<int>> columnsOf(static_cast<size_t>(bounds.right - bounds.left));
    std::vector<std::vector<int>> rowsOf(static_cast<size_t>(bounds.bottom - bounds.top));
    bool any = false;
    for (size_t c = 0; c < columns.size(); ++c)
      if (columns[c] >= bounds.left && columns[c] < bounds.right) {
        columnsOf[static_cast<size_t>(columns[c] - bounds.left)].push_back(area.left + static_cast<int>(c));
        any = true;
      }
    if (!any) continue;
    any = false;
    for (size_t r = 0; r < rows.size(); ++r)
      if (rows[r] >= bounds.top && rows[r] < bounds.bottom) {
        rowsOf[static_cast<size_t>(rows[r] - bounds.top)].push_back(area.top + static_cast<int>(r));
        any = true;
      }
    if (!any) continue;

    auto span = [](const std::vector<std::vector<int>>& of, int origin, int from, int to) {
      int low = std::numeric_limits<int>::max(), high = std::numeric_limits<int>::min();
      for (int s = std::max(from, origin); s < to && s - origin < static_cast<int>(of.size()); ++s)
        for (int d : of[static_cast<size_t>(s - origin)]) {
          low = std::min(low, d);
          high = std::max(high, d + 1);
        }
      return std::pair{low, high};
    };

    const uint32_t expected = converted(sourceFormat, dest.format(), record.native);
    TextRecord moved = record;
    moved.native = expected;
    moved.ink.clear();
    for (size_t i = 0; i < record.glyphs.size(); ++i) {
      const TextGlyph& glyph = record.glyphs[i];
      TextGlyph& to = moved.glyphs[i];
      to.inkBegin = static_cast<uint32_t>(moved.ink.size());
      uint32_t hit = 0;
      for (uint32_t k = glyph.inkBegin; k < glyph.inkEnd; ++k) {
        const TextPoint& p = record.ink[k];
        if (p.x < bounds.left || p.x >= bounds.right || p.y < bounds.top || p.y >= bounds.bottom) continue;
        bool arrived = false;
        for (int y : rowsOf[static_cast<size_t>(p.y - bounds.top)])
          for (int x : columnsOf[static_cast<size_t>(p.x - bounds.left)])
            if (dest.pixel(x, y) == expected) {
              moved.ink.push_back(TextPoint{x, y});
              arrived = true;
            }
        hit += arrived;
      }
      to.inkEnd = static_cast<uint32_t>(moved.ink.size());
      const uint32_t count = glyph.inkEnd - glyph.inkBegin;
      if (count > 0) to.reached = glyph.reached * static_cast<float>(hit) / static_cast<float>(count);
      const auto [left, right] = span(columnsOf, bounds.left, glyph.cell.left, glyph.cell.right);
      const auto [top, bottom] = span(rowsOf, bounds.top, glyph.cell.top, glyph.cell.bottom);
      to.cell = left < right && top < bottom ? TextBox{left, top, right, bottom} : TextBox{};
    }
    if (moved.ink.empty()) continue;
    moved.updateInkBox();
    carried.push_back(std::move(moved));
  }
  addTexts(dest, std::move(carried));
}

std::vector<TextRecord> carryTurnedTexts(const std::vector<TextRecord>& live, PixelFormat sourceFormat, int sourceWidth,
                                         int sourceHeight, PixelFormat destFormat, int destWidth, int destHeight,
                                         const PixelReader& read) {
  struct Turn {
    int degrees;  // counter-clockwise
    TextPoint (*map)(TextPoint p, int w, int h);
  };
  static constexpr Turn kStraight[] = {
      {0, [](TextPoint p, int, int) { return p; }},
      {180, [](TextPoint p, int w, int h) { return TextPoint{w - 1 - p.x, h - 1 - p.y}; }},
  };
  static constexpr Turn kQuarter[] = {
      {90, [](TextPoint p, int w, int) { return TextPoint{p.y, w - 1 - p.x}; }},
      {270, [](TextPoint p, int, int h) { return TextPoint{h - 1 - p.y, p.x}; }},
  };
  std::span<const Turn> turns;
  if (sourceWidth == destWidth && sourceHeight == destHeight) turns = kStraight;
  else if (sourceWidth == destHeight && sourceHeight == destWidth) turns = kQuarter;
  else return {};

  std::vector<TextRecord> carried;
  for (const TextRecord& record : live) {
    if (record.ink.empty()) continue;
    const uint32_t expected = converted(sourceFormat, destFormat, record.native);
    auto arrives = [&](const Turn& turn, TextPoint p) {
      const TextPoint d = turn.map(p, sourceWidth, sourceHeight);
      if (d.x < 0 || d.y < 0 || d.x >= destWidth || d.y >= destHeight) return false;
      const auto value = read(d.x, d.y);
      return value && *value == expected;
    };
    auto mapBox = [&](const Turn& turn, const TextBox& box) {
      if (box.empty()) return TextBox{};
      const TextPoint a = turn.map(TextPoint{box.left, box.top}, sourceWidth, sourceHeight);
      const TextPoint b = turn.map(TextPoint{box.right - 1, box.bottom - 1}, sourceWidth, sourceHeight);
      return TextBox{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1, std::max(a.y, b.y) + 1};
    };
    // The record as it lies on the destination under a turn, all its pixels.
    auto turned = [&](const Turn& turn) {
      TextRecord moved = record;
      moved.native = expected;
      moved.turn = (record.turn + turn.degrees) % 360;
      for (TextPoint& p : moved.ink) p = turn.map(p, sourceWidth, sourceHeight);
      for (TextGlyph& glyph : moved.glyphs) glyph.cell = mapBox(turn, glyph.cell);
      moved.updateInkBox();
      return moved;
    };
    // A few of its pixels rule out a turn under which it did not arrive. Of the
    // others, the turn is the one under which its letters show as letters: the
    // text's colour where its glyphs' pixels went, another round them. Pixels of
    // the colour alone do not tell it: the wrong turn may put a dark text on a
    // dark area (the hole the preview shows through).
    const size_t step = std::max<size_t>(1, record.ink.size() / 24);
    const size_t samples = (record.ink.size() + step - 1) / step;
    std::optional<TextRecord> best;
    float bestScore = 0;
    for (const Turn& turn : turns) {
      size_t count = 0;
      for (size_t k = 0; k < record.ink.size(); k += step) count += arrives(turn, record.ink[k]);
      if (static_cast<float>(count) < kCarriedPart * static_cast<float>(samples)) continue;
      TextRecord moved = turned(turn);
      float score = 0;
      for (float part : glyphsShownBy(moved, destWidth, destHeight, read)) score += std::max(part, 0.0f);
      if (score > bestScore) {
        best = std::move(moved);
        bestScore = score;
      }
    }
    if (!best) continue;
    // Of its pixels, those that arrived.
    TextRecord moved = std::move(*best);
    const std::vector<TextPoint> all = std::move(moved.ink);
    moved.ink.clear();
    for (size_t i = 0; i < moved.glyphs.size(); ++i) {
      TextGlyph& to = moved.glyphs[i];
      const uint32_t begin = to.inkBegin, end = to.inkEnd;
      to.inkBegin = static_cast<uint32_t>(moved.ink.size());
      for (uint32_t k = begin; k < end; ++k) {
        const TextPoint d = all[k];
        if (d.x < 0 || d.y < 0 || d.x >= destWidth || d.y >= destHeight) continue;
        const auto value = read(d.x, d.y);
        if (value && *value == expected) moved.ink.push_back(d);
      }
      to.inkEnd = static_cast<uint32_t>(moved.ink.size());
      if (end > begin)
        to.reached = record.glyphs[i].reached * static_cast<float>(to.inkEnd - to.inkBegin) / static_cast<float>(end - begin);
    }
    if (static_cast<float>(moved.ink.size()) < kCarriedPart * static_cast<float>(record.ink.size())) continue;
    moved.updateInkBox();
    carried.push_back(std::move(moved));
  }
  return carried;
}

}  // namespace kelo::gdi
