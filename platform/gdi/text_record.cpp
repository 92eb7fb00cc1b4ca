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
  if (ink.empty()) return;
  int left = ink[0].x, top = ink[0].y, right = ink[0].x, bottom = ink[0].y;
  for (const TextPoint& p : ink) {
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  inkBox = TextBox{left, top, right + 1, bottom + 1};
}

uint64_t newTextGroup() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

std::vector<float> glyphsShown(const TextRecord& record, int width, int height, const PixelReader& read) {
  return glyphsShownBy(record, width, height, read);
}

namespace {

// The characters of an older text that a new one's drawn letters mostly cover
// are gone, whatever of their pixels those letters happen to share (a text over
// another, the passes of an outlined text). Letters a clip left out of the new
// text, wholly or in part, wipe nothing: a repaint of part of a line leaves the
// rest of the old one. Calls wipe(i) for each such glyph i of old.
template <class Wipe>
void forCoveredGlyphs(const TextRecord& old, const TextRecord& fresh, Wipe&& wipe) {
  if (meet(old.inkBox, fresh.inkBox).empty()) return;
  for (size_t i = 0; i < old.glyphs.size(); ++i) {
    const TextGlyph& glyph = old.glyphs[i];
    if (glyph.inkEnd == glyph.inkBegin && glyph.reached == 0) continue;
    int64_t covered = 0;
    for (const TextGlyph& drawn : fresh.glyphs)
      if (drawn.inkEnd > drawn.inkBegin && drawn.reached >= 1) covered += meet(glyph.cell, drawn.cell).area();
    if (covered == 0 || covered * 2 < glyph.cell.area()) continue;
    wipe(i);
  }
}

void wipeGlyph(TextRecord& record, size_t i) {
  record.glyphs[i].reached = 0;
  record.glyphs[i].inkEnd = record.glyphs[i].inkBegin;
}

bool anyInked(const TextRecord& record) {
  return std::any_of(record.glyphs.begin(), record.glyphs.end(),
                     [](const TextGlyph& g) { return g.inkEnd > g.inkBegin; });
}

}  // namespace

void placeText(std::vector<TextRecord>& records, TextRecord record) {
  for (TextRecord& old : records) forCoveredGlyphs(old, record, [&](size_t i) { wipeGlyph(old, i); });
  std::erase_if(records, [](const TextRecord& old) { return !anyInked(old); });
  records.push_back(std::move(record));
}

void TextRecords::add(TextRecord record, const Surface& surface) {
  settle(surface);
  place(std::move(record), surface);
}

void TextRecords::settle(const Surface& surface) {
  if (copies_.empty()) return;
  const auto read = [&surface](int x, int y) -> std::optional<uint32_t> { return surface.pixel(x, y); };
  std::vector<TextRecord> carried = copies_.carried(surface.format(), surface.width(), surface.height(), read, true);
  copies_.clear();
  for (TextRecord& record : carried) place(std::move(record), surface);
}

void TextRecords::place(TextRecord record, const Surface& surface) {
  // As placeText, on shared records: a wiped one is replaced by a changed copy.
  for (SharedText& old : records_) {
    std::shared_ptr<TextRecord> changed;
    forCoveredGlyphs(*old, record, [&](size_t i) {
      if (!changed) changed = std::make_shared<TextRecord>(*old);
      wipeGlyph(*changed, i);
    });
    if (changed) old = std::move(changed);
  }
  std::erase_if(records_, [](const SharedText& old) { return !anyInked(*old); });
  records_.push_back(std::make_shared<const TextRecord>(std::move(record)));
  if (records_.size() < kPruneFrom) return;
  const auto read = [&surface](int x, int y) -> std::optional<uint32_t> { return surface.pixel(x, y); };
  std::erase_if(records_, [&](const SharedText& old) {
    return !shows(glyphsShownBy(*old, surface.width(), surface.height(), read));
  });
  if (records_.size() > kMostRecords)
    records_.erase(records_.begin(), records_.begin() + static_cast<ptrdiff_t>(records_.size() - kMostRecords));
}

std::vector<TextRecord> liveTexts(const Surface& surface) {
  std::vector<TextRecord> live;
  surface.texts().settle(surface);
  if (surface.texts().all().empty()) return live;
  const auto read = [&surface](int x, int y) -> std::optional<uint32_t> { return surface.pixel(x, y); };
  for (const SharedText& shared : surface.texts().all()) {
    const TextRecord& record = *shared;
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

namespace {

// Where a pixel of a source of w x h goes under a turn counter-clockwise.
TextPoint turnPoint(int degrees, TextPoint p, int w, int h) {
  switch (degrees) {
    case 90: return TextPoint{p.y, w - 1 - p.x};
    case 180: return TextPoint{w - 1 - p.x, h - 1 - p.y};
    case 270: return TextPoint{h - 1 - p.y, p.x};
    default: return p;
  }
}

// A record as it lies on a destination under a turn: all its pixels, in the
// destination's colour.
TextRecord turnedRecord(const TextRecord& record, int degrees, int w, int h, uint32_t native) {
  TextRecord moved = record;
  moved.native = native;
  moved.turn = (record.turn + degrees) % 360;
  for (TextPoint& p : moved.ink) p = turnPoint(degrees, p, w, h);
  for (TextGlyph& glyph : moved.glyphs) {
    if (glyph.cell.empty()) continue;
    const TextPoint a = turnPoint(degrees, TextPoint{glyph.cell.left, glyph.cell.top}, w, h);
    const TextPoint b = turnPoint(degrees, TextPoint{glyph.cell.right - 1, glyph.cell.bottom - 1}, w, h);
    glyph.cell = TextBox{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1, std::max(a.y, b.y) + 1};
  }
  moved.updateInkBox();
  return moved;
}

// Keeps of a turned record the pixels that arrived with its colour, its glyphs'
// reached parts scaled by what did.
void keepArrived(TextRecord& moved, const TextRecord& record, int destWidth, int destHeight, const PixelReader& read) {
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
      if (value && *value == moved.native) moved.ink.push_back(d);
    }
    to.inkEnd = static_cast<uint32_t>(moved.ink.size());
    if (end > begin)
      to.reached = record.glyphs[i].reached * static_cast<float>(to.inkEnd - to.inkBegin) / static_cast<float>(end - begin);
  }
  moved.updateInkBox();
}

int singleTurn(unsigned turns) {
  for (int k = 0; k < 4; ++k)
    if (turns == (1u << k)) return 90 * k;
  return -1;
}

bool sameRecord(const TextRecord& a, const TextRecord& b) {
  auto sameBox = [](const TextBox& p, const TextBox& q) {
    return p.left == q.left && p.top == q.top && p.right == q.right && p.bottom == q.bottom;
  };
  if (a.native != b.native || a.turn != b.turn || a.glyphs.size() != b.glyphs.size() || a.ink.size() != b.ink.size() ||
      !sameBox(a.inkBox, b.inkBox))
    return false;
  for (size_t i = 0; i < a.glyphs.size(); ++i) {
    const TextGlyph& g = a.glyphs[i];
    const TextGlyph& h = b.glyphs[i];
    if (g.character != h.character || g.reached != h.reached || g.inkBegin != h.inkBegin || g.inkEnd != h.inkEnd ||
        !sameBox(g.cell, h.cell))
      return false;
  }
  return std::equal(a.ink.begin(), a.ink.end(), b.ink.begin(),
                    [](const TextPoint& p, const TextPoint& q) { return p.x == q.x && p.y == q.y; });
}

// Copies a program makes of this many sources are followed; records its
// sources lost are kept up to this many.
constexpr size_t kMostCopies = 8;
constexpr size_t kMostLeft = 64;
// A snapshot samples the letters of up to this many records, this many
// pixels of each (and the pixels beside them).
constexpr int kSampledRecords = 8;
constexpr size_t kSampledInk = 4;

}  // namespace

unsigned candidateTurns(int sourceWidth, int sourceHeight, int destWidth, int destHeight) {
  unsigned turns = 0;
  if (sourceWidth == destWidth && sourceHeight == destHeight) turns |= turnBit(0) | turnBit(180);
  if (sourceWidth == destHeight && sourceHeight == destWidth) turns |= turnBit(90) | turnBit(270);
  return turns;
}

TextSnapshot snapshotTexts(const Surface& surface) {
  TextSnapshot snapshot;
  snapshot.format = surface.format();
  snapshot.width = surface.width();
  snapshot.height = surface.height();
  surface.texts().settle(surface);
  snapshot.records = surface.texts().all();
  auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < surface.width() && y < surface.height(); };
  // The newest records' letters that still show here, and what lies beside them.
  int sampled = 0;
  for (auto it = snapshot.records.rbegin(); it != snapshot.records.rend() && sampled < kSampledRecords; ++it) {
    const TextRecord& record = **it;
    if (record.ink.empty()) continue;
    const size_t step = std::max<size_t>(1, record.ink.size() / kSampledInk);
    bool any = false;
    for (size_t k = step / 2; k < record.ink.size(); k += step) {
      const TextPoint p = record.ink[k];
      if (!inside(p.x, p.y) || surface.pixel(p.x, p.y) != record.native) continue;
      any = true;
      snapshot.samples.push_back(TextSample{p, record.native, true});
      static constexpr int kSides[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
      for (const auto& side : kSides) {
        const int x = p.x + side[0], y = p.y + side[1];
        if (inside(x, y) && surface.pixel(x, y) != record.native)
          snapshot.samples.push_back(TextSample{TextPoint{x, y}, record.native, false});
      }
    }
    sampled += any;
  }
  return snapshot;
}

unsigned copyTurns(const TextSnapshot& snapshot, PixelFormat destFormat, int destWidth, int destHeight,
                   const PixelReader& read) {
  const unsigned candidates = candidateTurns(snapshot.width, snapshot.height, destWidth, destHeight);
  if (snapshot.samples.empty()) return candidates;
  // A turn gets the samples that arrived as they were: a letter's pixel in its
  // colour, one beside it in another (or none).
  size_t best = 0, second = 0;
  int bestTurn = -1;
  for (int degrees = 0; degrees < 360; degrees += 90) {
    if (!(candidates & turnBit(degrees))) continue;
    size_t count = 0;
    for (const TextSample& sample : snapshot.samples) {
      const TextPoint d = turnPoint(degrees, sample.at, snapshot.width, snapshot.height);
      if (d.x < 0 || d.y < 0 || d.x >= destWidth || d.y >= destHeight) continue;
      const auto value = read(d.x, d.y);
      const bool colour = value && *value == converted(snapshot.format, destFormat, sample.native);
      count += colour == sample.ink;
    }
    if (count > best) {
      second = best;
      best = count;
      bestTurn = degrees;
    } else if (count > second) {
      second = count;
    }
  }
  const size_t n = snapshot.samples.size();
  if (bestTurn >= 0 && best * 4 >= n * 3 && (best - second) * 5 >= n) return turnBit(bestTurn);
  return candidates;
}

std::vector<TextRecord> carryTurnedTexts(std::span<const SharedText> records, PixelFormat sourceFormat, int sourceWidth,
                                         int sourceHeight, unsigned turns, PixelFormat destFormat, int destWidth,
                                         int destHeight, const PixelReader& read, bool onlyShown) {
  turns &= candidateTurns(sourceWidth, sourceHeight, destWidth, destHeight);
  std::vector<TextRecord> carried;
  if (!turns) return carried;
  const int known = singleTurn(turns);
  for (const SharedText& shared : records) {
    const TextRecord& record = *shared;
    if (record.ink.empty()) continue;
    const uint32_t expected = converted(sourceFormat, destFormat, record.native);
    std::optional<TextRecord> best;
    if (known >= 0) {
      best = turnedRecord(record, known, sourceWidth, sourceHeight, expected);
    } else {
      // A few of its pixels rule out a turn under which it did not arrive. Of
      // the others, the turn is the one under which its letters show as
      // letters: the text's colour where its glyphs' pixels went, another round
      // them. Pixels of the colour alone do not tell it: the wrong turn may put
      // a dark text on a dark area (the hole the preview shows through).
      const size_t step = std::max<size_t>(1, record.ink.size() / 24);
      const size_t samples = (record.ink.size() + step - 1) / step;
      float bestScore = 0;
      for (int degrees = 0; degrees < 360; degrees += 90) {
        if (!(turns & turnBit(degrees))) continue;
        size_t count = 0;
        for (size_t k = 0; k < record.ink.size(); k += step) {
          const TextPoint d = turnPoint(degrees, record.ink[k], sourceWidth, sourceHeight);
          if (d.x < 0 || d.y < 0 || d.x >= destWidth || d.y >= destHeight) continue;
          const auto value = read(d.x, d.y);
          count += value && *value == expected;
        }
        if (static_cast<float>(count) < kCarriedPart * static_cast<float>(samples)) continue;
        TextRecord moved = turnedRecord(record, degrees, sourceWidth, sourceHeight, expected);
        float score = 0;
        for (float part : glyphsShownBy(moved, destWidth, destHeight, read)) score += std::max(part, 0.0f);
        if (score > bestScore) {
          best = std::move(moved);
          bestScore = score;
        }
      }
    }
    if (!best) continue;
    TextRecord moved = std::move(*best);
    keepArrived(moved, record, destWidth, destHeight, read);
    if (moved.ink.empty()) continue;
    // Without the turn told, most of it must have arrived to count as carried.
    if (known < 0 && static_cast<float>(moved.ink.size()) < kCarriedPart * static_cast<float>(record.ink.size()))
      continue;
    if (onlyShown && !shows(glyphsShownBy(moved, destWidth, destHeight, read))) continue;
    carried.push_back(std::move(moved));
  }
  return carried;
}

void CopiedTexts::copied(const void* source, TextSnapshot snapshot, unsigned turns) {
  snapshot.samples.clear();
  snapshot.samples.shrink_to_fit();
  const auto it = std::find_if(copies_.begin(), copies_.end(), [&](const Copy& c) { return c.source == source; });
  if (it != copies_.end()) {
    const Copy& before = *it;
    const bool sameSize = before.texts.width == snapshot.width && before.texts.height == snapshot.height &&
                          before.texts.format == snapshot.format;
    // A program keeps its turn: samples that do not tell it leave the one told before.
    if (sameSize && singleTurn(turns) < 0 && singleTurn(before.turns) >= 0 && (turns & before.turns)) turns = before.turns;
    if (before.texts.records != snapshot.records) {
      std::vector<const TextRecord*> now;
      now.reserve(snapshot.records.size());
      for (const SharedText& record : snapshot.records) now.push_back(record.get());
      std::sort(now.begin(), now.end());
      for (const SharedText& record : before.texts.records) {
        if (std::binary_search(now.begin(), now.end(), record.get())) continue;
        // One drawn again the same at the same place is the newer one.
        const bool again = sameSize && turns == before.turns &&
                           std::any_of(snapshot.records.begin(), snapshot.records.end(),
                                       [&](const SharedText& fresh) { return sameRecord(*fresh, *record); });
        if (!again) left_.push_back(Left{record, before.texts.format, before.texts.width, before.texts.height, before.turns});
      }
    }
    copies_.erase(it);
  }
  // A source without texts takes no place among those followed (a program
  // unlocks many surfaces that hold none).
  if (!snapshot.records.empty()) copies_.push_back(Copy{source, std::move(snapshot), turns});
  if (copies_.size() > kMostCopies) {
    const Copy& oldest = copies_.front();
    for (const SharedText& record : oldest.texts.records)
      left_.push_back(Left{record, oldest.texts.format, oldest.texts.width, oldest.texts.height, oldest.turns});
    copies_.erase(copies_.begin());
  }
  if (left_.size() > kMostLeft)
    left_.erase(left_.begin(), left_.begin() + static_cast<ptrdiff_t>(left_.size() - kMostLeft));
}

void CopiedTexts::clear() {
  copies_.clear();
  left_.clear();
}

std::vector<TextRecord> CopiedTexts::carried(PixelFormat destFormat, int destWidth, int destHeight,
                                             const PixelReader& read, bool onlyShown) const {
  std::vector<TextRecord> texts;
  for (const Left& left : left_)
    for (TextRecord& record : carryTurnedTexts(std::span(&left.record, 1), left.format, left.width, left.height,
                                               left.turns, destFormat, destWidth, destHeight, read, onlyShown))
      placeText(texts, std::move(record));
  for (const Copy& copy : copies_)
    for (TextRecord& record : carryTurnedTexts(copy.texts.records, copy.texts.format, copy.texts.width,
                                               copy.texts.height, copy.turns, destFormat, destWidth, destHeight, read,
                                               onlyShown))
      placeText(texts, std::move(record));
  return texts;
}

}  // namespace kelo::gdi
