// Text: DrawTextW, ExtTextOutW and the measuring calls. Glyphs come from the
// DC's font engine in monochrome and are written in the text colour only, so a
// text never brings a colour onto the surface that the DC was not given.
//
// A turned font (escapement 900, 2700, ...) turns the whole text cell about the
// reference point: at 900 the text runs upwards and the cell lies right of the
// point and above it, at 2700 it runs downwards and lies left of it and below.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "gdi/device_context.h"
#include "gdi/gdi_log.h"
#include "gdi/text_record.h"
#include "winerror.h"

using namespace kelo::gdi;

namespace {

// Sets the error and returns false, which the API functions pass straight on as their own 0 or
// FALSE.
bool invalidParameter() {
  setLastError(ERROR_INVALID_PARAMETER);
  return false;
}

// Joins each surrogate pair into one character: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
// 0x1F600. An unpaired surrogate is passed through as it stands, so the result is never longer
// than the input and the reserve is enough.
std::u32string decode(const WCHAR* text, size_t length) {
  std::u32string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      out.push_back(0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
      ++i;
    } else {
      out.push_back(unit);
    }
  }
  return out;
}

// Counts units before the terminating zero. The text must not be null; DrawTextW rejects a null
// text with length -1 before it gets here.
size_t terminatedLength(const WCHAR* text) {
  size_t length = 0;
  while (text[length]) ++length;
  return length;
}

// A line of text ready to draw: a glyph (null for characters that draw nothing)
// and the pen position of each character, relative to the start of the line.
struct Run {
  // The four containers run in parallel, one entry per character, so one index serves them all.
  // The glyph pointers refer into the font that laid out the run, which must therefore be kept
  // alive until the run has been painted.
  std::u32string chars;
  std::vector<const Glyph*> glyphs;
  std::vector<int64_t> positions;
  std::vector<int64_t> advances;
  int64_t width = 0;
  int underlined = -1;  // the character marked by a prefix '&'
};

// Tab stops lie at multiples of width, measured from the start of the line. With expand false or
// width 0, a tab is treated like the other control characters.
struct TabStops {
  bool expand = false;
  int64_t width = 0;
};

// Walks the characters once with a running pen. Control characters get a null glyph and no advance
// of their own, so a CR or LF left in a single-line text takes no room. Used both for measuring
// and for painting, which keeps wrapping, ellipsis and drawing in agreement about widths.
Run layout(SizedFont& font, std::u32string_view text, const INT* advances = nullptr, TabStops tabs = {}) {
  Run run;
  run.chars = text;
  run.glyphs.reserve(text.size());
  int64_t pen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    const Glyph* glyph = nullptr;
    int64_t advance = 0;
    if (c == U'\t' && tabs.expand && tabs.width > 0) {
      // Moves to the next stop strictly after the pen: with stops every 40, pen 50 gives (1 + 1) *
      // 40 - 50 = 30, and a pen already at 40 moves a full 40.
      advance = (pen / tabs.width + 1) * tabs.width - pen;
    } else if (c >= 0x20) {
      glyph = &font.glyph(c);
      advance = glyph->advance;
    }
    // Caller-supplied spacing replaces the font's advance but leaves the glyph itself unchanged.
    if (advances) advance = advances[i];
    run.glyphs.push_back(glyph);
    run.positions.push_back(pen);
    run.advances.push_back(advance);
    pen += advance;
  }
  run.width = pen;
  return run;
}

// The turn of a font: exact for quarter turns.
struct Turn {
  double cos = 1, sin = 0;
  bool upright = true;

  explicit Turn(LONG escapement) {
    // The second remainder folds negative angles into 0..3599: -900 becomes 2700.
    const LONG tenths = ((escapement % 3600) + 3600) % 3600;
    upright = tenths == 0;
    // Quarter turns are spelled out because std::cos and std::sin of a rounded radian value would
    // leave tiny residues instead of 0, and those could push a floor or a bounding box over by one
    // pixel.
    switch (tenths) {
      case 0: cos = 1; sin = 0; break;
      case 900: cos = 0; sin = 1; break;
      case 1800: cos = -1; sin = 0; break;
      case 2700: cos = 0; sin = -1; break;
      default: {
        const double radians = tenths * 3.14159265358979323846 / 1800.0;
        cos = std::cos(radians);
        sin = std::sin(radians);
      }
    }
  }
  // Device offset of an offset (u along the text, v down the cell).
  double x(double u, double v) const { return u * cos + v * sin; }
  // Device y grows downwards, hence the minus sign: at 900, the point 10 along the text and 3 down
  // the cell lands at x = 3, y = -10.
  double y(double u, double v) const { return -u * sin + v * cos; }
};

// Collects what one line leaves on its surface: each character's cell and the
// pixels its glyph set (gdi/text_record.h).
class LineRecorder {
 public:
  // Opens a character with an empty ink range. Calls must come as beginGlyph, any number of ink,
  // then endGlyph, because all characters share one ink list and each owns only the slice
  // [inkBegin, inkEnd) of it.
  void beginGlyph(char32_t character, TextBox cell) {
    TextGlyph glyph;
    glyph.character = character;
    glyph.cell = cell;
    glyph.inkBegin = glyph.inkEnd = static_cast<uint32_t>(record_.ink.size());
    record_.glyphs.push_back(glyph);
  }
  void ink(int64_t x, int64_t y) { record_.ink.push_back(TextPoint{static_cast<int>(x), static_cast<int>(y)}); }
  // full: how many pixels the glyph sets when nothing clips it.
  void endGlyph(uint32_t full) {
    TextGlyph& glyph = record_.glyphs.back();
    glyph.inkEnd = static_cast<uint32_t>(record_.ink.size());
    // A glyph of 40 pixels of which the clip lets 10 through gets 0.25. Characters that set no
    // pixels keep the default value, which also avoids dividing by zero.
    if (full > 0) glyph.reached = static_cast<float>(glyph.inkEnd - glyph.inkBegin) / static_cast<float>(full);
  }
  TextRecord& record() { return record_; }

 private:
  TextRecord record_;
};

// Counts the pixels set in the bitmap; it writes nothing. The count is what endGlyph measures the
// drawn ink against.
uint32_t setPixels(const Glyph& glyph) {
  uint32_t count = 0;
  for (int y = 0; y < glyph.rows; ++y)
    for (int x = 0; x < glyph.width; ++x) count += glyph.set(x, y);
  return count;
}

// Draws text cells and glyphs about one reference point.
class TextPainter {
 public:
  // Keeps references to the target and the turn, so both must outlive the painter; the reference
  // point is copied.
  TextPainter(const Target& target, Point64 reference, const Turn& turn)
      : target_(target), reference_(reference), turn_(turn) {}

  void setRecorder(LineRecorder* recorder) { recorder_ = recorder; }
  LineRecorder* recorder() const { return recorder_; }

  // The device box of the cell rectangle [u0, u1) x [v0, v1).
  TextBox box(int64_t u0, int64_t v0, int64_t u1, int64_t v1) const {
    // After a turn any corner may be the leftmost or topmost, so all four are compared. At 900 a
    // cell 10 long and 16 high covers x 0..16 and y -10..0 from the reference point.
    const Point64 corners[4] = {corner(u0, v0), corner(u1, v0), corner(u1, v1), corner(u0, v1)};
    int64_t left = corners[0].x, right = corners[0].x, top = corners[0].y, bottom = corners[0].y;
    for (const Point64& p : corners) {
      left = std::min(left, p.x);
      right = std::max(right, p.x);
      top = std::min(top, p.y);
      bottom = std::max(bottom, p.y);
    }
    return TextBox{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right), static_cast<int>(bottom)};
  }

  // Fills the cell rectangle [u0, u1) x [v0, v1).
  void fill(int64_t u0, int64_t v0, int64_t u1, int64_t v1, uint32_t native) const {
    // An empty or reversed rectangle paints nothing, for instance the background of a run of width
    // 0 or a line of thickness 0.
    if (u1 <= u0 || v1 <= v0) return;
    if (turn_.upright) {
      fillBox(target_, Box{reference_.x + u0, reference_.y + v0, reference_.x + u1, reference_.y + v1}, native);
      return;
    }
    const Point64 corners[4] = {corner(u0, v0), corner(u1, v0), corner(u1, v1), corner(u0, v1)};
    fillPolygon(target_, corners, FillRule::NonZero, native);
  }

  // Writes the set pixels of a glyph whose bitmap's top-left is at (u0, v0).
  void glyph(const Glyph& glyph, int64_t u0, int64_t v0, uint32_t native) const {
    if (glyph.width == 0 || glyph.rows == 0) return;
    Surface& surface = *target_.surface;
    if (turn_.upright) {
      // Clipping comes first because Surface::setPixel checks no bounds: the target's clip has to
      // lie within the surface. The loops then visit only visible pixels and map each one back to
      // a bitmap column and row.
      const Box area = intersect(Box{reference_.x + u0, reference_.y + v0, reference_.x + u0 + glyph.width,
                                     reference_.y + v0 + glyph.rows},
                                 target_.clip);
      for (int64_t y = area.top; y < area.bottom; ++y) {
        const int gy = static_cast<int>(y - reference_.y - v0);
        for (int64_t x = area.left; x < area.right; ++x) {
          if (glyph.set(static_cast<int>(x - reference_.x - u0), gy)) {
            surface.setPixel(static_cast<int>(x), static_cast<int>(y), native);
            // Only pixels really written are recorded, so clipped parts of a glyph count as
            // missing ink.
            if (recorder_) recorder_->ink(x, y);
          }
        }
      }
      return;
    }
    // Turned: visit the device pixels of the turned bitmap's bounds and sample
    // the bitmap at each pixel's centre; a quarter turn maps centres to centres.
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    using Corner = std::pair<int64_t, int64_t>;
    const std::array<Corner, 4> corners{Corner{u0, v0}, Corner{u0 + glyph.width, v0}, Corner{u0, v0 + glyph.rows},
                                        Corner{u0 + glyph.width, v0 + glyph.rows}};
    for (const auto& [u, v] : corners) {
      const double x = turn_.x(static_cast<double>(u), static_cast<double>(v));
      const double y = turn_.y(static_cast<double>(u), static_cast<double>(v));
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
      minY = std::min(minY, y);
      maxY = std::max(maxY, y);
    }
    // Rounds the bounds outwards, so that a pixel only partly covered by the turned bitmap is
    // still visited; the test on u and v below discards those whose centre falls outside.
    const Box area = intersect(
        Box{reference_.x + static_cast<int64_t>(std::floor(minX)), reference_.y + static_cast<int64_t>(std::floor(minY)),
            reference_.x + static_cast<int64_t>(std::ceil(maxX)), reference_.y + static_cast<int64_t>(std::ceil(maxY))},
        target_.clip);
    for (int64_t y = area.top; y < area.bottom; ++y) {
      for (int64_t x = area.left; x < area.right; ++x) {
        // Applies the inverse turn to the pixel's centre. At 900 the pixel just above the
        // reference point has dx = 0.5 and dy = -0.5, which gives u = 0.5 and v = 0.5, so column 0
        // and row 0 of a bitmap placed at (0, 0).
        const double dx = static_cast<double>(x - reference_.x) + 0.5;
        const double dy = static_cast<double>(y - reference_.y) + 0.5;
        // Uses floor because a plain cast rounds towards zero: -0.5 would become column 0 and
        // smear the bitmap's edge one pixel outwards.
        const auto u = static_cast<int64_t>(std::floor(dx * turn_.cos - dy * turn_.sin)) - u0;
        const auto v = static_cast<int64_t>(std::floor(dx * turn_.sin + dy * turn_.cos)) - v0;
        if (u < 0 || v < 0 || u >= glyph.width || v >= glyph.rows) continue;
        if (glyph.set(static_cast<int>(u), static_cast<int>(v))) {
          surface.setPixel(static_cast<int>(x), static_cast<int>(y), native);
          if (recorder_) recorder_->ink(x, y);
        }
      }
    }
  }

 private:
  // Rounds the turned offset to whole pixels before adding the reference point, so a cell keeps
  // its shape wherever the text is placed.
  Point64 corner(int64_t u, int64_t v) const {
    return {reference_.x + std::llround(turn_.x(static_cast<double>(u), static_cast<double>(v))),
            reference_.y + std::llround(turn_.y(static_cast<double>(u), static_cast<double>(v)))};
  }

  const Target& target_;
  Point64 reference_;
  const Turn& turn_;
  LineRecorder* recorder_ = nullptr;
};

struct TextStyle {
  uint32_t textNative = 0;
  std::optional<uint32_t> backgroundNative;  // opaque mode
  bool underline = false;
  bool strikeOut = false;
};

// Draws a run whose cell's top-left lies at (u0, v0) from the reference point.
void paintRun(const TextPainter& painter, const FontMetrics& metrics, const Run& run, int64_t u0, int64_t v0,
              const TextStyle& style) {
  // The background must go down before the first glyph, or it would cover the text. It spans the
  // whole run at full cell height, blanks included.
  if (style.backgroundNative) painter.fill(u0, v0, u0 + run.width, v0 + metrics.height, *style.backgroundNative);
  const int64_t baseline = v0 + metrics.ascent;
  LineRecorder* recorder = painter.recorder();
  for (size_t i = 0; i < run.glyphs.size(); ++i) {
    const Glyph* glyph = run.glyphs[i];
    if (recorder) {
      // A marked blank shows as its underline.
      const char32_t c = run.chars[i] == U' ' && static_cast<int>(i) == run.underlined ? U'_' : run.chars[i];
      recorder->beginGlyph(c, painter.box(u0 + run.positions[i], v0, u0 + run.positions[i] + run.advances[i],
                                          v0 + metrics.height));
    }
    // The glyph's left and top are offsets from the pen and the baseline; top counts upwards, so
    // it is subtracted. Characters with a null glyph still get a record entry, with a cell and no
    // ink.
    if (glyph) painter.glyph(*glyph, u0 + run.positions[i] + glyph->left, baseline - glyph->top, style.textNative);
    if (recorder) recorder->endGlyph(glyph ? setPixels(*glyph) : 0);
  }
  // Centres the line on the font's underline position: baseline 20, position 3 and thickness 2
  // give rows 22 and 23. These lines are painted after the glyphs and do not enter the recorded
  // ink.
  const int64_t underlineTop = baseline + metrics.underlinePosition - metrics.lineThickness / 2;
  if (style.underline)
    painter.fill(u0, underlineTop, u0 + run.width, underlineTop + metrics.lineThickness, style.textNative);
  // The prefix mark underlines one character's advance, independently of an underlined font.
  if (run.underlined >= 0) {
    const auto i = static_cast<size_t>(run.underlined);
    painter.fill(u0 + run.positions[i], underlineTop, u0 + run.positions[i] + run.advances[i],
                 underlineTop + metrics.lineThickness, style.textNative);
  }
  if (style.strikeOut) {
    const int64_t top = baseline - metrics.ascent / 3;
    painter.fill(u0, top, u0 + run.width, top + metrics.lineThickness, style.textNative);
  }
}

// Paints a run and leaves its record on the surface (texts turned by a quarter
// turn or none; others are not recorded).
void paintRecorded(TextPainter& painter, const FontMetrics& metrics, const Run& run, int64_t u0, int64_t v0,
                   const TextStyle& style, LONG escapement, uint64_t group, int line, Surface& surface) {
  const LONG tenths = ((escapement % 3600) + 3600) % 3600;
  LineRecorder recorder;
  // A quarter turn maps each bitmap pixel to exactly one device pixel, so the ink can be compared
  // with the count from setPixels. At other angles sampling may drop or repeat pixels.
  if (tenths % 900 == 0) painter.setRecorder(&recorder);
  paintRun(painter, metrics, run, u0, v0, style);
  // The recorder is local to this call, so the painter must not keep a pointer to it.
  painter.setRecorder(nullptr);
  TextRecord& record = recorder.record();
  // No record is made for blank texts, for texts clipped away entirely, or when nothing was
  // recorded because of the angle. The painting itself has already happened.
  if (record.ink.empty()) return;
  // Cells count where they lie on the surface (a line may start far outside it).
  for (TextGlyph& glyph : record.glyphs) glyph.cell = meet(glyph.cell, TextBox{0, 0, surface.width(), surface.height()});
  record.native = style.textNative;
  // Tenths of a degree to whole degrees: 2700 is stored as 270.
  record.turn = static_cast<int>(tenths / 10);
  record.pixelSize = metrics.pixelSize;
  record.bold = metrics.weight >= FW_SEMIBOLD;
  record.group = group;
  record.line = line;
  record.updateInkBox();
  // Adding to the surface's texts needs its mutex; both callers do this inside their SurfaceWrite
  // block.
  surface.texts().add(std::move(record), surface);
}

// The DC's font at its size, or null (ERROR_FILE_NOT_FOUND) without font files.
std::shared_ptr<SizedFont> sizedFontOf(const DeviceContext& dc) {
  // The caller holds the returned pointer for as long as it uses the metrics or any run laid out
  // with the font, since both refer into it.
  auto font = dc.fonts->sizedFont(dc.currentFont().logical());
  if (!font) setLastError(ERROR_FILE_NOT_FOUND);
  return font;
}

// Converts the DC's colours to the surface's encoding once per text. In transparent mode the
// background stays empty, and paintRun then leaves the pixels between the glyphs alone.
TextStyle styleOf(const DeviceContext& dc) {
  TextStyle style;
  style.textNative = dc.native(dc.textColour);
  if (dc.backgroundMode == OPAQUE) style.backgroundNative = dc.native(dc.backgroundColour);
  const LOGFONTW& logical = dc.currentFont().logical();
  style.underline = logical.lfUnderline != 0;
  style.strikeOut = logical.lfStrikeOut != 0;
  return style;
}

// DrawTextW's lines: the characters after prefix processing, split and wrapped.
struct Line {
  std::u32string text;
  int underlined = -1;
};

// Works in three passes: prefixes are removed first, so that they take no part in measuring; the
// result is cut into paragraphs; each paragraph is then wrapped if asked. At least one line is
// returned, even for an empty text.
std::vector<Line> splitLines(std::u32string_view text, UINT format, SizedFont& font, int64_t width,
                             const TabStops& tabs) {
  // Prefixes: "&x" underlines x, "&&" is one '&'.
  std::u32string chars;
  // Runs parallel to chars. "A&&B&C" becomes "A&BC" with only the C marked.
  std::vector<bool> marked;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!(format & DT_NOPREFIX) && text[i] == U'&') {
      // A single '&' at the very end has nothing to mark and is dropped.
      if (i + 1 == text.size()) break;
      ++i;
      chars.push_back(text[i]);
      marked.push_back(text[i] != U'&');
      continue;
    }
    chars.push_back(text[i]);
    marked.push_back(false);
  }

  // Paragraphs end at CR LF, LF or CR, unless the text is one line.
  std::vector<std::pair<size_t, size_t>> paragraphs;
  if (format & DT_SINGLELINE) {
    paragraphs.emplace_back(0, chars.size());
  } else {
    size_t start = 0;
    for (size_t i = 0; i < chars.size(); ++i) {
      if (chars[i] != U'\r' && chars[i] != U'\n') continue;
      paragraphs.emplace_back(start, i);
      // Skips the LF of a CR LF so that the pair ends one paragraph, not two. Two LFs in a row do
      // leave an empty paragraph, and so an empty line, between them.
      if (chars[i] == U'\r' && i + 1 < chars.size() && chars[i + 1] == U'\n') ++i;
      start = i + 1;
    }
    paragraphs.emplace_back(start, chars.size());
  }

  // Re-bases the mark to the start of the line. When several characters of a line are marked, the
  // first one wins.
  auto makeLine = [&](size_t begin, size_t end) {
    Line line;
    line.text = chars.substr(begin, end - begin);
    for (size_t i = begin; i < end; ++i)
      if (marked[i] && line.underlined < 0) line.underlined = static_cast<int>(i - begin);
    return line;
  };

  std::vector<Line> lines;
  // DT_SINGLELINE overrides DT_WORDBREAK.
  const bool wrap = (format & DT_WORDBREAK) && !(format & DT_SINGLELINE);
  for (const auto& [begin, end] : paragraphs) {
    if (!wrap) {
      lines.push_back(makeLine(begin, end));
      continue;
    }
    // Greedy wrapping at spaces; a word wider than the box keeps its own line.
    size_t lineStart = begin;
    while (true) {
      size_t lineEnd = lineStart;  // end of the last word that fits
      size_t cursor = lineStart;
      while (cursor < end) {
        // A word here is its leading spaces plus the letters after them, so the spaces before a
        // word count towards the width only if that word joins the line.
        size_t wordEnd = cursor;
        while (wordEnd < end && chars[wordEnd] == U' ') ++wordEnd;
        while (wordEnd < end && chars[wordEnd] != U' ') ++wordEnd;
        // Measures from the start of the line each time, since a tab's width depends on where the
        // pen stands. With width 50, "aaa bbb ccc" at 10 per character measures 30, then 70; the
        // break comes before " bbb" and lineEnd stays at 3.
        const Run run = layout(font, std::u32string_view(chars).substr(lineStart, wordEnd - lineStart), nullptr, tabs);
        if (run.width > width && lineEnd > lineStart) break;
        lineEnd = wordEnd;
        cursor = wordEnd;
        if (run.width > width) break;  // a lone word wider than the box
      }
      if (lineEnd == lineStart) lineEnd = end;
      lines.push_back(makeLine(lineStart, lineEnd));
      // Spaces at a break belong to neither line. If only spaces remain, the paragraph ends
      // without an extra empty line; each round otherwise takes in at least one word, so the loop
      // ends.
      lineStart = lineEnd;
      while (lineStart < end && chars[lineStart] == U' ') ++lineStart;
      if (lineStart >= end) break;
    }
  }
  return lines;
}

// Shortens a line to fit the width with "..." at its end.
void addEllipsis(Line& line, SizedFont& font, int64_t width, const TabStops& tabs) {
  if (layout(font, line.text, nullptr, tabs).width <= width) return;
  // Drops characters from the end until the rest fits together with the dots. If even the dots are
  // too wide, the line ends up as the dots alone.
  const std::u32string dots = U"...";
  while (!line.text.empty() && layout(font, line.text + dots, nullptr, tabs).width > width) line.text.pop_back();
  // A mark on a removed character is cleared, or it would land on one of the dots.
  if (line.underlined >= static_cast<int>(line.text.size())) line.underlined = -1;
  line.text += dots;
}

}  // namespace

// Decodes, splits and lays out all lines first, then either reports the size or paints. Nothing is
// drawn before every line has been measured. The text may be null only with length 0, which still
// counts as one empty line.
int WINAPI DrawTextW(HDC dc, LPCWSTR text, int length, LPRECT rect, UINT format) {
  if (!rect || (!text && length != 0) || length < -1) return invalidParameter();
  LockedDC locked(dc);
  if (!locked) return 0;
  auto font = sizedFontOf(*locked);
  if (!font) return 0;
  const FontMetrics& metrics = font->metrics();
  const size_t count = length == -1 ? terminatedLength(text) : static_cast<size_t>(length);
  const std::u32string chars = text ? decode(text, count) : std::u32string();

  const int64_t boxWidth = int64_t{rect->right} - rect->left;
  const TabStops tabs{(format & DT_EXPANDTABS) != 0, int64_t{8} * metrics.averageWidth};
  std::vector<Line> lines = splitLines(chars, format, *font, boxWidth, tabs);
  // Runs after wrapping and before the final layout, so the widths used for alignment and
  // DT_CALCRECT include the dots.
  if (format & DT_END_ELLIPSIS)
    for (Line& line : lines) addEllipsis(line, *font, boxWidth, tabs);

  const int64_t lineHeight = metrics.height + ((format & DT_EXTERNALLEADING) ? metrics.externalLeading : 0);
  std::vector<Run> runs;
  int64_t widest = 0;
  for (const Line& line : lines) {
    runs.push_back(layout(*font, line.text, nullptr, tabs));
    runs.back().underlined = line.underlined;
    widest = std::max(widest, runs.back().width);
  }
  const int64_t total = lineHeight * static_cast<int64_t>(runs.size());

  // Measuring only: moves the right and bottom edges, keeps left and top, and returns before the
  // surface is touched.
  if (format & DT_CALCRECT) {
    rect->right = static_cast<LONG>(rect->left + widest);
    rect->bottom = static_cast<LONG>(rect->top + total);
    return static_cast<int>(total);
  }

  int64_t top = rect->top;
  const bool singleLine = (format & DT_SINGLELINE) != 0;
  // A box from 0 to 40 with a line of 16 gives top 12. A line higher than the box starts above it,
  // and the clip below trims it unless DT_NOCLIP is set.
  if (singleLine && (format & DT_VCENTER)) top = rect->top + (int64_t{rect->bottom} - rect->top - lineHeight) / 2;
  else if (singleLine && (format & DT_BOTTOM)) top = rect->bottom - lineHeight;

  Target target = locked->target();
  if (!(format & DT_NOCLIP)) {
    // Narrows a local copy of the target, so the DC's own clip stays as it was.
    target.clip = intersect(target.clip, Box{locked->deviceX(rect->left), locked->deviceY(rect->top),
                                             locked->deviceX(rect->right), locked->deviceY(rect->bottom)});
  }
  const Turn turn(locked->currentFont().logical().lfEscapement);
  const TextStyle style = styleOf(*locked);
  {
    SurfaceWrite write(*locked->surface());
    // One group number for the whole call ties its lines together in the records; the line index
    // tells them apart.
    const uint64_t group = newTextGroup();
    for (size_t i = 0; i < runs.size(); ++i) {
      int64_t left = rect->left;
      if (format & DT_CENTER) left = rect->left + (boxWidth - runs[i].width) / 2;
      else if (format & DT_RIGHT) left = rect->right - runs[i].width;
      // Each line has its own reference point at its aligned top-left corner, so a turned font
      // turns every line about its own corner and paintRecorded gets offsets of 0.
      const Point64 reference{locked->deviceX(left), locked->deviceY(top + lineHeight * static_cast<int64_t>(i))};
      TextPainter painter(target, reference, turn);
      paintRecorded(painter, metrics, runs[i], 0, 0, style, locked->currentFont().logical().lfEscapement, group,
                    static_cast<int>(i), *locked->surface());
    }
  }
  // For vertically placed lines the result is the distance from the box's top to the line's
  // bottom: 12 + 16 = 28 in the centred example above.
  if (singleLine && (format & (DT_VCENTER | DT_BOTTOM))) return static_cast<int>(top + lineHeight - rect->top);
  return static_cast<int>(total);
}

// Optionally fills and clips to a rectangle, then draws one line aligned about a reference point.
// Parameters and the font are checked before the first pixel is written, so a FALSE return leaves
// the surface unchanged.
BOOL WINAPI ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT length,
                        const INT* advances) {
  if (!text && length != 0) return invalidParameter();
  LockedDC locked(dc);
  if (!locked) return FALSE;
  // ETO_RTLREADING and ETO_IGNORELANGUAGE change nothing for the phone's texts.
  if (options & ETO_GLYPH_INDEX) {
    logMessage("ExtTextOutW: ETO_GLYPH_INDEX is not supported");
    return invalidParameter();
  }

  Target target = locked->target();
  std::optional<Box> box;
  if (rect && (options & (ETO_OPAQUE | ETO_CLIPPED))) {
    box = Box{locked->deviceX(rect->left), locked->deviceY(rect->top), locked->deviceX(rect->right),
              locked->deviceY(rect->bottom)};
  }
  std::shared_ptr<SizedFont> font;
  // Without text no font is needed, so a call that only fills a rectangle works even when there
  // are no font files.
  if (length > 0) {
    font = sizedFontOf(*locked);
    if (!font) return FALSE;
  }

  const bool updatePosition = (locked->textAlign & TA_UPDATECP) != 0;
  // With TA_UPDATECP the x and y arguments are ignored and the DC's current position is used.
  const POINT start = updatePosition ? locked->position : POINT{x, y};
  const Turn turn(locked->currentFont().logical().lfEscapement);
  Run run;
  {
    SurfaceWrite write(*locked->surface());
    // The fill uses the DC's clip; only afterwards is the clip narrowed for the text.
    if (box && (options & ETO_OPAQUE)) fillBox(target, *box, locked->native(locked->backgroundColour));
    if (box && (options & ETO_CLIPPED)) target.clip = intersect(target.clip, *box);
    if (!font) return TRUE;
    run = layout(*font, decode(text, length), advances);
    const FontMetrics& metrics = font->metrics();
    const UINT align = locked->textAlign;
    int64_t u0 = 0, v0 = 0;
    // TA_CENTER contains the TA_RIGHT bit, and TA_BASELINE the TA_BOTTOM bit, so the combined
    // values must be compared in full and first. The offsets are along and across the text, so
    // alignment also holds for turned fonts: a run 50 wide, centred, starts at u0 = -25.
    if ((align & TA_CENTER) == TA_CENTER) u0 = -run.width / 2;
    else if (align & TA_RIGHT) u0 = -run.width;
    if ((align & TA_BASELINE) == TA_BASELINE) v0 = -metrics.ascent;
    else if (align & TA_BOTTOM) v0 = -metrics.height;
    TextPainter painter(target, Point64{locked->deviceX(start.x), locked->deviceY(start.y)}, turn);
    paintRecorded(painter, metrics, run, u0, v0, styleOf(*locked), locked->currentFont().logical().lfEscapement,
                  newTextGroup(), 0, *locked->surface());
  }
  if (updatePosition) {
    // Advances along the direction of the text: at 900 a run 50 wide leaves x alone and lowers y
    // by 50.
    locked->position.x = static_cast<LONG>(start.x + std::llround(turn.x(static_cast<double>(run.width), 0)));
    locked->position.y = static_cast<LONG>(start.y + std::llround(turn.y(static_cast<double>(run.width), 0)));
  }
  return TRUE;
}

// Measures along the text with the font's own advances, whatever its escapement. Control
// characters add nothing, as in layout without tab stops.
BOOL WINAPI GetTextExtentExPointW(HDC dc, LPCWSTR text, int length, int maxExtent, LPINT fit, LPINT extents,
                                  LPSIZE size) {
  if (length < 0 || (!text && length > 0)) return invalidParameter();
  LockedDC locked(dc);
  if (!locked) return FALSE;
  auto font = sizedFontOf(*locked);
  if (!font) return FALSE;
  // Extents are per UTF-16 unit; a surrogate pair shares its character's extent.
  int64_t pen = 0;
  int fitting = 0;
  for (int i = 0; i < length; ++i) {
    const char16_t unit = text[i];
    char32_t c = unit;
    const bool pair = unit >= 0xD800 && unit < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 &&
                      text[i + 1] < 0xE000;
    if (pair) c = 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00);
    if (c >= 0x20) pen += font->glyph(c).advance;
    const int units = pair ? 2 : 1;
    for (int k = 0; k < units; ++k) {
      if (extents) extents[i + k] = static_cast<int>(pen);
      // With advances of 10 and a limit of 25, the extents are 10, 20, 30 and fit is 2. Both units
      // of a pair see the same pen, so the count never splits one. A negative limit means no
      // limit.
      if (maxExtent < 0 || pen <= maxExtent) fitting = i + k + 1;
    }
    i += units - 1;
  }
  if (fit) *fit = fitting;
  // The size covers the whole text, not just the part that fits.
  if (size) *size = SIZE{static_cast<LONG>(pen), font->metrics().height};
  return TRUE;
}

BOOL WINAPI GetTextExtentPoint32W(HDC dc, LPCWSTR text, int length, LPSIZE size) {
  if (!size) return invalidParameter();
  return GetTextExtentExPointW(dc, text, length, -1, nullptr, nullptr, size);
}

BOOL WINAPI GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics) {
  if (!metrics) return invalidParameter();
  LockedDC locked(dc);
  if (!locked) return FALSE;
  auto font = sizedFontOf(*locked);
  if (!font) return FALSE;
  const FontMetrics& m = font->metrics();
  // Underline and strike-out come from the logical font because they are painted as lines here and
  // are not part of the glyphs; the weight comes from the font actually in use. On failure the
  // caller's structure has not been written to.
  const LOGFONTW& logical = locked->currentFont().logical();
  *metrics = TEXTMETRICW{};
  metrics->tmHeight = m.height;
  metrics->tmAscent = m.ascent;
  metrics->tmDescent = m.descent;
  metrics->tmInternalLeading = m.internalLeading;
  metrics->tmExternalLeading = m.externalLeading;
  metrics->tmAveCharWidth = m.averageWidth;
  metrics->tmMaxCharWidth = m.maxWidth;
  metrics->tmWeight = m.weight;
  metrics->tmDigitizedAspectX = 96;
  metrics->tmDigitizedAspectY = 96;
  metrics->tmFirstChar = 0x20;
  metrics->tmLastChar = 0xFFFD;
  metrics->tmDefaultChar = 0x1F;
  metrics->tmBreakChar = 0x20;
  metrics->tmUnderlined = logical.lfUnderline ? 1 : 0;
  metrics->tmStruckOut = logical.lfStrikeOut ? 1 : 0;
  // The "fixed pitch" bit set means a variable pitch, as the platform defines it.
  metrics->tmPitchAndFamily = TMPF_FIXED_PITCH | TMPF_VECTOR | TMPF_TRUETYPE | FF_SWISS;
  metrics->tmCharSet = ANSI_CHARSET;
  return TRUE;
}
